# bench_recompiler runs the translator's workout program (tests/recompiler/
# fixtures/workout.c) through the runtime translated and interpreted. Like
# the differential test it links the runtime without the build's game
# module and switches to the workout's own translated module.
corvane_translated_fixture(workout "${CMAKE_SOURCE_DIR}/tests/recompiler/fixtures/workout.c"
                           "${CMAKE_CURRENT_BINARY_DIR}/recompiler_bench" workout_sources workout_exe)
target_sources(bench_${name} PRIVATE ${workout_sources}
  "${CMAKE_SOURCE_DIR}/tests/recompiler/run/game_switch.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/guest_machine.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/clock_fixture.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp")
get_property(bench_libs GLOBAL PROPERTY CORVANE_LIBS)
list(REMOVE_ITEM bench_libs corvane_generated_game)
string(REPLACE ";" "," bench_group "${bench_libs}")
set_property(TARGET bench_${name} PROPERTY LINK_LIBRARIES
  "$<LINK_GROUP:RESCAN,${bench_group}>" benchmark::benchmark benchmark::benchmark_main)
target_include_directories(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_definitions(bench_${name} PRIVATE WORKOUT_EXE="${workout_exe}")
