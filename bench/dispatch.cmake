# The BIOS table call runs the stand-in BIOS's function at 0x500.
target_link_libraries(bench_${name} PRIVATE corvane_standin_bios)
