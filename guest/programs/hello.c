/* Smallest guest program: computes a checksum into the result block and
   prints one TTY line through the kernel's puts. */
#include "guest.h"

static const char message[] = "hello from the guest";

int main(void) {
    u32 sum = 0;
    for (const char* p = message; *p; ++p) sum = sum * 31u + (u8)*p;
    RESULT[2] = sum;
    KCALL_B(0x3F, message, 0, 0, 0);
    return 42;
}
