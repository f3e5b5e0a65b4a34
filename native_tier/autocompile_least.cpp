// Least form of the autocompile tier's health until the autocompile runs
// exist: it is healthy and never running.
#include "native_tier/native_diag.h"

const char* autocompile_get_degraded_reason(void) { return nullptr; }
bool autocompile_is_running(void) { return false; }
