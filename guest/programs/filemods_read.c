/* File mods and text speed seen from the game's side, on a disc recognised as
   SLUS-09427. The program does what the game does: it stores the text-speed
   code word and the speed word, writes entry 2 of its FILEPOS table, then
   loads file 2 through the CD-ROM registers from wherever that entry points.
   With the file-mod and text-speed patches set, the entry points at the
   virtual sectors and the loaded bytes are the replacement file.

   The test's FILEPOS.DAT must give entry 2 as LBA 502, size 66 (the values
   written below), so that the patch's expected bytes match.

   Results:
     RESULT[2]  the speed word after storing 3 (1: fast, 0: instant, 3: no patch)
     RESULT[3]  entry 2's LBA after the store (0x60000 when redirected)
     RESULT[4]  entry 2's size after the store (the replacement file's size)
     RESULT[5]  sectors read
     RESULT[6]  0 when every interrupt was the expected one, else the first
                unexpected flag value with the step number in bits 8 and up
   The file's bytes land at LOAD_BUFFER. */
#include "guest.h"

#define TEXT_SPEED_CODE 0x8001C734u
#define TEXT_SPEED_WORD 0x8007E634u
#define FILEPOS_TABLE 0x80085068u
#define FILE_NUMBER 2
#define DISC_LBA 502u
#define DISC_SIZE 66u
#define LOAD_BUFFER ((volatile u8*)0x80100000)
#define MAX_SECTORS 64u

#define CD_STATUS IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define CD_RESPONSE_READY 0x20

enum { CMD_SETLOC = 0x02, CMD_READN = 0x06, CMD_PAUSE = 0x09 };
enum { INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3 };

static u32 failure;
static u32 step;

static u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

static void acknowledge(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
}

/* Waits for the next interrupt, empties the response FIFO and notes an
   unexpected type. The interrupt stays pending until acknowledge(). */
static void expect(u32 type) {
    u32 flags;
    CD_STATUS = 1;
    do {
        flags = CD_REG3 & 7;
    } while (flags == 0);
    while (CD_STATUS & CD_RESPONSE_READY) (void)CD_REG1;
    if (flags != type && failure == 0) failure = flags | (step << 8);
    ++step;
}

/* After Pause, sectors the drive read before it stopped may still be
   reported; they are acknowledged and dropped. */
static void expectAfterData(u32 type) {
    for (;;) {
        u32 flags;
        CD_STATUS = 1;
        do {
            flags = CD_REG3 & 7;
        } while (flags == 0);
        if (flags != INT_DATA) break;
        while (CD_STATUS & CD_RESPONSE_READY) (void)CD_REG1;
        acknowledge();
    }
    expect(type);
}

static void command(u8 cmd, const u8* params, u32 count) {
    CD_STATUS = 0;
    for (u32 i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
}

int main(void) {
    volatile u32* r = RESULT;

    IO32(TEXT_SPEED_CODE) = 0xACE60074u;
    IO32(TEXT_SPEED_WORD) = 3;
    r[2] = IO32(TEXT_SPEED_WORD);

    volatile u32* entry = (volatile u32*)(FILEPOS_TABLE + 8 * FILE_NUMBER);
    entry[0] = DISC_LBA;
    entry[1] = DISC_SIZE;
    const u32 lba = entry[0];
    const u32 size = entry[1];
    r[3] = lba;
    r[4] = size;

    CD_STATUS = 1;
    CD_REG2 = 0x1F;  /* enable every interrupt type */
    acknowledge();

    const u32 frames = lba + 150;
    const u8 where[3] = {bcd(frames / 4500), bcd((frames / 75) % 60), bcd(frames % 75)};
    command(CMD_SETLOC, where, 3);
    expect(INT_ACK);
    acknowledge();
    command(CMD_READN, 0, 0);
    expect(INT_ACK);
    acknowledge();

    u32 sectors = (size + 2047) / 2048;
    if (sectors > MAX_SECTORS) sectors = MAX_SECTORS;
    for (u32 s = 0; s < sectors; ++s) {
        expect(INT_DATA);
        CD_STATUS = 0;
        CD_REG3 = 0x80;  /* want data */
        for (u32 i = 0; i < 2048; ++i) LOAD_BUFFER[s * 2048 + i] = CD_REG2;
        CD_STATUS = 0;
        CD_REG3 = 0x00;
        acknowledge();
    }
    command(CMD_PAUSE, 0, 0);
    expectAfterData(INT_ACK);
    acknowledge();
    expect(INT_COMPLETE);
    acknowledge();

    r[5] = sectors;
    r[6] = failure;
    return 0;
}
