/*
 * Shows SDL message boxes, but only after the environment variables name a usable display.
 */
#include "platform/message_box.h"

#include "platform/env.h"

#include <SDL.h>
#include <string>

bool platform_display_available() {
    std::string v;
    // Tested first, so these drivers rule out a box even when DISPLAY is set.
    if (env_get("SDL_VIDEODRIVER", &v) && (v == "offscreen" || v == "dummy")) return false;
    if (env_get("DISPLAY", &v) && !v.empty()) return true;
    return env_get("WAYLAND_DISPLAY", &v) && !v.empty();
}

bool platform_message_box(MessageBoxKind kind, const char* title, const char* text) {
    if (!platform_display_available()) return false;
    Uint32 flags = kind == MSGBOX_INFO      ? SDL_MESSAGEBOX_INFORMATION
                   : kind == MSGBOX_WARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_ERROR;
    // SDL returns 0 on success; a failed box gives false too.
    return SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr) == 0;
}
