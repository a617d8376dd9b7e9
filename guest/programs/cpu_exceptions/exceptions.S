# Exceptions without a kernel: a handler of its own at 0x80000080 logs
# cause, epc, badvaddr and status of every exception and returns past the
# faulting instruction (or to it, for an interrupt).
    .set noreorder
    .set noat

    .equ LOG, 0x800F0100          # word 0 count, then 16-byte entries from +16

    .text
    .globl exc_handler
    .globl exc_handler_end
exc_handler:
    li      $k0, LOG
    lw      $k1, 0($k0)
    nop
    sll     $k1, $k1, 4
    addu    $k1, $k1, $k0
    mfc0    $k0, $13
    nop
    sw      $k0, 16($k1)
    mfc0    $k0, $14
    nop
    sw      $k0, 20($k1)
    mfc0    $k0, $8
    nop
    sw      $k0, 24($k1)
    mfc0    $k0, $12
    nop
    sw      $k0, 28($k1)
    li      $k0, LOG
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    mfc0    $k1, $13
    mtc0    $zero, $13              # drop the software interrupt request
    andi    $k1, $k1, 0x7C
    mfc0    $k0, $14
    beqz    $k1, 1f                 # an interrupt returns to the instruction itself
    nop
    addiu   $k0, $k0, 4
1:  jr      $k0
    rfe
exc_handler_end:

# u32 run_exception_tests(u32 *out): out[0..] = label addresses and values.
    .globl run_exception_tests
run_exception_tests:
    # Arithmetic overflow: the destination keeps its value.
    li      $t0, 0x7FFFFFFF
    li      $t1, 0x11111111
at_add:
    add     $t1, $t0, $t0
    la      $t2, at_add
    sw      $t2, 0($a0)
    sw      $t1, 4($a0)
at_sys:
    syscall
    la      $t2, at_sys
    sw      $t2, 8($a0)
at_brk:
    break   0
    la      $t2, at_brk
    sw      $t2, 12($a0)
    # Unaligned load: nothing is loaded.
    li      $t3, 0x22222222
    addiu   $t4, $a0, 2
at_lw:
    lw      $t3, 0($t4)
    nop
    la      $t2, at_lw
    sw      $t2, 16($a0)
    sw      $t3, 20($a0)
    sw      $t4, 24($a0)
    # Unaligned store: nothing is written.
    li      $t5, 0x33333333
    sw      $zero, 28($a0)
    addiu   $t4, $a0, 29
at_sw:
    sw      $t5, 0($t4)
    la      $t2, at_sw
    sw      $t2, 32($a0)
    sw      $t4, 36($a0)
    # Software interrupt 0 with its mask bit and IEc set.
    li      $t0, 0x101
    mtc0    $t0, $12
    li      $t0, 0x100
    mtc0    $t0, $13
at_irq:
    addiu   $t6, $zero, 0x44        # runs after the handler returns here
    mtc0    $zero, $12
    la      $t2, at_irq
    sw      $t2, 40($a0)
    sw      $t6, 44($a0)
    # A taken branch runs its delay slot exactly once.
    li      $t7, 0
at_branch:
    beq     $t7, $zero, 2f
    addiu   $t7, $t7, 1             # counts how often the slot ran
2:  la      $t2, at_branch
    sw      $t2, 48($a0)
    sw      $t7, 52($a0)
    jr      $ra
    li      $v0, 0
