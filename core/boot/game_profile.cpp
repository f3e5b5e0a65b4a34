/*
 * Keeps one constant table and a switch that decides whether game_profile returns its address or
 * null, so callers must test the pointer. The table itself stays unchanged when the switch flips.
 */
#include "core/boot/game_profile.h"

namespace {
constexpr GameProfile k_profile = {
    0x37157331u,   // SCPH-1001
    0x00000F00u,
    {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u},
    {0x80056EB4u, 0x800585E4u, 0x80058788u, 0x80059C50u},
    0x00001CE4u,
    0x80050B1Cu,
    0x80046264u,
    0x8001A954u,
    0x80079D44u,
    0x800971F8u,
    0x800A21B8u,
    0x800CD338u,
    0x8008EC10u,
};
bool s_enabled = true;
}  // namespace

const GameProfile* game_profile(void) { return s_enabled ? &k_profile : nullptr; }
void game_profile_set_enabled(bool on) { s_enabled = on; }
