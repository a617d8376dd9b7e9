/* Kernel services used by the bios_* guest programs: the A/B/C functions by
   their conventional names and the two critical-section system calls. */
#ifndef ZEVRIK_BIOS_KERNEL_H
#define ZEVRIK_BIOS_KERNEL_H

#include "guest.h"

#define I_STAT 0x1F801070
#define I_MASK 0x1F801074

#define EV_MODE_CALLBACK 0x1000
#define EV_MODE_READY 0x2000
#define EV_CLASS_VBLANK 0xF2000003u
#define EV_CLASS_RCNT(k) (0xF2000000u + (k))
#define EV_SPEC_INTERRUPT 0x0002

#define DeliverEvent(c, s) KCALL_B(0x07, c, s, 0, 0)
#define OpenEvent(c, s, m, h) ((u32)KCALL_B(0x08, c, s, m, h))
#define CloseEvent(e) KCALL_B(0x09, e, 0, 0, 0)
#define WaitEvent(e) KCALL_B(0x0A, e, 0, 0, 0)
#define TestEvent(e) KCALL_B(0x0B, e, 0, 0, 0)
#define EnableEvent(e) KCALL_B(0x0C, e, 0, 0, 0)
#define DisableEvent(e) KCALL_B(0x0D, e, 0, 0, 0)
#define ReturnFromException() KCALL_B(0x17, 0, 0, 0, 0)
#define SetDefaultExitFromException() KCALL_B(0x18, 0, 0, 0, 0)
#define SetCustomExitFromException(b) KCALL_B(0x19, b, 0, 0, 0)
#define UnDeliverEvent(c, s) KCALL_B(0x20, c, s, 0, 0)
#define SysEnqIntRP(p, e) KCALL_C(0x02, p, e, 0, 0)
#define SysDeqIntRP(p, e) KCALL_C(0x03, p, e, 0, 0)
#define ChangeClearRCnt(k, f) KCALL_C(0x0A, k, f, 0, 0)

/* System call with a0 = n; the kernel answers in v0. */
static inline u32 kernel_syscall(u32 n) {
    register u32 r_a0 __asm__("$4") = n;
    register u32 r_v0 __asm__("$2") = 0;
    __asm__ volatile("syscall" : "+r"(r_v0), "+r"(r_a0) : : "memory");
    return r_v0;
}
#define EnterCriticalSection() kernel_syscall(1)
#define ExitCriticalSection() kernel_syscall(2)

static inline u32 read_sr(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    return sr;
}

/* Status word of event control block i in kernel RAM. */
#define EVENT_STATUS(i) IO32(0x8000E004u + 28u * (i))

#endif
