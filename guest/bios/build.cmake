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

# The variant image: the same sources with another version text, so the
# same code under another CRC-32. No linked backend matches it, so the
# runtime can only run it as a BIOS module built from the image; test
# builds add a profile row for it (its size and CRC-32 computed here into
# bios_test_profile.cpp), release builds ship the four model rows alone.
set(OPENBIOS_VARIANT_IMAGE "${CMAKE_BINARY_DIR}/bios/openbios_variant.bin")
set(variant_elf "${openbios_obj}/openbios_variant.elf")
set(variant_version "${openbios_obj}/boot/version_variant.S.o")
set(variant_objects ${openbios_objects})
list(FILTER variant_objects EXCLUDE REGEX "/boot/version\\.S\\.o$")
add_custom_command(
  OUTPUT "${variant_version}"
  COMMAND ${CORVANE_MIPS_GCC} ${openbios_cflags} -DBIOS_IN_ROM "-DBIOS_VERSION_TEXT=\"OpenBIOS 1.0 variant\""
          -c "${openbios_src}/boot/version.S" -o "${variant_version}"
  DEPENDS "${openbios_src}/boot/version.S"
  COMMENT "Compiling the built-in BIOS variant's version text"
  VERBATIM)
add_custom_command(
  OUTPUT "${OPENBIOS_VARIANT_IMAGE}"
  COMMAND ${CORVANE_MIPS_GCC} -march=r3000 -nostdlib -static -no-pie -Wl,--build-id=none
          -Wl,--orphan-handling=error -T "${openbios_src}/openbios.ld" -o "${variant_elf}" ${variant_objects}
          "${variant_version}"
  COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary --gap-fill 0xFF --pad-to 0xFFFFFFFFBFC80000
          -j .boot -j .shell -j .kernel -j .a0_table -j .b0_table -j .c0_table -j .data -j .services -j .version
          "${variant_elf}" "${OPENBIOS_VARIANT_IMAGE}"
  DEPENDS ${variant_objects} "${variant_version}" "${openbios_src}/openbios.ld"
  COMMENT "Linking the built-in BIOS variant image"
  VERBATIM)
add_custom_target(openbios_variant_image DEPENDS "${OPENBIOS_VARIANT_IMAGE}")

set(corvane_test_profile_default OFF)
if(CORVANE_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  set(corvane_test_profile_default ON)
endif()
option(CORVANE_TEST_BIOS_PROFILE "Add the BIOS variant's profile row (test builds)" ${corvane_test_profile_default})
if(CORVANE_TEST_BIOS_PROFILE)
  set(variant_profile "${CMAKE_BINARY_DIR}/generated/bios_test_profile.cpp")
  add_custom_command(
    OUTPUT "${variant_profile}"
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${OPENBIOS_VARIANT_IMAGE} -DOUT=${variant_profile}
            -P "${openbios_src}/variant_profile.cmake"
    DEPENDS "${OPENBIOS_VARIANT_IMAGE}" "${openbios_src}/variant_profile.cmake"
    COMMENT "Writing the BIOS variant's profile row"
    VERBATIM)
  target_sources(corvane_native_tier PRIVATE "${variant_profile}")
  target_compile_definitions(corvane_native_tier PRIVATE CORVANE_TEST_BIOS_PROFILE=1)
endif()
