/* A picture for the player's tests: a blue field with a gouraud triangle in
   the 320 x 240 display area at (0, 0), a 16 x 16 texture uploaded once and
   drawn as a sprite every frame, then a white bar that moves one pixel to
   the right per vertical blank, so that successive frames differ.
   Words: 2 = frames drawn. */
#include "guest_gpu.h"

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
    gp0(0xE1000000 | 8u | (2u << 7)); /* 15-bit texels, page x 512 */
    gp0(0x7D000000);                  /* raw 16 x 16 sprite */
    gp0(xy(8, 8));
    gp0(0);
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
    /* The texture at (512, 0): a red-green ramp over blue 16. */
    gp0(0xA0000000);
    gp0(512u);
    gp0((16u << 16) | 16u);
    for (u32 i = 0; i < 16 * 16; i += 2) {
        u32 lo = ((i & 15) << 1) | ((i >> 4) << 6) | 0x4000u;
        u32 j = i + 1;
        u32 hi = ((j & 15) << 1) | ((j >> 4) << 6) | 0x4000u;
        GP0 = (hi << 16) | lo;
    }
    GP1 = 0x03000000; /* display on */
    for (int frame = 0;; ++frame) {
        scene(frame);
        RESULT[2] = (u32)frame + 1;
        waitVblank();
    }
    return 0;
}
