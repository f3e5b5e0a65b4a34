/*
 * Keeps only a pointer to the installed table, which must therefore outlive its use.
 */
#include "diag/writers.h"

namespace {
const DiagWriters k_none = {};
const DiagWriters* s_writers = &k_none;
}  // namespace

void diag_install_writers(const DiagWriters* writers) { s_writers = writers ? writers : &k_none; }
const DiagWriters& diag_writers(void) { return *s_writers; }
