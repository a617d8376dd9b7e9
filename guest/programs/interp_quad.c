/* A double-buffered game for frame interpolation: every frame clears the
   buffer it draws into (y 0 or 256, 320 x 240) to black and draws one green
   flat quad, 24 x 16, whose left edge moves 4 pixels to the right per frame
   (x = 8 + 4 * (frame mod 64), y 100), then waits for the vertical blank and
   shows that buffer. Words: 2 = frames drawn. */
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

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320 x 240, 15-bit */
    GP1 = 0x05000000 | (256u << 10); /* showing the second buffer */
    GP1 = 0x03000000;                /* display on */
    for (u32 frame = 0;; ++frame) {
        u32 top = (frame & 1u) * 256u;
        int x = 8 + 4 * (int)(frame & 63u);
        gp0(0xE3000000 | (top << 10));
        gp0(0xE4000000 | ((top + 239u) << 10) | 319u);
        gp0(0xE5000000 | (top << 11));
        gp0(0x02000000); /* black */
        gp0(top << 16);
        gp0((240u << 16) | 320u);
        gp0(0x2800FF00); /* green flat quad */
        gp0(xy(x, 100));
        gp0(xy(x + 24, 100));
        gp0(xy(x, 116));
        gp0(xy(x + 24, 116));
        RESULT[2] = frame + 1;
        I_STAT = ~1u; /* acknowledge, then wait for the next vertical blank */
        while (!(I_STAT & 1u)) {
        }
        GP1 = 0x05000000 | (top << 10);
    }
    return 0;
}
