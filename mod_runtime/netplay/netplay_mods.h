// The netplay launch mod paths: what a netplay session keeps of the
// player's mods, used by start-up instead of the ordinary mod launch. With
// content negotiation the selection is launched unchanged but must yield a
// verified content fingerprint; otherwise the session is vanilla apart
// from features that only change this player's own view.
#pragma once
#include <string>
#include <vector>

#include "mods/plan/mod_plan.h"

// The session content fingerprint: empty or 64 hex digits. Start-up of the
// mod runtime empties it.
void modrt_set_content_fingerprint(const std::string& text);
const std::string& modrt_get_content_fingerprint();

// Resets the runtime to a vanilla session (nothing of a plan left in
// force); prints the vanilla-session line when the runtime had started.
// Always true, with *error emptied.
bool netplay_clear_mods(std::string* error);
// True when the runtime has not started, or the selection launched (not
// saved) and produced a 64-character content fingerprint, now recorded.
// False with the reason; the manager's selection and the fingerprint are
// then as before.
bool netplay_apply_lan_mods(const std::string& disc_path, std::string* error);
// Clears the mods, then commits (not saved) the selection restricted to
// the features that only change this player's view, one line per kept
// feature. Always true; a failure ends in a vanilla session.
bool netplay_keep_own_view_mods(const std::string& disc_path, std::string* error);
// The plan id of the current selection when every resource carries
// verified media; empty otherwise.
std::string netplay_compute_content_fingerprint();
// "package/feature" keys of the features `plan` may keep for the own view,
// in byte order: every plug-in with a netplay role, no guarded write, no
// overlay, no derived disc in the package.
std::vector<std::string> netplay_own_view_features(const CorvaneV4::ModPlan& plan);
// The commit's agreement check with a recorded fingerprint: passes while
// none is recorded (the LAN path empties it before its launch).
bool netplay_compare_mod_resolve(std::string* error);
