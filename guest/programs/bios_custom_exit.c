/* SetCustomExitFromException: the end of the interrupt chain resumes in the
   program's exit routine on its own stack; that routine leaves through
   ReturnFromException back into the interrupted loop. */
#include "bios_kernel.h"

static u32 exit_buffer[12];
static u32 exit_stack[256];
static volatile u32 exits, on_exit_stack;

static void exit_routine(void) {
    volatile u32 local = 0;
    u32 at = (u32)&local;
    if (at >= (u32)exit_stack && at < (u32)(exit_stack + 256)) ++on_exit_stack;
    ++exits;
    ReturnFromException();
    for (;;) {
    }
}

int main(void) {
    exit_buffer[0] = (u32)exit_routine;
    exit_buffer[1] = (u32)(exit_stack + 240);
    IO32(I_MASK) = 1;
    RESULT[2] = SetCustomExitFromException(exit_buffer);
    RESULT[3] = IO32(0x8000E1E4);
    ExitCriticalSection();
    u32 spins = 0;
    while (exits < 3 && spins < 10000000) ++spins;
    EnterCriticalSection();
    SetDefaultExitFromException();
    RESULT[4] = exits;
    RESULT[5] = on_exit_stack;
    RESULT[6] = IO32(0x8000E1E4);
    return 0;
}
