// Least form until dynamic resolution's host side is built: it only ever
// runs on an OpenGL pipeline, which does not start in this build, so the
// set-up finds nothing to enable.
#include "app/dynres_host.h"

static bool s_enabled = false;

void host_setup_dynamic_resolution() { s_enabled = false; }
bool host_dynres_enabled() { return s_enabled; }
