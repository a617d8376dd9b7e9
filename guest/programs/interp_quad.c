/* A double-buffered game for frame interpolation: every frame clears the
   buffer it draws into (y 0 or 256, 320 x 240) to black and draws one green
   flat quad, 24 x 16, whose left edge moves 4 pixels to the right per frame
   (x = 8 + 4 * (frame mod 64), y 100), then waits for the vertical blank and
   shows that buffer. Words: 2 = frames drawn. */
#include "guest_gpu.h"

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
        waitVblank();
        GP1 = 0x05000000 | (top << 10);
    }
    return 0;
}
