/* EnterCriticalSection and ExitCriticalSection system calls, seen through
   their results and the status register. */
#include "bios_kernel.h"

int main(void) {
    ExitCriticalSection();
    RESULT[2] = read_sr() & 0x401;
    RESULT[3] = EnterCriticalSection();
    RESULT[4] = read_sr() & 0x401;
    RESULT[5] = EnterCriticalSection();
    RESULT[6] = read_sr() & 0x401;
    ExitCriticalSection();
    RESULT[7] = read_sr() & 0x401;
    return 0;
}
