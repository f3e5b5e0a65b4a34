// Least form of the autocompile runs until they exist: none is ever
// running.
#include "native_tier/native_diag.h"

bool autocompile_is_running(void) { return false; }
