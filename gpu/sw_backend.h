// The "software" renderer backend table.
#pragma once
#include "gpu/renderer.h"

extern const RendererBackend sw_backend;
