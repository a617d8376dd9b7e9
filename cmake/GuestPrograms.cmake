# add_guest_program(<name> <sources...>): builds a MIPS R3000 program with the
# mipsel cross compiler, links it at 0x80010000 with the project's crt0 and
# linker script, and wraps it into a PS-X executable <name>.exe in
# ZEVRIK_GUEST_OUTPUT_DIR. All programs hang off the target zevrik_guest_programs.

set(ZEVRIK_GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest CACHE INTERNAL "")
find_program(ZEVRIK_MIPS_CC mipsel-linux-gnu-gcc)
find_program(ZEVRIK_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT ZEVRIK_MIPS_CC OR NOT ZEVRIK_MIPS_OBJCOPY)
  message(FATAL_ERROR "mipsel-linux-gnu-gcc and objcopy are needed for the guest programs: run tools/setup.sh")
endif()

set(ZEVRIK_GUEST_LIB ${CMAKE_SOURCE_DIR}/guest/lib)
set(ZEVRIK_GUEST_CFLAGS -march=r3000 -mabi=32 -mno-abicalls -fno-pic -G0 -msoft-float -O2
    -ffreestanding -fno-builtin -nostdlib -static -no-pie -Wl,--build-id=none -Wall -I${ZEVRIK_GUEST_LIB})
add_custom_target(zevrik_guest_programs ALL)

function(add_guest_program name)
  set(sources)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(elf ${ZEVRIK_GUEST_OUTPUT_DIR}/${name}.elf)
  set(bin ${ZEVRIK_GUEST_OUTPUT_DIR}/${name}.bin)
  set(exe ${ZEVRIK_GUEST_OUTPUT_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEVRIK_GUEST_OUTPUT_DIR}
    COMMAND ${ZEVRIK_MIPS_CC} ${ZEVRIK_GUEST_CFLAGS} -T ${ZEVRIK_GUEST_LIB}/guest.ld
            -Wl,-e,_start ${ZEVRIK_GUEST_LIB}/crt0.S ${sources} -lgcc -o ${elf}
    COMMAND ${ZEVRIK_MIPS_OBJCOPY} -O binary ${elf} ${bin}
    COMMAND $<TARGET_FILE:psxexe> ${bin} ${exe} --load 0x80010000 --entry 0x80010000
    DEPENDS ${sources} ${ZEVRIK_GUEST_LIB}/crt0.S ${ZEVRIK_GUEST_LIB}/guest.ld
            ${ZEVRIK_GUEST_LIB}/guest.h ${ZEVRIK_GUEST_LIB}/guest_gpu.h psxexe
    COMMENT "Guest program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${exe})
  add_dependencies(zevrik_guest_programs guest_${name})
endfunction()
