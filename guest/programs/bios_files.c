/* The kernel's file services as a game uses them: a disc file opened, seeked,
   read and closed; files created, written, listed and read back on the card
   in slot 0, with the memory-card events that the card functions deliver.

   Results (fd values count up from 2 over disc and card files):
     RESULT[2..9]   disc: open, lseek 1000, read 2048, lseek -100 from the
                    end, read 512, close, read after close, open of a
                    missing file
     RESULT[10..15] card: create ZEVRIK01 (1 block), write 256, close,
                    create ZEVRIK02 (async), async write 128, close
     RESULT[16..17] TestEvent of the hardware and BIOS end-of-I/O events
                    after the async write
     RESULT[18..22] firstfile bu00:ZEV*, nextfile, nextfile (the end), the
                    end-of-I/O event from firstfile, the first entry's size
     RESULT[23..25] reopen ZEVRIK01, read 256, bytes equal to what was written
     RESULT[26..27] firstfile on the empty slot 1, its time-out event
   Disc bytes land at DISC_BUFFER (2048) and DISC_TAIL (100); the entries of
   the directory search at ENTRIES (40 bytes each). */
#include "bios_kernel.h"

#define DISC_BUFFER 0x80100000u
#define DISC_TAIL 0x80101000u
#define CARD_DATA 0x80102000u
#define CARD_BACK 0x80102400u
#define ENTRIES 0x80103000u

#define EV_CLASS_CARD_HW 0xF0000011u
#define EV_CLASS_CARD_BIOS 0xF4000001u
#define EV_SPEC_IO_END 0x0004
#define EV_SPEC_TIMEOUT 0x0100

#define MODE_READ 0x0001
#define MODE_CREATE 0x0200
#define MODE_ASYNC 0x8000
#define BLOCKS(n) ((u32)(n) << 16)

#define open(p, m) KCALL_B(0x32, p, m, 0, 0)
#define lseek(fd, o, w) KCALL_B(0x33, fd, o, w, 0)
#define read(fd, b, n) KCALL_B(0x34, fd, b, n, 0)
#define write(fd, b, n) KCALL_B(0x35, fd, b, n, 0)
#define close(fd) KCALL_B(0x36, fd, 0, 0, 0)
#define firstfile(p, e) KCALL_B(0x42, p, e, 0, 0)
#define nextfile(e) KCALL_B(0x43, e, 0, 0, 0)

static u32 enabled_event(u32 cls, u32 spec) {
    u32 ev = OpenEvent(cls, spec, EV_MODE_READY, 0);
    EnableEvent(ev);
    return ev;
}

int main(void) {
    volatile u32* r = RESULT;

    /* The disc file, through the A-table numbers for a change. */
    int fd = KCALL_A(0x00, "cdrom:/DATA/BLOB.BIN", MODE_READ, 0, 0);
    r[2] = fd;
    r[3] = KCALL_A(0x01, fd, 1000, 0, 0);
    r[4] = KCALL_A(0x02, fd, DISC_BUFFER, 2048, 0);
    r[5] = lseek(fd, -100, 2);
    r[6] = read(fd, DISC_TAIL, 512);
    r[7] = KCALL_A(0x04, fd, 0, 0, 0);
    r[8] = read(fd, DISC_TAIL, 4);
    r[9] = open("cdrom:\\NOPE.BIN", MODE_READ);

    u32 hw_end = enabled_event(EV_CLASS_CARD_HW, EV_SPEC_IO_END);
    u32 bios_end = enabled_event(EV_CLASS_CARD_BIOS, EV_SPEC_IO_END);
    u32 hw_timeout = enabled_event(EV_CLASS_CARD_HW, EV_SPEC_TIMEOUT);

    volatile u8* data = (volatile u8*)CARD_DATA;
    for (u32 i = 0; i < 256; ++i) data[i] = (u8)(i * 3 + 1);

    fd = open("bu00:ZEVRIK01", BLOCKS(1) | MODE_CREATE);
    r[10] = fd;
    r[11] = write(fd, CARD_DATA, 256);
    r[12] = close(fd);
    fd = open("bu00:ZEVRIK02", BLOCKS(1) | MODE_CREATE | MODE_ASYNC);
    r[13] = fd;
    r[14] = write(fd, CARD_DATA + 128, 128);
    r[15] = close(fd);
    r[16] = TestEvent(hw_end);
    r[17] = TestEvent(bios_end);

    r[18] = firstfile("bu00:ZEV*", ENTRIES);
    r[19] = nextfile(ENTRIES + 40);
    r[20] = nextfile(ENTRIES + 80);
    r[21] = TestEvent(hw_end);
    r[22] = IO32(ENTRIES + 24);

    fd = open("bu00:ZEVRIK01", MODE_READ);
    r[23] = fd;
    r[24] = read(fd, CARD_BACK, 256);
    close(fd);
    u32 same = 1;
    for (u32 i = 0; i < 256; ++i)
        if (IO8(CARD_BACK + i) != data[i]) same = 0;
    r[25] = same;

    r[26] = firstfile("bu10:*", ENTRIES + 120);
    r[27] = TestEvent(hw_timeout);
    return 0;
}
