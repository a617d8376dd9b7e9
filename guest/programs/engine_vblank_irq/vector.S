# Interrupt handler reached from the exception vector: counts, ORs the
# pending status into RESULT[3], acknowledges everything and returns.
    .set noreorder
    .set noat
    .globl irq_handler
irq_handler:
    lui     $k0, 0x800F
    lw      $k1, 8($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 8($k0)
    lui     $k1, 0x1F80
    lw      $k1, 0x1070($k1)
    nop
    sw      $k1, 12($k0)
    lui     $k0, 0x1F80
    sw      $zero, 0x1070($k0)
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
