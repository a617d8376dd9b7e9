/* The SPU: one looping ADPCM wave made at start-up, uploaded by DMA channel
   4, and voices keyed on with their own pitch. CD audio (the XA music) is
   mixed in. */
#include "demo.h"

#define SPU_VOICE(v, r) (0x1F801C00 + (v) * 16 + (r))
#define SPU_MAIN_VOL_L 0x1F801D80
#define SPU_MAIN_VOL_R 0x1F801D82
#define SPU_KON_LO 0x1F801D88
#define SPU_KON_HI 0x1F801D8A
#define SPU_KOFF_LO 0x1F801D8C
#define SPU_TRANSFER_ADDR 0x1F801DA6
#define SPU_CTRL 0x1F801DAA
#define SPU_TRANSFER_CTRL 0x1F801DAC
#define SPU_STAT 0x1F801DAE
#define SPU_CD_VOL_L 0x1F801DB0
#define SPU_CD_VOL_R 0x1F801DB2

#define WAVE_ADDRESS 0x1010 /* bytes, past the capture buffers */
#define WAVE_BLOCKS 8

static u8 wave[WAVE_BLOCKS * 16] __attribute__((aligned(4)));

static void waitControl(u16 value) {
    int spins = 0;
    while ((IO16(SPU_STAT) & 0x3F) != (value & 0x3F) && ++spins < 100000) {
    }
}

static void setControl(u16 value) {
    IO16(SPU_CTRL) = value;
    waitControl(value);
}

/* A soft square wave: each 16-byte block is 28 samples of filter 0; the
   first block marks the loop start, the last loops back to it. */
static void makeWave(void) {
    for (int b = 0; b < WAVE_BLOCKS; ++b) {
        u8* block = wave + b * 16;
        block[0] = 3; /* shift 3, filter 0 */
        block[1] = b == 0 ? 0x04 : (b == WAVE_BLOCKS - 1 ? 0x03 : 0x00);
        for (int i = 0; i < 14; ++i) {
            int level = b < WAVE_BLOCKS / 2 ? 5 : -5;
            if (i == 0 && (b == 0 || b == WAVE_BLOCKS / 2)) level /= 2;
            u8 nibble = (u8)level & 0xF;
            block[2 + i] = nibble | (nibble << 4);
        }
    }
}

void spuInit(void) {
    makeWave();
    setControl(0x0000);
    IO16(SPU_MAIN_VOL_L) = 0x3FFF;
    IO16(SPU_MAIN_VOL_R) = 0x3FFF;
    IO16(SPU_CD_VOL_L) = 0x7FFF;
    IO16(SPU_CD_VOL_R) = 0x7FFF;
    IO16(SPU_TRANSFER_CTRL) = 0x0004;
    IO16(SPU_TRANSFER_ADDR) = WAVE_ADDRESS / 8;
    setControl(0x8020); /* on, DMA write */
    IO32(DMA_MADR(DMA_SPU)) = (u32)wave;
    IO32(DMA_BCR(DMA_SPU)) = ((sizeof wave / 64) << 16) | 16;
    IO32(DMA_CHCR(DMA_SPU)) = 0x01000201;
    dmaWait(DMA_SPU);
    setControl(0xC001); /* on, unmuted, CD audio in */
    for (int v = 0; v < 2; ++v) {
        IO16(SPU_VOICE(v, 0)) = 0x1800;
        IO16(SPU_VOICE(v, 2)) = 0x1800;
        IO16(SPU_VOICE(v, 6)) = WAVE_ADDRESS / 8;
        IO16(SPU_VOICE(v, 8)) = 0x00FF;  /* fast attack, slow decay to full sustain */
        IO16(SPU_VOICE(v, 10)) = 0x1FCA; /* hold, then a short release */
    }
}

void spuNote(int voice, u32 pitch) {
    IO16(SPU_VOICE(voice, 4)) = (u16)pitch;
    IO16(SPU_KOFF_LO) = 0;
    IO16(SPU_KON_LO) = (u16)(1u << voice);
    IO16(SPU_KON_HI) = 0;
    RESULT[R_NOTES]++;
}
