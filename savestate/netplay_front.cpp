// The netplay session front: the settings record, its environment
// overrides and the start, which this system always refuses (it has no
// netplay session).
#include "savestate/netplay.h"

#include "platform/env.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Session settings begin here with defaults, then netplay_apply_env_settings replaces just the
// fields whose variables hold usable text. The order matters: this function clears the whole
// record, so calling it second would wipe the overrides. netplay_start then answers -1 whatever
// the record holds, and netplay_report_start_failure prints the reason with the slot and
// addresses.
void netplay_default_settings(NetplaySettings* s) {
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    s->slots = 2;
    s->input_player = -1;
    s->delay = 2;
    s->prediction = 4;
    s->session_id = 1;
    netplay_copy_text(s->bind, "0.0.0.0:7777");
}

// Magnitude of the leading decimal digits, capped at `cap`; *negative tells
// whether a '-' came first.
static u64 parse_magnitude(const char* text, bool* negative, u64 cap) {
    *negative = false;
    if (!text) return 0;
    while (std::isspace((unsigned char)*text)) ++text;
    // One sign at most is taken: "--5" stops at the second '-' and yields 0.
    if (*text == '+' || *text == '-') *negative = *text++ == '-';
    u64 v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (u64)(*text - '0');
        // Capping after each digit keeps v within 32 bits, so v * 10 + 9 cannot overflow the u64
        // however long the number is.
        if (v > cap) v = cap;
    }
    return v;
}

i32 netplay_parse_signed(const char* text) {
    bool negative;
    // The cap is the magnitude of the lowest i32: "-2147483648" comes out exact, while
    // "2147483648" is cut to 2147483647 below.
    u64 v = parse_magnitude(text, &negative, 0x80000000ull);
    if (negative) return (i32)(-(s64)v);
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : (i32)v;
}

u32 netplay_parse_unsigned(const char* text) {
    bool negative;
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF; "5000000000" stops at that same
    // value.
    u32 v = (u32)parse_magnitude(text, &negative, 0xFFFFFFFFull);
    return negative ? (u32)(0u - v) : v;
}

// Taking the array by reference keeps sizeof at 64, so longer text is cut to 63 characters and a
// terminator. Null gives an empty string.
void netplay_copy_text(char (&dst)[64], const char* src) {
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

// A variable set to nothing counts as unset, which also makes v[0] meaningful in the callers'
// tests.
static bool env_value(const char* name, std::string* v) { return env_get(name, v) && !v->empty(); }

void netplay_apply_env_settings(NetplaySettings* s) {
    if (!s) return;
    std::string v;
    // This can only switch on: a value starting with '0' leaves the field as it was, unlike the
    // guest_memcard and host_spectates lines, which store either answer.
    if (env_value("PSX_NETPLAY", &v) && v[0] != '0') s->enabled = 1;
    if (env_value("PSX_NET_SLOT", &v)) s->slot = netplay_parse_signed(v.c_str());
    if (env_value("PSX_NET_SLOTS", &v)) s->slots = netplay_parse_signed(v.c_str());
    if (env_value("PSX_NET_INPUT_PLAYER", &v)) s->input_player = netplay_parse_signed(v.c_str());
    if (env_value("PSX_NET_DELAY", &v)) s->delay = netplay_parse_signed(v.c_str());
    if (env_value("PSX_NET_PREDICTION", &v)) s->prediction = netplay_parse_signed(v.c_str());
    if (env_value("PSX_NET_SESSION_ID", &v)) s->session_id = netplay_parse_unsigned(v.c_str());
    if (env_value("PSX_NET_BIND", &v)) netplay_copy_text(s->bind, v.c_str());
    if (env_value("PSX_NET_PEER", &v)) netplay_copy_text(s->peer, v.c_str());
    if (env_value("PSX_NET_TRANSPORT", &v)) {
        // Only these spellings match; "Ice" leaves the transport unchanged.
        if (v == "ice" || v == "ICE") s->transport = 1;
        else if (v == "lan" || v == "LAN") s->transport = 2;
    }
    if (env_value("PSX_NET_FORCE_TURN", &v) && v[0] != '0') s->force_turn = 1;
    if (env_value("PSX_NET_MODE", &v)) {
        if (v == "rollback" || v == "rb") s->mode = 1;
        else if (v == "delay" || v == "delay-sync") s->mode = 0;
    }
    if (env_value("PSX_NET_GUEST_MEMCARD", &v)) s->guest_memcard = v[0] != '0';
    if (env_value("PSX_NET_HOST_SPECTATES", &v)) s->host_spectates = v[0] != '0';
}

int netplay_start(NetplaySettings* s) {
    (void)s;
    return -1;
}

// No transport is ever built in, so a present library cannot happen: both
// cases name the missing library.
void netplay_start_failure_text(int, bool, const char*, const char*, int, int, const char*, char* out,
                                size_t out_size) {
    if (!out || out_size == 0) return;
    std::snprintf(out, out_size, "%s", "This build has no netplay: it was built without the netplay library.");
}

void netplay_report_start_failure(int code, const NetplaySettings* s) {
    static char text[192];
    const char* system_text = "";
    // A null record is still reported, with slot 0 and empty addresses.
    netplay_start_failure_text(code, false, s ? s->bind : "", s ? s->peer : "", -1, 0, system_text, text, sizeof text);
    const bool detail = system_text[0] != '\0';
    std::fprintf(stderr, "corvane: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, text,
                 detail ? " [system: " : "", system_text, detail ? "]" : "", s ? s->slot : 0, s ? s->bind : "",
                 s ? s->peer : "");
}

i32 netplay_local_player() { return -1; }
void netplay_shutdown() {}
bool netplay_title_profile_allows_savestates() { return true; }

const NetplayHostOffer* netplay_get_host_offer() {
    // Every call returns this same zeroed object, which lives until the program ends; the caller
    // must not free it.
    static const NetplayHostOffer offer = {0};
    return &offer;
}

// No host ever offers a plan here, so there is nothing to take over.
bool netplay_apply_host_mod_plan(std::string* status) {
    if (status) *status = "no mods";
    return true;
}
