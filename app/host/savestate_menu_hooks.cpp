/*
 * Fills two callback tables, one for the save-state menu and one for the save-state service, and
 * installs them in that order. Many entries are functions of other modules passed straight
 * through. The small functions here supply the rest: the hotkey read from the run options, and a
 * way to show the last picture again on the OpenGL path and on the SDL texture path.
 */
#include "app/host/savestate_menu_hooks.h"

#include "app/frame/frame_pump.h"
#include "app/host/host_window.h"
#include "app/options/run_options.h"
#include "input/menus/savestate_menu_host.h"
#include "present/present_frame.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"
#include "app/host/host_controls.h"
#include "savestate/netplay.h"
#include "savestate/savestate_host.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"

#include <SDL.h>

namespace {
i32 savestate_hotkey() { return host_run_options().hotkey_save_state_menu; }

void opengl_present_last() {
    present_set_blend_suspended(true);   // a held picture must not blend with itself
    present_hold_last();
}

bool sw_last_frame(SDL_Texture** texture, SDL_Rect* src, SDL_Rect* dst) {
    const HostLastPresent& last = host_last_present();
    SDL_Texture* t = host_present_texture();
    // With no texture or nothing presented yet there is no picture to repeat, so the caller gets
    // false and its outputs stay untouched.
    if (!t || !last.presented) return false;
    *texture = t;
    *src = SDL_Rect{last.src_x, last.src_y, last.src_w, last.src_h};
    *dst = SDL_Rect{last.dst_x, last.dst_y, last.dst_w, last.dst_h};
    return true;
}
}  // namespace

void host_install_savestate_menu_hooks() {
    // The entries are positional and must follow the field order of SaveStateMenuHostOps.
    // Neighbours with the same signature would compile even when swapped, so check the order when
    // adding one.
    const SaveStateMenuHostOps ops = {savestate_menu_is_open,
                                      savestate_menu_render,
                                      savestate_request_save_local,
                                      savestate_request_load_local,
                                      savestate_slot_exists,
                                      savestate_is_blocked_by_game_mode,
                                      netplay_title_profile_allows_savestates,
                                      host_osd_get_image,
                                      rewind_is_overlay_visible,
                                      savestate_hotkey,
                                      host_gl_started,
                                      opengl_present_last,
                                      host_present_renderer,
                                      sw_last_frame};
    menu_savestate_install_host(&ops);
    const SaveStateHostOps host = {host_notice_savestate_result, host_notice_savestate_refused,
                                   host_after_savestate_load, host_after_selfcheck_restore};
    savestate_install_host(&host);
}
