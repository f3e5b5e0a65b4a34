// Netplay session front. This system has no network transport: a session
// can never start, and every query answers that none is active.
#pragma once
#include "core/exc/savestate_port.h"
#include "platform/types.h"

#include <cstddef>
#include <string>

struct NetplaySettings {
    i32 enabled;        // 1 when netplay was asked for
    i32 slot;           // this machine's player slot
    i32 host_spectates;
    i32 slots;          // player slots in the session
    i32 input_player;   // local pad giving this machine's input; -1 = start-up chooses
    i32 delay;          // input delay in frames
    i32 prediction;     // rollback prediction window in frames
    i32 force_turn;
    i32 transport;      // 0 default, 1 ICE, 2 LAN
    i32 mode;           // 0 delay (lock-step), 1 rollback
    i32 guest_memcard;
    char content_fingerprint[65];
    u32 session_id;
    char bind[64];      // at most 63 characters
    char peer[64];
};

// Clears the record and stores the defaults; null is ignored.
void netplay_default_settings(NetplaySettings* s);
// Applies the PSX_NET* settings variables; null is ignored.
void netplay_apply_env_settings(NetplaySettings* s);
// Starts a session: always fails here (-1).
int netplay_start(NetplaySettings* s);
// Prints the start-failure line on standard error.
void netplay_report_start_failure(int code, const NetplaySettings* s);
// The user-facing text of a failed start, cut to `out_size` bytes with its
// NUL (nothing for a null `out` or a size of 0). Without the netplay
// library (always here) it names that alone, whatever the other arguments.
void netplay_start_failure_text(int code, bool library_present, const char* bind, const char* peer, int stage,
                                int system_error, const char* system_text, char* out, size_t out_size);

// Decimal readings shared with the command line: leading blanks and one
// sign, digits up to the first other character, no digits = 0. The signed
// form saturates to 32 bits; the unsigned one caps at 4294967295 and a
// leading '-' negates modulo 2^32.
i32 netplay_parse_signed(const char* text);
u32 netplay_parse_unsigned(const char* text);
// Copies at most 63 characters and terminates.
void netplay_copy_text(char (&dst)[64], const char* src);

// Queries: no session ever exists, so this front installs no session
// query and netplay_is_active and netplay_is_resimulating
// (core/exc/savestate_port.h) answer no.
// The local player index in a session; -1 (none) here.
i32 netplay_local_player();
// Teardown at exit: nothing runs, so nothing to end.
void netplay_shutdown();
// Whether the title profile of a session lets save states run: with no
// session (always here) they may.
bool netplay_title_profile_allows_savestates();

// The host's offer of its mod plan to a joining peer; `present` is 0 here.
struct NetplayHostOffer {
    i32 present;
};
const NetplayHostOffer* netplay_get_host_offer();

// The host-plan mod path of a netplay run: taken only while the host's
// offer is present, which it never is here; false with the reason.
// The other netplay mod paths belong to the mod runtime
// (mod_runtime/netplay/netplay_mods.h).
bool netplay_apply_host_mod_plan(std::string* status);
