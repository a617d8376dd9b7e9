/* The program's own priority-0 interrupt handler: it runs before the
   kernel's VBLANK handler, its result goes to its second handler, and once
   dequeued it runs no more. */
#include "bios_kernel.h"

static volatile u32 first_calls, second_calls, second_arg, saw_pending, saw_delivered, first_args;
static u32 element[4];

static u32 first_handler(u32 a0) {
    ++first_calls;
    first_args |= a0;
    if (IO32(I_STAT) & 1) ++saw_pending;
    if (EVENT_STATUS(0) == 0x4000) ++saw_delivered;
    return (first_calls & 1) ? 0x77 : 0; /* every other call asks for the second handler */
}
static void second_handler(u32 a0) {
    ++second_calls;
    second_arg = a0;
}

int main(void) {
    IO32(I_MASK) = 1;
    u32 ev = OpenEvent(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_READY, 0);
    EnableEvent(ev);
    element[1] = (u32)second_handler;
    element[2] = (u32)first_handler;
    RESULT[2] = SysEnqIntRP(0, element);
    ExitCriticalSection();
    for (int i = 0; i < 4; ++i) WaitEvent(ev);
    EnterCriticalSection();
    RESULT[3] = first_calls;
    RESULT[4] = second_calls;
    RESULT[5] = second_arg;
    RESULT[6] = saw_pending;
    RESULT[7] = saw_delivered;
    RESULT[8] = first_args;

    SysDeqIntRP(0, element);
    u32 before = first_calls;
    ExitCriticalSection();
    for (int i = 0; i < 2; ++i) WaitEvent(ev);
    EnterCriticalSection();
    RESULT[9] = first_calls - before;
    return 0;
}
