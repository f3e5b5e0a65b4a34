# The benchmark runs the program of this build (and its default game).
target_compile_definitions(bench_${name} PRIVATE CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_${name} corvane)
