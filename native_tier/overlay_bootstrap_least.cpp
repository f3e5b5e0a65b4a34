// Least form of the native-tier bootstrap: there is no overlay module cache
// to prepare yet, so it succeeds at once. The native-tier issue replaces it.
#include "native_tier/overlay_bootstrap.h"

void overlay_bootstrap_thread(OverlayBootstrapArgs*) {}
