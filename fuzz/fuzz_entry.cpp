// libFuzzer's entry point for one harness: the build compiles this file
// once per fuzzer with CORVANE_FUZZ_RUN naming the harness's function.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return CORVANE_FUZZ_RUN(data, size); }
