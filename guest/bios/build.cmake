# The built-in BIOS image: the MIPS sources of this folder compiled with
# the cross compiler, linked by openbios.ld into one ELF and copied out as
# the 512 KiB ROM, bios/openbios.bin beside the program, with its seeds
# (every function symbol) beside it. Included by generated/rules.cmake,
# which translates the image.
#
# Sets OPENBIOS_IMAGE, OPENBIOS_SEEDS and OPENBIOS_ELF.

find_program(CORVANE_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(CORVANE_MIPS_READELF mipsel-linux-gnu-readelf)
if(NOT CORVANE_MIPS_GCC OR NOT CORVANE_MIPS_OBJCOPY OR NOT CORVANE_MIPS_READELF)
  message(FATAL_ERROR "the built-in BIOS needs mipsel-linux-gnu-gcc, objcopy and readelf (scripts/setup installs them)")
endif()

set(openbios_src "${CMAKE_SOURCE_DIR}/guest/bios")
set(openbios_obj "${CMAKE_BINARY_DIR}/guest/openbios")
set(OPENBIOS_ELF "${openbios_obj}/openbios.elf")
set(OPENBIOS_IMAGE "${CMAKE_BINARY_DIR}/bios/openbios.bin")
set(OPENBIOS_SEEDS "${CMAKE_BINARY_DIR}/bios/openbios.seeds")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/bios")

# MIPS I code for the console's CPU. No jump tables (every ROM address the
# program reaches must be a translated function), no library calls the
# compiler invents, no traps.
set(openbios_cflags
  -march=r3000 -mfp32 -msoft-float -mno-llsc -mno-abicalls -fno-pic -G0 -O2 -std=gnu11
  -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -fno-jump-tables
  -fno-tree-loop-distribute-patterns -fno-isolate-erroneous-paths-dereference -fno-stack-protector
  -Wall -Wextra -Wno-unused-parameter -Wno-override-init
  -I "${openbios_src}/include")

file(GLOB openbios_headers CONFIGURE_DEPENDS "${openbios_src}/include/*.h")
set(openbios_objects)
foreach(region boot shell kernel services)
  string(TOUPPER "${region}" upper)
  set(define -DBIOS_IN_ROM)
  if(region STREQUAL "kernel" OR region STREQUAL "shell")
    set(define -DBIOS_IN_${upper})
  endif()
  file(GLOB region_srcs CONFIGURE_DEPENDS "${openbios_src}/${region}/*.c" "${openbios_src}/${region}/*.S")
  file(MAKE_DIRECTORY "${openbios_obj}/${region}")
  foreach(src IN LISTS region_srcs)
    get_filename_component(name "${src}" NAME)
    set(obj "${openbios_obj}/${region}/${name}.o")
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND ${CORVANE_MIPS_GCC} ${openbios_cflags} ${define} -c "${src}" -o "${obj}"
      DEPENDS "${src}" ${openbios_headers}
      COMMENT "Compiling the built-in BIOS: ${region}/${name}"
      VERBATIM)
    list(APPEND openbios_objects "${obj}")
  endforeach()
endforeach()

add_custom_command(
  OUTPUT "${OPENBIOS_IMAGE}" "${OPENBIOS_SEEDS}" "${OPENBIOS_ELF}"
  COMMAND ${CORVANE_MIPS_GCC} -march=r3000 -nostdlib -static -no-pie -Wl,--build-id=none
          -Wl,--orphan-handling=error -T "${openbios_src}/openbios.ld" -o "${OPENBIOS_ELF}" ${openbios_objects}
  COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary --gap-fill 0xFF --pad-to 0xFFFFFFFFBFC80000
          -j .boot -j .shell -j .kernel -j .a0_table -j .b0_table -j .c0_table -j .data -j .services -j .version
          "${OPENBIOS_ELF}" "${OPENBIOS_IMAGE}"
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CORVANE_MIPS_READELF} -DELF=${OPENBIOS_ELF} -DIMAGE=${OPENBIOS_IMAGE}
          -DOUT=${OPENBIOS_SEEDS} -P "${openbios_src}/seeds.cmake"
  DEPENDS ${openbios_objects} "${openbios_src}/openbios.ld" "${openbios_src}/seeds.cmake"
  COMMENT "Linking the built-in BIOS image"
  VERBATIM)
add_custom_target(openbios_image DEPENDS "${OPENBIOS_IMAGE}" "${OPENBIOS_SEEDS}")
