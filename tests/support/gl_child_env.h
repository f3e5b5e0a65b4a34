// The sanitizer options of a program run that draws through Mesa. Mesa's
// own driver (llvmpipe) JITs its shaders and registers unwind tables for
// them; the sanitizer's default fast unwinding never touches those, so the
// run keeps it. Leak checks are off in such a child: llvmpipe's
// allocations are made from code it unloads at exit, where no suppression
// can name them. The headless and software runs of the same program keep
// the leak checks.
#pragma once
#include <string>

inline std::string gl_child_sanitizer_options() { return "ASAN_OPTIONS=detect_leaks=0"; }
