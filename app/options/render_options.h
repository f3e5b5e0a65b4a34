// Renderer choice and rendering options at start-up: the configured
// renderer becomes the active backend, the rendering environment variables
// override what the configuration hand-over settled, every option reaches
// the GPU, the precision layer, the OpenGL renderer and the presenter, and
// a summary of what is in force is printed. Nothing here fails the run: a
// value that does not parse is reported and the configured one stays.
#pragma once

struct RunOptions;
struct StartupEnv;
struct FrontendMode;

void host_apply_rendering_options(RunOptions* o, const StartupEnv& env, bool netplay, const FrontendMode& mode);
// The internal-resolution request in force (lines; -1 the display's
// height; 0 none): the environment's, else a mod's, else the configured one.
int host_internal_resolution_request(const RunOptions& o);
