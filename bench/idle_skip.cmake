# The benchmark runs the guest fixture that waits on VBlank (guest/tests).
target_compile_definitions(bench_${name} PRIVATE VBLANK_WAIT_EXE="${CMAKE_BINARY_DIR}/guest/tests/vblank_wait.exe")
if(TARGET guest_tests)
  add_dependencies(bench_${name} guest_tests)
endif()
