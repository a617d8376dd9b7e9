/* Plays an XA audio stream the way games start one: the SPU with CD audio on
   at full CD volume, then Setmode (double speed, XA-ADPCM, filter), Setfilter
   to one file and channel, Setloc and ReadS. Main returns once the read has
   started; the drive goes on feeding the audio to the SPU on its own.

   The host writes the stream's first LBA, file and channel at PARAMS before
   the start. Results: RESULT[2] the unexpected interrupt flags (0 when every
   command was acknowledged with INT3), RESULT[3] the mode read back by
   Getparam, RESULT[4] the filter file and channel read back. */
#include "guest.h"

#define PARAMS ((volatile u32*)0x800F0100)

#define CD_STATUS IO8(0x1F801800)
#define CD_REG1 IO8(0x1F801801)
#define CD_REG2 IO8(0x1F801802)
#define CD_REG3 IO8(0x1F801803)
#define CD_RESPONSE_READY 0x20

#define SPU_CD_VOLUME_L IO16(0x1F801DB0)
#define SPU_CD_VOLUME_R IO16(0x1F801DB2)
#define SPUCNT IO16(0x1F801DAA)

enum { CMD_SETLOC = 0x02, CMD_DEMUTE = 0x0C, CMD_SETFILTER = 0x0D, CMD_SETMODE = 0x0E, CMD_GETPARAM = 0x0F,
       CMD_READS = 0x1B };
enum { MODE_DOUBLE_SPEED = 0x80, MODE_XA_ADPCM = 0x40, MODE_XA_FILTER = 0x08 };

static u32 failure;
static u8 response[8];

static u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

/* Sends a command and waits for its INT3, keeping the response bytes. */
static void command(u8 cmd, const u8* params, u32 count) {
    CD_STATUS = 0;
    for (u32 i = 0; i < count; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    CD_STATUS = 1;
    u32 flags;
    do {
        flags = CD_REG3 & 7;
    } while (flags == 0);
    for (u32 i = 0; i < sizeof response && (CD_STATUS & CD_RESPONSE_READY); ++i) response[i] = CD_REG1;
    if (flags != 3 && failure == 0) failure = flags | (u32)cmd << 8;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
}

int main(void) {
    SPU_CD_VOLUME_L = 0x7FFF;
    SPU_CD_VOLUME_R = 0x7FFF;
    SPUCNT = 0xC001; /* on, unmuted, CD audio in */

    CD_STATUS = 1;
    CD_REG2 = 0x1F; /* every interrupt type */
    CD_REG3 = 0x1F;

    const u8 mode = MODE_DOUBLE_SPEED | MODE_XA_ADPCM | MODE_XA_FILTER;
    command(CMD_DEMUTE, 0, 0);
    command(CMD_SETMODE, &mode, 1);
    const u8 filter[2] = {(u8)PARAMS[1], (u8)PARAMS[2]};
    command(CMD_SETFILTER, filter, 2);
    command(CMD_GETPARAM, 0, 0);
    RESULT[3] = response[1];
    RESULT[4] = (u32)response[3] << 8 | response[4];

    const u32 frames = PARAMS[0] + 150;
    const u8 where[3] = {bcd(frames / 4500), bcd((frames / 75) % 60), bcd(frames % 75)};
    command(CMD_SETLOC, where, 3);
    command(CMD_READS, 0, 0);
    RESULT[2] = failure;
    return 0;
}
