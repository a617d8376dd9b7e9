/* A picture that depends on every pad word read so far, for the player's
   input recording tests: each frame reads pad 1 through SIO0, folds the word
   into a running value that colours the whole display area, and draws one
   small square per button held. A press one frame early or late changes
   every picture after it.
   Words: 2 = frames drawn, 3 = last pad word, 4 = running value. */
#include "../demo/pad.c" /* padRead, shared with the demo */

static void gp0(u32 word) {
    while (!(IO32(GPUSTAT) & (1u << 26))) {
    }
    IO32(GP0) = word;
}

static u32 xy(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

int main(void) {
    IO32(GP1) = 0x00000000;
    IO32(GP1) = 0x08000001; /* 320 x 240, 15-bit */
    IO32(GP1) = 0x05000000; /* display start (0, 0) */
    gp0(0xE3000000);
    gp0(0xE4000000 | (239u << 10) | 319u);
    gp0(0xE5000000);
    IO32(GP1) = 0x03000000; /* display on */
    u32 running = 0;
    for (u32 frame = 0;; ++frame) {
        u32 pad = padRead();
        running = (running * 31u + pad + 1u) & 0xFFFFFFu;
        gp0(0x02000000 | running); /* fill in the running colour */
        gp0(0);
        gp0((240u << 16) | 320u);
        for (int bit = 0; bit < 16; ++bit) {
            if (!(pad & (1u << bit))) continue;
            gp0(0x60FFFFFF); /* white 12 x 12 square */
            gp0(xy(8 + bit * 18, 100));
            gp0((12u << 16) | 12u);
        }
        RESULT[2] = frame + 1;
        RESULT[3] = pad;
        RESULT[4] = running;
        IO32(I_STAT) = ~1u; /* acknowledge, then wait for the next vertical blank */
        while (!(IO32(I_STAT) & 1u)) {
        }
    }
    return 0;
}
