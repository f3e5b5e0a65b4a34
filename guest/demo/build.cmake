# The default game: the MIPS C of this folder compiled with the cross
# compiler and linked by demo.ld, turned into its PS-X EXE by mkexe, its
# seeds taken from the ELF's function symbols, its overlay (overlay/)
# linked on its own, its disc files made by demo_assets and packed with
# SYSTEM.CNF and the overlay by mkdisc, and its game.toml written beside
# the program. Included by generated/rules.cmake, which
# translates the EXE into the game module.
#
# Sets DEMO_EXE, DEMO_SEEDS, DEMO_CUE and DEMO_GAME_TOML, and the target
# demo_disc that makes them all.

find_program(CORVANE_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(CORVANE_MIPS_READELF mipsel-linux-gnu-readelf)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT CORVANE_MIPS_GCC OR NOT CORVANE_MIPS_READELF OR NOT CORVANE_MIPS_OBJCOPY)
  message(FATAL_ERROR "the default game needs mipsel-linux-gnu-gcc, readelf and objcopy (scripts/setup installs them)")
endif()

set(demo_src "${CMAKE_SOURCE_DIR}/guest/demo")
set(demo_out "${CMAKE_BINARY_DIR}/demo")
set(demo_files "${demo_out}/files")
set(demo_disc_dir "${demo_out}/disc")
set(DEMO_ELF "${demo_out}/demo.elf")
set(DEMO_EXE "${demo_out}/CRVN_000.01")
set(DEMO_SEEDS "${demo_out}/demo.seeds")
set(DEMO_CUE "${demo_out}/corvane-demo.cue")
set(DEMO_GAME_TOML "${demo_out}/game.toml")
set(DEMO_OVERLAY_ELF "${demo_out}/overlay.elf")
set(DEMO_OVERLAY "${demo_files}/OVL.BIN")
file(MAKE_DIRECTORY "${demo_out}")

# MIPS I code for the console's CPU, no library calls the compiler
# invents, no traps, no jump tables.
set(demo_cflags
  -march=r3000 -mfp32 -msoft-float -mno-llsc -mno-abicalls -fno-pic -G0 -O2 -std=gnu11
  -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -fno-jump-tables
  -fno-tree-loop-distribute-patterns -fno-stack-protector -Wall -Wextra -Wno-main)
file(GLOB demo_sources CONFIGURE_DEPENDS "${demo_src}/*.c" "${demo_src}/*.S")
add_custom_command(
  OUTPUT "${DEMO_ELF}"
  COMMAND ${CORVANE_MIPS_GCC} ${demo_cflags} -static -no-pie -Wl,--build-id=none -T "${demo_src}/demo.ld"
          -o "${DEMO_ELF}" ${demo_sources}
  DEPENDS ${demo_sources} "${demo_src}/demo.h" "${demo_src}/demo.ld"
  COMMENT "Compiling the default game"
  VERBATIM)
add_custom_command(
  OUTPUT "${DEMO_EXE}" "${DEMO_SEEDS}"
  COMMAND mkexe "${DEMO_ELF}" "${DEMO_EXE}"
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CORVANE_MIPS_READELF} -DELF=${DEMO_ELF} -DOUT=${DEMO_SEEDS}
          -P "${demo_src}/seeds.cmake"
  DEPENDS "${DEMO_ELF}" mkexe "${demo_src}/seeds.cmake"
  COMMENT "Making the default game's EXE and seeds"
  VERBATIM)

# The overlay: its own code at the fixed address of overlay.ld, calling the
# game's functions by their addresses in the game's ELF (long calls: the
# linker will not take a jump's 26-bit field to an address it imported),
# as raw bytes.
file(GLOB demo_overlay_sources CONFIGURE_DEPENDS "${demo_src}/overlay/*.c")
add_custom_command(
  OUTPUT "${DEMO_OVERLAY}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${demo_files}"
  COMMAND ${CORVANE_MIPS_GCC} ${demo_cflags} -mlong-calls -I "${demo_src}" -static -no-pie -Wl,--build-id=none
          -Wl,--just-symbols=${DEMO_ELF} -T "${demo_src}/overlay/overlay.ld" -o "${DEMO_OVERLAY_ELF}"
          ${demo_overlay_sources}
  COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary -j .text "${DEMO_OVERLAY_ELF}" "${DEMO_OVERLAY}"
  DEPENDS ${demo_overlay_sources} "${demo_src}/demo.h" "${demo_src}/overlay/overlay.ld" "${DEMO_ELF}"
  COMMENT "Making the default game's overlay"
  VERBATIM)

add_executable(demo_assets "${demo_src}/assets.cpp")
target_link_libraries(demo_assets PRIVATE corvane_platform)
set(demo_assets_out "${demo_files}/TEX.BIN" "${demo_files}/MUSIC.XA" "${demo_files}/music.raw")
add_custom_command(
  OUTPUT ${demo_assets_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${demo_files}"
  COMMAND demo_assets "${demo_files}"
  DEPENDS demo_assets
  COMMENT "Making the default game's texture and music"
  VERBATIM)

add_custom_command(
  OUTPUT "${DEMO_CUE}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${demo_disc_dir}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${demo_disc_dir}"
  COMMAND ${CMAKE_COMMAND} -E copy "${demo_src}/SYSTEM.CNF" "${DEMO_EXE}" "${demo_files}/TEX.BIN"
          "${demo_files}/MUSIC.XA" "${DEMO_OVERLAY}" "${demo_disc_dir}"
  COMMAND mkdisc --volume-id CORVANE_DEMO --audio "${demo_files}/music.raw" --xa MUSIC.XA "${demo_disc_dir}" "${DEMO_CUE}"
  DEPENDS "${demo_src}/SYSTEM.CNF" "${DEMO_EXE}" ${demo_assets_out} "${DEMO_OVERLAY}" mkdisc
  COMMENT "Packing the default game's disc"
  VERBATIM)

set(DEMO_GENERATED "${CMAKE_BINARY_DIR}/generated")
configure_file("${demo_src}/game.toml.in" "${DEMO_GAME_TOML}" @ONLY)
add_custom_target(demo_disc ALL DEPENDS "${DEMO_CUE}" "${DEMO_EXE}" "${DEMO_SEEDS}")
