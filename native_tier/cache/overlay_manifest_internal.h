// Shared by the manifest reader's two files.
#pragma once
#include "native_tier/cache/overlay_manifest.h"

// The reader's closing per-function checks: at least one range, every range
// inside the first 8 MiB, the entry inside a range, no entry twice.
bool native_manifest_functions_sound(const OverlayManifestFunction* functions, i32 count);
