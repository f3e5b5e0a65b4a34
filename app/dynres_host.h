// Dynamic resolution, the host side: the set-up main runs once after the
// OpenGL pipeline and the window exist.
#pragma once

void host_setup_dynamic_resolution();
bool host_dynres_enabled();
