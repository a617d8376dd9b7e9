# Start-up code of the project's guest programs: clears .bss, calls main and
# leaves main's result in the result block, then idles.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la      $t0, _bss_start
    la      $t1, _bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
    li      $t0, 0x800F0000
    sw      $v0, 4($t0)
    li      $t1, 0x454E4F44        # "DONE"
    sw      $t1, 0($t0)
3:  b       3b
    nop
