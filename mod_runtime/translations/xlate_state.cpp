// The translation layer's state for the whole run: empty tables, applying
// off and the language "en" before main runs; released at process exit.
#include "mod_runtime/translations/xlate_internal.h"

namespace {
XlateState s_state;
}  // namespace

XlateState& xlate_state() { return s_state; }
