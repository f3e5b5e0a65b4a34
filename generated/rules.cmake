# The translated BIOS and game modules, made at build time: corvane-bios and
# corvane-game (tools/recompiler) translate the BIOS image and the game's
# EXE, and the C++ they write becomes this library. A changed image, seeds
# file or translator reruns them.
#
# Inputs, each overridable in the cache:
#   CORVANE_BIOS_IMAGE / CORVANE_BIOS_SEEDS   the built-in BIOS (bios/openbios.bin
#                                             and bios/openbios.seeds when present)
#   CORVANE_GAME_EXE / CORVANE_GAME_SEEDS     the default game's executable
# Until those exist, the stand-in programs in generated/standin are
# assembled with the cross compiler and translated instead.
find_program(CORVANE_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)

set(gen_dir "${CMAKE_BINARY_DIR}/generated")
set(standin_dir "${CMAKE_SOURCE_DIR}/generated/standin")
file(MAKE_DIRECTORY "${gen_dir}")

set(default_bios_image "")
set(default_bios_seeds "")
if(EXISTS "${CMAKE_SOURCE_DIR}/bios/openbios.bin" AND EXISTS "${CMAKE_SOURCE_DIR}/bios/openbios.seeds")
  set(default_bios_image "${CMAKE_SOURCE_DIR}/bios/openbios.bin")
  set(default_bios_seeds "${CMAKE_SOURCE_DIR}/bios/openbios.seeds")
endif()
set(CORVANE_BIOS_IMAGE "${default_bios_image}" CACHE FILEPATH "BIOS image of the built-in BIOS module (empty: the stand-in)")
set(CORVANE_BIOS_SEEDS "${default_bios_seeds}" CACHE FILEPATH "Entry points of the BIOS image")
set(CORVANE_BIOS_FLAGS "" CACHE STRING "Further corvane-bios options (e.g. --exc-return, --parts)")
set(CORVANE_GAME_EXE "" CACHE FILEPATH "PS-X EXE of the game module (empty: the stand-in)")
set(CORVANE_GAME_SEEDS "" CACHE FILEPATH "Entry points of the game executable")
set(CORVANE_GAME_FLAGS "" CACHE STRING "Further corvane-game options")

if((NOT CORVANE_BIOS_IMAGE OR NOT CORVANE_GAME_EXE) AND (NOT CORVANE_MIPS_GCC OR NOT CORVANE_MIPS_OBJCOPY))
  message(FATAL_ERROR "mipsel-linux-gnu-gcc and objcopy are needed for the stand-in translated modules "
                      "(scripts/setup installs them)")
endif()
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

set(bios_image "${CORVANE_BIOS_IMAGE}")
set(bios_seeds "${CORVANE_BIOS_SEEDS}")
set(bios_flags ${CORVANE_BIOS_FLAGS})
if(NOT bios_image)
  set(bios_image "${gen_dir}/standin_bios.bin")
  set(bios_seeds "${standin_dir}/bios.seeds")
  # Its 0xBFC00300 is deliberately untranslatable; its longjmp leaves a
  # nested handler.
  list(APPEND bios_flags --no-strict --exc-return 0x580)
  corvane_standin_image(bios 0xBFC00000 rom_start "${bios_image}")
endif()
set(game_exe "${CORVANE_GAME_EXE}")
set(game_seeds "${CORVANE_GAME_SEEDS}")
set(game_flags ${CORVANE_GAME_FLAGS})
if(NOT game_exe)
  set(game_exe "${gen_dir}/standin_game.exe")
  set(game_seeds "${standin_dir}/game.seeds")
  corvane_standin_image(game 0x80011800 header "${game_exe}")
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
corvane_translate(corvane-game game_module "${game_exe}" "${game_seeds}" game_sources ${game_flags})

# Two libraries, so that a test program can link the runtime with game
# modules of its own in place of this one.
foreach(module bios game)
  add_library(corvane_generated_${module} STATIC ${${module}_sources})
  target_include_directories(corvane_generated_${module} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(corvane_generated_${module} PUBLIC Threads::Threads fmt::fmt SDL2::SDL2 ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LIBS corvane_generated_${module})
endforeach()
