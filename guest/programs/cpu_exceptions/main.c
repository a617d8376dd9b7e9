/* Runs the exception sequence of exceptions.S with its own handler installed
   at the exception vector; results in RESULT[2..]. */
#include "guest.h"

extern u32 exc_handler[];
extern u32 exc_handler_end[];
u32 run_exception_tests(volatile u32* out);

int main(void) {
    volatile u32* vector = (volatile u32*)0x80000080;
    const u32* p;
    for (p = exc_handler; p < exc_handler_end; ++p) *vector++ = *p;
    IO32(0x800F0100) = 0;
    return (int)run_exception_tests(RESULT + 2);
}
