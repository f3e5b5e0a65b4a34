# The capture program tests run exe_runner on the default game's disc and
# on a disc they pack with mkdisc around a BIOS fixture program.
foreach(tool exe_runner demo_disc bios_disc_fixtures mkdisc openbios_image)
  if(TARGET ${tool})
    add_dependencies(test_${label} ${tool})
  endif()
endforeach()
# The module header as modules compile it: a C file that includes only
# core/abi/native_abi.h, linked into the suite (C11) to compare layouts,
# and compiled alone by gcc -std=c11 -Wall -Werror and by tcc.
set(abi_probe "${dir}/data/abi_probe.c")
target_sources(test_native_tier PRIVATE "${abi_probe}")
set_source_files_properties("${abi_probe}" PROPERTIES COMPILE_OPTIONS "-std=c11;-Werror")
add_test(NAME native_abi_header_gcc_c11
  COMMAND gcc -std=c11 -Wall -Werror -I "${CMAKE_SOURCE_DIR}" -c "${abi_probe}"
          -o "${CMAKE_CURRENT_BINARY_DIR}/abi_probe_gcc.o")
set_tests_properties(native_abi_header_gcc_c11 PROPERTIES LABELS native_tier)
find_program(CORVANE_TCC tcc)
if(CORVANE_TCC)
  add_test(NAME native_abi_header_tcc
    COMMAND "${CORVANE_TCC}" -I "${CMAKE_SOURCE_DIR}" -c "${abi_probe}"
            -o "${CMAKE_CURRENT_BINARY_DIR}/abi_probe_tcc.o")
  set_tests_properties(native_abi_header_tcc PROPERTIES LABELS native_tier)
else()
  message(WARNING "tcc not found (scripts/setup installs it): the module header's tcc check is skipped")
endif()

# The code-shape fixtures (data/code_shapes.S), assembled for the R3000
# into a flat binary the candidate tests load into guest RAM.
find_program(CORVANE_MIPS_AS mipsel-linux-gnu-as)
find_program(CORVANE_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
if(CORVANE_MIPS_AS AND CORVANE_MIPS_OBJCOPY)
  set(shapes_src "${dir}/data/code_shapes.S")
  set(shapes_obj "${CMAKE_CURRENT_BINARY_DIR}/native_tier_code_shapes.o")
  set(shapes_bin "${CMAKE_CURRENT_BINARY_DIR}/native_tier_code_shapes.bin")
  add_custom_command(OUTPUT "${shapes_bin}"
    COMMAND "${CORVANE_MIPS_AS}" -march=r3000 -o "${shapes_obj}" "${shapes_src}"
    COMMAND "${CORVANE_MIPS_OBJCOPY}" -O binary -j .text "${shapes_obj}" "${shapes_bin}"
    DEPENDS "${shapes_src}"
    COMMENT "Assembling the native tier's code-shape fixtures")
  add_custom_target(native_tier_code_shapes DEPENDS "${shapes_bin}")
  add_dependencies(test_native_tier native_tier_code_shapes)
  target_compile_definitions(test_native_tier PRIVATE CORVANE_CODE_SHAPES_BIN="${shapes_bin}")
endif()
