# The overlay routine (position independent) and the interrupt handler.
    .set noreorder
    .set noat
    .text
    .globl routine_image
    .globl routine_image_end
routine_image:
    lui     $t0, 0x800F
    addu    $v0, $zero, $zero
1:  lw      $t1, 8($t0)        # interrupts so far
    addiu   $v0, $v0, 1
    sltu    $t2, $t1, $a0
    bne     $t2, $zero, 1b
    sw      $v0, 16($t0)
    jr      $ra
    nop
routine_image_end:

    .globl irq_handler
irq_handler:
    lui     $k0, 0x800F
    lw      $k1, 8($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 8($k0)
    lui     $k0, 0x1F80
    sw      $zero, 0x1070($k0)
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
