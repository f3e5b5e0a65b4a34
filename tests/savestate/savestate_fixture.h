// A bare machine for the save-state tests (software renderer, zeroed BIOS),
// and containers taken apart and put together again so a test can change
// one chunk or one header word.
#pragma once
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "platform/types.h"

struct StateChunk {
    u32 id;
    u32 flags;
    std::vector<u8> payload;   // as stored (compressed payloads keep their raw-length word)
};

struct StateImage {
    u32 header[9];
    std::vector<StateChunk> chunks;
};

// Puts the machine to power-on with the software renderer and some RAM,
// VRAM and register contents that differ from zero.
void state_machine_reset(CpuContext* ctx);
// Parses a container this build wrote (the test fails on a bad one).
StateImage state_parse(const std::vector<u8>& bytes);
// Builds a container; the header's chunk count is left as given.
std::vector<u8> state_build(const StateImage& image);
// A raw state of the current machine.
std::vector<u8> state_capture(const CpuContext* ctx, u32 bios_id = 0x1234, u32 entry = 0x80010000);
StateChunk* state_find(StateImage* image, u32 id);
void state_remove(StateImage* image, u32 id);
void write_file(const std::string& path, const std::vector<u8>& bytes);
std::vector<u8> read_file(const std::string& path);
