/* A C program that uses the installed library (through find_package or pkg-config). */
#include <stdio.h>
#include <zuzivurez.h>

int main(void) {
    const int32_t year = 2004, day = 60, common = 2003;
    int32_t month = 0, dayofmonth = 0;
    yd2ymd(&year, &day, &month, &dayofmonth);
    printf("navblk %u bytes; 2004 day 60 is %d/%d; leap %d %d\n", (unsigned)sizeof(navblk),
           (int)month, (int)dayofmonth, (int)leapchk(&year), (int)leapchk(&common));
    return sizeof(navblk) == 140 && month == 2 && dayofmonth == 29 && leapchk(&year) == 1 &&
                   leapchk(&common) == 0
               ? 0
               : 1;
}
