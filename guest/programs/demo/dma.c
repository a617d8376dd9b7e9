#include "demo.h"

void dmaEnable(void) {
    /* Channels 2 (GPU), 3 (CD-ROM), 4 (SPU) and 6 (OTC) on; no DMA interrupts. */
    IO32(DPCR) |= 0x08088800;
    IO32(DICR) = 0;
}

void dmaWait(int channel) {
    int spins = 0;
    while ((IO32(DMA_CHCR(channel)) & 0x01000000) && ++spins < 1000000) {
    }
}

/* The frame's pace comes from the vertical blank: interrupts stay masked and
   the request bit of I_STAT is polled and acknowledged. */
void vsyncWait(void) {
    int spins = 0;
    while (!(IO32(I_STAT) & 1) && ++spins < 10000000) {
    }
    IO32(I_STAT) = ~1u;
}
