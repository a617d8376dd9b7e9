/*
 * Sets up DMA, the GPU, the SPU and the CD drive, loads the texture and starts the music when
 * their files are found, then loops forever. Each pass reads the pad, turns new presses into
 * changes, draws into one buffer, publishes counters, waits for the vertical blank, shows that
 * buffer and flips to the other.
 */
#include "demo.h"

#define MUSIC_RESTART_FRAMES 120

static u16 texture[64 * 64] __attribute__((aligned(4)));

int main(void) {
    IO32(I_MASK) = 0; /* the frame loop polls; no interrupt is taken */
    IO32(I_STAT) = 0;
    KCALL_B(0x3F, "zevrik demo: starting", 0, 0, 0);

    dmaEnable();
    gfxInit();
    spuInit();
    cdInit();

    DiscFile file;
    /* The texture is 8192 bytes, so exactly four 2048-byte sectors are read; a shorter file skips
       loading and upload. */
    if (cdFindFile("TEXTURE.BIN;1", &file) && file.size >= sizeof texture) {
        RESULT[R_TEXTURE_LBA] = file.lba;
        cdReadSectors(file.lba, sizeof texture / 2048, texture);
        u32 sum = 0;
        for (u32 i = 0; i < sizeof texture / 4; ++i) sum += ((u32*)texture)[i];
        RESULT[R_TEXTURE_SUM] = sum;
        gfxUploadTexture(texture, 640, 0, 64, 64);
    }
    DiscFile music = {0, 0};
    int channel = 0;
    if (cdFindFile("MUSIC.XA;1", &music)) {
        RESULT[R_MUSIC_LBA] = music.lba;
        cdStartMusic(music.lba, channel);
    }
    spuNote(0, 0x0800);

    int buffer = 0;
    int angle = 0;
    int shape = 0;
    int tint = 0;
    u32 held = 0;
    u32 frames = 0;
    for (;;) {
        u32 pad = padRead();
        /* Only buttons up last frame count as pressed, so holding one toggles once. */
        u32 pressed = pad & ~held;
        held = pad;
        if (pressed & PAD_CROSS) {
            shape ^= 1;
            spuNote(1, shape ? 0x0C00 : 0x1000);
        }
        if ((pressed & PAD_CIRCLE) && music.lba) {
            channel ^= 1;
            cdSetChannel(channel);
        }
        if (pressed & PAD_TRIANGLE) tint = (tint + 8) & 31;
        angle += (pad & PAD_RIGHT) ? 4 : (pad & PAD_LEFT) ? -1 : 1;

        gfxFrame(buffer, angle, shape, tint);
        ++frames;
        if (music.lba && frames % MUSIC_RESTART_FRAMES == 0) cdStartMusic(music.lba, channel);

        RESULT[R_FRAMES] = frames;
        RESULT[R_PAD] = pad;
        RESULT[R_SHAPE] = shape;
        RESULT[R_CHANNEL] = channel;
        RESULT[R_PRIMS] = gfxPrimitives();

        vsyncWait();
        /* The buffer drawn this pass appears only after the blank, while the next pass draws into
           the other. */
        gfxShow(buffer);
        buffer ^= 1;
    }
    return 0;
}
