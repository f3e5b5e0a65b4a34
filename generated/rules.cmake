# The translated BIOS and game modules, made at build time: corvane-bios and
# corvane-game (tools/recompiler) translate the BIOS image and the game's
# EXE, and the C++ they write becomes this library. A changed image, seeds
# file or translator reruns them.
#
# Inputs, each overridable in the cache:
#   CORVANE_BIOS_IMAGE / CORVANE_BIOS_SEEDS   a BIOS image and its seeds in place of
#                                             the built-in BIOS (guest/bios, built here)
#   CORVANE_GAME_EXE / CORVANE_GAME_SEEDS     a game's executable and its seeds in place of
#                                             the default game (guest/demo, built here)
# The stand-in programs in generated/standin are assembled with the cross
# compiler and translated too, as test-only modules (corvane_standin_bios,
# corvane_standin_game) for the runtime tests that call their functions.
find_program(CORVANE_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT CORVANE_MIPS_GCC OR NOT CORVANE_MIPS_OBJCOPY)
  message(FATAL_ERROR "mipsel-linux-gnu-gcc and objcopy are needed for the built-in BIOS and the stand-in modules "
                      "(scripts/setup installs them)")
endif()

set(gen_dir "${CMAKE_BINARY_DIR}/generated")
set(standin_dir "${CMAKE_SOURCE_DIR}/generated/standin")
file(MAKE_DIRECTORY "${gen_dir}")

set(CORVANE_BIOS_IMAGE "" CACHE FILEPATH "BIOS image of the built-in BIOS module (empty: the BIOS of guest/bios)")
set(CORVANE_BIOS_SEEDS "" CACHE FILEPATH "Entry points of CORVANE_BIOS_IMAGE")
set(CORVANE_BIOS_FLAGS "" CACHE STRING "Further corvane-bios options for CORVANE_BIOS_IMAGE (e.g. --exc-return, --parts)")
set(CORVANE_GAME_EXE "" CACHE FILEPATH "PS-X EXE of the game module (empty: the default game of guest/demo)")
set(CORVANE_GAME_SEEDS "" CACHE FILEPATH "Entry points of the game executable")
set(CORVANE_GAME_FLAGS "" CACHE STRING "Further corvane-game options")

set(mips_flags -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib -static -no-pie
               -Wl,--build-id=none)

# A stand-in program: one assembly file, linked at `text`, its .text section
# copied out as the file.
function(corvane_standin_image name text entry out)
  set(elf "${gen_dir}/${name}.elf")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CORVANE_MIPS_GCC} ${mips_flags} -Wl,-Ttext=${text} -Wl,-e,${entry} -o "${elf}"
            "${standin_dir}/${name}.S"
    COMMAND ${CORVANE_MIPS_OBJCOPY} -O binary -j .text "${elf}" "${out}"
    DEPENDS "${standin_dir}/${name}.S"
    COMMENT "Assembling the stand-in ${name} image"
    VERBATIM)
endfunction()

if(CORVANE_BIOS_IMAGE)
  if(NOT EXISTS "${CORVANE_BIOS_IMAGE}" OR NOT CORVANE_BIOS_SEEDS OR NOT EXISTS "${CORVANE_BIOS_SEEDS}")
    message(FATAL_ERROR "CORVANE_BIOS_IMAGE '${CORVANE_BIOS_IMAGE}' needs an existing image and seeds file "
                        "(CORVANE_BIOS_SEEDS '${CORVANE_BIOS_SEEDS}')")
  endif()
  set(bios_image "${CORVANE_BIOS_IMAGE}")
  set(bios_seeds "${CORVANE_BIOS_SEEDS}")
  set(bios_flags ${CORVANE_BIOS_FLAGS})
else()
  include("${CMAKE_SOURCE_DIR}/guest/bios/build.cmake")
  set(bios_image "${OPENBIOS_IMAGE}")
  set(bios_seeds "${OPENBIOS_SEEDS}")
  # The functions whose register jump leaves an exception handler for a
  # saved context: the custom exit's jump (first in the kernel window) and
  # longjmp (first in the ROM services); openbios.ld places them there.
  # The kernel patches none of its code.
  set(bios_flags --exc-return 0x500 --exc-return 0xBFC23400 --no-patch-ranges)
endif()

# The stand-in ROM: its 0xBFC00300 is deliberately untranslatable; its
# longjmp leaves a nested handler.
set(standin_bios_image "${gen_dir}/standin_bios.bin")
corvane_standin_image(bios 0xBFC00000 rom_start "${standin_bios_image}")
set(standin_game_exe "${gen_dir}/standin_game.exe")
corvane_standin_image(game 0x80011800 header "${standin_game_exe}")

