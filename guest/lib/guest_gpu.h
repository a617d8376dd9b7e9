/* GPU and vertical-blank access shared by the guest programs that draw:
   the GP0/GP1 ports, GPUSTAT, a GP0 write that waits until the GPU takes
   commands, a vertex word, and a wait for the next vertical blank. */
#ifndef ZEVRIK_GUEST_GPU_H
#define ZEVRIK_GUEST_GPU_H

#include "guest.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUSTAT IO32(0x1F801814)
#define I_STAT IO32(0x1F801070)

static inline void gp0(u32 word) {
    while (!(GPUSTAT & (1u << 26))) {
    }
    GP0 = word;
}

static inline u32 xy(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

/* Acknowledges the vertical-blank interrupt bit, then waits for the next one. */
static inline void waitVblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

#endif
