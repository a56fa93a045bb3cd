/* A C program that uses the installed library through find_package. */
#include <stdio.h>
#include <zuzivurez.h>

int main(void) {
    printf("navblk %u bytes\n", (unsigned)sizeof(navblk));
    return sizeof(navblk) == 140 ? 0 : 1;
}