# The default game is always built: its disc and game.toml are the
# program's default run.
include("${CMAKE_SOURCE_DIR}/guest/demo/build.cmake")
set(game_flags ${CORVANE_GAME_FLAGS})
if(CORVANE_GAME_EXE)
  if(NOT EXISTS "${CORVANE_GAME_EXE}" OR NOT CORVANE_GAME_SEEDS OR NOT EXISTS "${CORVANE_GAME_SEEDS}")
    message(FATAL_ERROR "CORVANE_GAME_EXE '${CORVANE_GAME_EXE}' needs an existing EXE and seeds file "
                        "(CORVANE_GAME_SEEDS '${CORVANE_GAME_SEEDS}')")
  endif()
  set(game_exe "${CORVANE_GAME_EXE}")
  set(game_seeds "${CORVANE_GAME_SEEDS}")
else()
  set(game_exe "${DEMO_EXE}")
  set(game_seeds "${DEMO_SEEDS}")
endif()

set(CORVANE_MODULE_PARTS 4 CACHE STRING "Files each translated module's functions are spread over")
function(corvane_translate tool stem image seeds out_var)
  set(outputs "${gen_dir}/${stem}.cpp")
  math(EXPR last "${CORVANE_MODULE_PARTS} - 1")
  foreach(i RANGE ${last})
    list(APPEND outputs "${gen_dir}/${stem}_fn${i}.cpp")
  endforeach()
  set(seed_args)
  if(seeds)
    set(seed_args --seeds "${seeds}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${tool} "${image}" ${seed_args} --out-dir "${gen_dir}" --stem ${stem}
            --parts ${CORVANE_MODULE_PARTS} ${ARGN}
    DEPENDS ${tool} "${image}" ${seeds}
    COMMENT "Translating ${image}"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

corvane_translate(corvane-bios bios_module "${bios_image}" "${bios_seeds}" bios_sources ${bios_flags})
corvane_translate(corvane-bios standin_bios "${standin_bios_image}" "${standin_dir}/bios.seeds" standin_bios_sources
                  --no-strict --exc-return 0x580 --name STANDIN --namespace tu_standin_bios)
corvane_translate(corvane-game game_module "${game_exe}" "${game_seeds}" game_sources ${game_flags})
corvane_translate(corvane-game standin_game "${standin_game_exe}" "${standin_dir}/game.seeds" standin_game_sources
                  --namespace tu_standin_game)

# Two libraries, so that a test program can link the runtime with game
# modules of its own in place of this one. They call the runtime below them
# and never each other.
get_property(runtime_libs GLOBAL PROPERTY CORVANE_LIBS)
foreach(module bios game)
  add_library(corvane_generated_${module} STATIC ${${module}_sources})
  target_include_directories(corvane_generated_${module} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(corvane_generated_${module} PUBLIC ${runtime_libs} Threads::Threads fmt::fmt SDL2::SDL2 ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LIBS corvane_generated_${module})
  if(CORVANE_FUZZ)
    # No parser lives in translated code: the fuzz build compiles it plainly,
    # as optimising and instrumenting it takes clang most of an hour.
    target_compile_options(corvane_generated_${module} PRIVATE -O0 -g0 -fno-sanitize=all
                           -fno-sanitize-coverage=trace-pc-guard,trace-cmp,indirect-calls)
  endif()
endforeach()

# The program's default run needs the default game's disc and game.toml.
add_dependencies(corvane_generated_game demo_disc)

# Test programs that link these in get the stand-ins' modules in place of
# the built-in BIOS and the default game: their exported symbols are then
# defined before the libraries' are ever looked for.
foreach(module bios game)
  add_library(corvane_standin_${module} OBJECT ${standin_${module}_sources})
  target_include_directories(corvane_standin_${module} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(corvane_standin_${module} PUBLIC Threads::Threads fmt::fmt SDL2::SDL2)
endforeach()

# The runtime reaches the translated modules only through what they register
# while the program starts: the built-in BIOS descriptor and the game
# module's lookups. This file, made here, is that registration; it is linked
# as an object into every program (corvane_all), so its references pull the
# modules' objects out of the two libraries above, unless the program brings
# its own definitions first (the stand-in BIOS, a test's game lookups).
set(registration "${gen_dir}/module_registration.cpp")
file(CONFIGURE OUTPUT "${registration}" CONTENT
"// The translated modules' registration (written by generated/rules.cmake).
#include \"core/abi/bios_backend.h\"
#include \"core/abi/game_lookup.h\"

namespace {
const GameModuleExports k_game_exports = {cpu_game_code_in_range, cpu_game_entry_valid, cpu_game_entry_valid_native,
                                          cpu_game_is_entry, cpu_game_dispatch, cpu_game_source_image};
struct RegisterModules {
    RegisterModules() {
        backend_register_builtin(&cpu_builtin_bios_backend);
        cpu_register_game_module(&k_game_exports);
    }
} s_register;
}  // namespace
")
add_library(corvane_module_registration OBJECT "${registration}")
target_include_directories(corvane_module_registration PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(corvane_module_registration PUBLIC fmt::fmt SDL2::SDL2)
