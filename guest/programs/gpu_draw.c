/* Draws through the GP0 and GP1 ports: a fill, a gouraud triangle, an
   uploaded 15-bit texture drawn as a sprite, then reads pixels back through
   GPUREAD. Results: word 2 = GPUSTAT after the reset, word 3 = GPU version
   from GP1(10h), words 4.. = pixels read back (two per word). The host test
   also compares the VRAM crop (0, 0, 64, 64) with its golden picture. */
#include "guest.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUREAD IO32(0x1F801810)
#define GPUSTAT IO32(0x1F801814)

static void waitCommandReady(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}

static void gp0(u32 word) {
    waitCommandReady();
    GP0 = word;
}

static u32 vertex(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

int main(void) {
    GP1 = 0x00000000; /* reset */
    RESULT[2] = GPUSTAT;
    GP1 = 0x10000007; /* GPU version */
    RESULT[3] = GPUREAD;

    GP1 = 0x03000000; /* display on */
    GP1 = 0x08000001; /* 320 x 240 */
    gp0(0xE3000000);
    gp0(0xE4000000 | (511u << 10) | 1023u);
    gp0(0xE5000000);

    /* Grey background and a gouraud triangle. */
    gp0(0x02808080);
    gp0(0);
    gp0((64u << 16) | 64u);
    gp0(0x300000FF);
    gp0(vertex(32, 2));
    gp0(0x0000FF00);
    gp0(vertex(2, 60));
    gp0(0x00FF0000);
    gp0(vertex(62, 60));

    /* A 16 x 16 texture at (512, 0): a diagonal ramp with transparent corners. */
    gp0(0xA0000000);
    gp0(512u);
    gp0((16u << 16) | 16u);
    for (u32 i = 0; i < 16 * 16; i += 2) {
        u32 lo = (i & 15) == 0 ? 0 : ((i & 15) | ((i >> 4) << 5) | 0x4000u);
        u32 j = i + 1;
        u32 hi = (j & 15) | ((j >> 4) << 5) | 0x4000u;
        GP0 = (hi << 16) | lo;
    }
    gp0(0xE1000000 | 8u | (2u << 7)); /* 15-bit texels, page x 512 */
    gp0(0x7D000000);                  /* raw 16 x 16 sprite */
    gp0(vertex(40, 40));
    gp0(0);

    /* Read the row through the triangle's middle and the sprite's first row. */
    gp0(0xC0000000);
    gp0((30u << 16) | 28u);
    gp0((1u << 16) | 8u);
    while (!(GPUSTAT & (1u << 27))) {
    }
    for (int i = 0; i < 4; ++i) RESULT[4 + i] = GPUREAD;
    gp0(0xC0000000);
    gp0((40u << 16) | 40u);
    gp0((1u << 16) | 4u);
    for (int i = 0; i < 2; ++i) RESULT[8 + i] = GPUREAD;
    return 0;
}
