/* Event functions: open, enable, deliver, test, undeliver, wait, disable,
   close, callbacks run by a delivery, and the 16-block limit. */
#include "bios_kernel.h"

/* CLASS_A carries the ready-mode events and, later, the sixteen-block fill; CLASS_B carries only
   the two callback events. */
#define CLASS_A 0xF0000010u
#define CLASS_B 0xF0000020u

static volatile u32 calls;
static volatile u32 order;
static volatile u32 argument_seen;

static void callback_a(u32 a0) {
    ++calls;
    /* Each callback shifts the previous marks up four bits and appends its own, so two deliveries
       leave 0xAB when callback_a ran first and 0xBA when callback_b did. */
    order = order << 4 | 0xA;
    argument_seen |= a0;
}
static void callback_b(u32 a0) {
    ++calls;
    order = order << 4 | 0xB;
    argument_seen |= a0;
}

int main(void) {
    u32 ev = OpenEvent(CLASS_A, 0x20, EV_MODE_READY, 0);
    RESULT[2] = ev;
    /* Reads control block 0, which holds ev only if OpenEvent took the first free block. */
    RESULT[3] = EVENT_STATUS(0);
    RESULT[4] = EnableEvent(ev);
    RESULT[5] = DeliverEvent(CLASS_A, 0x20);
    RESULT[6] = TestEvent(ev);
    RESULT[7] = TestEvent(ev);
    DeliverEvent(CLASS_A, 0x21); /* another spec: no effect */
    RESULT[8] = TestEvent(ev);
    DeliverEvent(CLASS_A, 0x20);
    RESULT[9] = UnDeliverEvent(CLASS_A, 0x20);
    RESULT[10] = TestEvent(ev);
    DeliverEvent(CLASS_A, 0x20);
    RESULT[11] = WaitEvent(ev); /* already delivered: returns at once */
    RESULT[12] = DisableEvent(ev);
    DeliverEvent(CLASS_A, 0x20);
    RESULT[13] = TestEvent(ev);
    RESULT[14] = WaitEvent(ev); /* disabled: 0 at once */

    u32 cb1 = OpenEvent(CLASS_B, 1, EV_MODE_CALLBACK, callback_a);
    u32 cb2 = OpenEvent(CLASS_B, 1, EV_MODE_CALLBACK, callback_b);
    EnableEvent(cb1);
    EnableEvent(cb2);
    RESULT[15] = DeliverEvent(CLASS_B, 1);
    RESULT[16] = calls;
    RESULT[17] = order;
    RESULT[18] = argument_seen;
    /* The handle's low nibble is taken as the block index, the same mapping the 0xF1000000 | i
       check below relies on. */
    RESULT[19] = EVENT_STATUS(cb1 & 0xF);

    RESULT[20] = CloseEvent(ev);
    CloseEvent(cb1);
    CloseEvent(cb2);
    u32 opened = 0;
    /* Sixteen opens are counted only if every block is free after the three closes and handles
       come back in block order. */
    for (int i = 0; i < 16; ++i)
        if (OpenEvent(CLASS_A, i, EV_MODE_READY, 0) == (0xF1000000u | i)) ++opened;
    RESULT[21] = opened;
    /* All sixteen blocks are now in use, so this open has no block left. */
    RESULT[22] = OpenEvent(CLASS_A, 99, EV_MODE_READY, 0);
    CloseEvent(0xF1000003u);
    /* Closing block 3 frees exactly one block for this open to take. */
    RESULT[23] = OpenEvent(CLASS_A, 99, EV_MODE_READY, 0);
    /* Low byte 0x13 lies beyond the sixteen blocks. */
    RESULT[24] = TestEvent(0xF1000013u); /* bad handle */
    RESULT[25] = CloseEvent(0x12345678u);
    return 0;
}
