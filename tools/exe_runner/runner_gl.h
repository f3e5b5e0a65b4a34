// The OpenGL renderer for an exe_runner run: a hidden window holds the
// context, the pipeline starts at the scale asked for and the GPU draws
// through the direct "opengl" table. The dumps read VRAM after sync_cpu,
// so they hold what the GPU drew.
#pragma once
#include <string>

#include "platform/types.h"

// False with the reason when no context or pipeline could be had.
bool runner_start_opengl(i32 scale, std::string* error);
void runner_stop_opengl();
