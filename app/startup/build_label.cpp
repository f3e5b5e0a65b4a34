// Kept apart from the rest: the compile time changes with every build.
#include "app/startup/build_id.h"

const char* host_build_label() { return "corvane (" __DATE__ " " __TIME__ ")"; }
