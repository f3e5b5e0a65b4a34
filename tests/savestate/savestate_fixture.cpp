/*
 * Gives tests a machine with recognisable contents and turns its saved state into an editable
 * StateImage and back. The usual path is reset, capture, parse, change a chunk or header word,
 * then build. Parser and builder share one layout: nine little-endian header words (36 bytes, word
 * 7 being the chunk count), then for each chunk a 16-byte head with id, flags and 64-bit length,
 * followed by its payload.
 */
#include "tests/savestate/savestate_fixture.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"

void state_machine_reset(CpuContext* ctx) {
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    bare_machine_reset(ctx, nullptr);
    u8* ram = mem_get_ram();
    // Bytes run 1, 8, 15 and so on modulo 256, so neighbours differ and a shifted copy shows.
    for (u32 i = 0; i < 4096; ++i) ram[0x10000 + i] = (u8)(i * 7 + 1);
    gpu_write_gp0(0x02203040);   // fill a rectangle of VRAM
    // Position, then size, with y in the upper half: a corner at (16, 16), 64 pixels wide and 32
    // high.
    gpu_write_gp0(0x00100010);
    gpu_write_gp0(0x00200040);
    for (u32 r = 0; r < 32; ++r) ctx->gpr[r] = 0x1000 * r + 3;
    ctx->pc = 0x80010100;
    ctx->gte_data[30] = 1;
}

StateImage state_parse(const std::vector<u8>& b) {
    StateImage img{};
    EXPECT_GE(b.size(), 36u);
    // EXPECT_GE only records the failure, so this return keeps the header reads inside the buffer.
    if (b.size() < 36) return img;
    for (u32 i = 0; i < 9; ++i) img.header[i] = le_get_u32(&b[4 * i]);
    size_t at = 36;
    for (u32 i = 0; i < img.header[7] && at + 16 <= b.size(); ++i) {
        StateChunk c;
        c.id = le_get_u32(&b[at]);
        c.flags = le_get_u32(&b[at + 4]);
        const u64 n = le_get_u64(&b[at + 8]);
        at += 16;
        c.payload.assign(b.begin() + (long)at, b.begin() + (long)(at + n));
        at += n;
        img.chunks.push_back(c);
    }
    // Catches trailing bytes as well as a chunk count that is too low or too high.
    EXPECT_EQ(at, b.size());
    return img;
}

std::vector<u8> state_build(const StateImage& img) {
    std::vector<u8> out(36);
    for (u32 i = 0; i < 9; ++i) le_put_u32(&out[4 * i], img.header[i]);
    for (const StateChunk& c : img.chunks) {
        u8 h[16];
        le_put_u32(h, c.id);
        le_put_u32(h + 4, c.flags);
        // The length comes from the payload itself, so a test may resize one without updating
        // anything else.
        le_put_u64(h + 8, c.payload.size());
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), c.payload.begin(), c.payload.end());
    }
    return out;
}

std::vector<u8> state_capture(const CpuContext* ctx, u32 bios_id, u32 entry) {
    u8* data = nullptr;
    u64 size = 0;
    EXPECT_TRUE(savestate_write_raw_blob(ctx, bios_id, entry, &data, &size));
    std::vector<u8> out(data, data + size);
    // The blob was handed over to this caller, which copies it and then frees it.
    std::free(data);
    return out;
}

StateChunk* state_find(StateImage* img, u32 id) {
    for (StateChunk& c : img->chunks)
        if (c.id == id) return &c;
    return nullptr;
}

void state_remove(StateImage* img, u32 id) {
    for (size_t i = 0; i < img->chunks.size(); ++i)
        if (img->chunks[i].id == id) {
            img->chunks.erase(img->chunks.begin() + (long)i);
            // state_build writes the header as it stands, so the count must fall with the chunk.
            // Only the first match goes.
            img->header[7]--;
            return;
        }
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
