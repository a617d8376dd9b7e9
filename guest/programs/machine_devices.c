/* The wired machine end to end, booted from a disc: reads LBA 16 through the
   CD-ROM registers and DMA channel 3, draws through a DMA channel 2 linked
   list and reads VRAM back through channel 2, moves a block into sound RAM
   and back through DMA channel 4, and times it all with root counter 2.
   Results: word 2 = 1 when the sector holds "CD001" at byte 1, word 3 = the
   first word of the sector, word 4 = the CD-ROM interrupt flags seen
   (bit n = type n), word 5 = the pixel read back at (20, 20), word 6 = the
   sound-RAM words that came back equal (64 expected), word 7 = 1 when
   timer 2 moved, word 8 = I_STAT bits seen (CD-ROM 2, DMA 3). */
#include "guest.h"

#define I_STAT IO32(0x1F801070)
#define CD_INDEX IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define DPCR IO32(0x1F8010F0)
#define DICR IO32(0x1F8010F4)
#define MADR(n) IO32(0x1F801080 + 0x10 * (n))
#define BCR(n) IO32(0x1F801084 + 0x10 * (n))
#define CHCR(n) IO32(0x1F801088 + 0x10 * (n))
#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define GPUSTAT IO32(0x1F801814)
#define SPU_ADDR IO16(0x1F801DA6)
#define SPU_CNT IO16(0x1F801DAA)
#define T2_COUNT IO32(0x1F801120)
#define T2_MODE IO32(0x1F801124)

static u32 sector[512];
static u32 list[16];
static u32 soundOut[64];
static u32 soundIn[64];
static u32 pixels[4];
static u32 cdFlagsSeen;

/* Waits for the next CD-ROM interrupt, acknowledges it and returns its type. */
static u32 cdWait(void) {
    u32 type;
    CD_INDEX = 1;
    while ((type = CD_REG3 & 7) == 0) {
    }
    CD_REG3 = 0x1F;
    CD_INDEX = 0;
    cdFlagsSeen |= 1u << type;
    while (CD_INDEX & 0x20) (void)CD_REG1; /* drain the response */
    return type;
}

static void cdCommand(u32 command, const u8* params, u32 count) {
    CD_INDEX = 0;
    for (u32 i = 0; i < count; i++) CD_REG2 = params[i];
    CD_REG1 = (u8)command;
}

static void dmaWait(u32 channel) {
    while (CHCR(channel) & (1u << 24)) {
    }
}

static void gpuWaitIdle(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}

int main(void) {
    volatile u32* r = RESULT;
    I_STAT = 0;
    DPCR |= 0x00088888; /* channels 0 to 4 on */
    DICR = 0x009F0000;  /* interrupt on completion of channels 0 to 4 */
    T2_MODE = 0x200;    /* system clock / 8 */
    const u32 t0 = T2_COUNT;

    /* LBA 16 is 00:02:16 with the two-second pregap. */
    static const u8 loc[3] = {0x00, 0x02, 0x16};
    cdCommand(0x02, loc, 3); /* Setloc */
    cdWait();
    cdCommand(0x06, 0, 0); /* ReadN */
    cdWait();
    while (cdWait() != 1) {
    }
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* want data */
    MADR(3) = (u32)sector;
    BCR(3) = 0x00010200;
    CHCR(3) = 0x11000000;
    dmaWait(3);
    cdCommand(0x09, 0, 0); /* Pause */
    while (cdWait() != 2) {
    }
    const u8* bytes = (const u8*)sector;
    r[2] = bytes[0] == 1 && bytes[1] == 'C' && bytes[2] == 'D' && bytes[3] == '0' && bytes[4] == '0' &&
           bytes[5] == '1';
    r[3] = sector[0];
    r[4] = cdFlagsSeen;

    /* A fill and a flat triangle as a linked list for channel 2. */
    GP1 = 0x00000000;
    GP1 = 0x04000002; /* DMA: CPU to GP0 */
    list[0] = (3u << 24) | ((u32)&list[4] & 0xFFFFFF);
    list[1] = 0x02000000 | 0x0000FF; /* fill red */
    list[2] = (16u << 16) | 16u;
    list[3] = (32u << 16) | 32u;
    list[4] = (6u << 24) | 0xFFFFFF;
    list[5] = 0xE3000000;
    list[6] = 0xE4000000 | (511u << 10) | 1023u;
    list[7] = 0x2000FF00; /* green triangle over the fill */
    list[8] = (16u << 16) | 16u;
    list[9] = (16u << 16) | 48u;
    list[10] = (48u << 16) | 16u;
    MADR(2) = (u32)list;
    BCR(2) = 0;
    CHCR(2) = 0x01000401;
    dmaWait(2);
    gpuWaitIdle();

    /* VRAM (20, 20), 2 x 2 pixels, back through channel 2. */
    GP0 = 0x01000000;
    GP0 = 0xC0000000;
    GP0 = (20u << 16) | 20u;
    GP0 = (2u << 16) | 2u;
    GP1 = 0x04000003; /* DMA: GPUREAD to CPU */
    MADR(2) = (u32)pixels;
    BCR(2) = 0x00010002;
    CHCR(2) = 0x01000200;
    dmaWait(2);
    r[5] = pixels[0] & 0xFFFF;

    /* 256 bytes into sound RAM at 0x1000 and back. */
    for (u32 i = 0; i < 64; i++) soundOut[i] = 0x9E3779B9u * (i + 1);
    SPU_CNT = 0x8000 | (2u << 4); /* enabled, DMA write */
    SPU_ADDR = 0x1000 / 8;
    MADR(4) = (u32)soundOut;
    BCR(4) = 0x00040010;
    CHCR(4) = 0x01000201;
    dmaWait(4);
    SPU_CNT = 0x8000 | (3u << 4); /* DMA read */
    SPU_ADDR = 0x1000 / 8;
    MADR(4) = (u32)soundIn;
    BCR(4) = 0x00040010;
    CHCR(4) = 0x01000200;
    dmaWait(4);
    u32 same = 0;
    for (u32 i = 0; i < 64; i++) same += soundIn[i] == soundOut[i];
    r[6] = same;

    r[7] = T2_COUNT != t0;
    r[8] = I_STAT & 0x0C;
    return 0;
}
