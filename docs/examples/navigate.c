/* Navigates a file of navinput records with the C entries: set-up of the
 * file, then its segments of up to 400 frames, one navblk per scan line.
 * Prints the lines navigated, the lines flagged as failed and the node of
 * the first segment.  The parameter files and the elements store are found
 * through NAVCTL, NAVQC, ORBCTL and ELEMENTS.
 *
 *   navigate_c FILE */
#include <stdio.h>
#include <stdlib.h>

#include "zuzivurez.h"

enum { SEGMENT_FRAMES = 400 };

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    const long bytes = ftell(f);
    rewind(f);
    const int32_t nrec = (int32_t)(bytes / (long)sizeof(navinput));
    navinput* records = malloc((size_t)nrec * sizeof *records);
    if (!records || fread(records, sizeof *records, (size_t)nrec, f) != (size_t)nrec) {
        fprintf(stderr, "%s: cannot read the frames\n", argv[1]);
        return 1;
    }
    fclose(f);

    navctl ctl;
    navqc qc;
    orbdata* orb = malloc(sizeof *orb); /* 896016 bytes */
    navblk* blocks = malloc(ZZ_MAX_LINES * sizeof *blocks);
    tiltblk* tilt = malloc(sizeof *tilt);
    int32_t ier = 0;
    initnav(records, &nrec, &ctl, &qc, orb, &ier);
    if (ier != 0) {
        fprintf(stderr, "%s: set-up failed with status %d\n", argv[1], (int)ier);
        return 1;
    }

    long lines = 0, failed = 0;
    float first_xnode = 0.0f;
    for (int32_t first = 0; first < nrec; first += SEGMENT_FRAMES) {
        int32_t n = nrec - first < SEGMENT_FRAMES ? nrec - first : SEGMENT_FRAMES;
        int32_t nlines = 0, tnode_ms = 0;
        float xnode = 0.0f;
        kivnav(&qc, &ctl, records + first, &n, orb, &nlines, blocks, tilt, &xnode, &tnode_ms);
        if (first == 0) first_xnode = xnode;
        for (int32_t l = 0; l < nlines; ++l) failed += blocks[l].navflg[ZZ_FLAG_FAILED] != 0;
        lines += nlines;
    }
    printf("%s: %ld lines, %ld failed, first node at %.3f degrees\n", argv[1], lines, failed,
           (double)first_xnode);
    free(tilt);
    free(blocks);
    free(orb);
    free(records);
    return 0;
}
