/* A machine that never settles, for save-state tests: voice 0 plays a looping
   sample, the CD-ROM reads sectors one after another into RAM by DMA, and a
   pseudo-random walk fills VRAM rectangles and RAM words, all timed by root
   counter 2. Word 2 counts loop passes, word 3 sectors read, word 4 holds a
   checksum of the sector data. */
#include "guest.h"

#define CD_INDEX IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define DPCR IO32(0x1F8010F0)
#define MADR(n) IO32(0x1F801080 + 0x10 * (n))
#define BCR(n) IO32(0x1F801084 + 0x10 * (n))
#define CHCR(n) IO32(0x1F801088 + 0x10 * (n))
#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define SPU_VOICE0(r) IO16(0x1F801C00 + (r))
#define SPU_MAIN_LEFT IO16(0x1F801D80)
#define SPU_MAIN_RIGHT IO16(0x1F801D82)
#define SPU_KEY_ON IO16(0x1F801D88)
#define SPU_ADDR IO16(0x1F801DA6)
#define SPU_FIFO IO16(0x1F801DA8)
#define SPU_CNT IO16(0x1F801DAA)
#define T2_COUNT IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)

static u32 sector[512];
static u32 walk[256];

int main(void) {
    volatile u32* r = RESULT;
    DPCR |= 0x00088888;
    T2_MODE = 0x200;

    /* One 16-byte ADPCM block that loops on itself. */
    static const u16 block[8] = {0x0700, 0x7F19, 0xC2E4, 0x31A0, 0x8F6D, 0x05BC, 0xE713, 0x4A92};
    SPU_CNT = 0x8000 | (1u << 4); /* manual write */
    SPU_ADDR = 0x1000 / 8;
    for (int i = 0; i < 8; i++) SPU_FIFO = block[i];
    SPU_CNT = 0xC000;
    SPU_MAIN_LEFT = 0x3FFF;
    SPU_MAIN_RIGHT = 0x3FFF;
    SPU_VOICE0(0x0) = 0x3FFF;
    SPU_VOICE0(0x2) = 0x2000;
    SPU_VOICE0(0x4) = 0x0C00; /* pitch */
    SPU_VOICE0(0x6) = 0x1000 / 8;
    SPU_VOICE0(0x8) = 0x000F;
    SPU_VOICE0(0xA) = 0x0000;
    SPU_KEY_ON = 1;

    /* Continuous reading from LBA 16. */
    static const u8 loc[3] = {0x00, 0x02, 0x16};
    CD_INDEX = 0;
    for (int i = 0; i < 3; i++) CD_REG2 = loc[i];
    CD_REG1 = 0x02;
    int setlocDone = 0, reading = 0;

    GP1 = 0x00000000;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | (511u << 10) | 1023u;
    u32 seed = 12345;
    for (u32 pass = 0;; pass++) {
        seed = seed * 1103515245u + 12345u + T2_COUNT;
        walk[pass & 255] ^= seed;
        GP0 = 0x02000000 | (seed & 0xFFFFFF);
        GP0 = ((seed >> 8) & 0x1F0) << 16 | ((seed >> 4) & 0x3F0);
        GP0 = (8u << 16) | 16u;

        CD_INDEX = 1;
        const u32 type = CD_REG3 & 7;
        if (type) {
            CD_REG3 = 0x1F;
            CD_INDEX = 0;
            while (CD_INDEX & 0x20) (void)CD_REG1;
            if (!setlocDone) {
                setlocDone = 1;
                CD_REG1 = 0x06; /* ReadN */
            } else if (type == 1) {
                CD_REG3 = 0x80;
                MADR(3) = (u32)sector;
                BCR(3) = 0x00010200;
                CHCR(3) = 0x11000000;
                while (CHCR(3) & (1u << 24)) {
                }
                CD_REG3 = 0x00;
                r[3]++;
                r[4] = r[4] * 31u + sector[pass & 511];
                reading = 1;
            }
        }
        CD_INDEX = 0;
        r[2] = pass;
        r[5] = reading;
    }
    return 0;
}
