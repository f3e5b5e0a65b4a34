/*
 * Holds the one process-wide option record, built on first use, and checks hotkey codes.
 */
#include "app/options/run_options.h"

bool host_hotkey_code_valid(i32 code) {
    return code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
}

RunOptions& host_run_options() {
    static RunOptions s_options;
    return s_options;
}
