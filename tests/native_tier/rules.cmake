# The capture program tests run exe_runner on the default game's disc and
# on a disc they pack with mkdisc around a BIOS fixture program.
foreach(tool exe_runner demo_disc bios_disc_fixtures mkdisc openbios_image openbios_variant_image corvane guest_tests)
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

# The test overlay modules (data/modules/overlay_module.c), built as shared
# objects with gcc and with tcc in the variants the loader, index and lookup
# tests copy into temporary cache trees beside their .ranges files.
set(module_src "${dir}/data/modules/overlay_module.c")
set(module_out "${CMAKE_CURRENT_BINARY_DIR}/native_test_modules")
set(module_variants
  "two|"
  "pair|-DMODULE_PAIR_ID=0x1122334455667788ull"
  "bad_abi|-DMODULE_ABI=0x2001Fu"
  "extra|-DMODULE_EXTRA_EXPORT"
  "eight|-DMODULE_FUNCTIONS=8"
  "nine|-DMODULE_FUNCTIONS=9")
set(module_outputs "")
set(module_compilers gcc)
if(CORVANE_TCC)
  list(APPEND module_compilers tcc)
endif()
# One test module: <module_out>/<compiler>/<name>.so from <src>, built with
# the extra definitions <defs> and rebuilt when any file of ARGN changes.
function(corvane_native_test_module compiler name src defs)
  set(out "${module_out}/${compiler}/${name}.so")
  if(compiler STREQUAL "gcc")
    set(cmd gcc -std=c11 -Wall -Werror -O1 -fPIC -shared)
  else()
    set(cmd "${CORVANE_TCC}" -shared)
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${module_out}/${compiler}"
    COMMAND ${cmd} ${defs} -I "${CMAKE_SOURCE_DIR}" -o "${out}" "${src}"
    DEPENDS "${src}" "${CMAKE_SOURCE_DIR}/core/abi/native_abi.h" ${ARGN}
    COMMENT "Building the test overlay module ${compiler}/${name}.so"
    VERBATIM)
  set(module_outputs ${module_outputs} "${out}" PARENT_SCOPE)
endfunction()
# The variants of one module source, each "name|definitions".
macro(corvane_native_test_variants compiler src)
  foreach(variant ${ARGN})
    string(REPLACE "|" ";" parts "${variant}")
    list(GET parts 0 name)
    list(LENGTH parts n)
    set(defs "")
    if(n GREATER 1)
      list(GET parts 1 defs)
    endif()
    corvane_native_test_module(${compiler} ${name} "${src}" "${defs}")
  endforeach()
endmacro()
foreach(compiler IN LISTS module_compilers)
  corvane_native_test_variants(${compiler} "${module_src}" ${module_variants})
  # The native module of the guest fixture native_overlay.S.
  corvane_native_test_module(${compiler} fixture_overlay "${dir}/data/modules/fixture_overlay.c" ""
                             "${CMAKE_SOURCE_DIR}/guest/tests/native_overlay.h")
endforeach()
# The test BIOS modules (data/modules/bios_module.c): a good one and one
# for each refusal of the BIOS module loader.
corvane_native_test_variants(gcc "${dir}/data/modules/bios_module.c"
  "bios_good|"
  "bios_no_backend|-DMODULE_NO_BACKEND"
  "bios_abi_20001|-DMODULE_ABI=0x20001u"
  "bios_init_0|-DMODULE_INIT_RESULT=0"
  "bios_no_until|-DMODULE_NO_UNTIL"
  "bios_no_name|-DMODULE_NO_NAME")
add_custom_target(native_test_modules DEPENDS ${module_outputs})
add_dependencies(test_native_tier native_test_modules)
target_compile_definitions(test_native_tier PRIVATE
  CORVANE_NATIVE_TEST_MODULES="${module_out}"
  CORVANE_NATIVE_TEST_MANIFESTS="${dir}/data/modules")

# The overlay toolchain folder's compile script, driven by Python's unittest
# over small captures (toolchain/compile_overlays_test.py), and the program
# tests that compile the captures of the default game and of the guest
# fixtures with it.
if(TARGET overlay_toolchain)
  add_dependencies(test_native_tier overlay_toolchain)
  add_test(NAME compile_overlays_script
    COMMAND /usr/bin/python3 "${dir}/toolchain/compile_overlays_test.py")
  set_tests_properties(compile_overlays_script PROPERTIES LABELS native_tier
    ENVIRONMENT "CORVANE_TOOLCHAIN=${CMAKE_BINARY_DIR}/overlay_toolchain")
endif()
