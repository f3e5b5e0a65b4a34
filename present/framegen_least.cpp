// Stand-in until frame generation exists: it is never on.
#include "present/framegen.h"

bool framegen_is_enabled() { return false; }
void framegen_submit_geometry(const GteViewVertex*, const i32*, const i32*) {}
