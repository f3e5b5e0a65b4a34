// A guest machine for dispatch, delivery and scheduler tests: a zeroed
// 512 KiB BIOS image (the one the stand-in BIOS module describes), the
// built-in backend active, the clock and the interrupt controller reset,
// the context wired to the bus, and the working directory moved into a
// fresh temporary folder (crash reports land there).
#pragma once
#include <initializer_list>

#include "core/abi/cpu_context.h"

struct GuestMachine {
    CpuContext ctx;
    GuestMachine() = default;
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;
    // Unhooks the bus and the interrupt controller from this context, so a
    // later test never reaches a context that is gone.
    ~GuestMachine();
    void reset(const char* tag);
    // Stores words through the host path (no code-validity marks in RAM
    // above the kernel area).
    void poke(u32 address, std::initializer_list<u32> words);
    u32 peek(u32 address) const;
    // The guest code the stand-in game functions were translated from,
    // registered as the executable's text.
    void load_game_code(void);
};

// Guest words of the stand-in game module's functions.
constexpr u32 GAME_FN_INC_V0 = 0x80012000;     // v0 += 1, return
constexpr u32 GAME_FN_CALLER = 0x80012100;     // calls the first, v1 = v0 + 5
constexpr u32 GAME_FN_CALLER_RET = 0x8001210C; // its return point
constexpr u32 GAME_FN_FALLS = 0x80012200;      // v0 += 2, falls into the next
constexpr u32 GAME_FN_ADD4 = 0x80012204;       // v0 += 4, return
