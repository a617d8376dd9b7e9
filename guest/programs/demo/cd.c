/* The CD-ROM controller driven through its four ports: commands with their
   parameters, the response and interrupt flags, sector data through DMA
   channel 3, and XA audio streamed to the SPU. */
#include "demo.h"

#define CD_INDEX 0x1F801800
#define CD_REG1 0x1F801801
#define CD_REG2 0x1F801802
#define CD_REG3 0x1F801803

#define CD_GETSTAT 0x01
#define CD_SETLOC 0x02
#define CD_READN 0x06
#define CD_PAUSE 0x09
#define CD_INIT 0x0A
#define CD_SETFILTER 0x0D
#define CD_SETMODE 0x0E
#define CD_READS 0x1B

#define MODE_SPEED2 0x80
#define MODE_XA_ADPCM 0x40
#define MODE_XA_FILTER 0x08

#define INT_DATA 1
#define INT_COMPLETE 2
#define INT_ACK 3
#define SPIN_LIMIT 4000000

static u8 sectorBuffer[2048] __attribute__((aligned(4)));
static u8 response[16];

static void error(void) {
    RESULT[R_ERRORS]++;
}

static void ackInterrupts(void) {
    IO8(CD_INDEX) = 1;
    IO8(CD_REG3) = 0x1F;
    IO32(I_STAT) = ~4u;
}

/* Waits for the controller's next interrupt and returns its type (0 on a
   time-out), with the response bytes in `response`. */
static int waitInterrupt(void) {
    int type = 0;
    int spins = 0;
    IO8(CD_INDEX) = 1;
    while (!(type = IO8(CD_REG3) & 7)) {
        if (++spins > SPIN_LIMIT) {
            error();
            return 0;
        }
    }
    int n = 0;
    while ((IO8(CD_INDEX) & 0x20) && n < 16) response[n++] = IO8(CD_REG1);
    ackInterrupts();
    return type;
}

/* Sends a command and returns the type of its first response. */
static int command(u8 op, const u8* params, int count) {
    int spins = 0;
    while ((IO8(CD_INDEX) & 0x80) && ++spins < SPIN_LIMIT) {
    }
    ackInterrupts(); /* nothing left over from a stream */
    IO8(CD_INDEX) = 0;
    for (int i = 0; i < count; ++i) IO8(CD_REG2) = params[i];
    IO8(CD_INDEX) = 0;
    IO8(CD_REG1) = op;
    int type = waitInterrupt();
    if (type != INT_ACK) error();
    return type;
}

static u8 bcd(u32 value) {
    return (u8)(((value / 10) << 4) | (value % 10));
}

static void setLocation(u32 lba) {
    u32 frames = lba + 150;
    u8 position[3] = {bcd(frames / 4500), bcd((frames / 75) % 60), bcd(frames % 75)};
    command(CD_SETLOC, position, 3);
}

static void setMode(u8 mode) {
    command(CD_SETMODE, &mode, 1);
}

void cdInit(void) {
    IO8(CD_INDEX) = 1;
    IO8(CD_REG2) = 0x1F; /* all interrupt types enabled */
    ackInterrupts();
    command(CD_INIT, 0, 0);
    if (waitInterrupt() != INT_COMPLETE) error();
    /* CD audio volume: left to left, right to right, applied. */
    IO8(CD_INDEX) = 2;
    IO8(CD_REG2) = 0x80;
    IO8(CD_REG3) = 0x00;
    IO8(CD_INDEX) = 3;
    IO8(CD_REG1) = 0x80;
    IO8(CD_REG2) = 0x00;
    IO8(CD_REG3) = 0x20;
    command(CD_GETSTAT, 0, 0);
}

int cdReadSectors(u32 lba, u32 count, void* dest) {
    setMode(MODE_SPEED2);
    setLocation(lba);
    command(CD_READN, 0, 0);
    u8* out = (u8*)dest;
    for (u32 i = 0; i < count; ++i) {
        if (waitInterrupt() != INT_DATA) {
            error();
            return 0;
        }
        IO8(CD_INDEX) = 0;
        IO8(CD_REG3) = 0x80; /* want data */
        int spins = 0;
        while (!(IO8(CD_INDEX) & 0x40) && ++spins < SPIN_LIMIT) {
        }
        IO32(DMA_MADR(DMA_CDROM)) = (u32)out;
        IO32(DMA_BCR(DMA_CDROM)) = 512;
        IO32(DMA_CHCR(DMA_CDROM)) = 0x11000000;
        dmaWait(DMA_CDROM);
        IO8(CD_INDEX) = 0;
        IO8(CD_REG3) = 0x00;
        out += 2048;
    }
    command(CD_PAUSE, 0, 0);
    if (waitInterrupt() != INT_COMPLETE) error();
    return 1;
}

static u32 le32(const u8* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24);
}

/* Looks a file of the root folder up by its recorded name ("NAME.EXT;1"). */
int cdFindFile(const char* name, DiscFile* out) {
    if (!cdReadSectors(16, 1, sectorBuffer)) return 0;
    if (sectorBuffer[0] != 1 || sectorBuffer[1] != 'C' || sectorBuffer[5] != '1') {
        error();
        return 0;
    }
    u32 rootLba = le32(sectorBuffer + 156 + 2);
    u32 rootSize = le32(sectorBuffer + 156 + 10);
    int nameLength = 0;
    while (name[nameLength]) ++nameLength;
    for (u32 sector = 0; sector * 2048 < rootSize; ++sector) {
        if (!cdReadSectors(rootLba + sector, 1, sectorBuffer)) return 0;
        u32 at = 0;
        while (at < 2048 - 33 && sectorBuffer[at]) {
            const u8* record = sectorBuffer + at;
            if (record[32] == nameLength) {
                int same = 1;
                for (int i = 0; i < nameLength && same; ++i) same = record[33 + i] == (u8)name[i];
                if (same) {
                    out->lba = le32(record + 2);
                    out->size = le32(record + 10);
                    return 1;
                }
            }
            at += record[0];
        }
    }
    error();
    return 0;
}

void cdSetChannel(int channel) {
    u8 filter[2] = {1, (u8)channel};
    command(CD_SETFILTER, filter, 2);
}

/* XA music: file 1, the chosen channel of an eight-channel interleave. */
void cdStartMusic(u32 lba, int channel) {
    cdSetChannel(channel);
    setMode(MODE_SPEED2 | MODE_XA_ADPCM | MODE_XA_FILTER);
    setLocation(lba);
    command(CD_READS, 0, 0);
    RESULT[R_MUSIC_STARTS]++;
}
