# The tier boot loads real modules: the test overlay module, built here.
set(bench_module "${CMAKE_CURRENT_BINARY_DIR}/bench_overlay_module.so")
add_custom_command(OUTPUT "${bench_module}"
  COMMAND gcc -std=c11 -O1 -fPIC -shared -I "${CMAKE_SOURCE_DIR}" -o "${bench_module}"
          "${CMAKE_SOURCE_DIR}/tests/native_tier/data/modules/overlay_module.c"
  DEPENDS "${CMAKE_SOURCE_DIR}/tests/native_tier/data/modules/overlay_module.c" "${CMAKE_SOURCE_DIR}/core/abi/native_abi.h"
  COMMENT "Building the benchmark's overlay module"
  VERBATIM)
add_custom_target(bench_native_boot_module DEPENDS "${bench_module}")
add_dependencies(bench_${name} bench_native_boot_module)
target_compile_definitions(bench_${name} PRIVATE BENCH_OVERLAY_MODULE="${bench_module}"
  BENCH_MODULE_MANIFEST="${CMAKE_SOURCE_DIR}/tests/native_tier/data/modules/two.ranges")
