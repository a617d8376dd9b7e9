/* A picture for the player's tests: a blue field with a gouraud triangle in
   the 320 x 240 display area at (0, 0), then a white bar that moves one
   pixel to the right per vertical blank, so that successive frames differ.
   Words: 2 = frames drawn. */
#include "guest.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUSTAT IO32(0x1F801814)
#define I_STAT IO32(0x1F801070)

static void gp0(u32 word) {
    while (!(GPUSTAT & (1u << 26))) {
    }
    GP0 = word;
}

static u32 xy(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

static void scene(int bar) {
    gp0(0x02800000); /* blue fill */
    gp0(0);
    gp0((240u << 16) | 320u);
    gp0(0x300000FF); /* gouraud triangle */
    gp0(xy(160, 20));
    gp0(0x0000FF00);
    gp0(xy(40, 200));
    gp0(0x00FF0000);
    gp0(xy(280, 200));
    gp0(0x60FFFFFF); /* white bar */
    gp0(xy(bar % 300, 220));
    gp0((8u << 16) | 20u);
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320 x 240, 15-bit */
    GP1 = 0x05000000; /* display start (0, 0) */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    GP1 = 0x03000000; /* display on */
    for (int frame = 0;; ++frame) {
        scene(frame);
        RESULT[2] = (u32)frame + 1;
        I_STAT = ~1u; /* acknowledge, then wait for the next vertical blank */
        while (!(I_STAT & 1u)) {
        }
    }
    return 0;
}
