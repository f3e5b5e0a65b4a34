// The host's answers to the OpenGL present path (present/host/present_host.h):
// the screenshot slot, the refresh match and the overlay images.
#pragma once

// Installs them, with the screen-colour table builder of the GPU's present
// port; start-up, before the renderer starts.
void host_install_present_table();
