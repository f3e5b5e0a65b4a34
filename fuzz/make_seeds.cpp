// Writes the fuzzers' seed corpus: `fuzz_make_seeds OUT SOURCE_DIR` puts
// one folder per harness under OUT with small valid inputs of each format,
// made by the project's own writers where it has them (the ISO9660 track
// writer, the memory-card formatter, the save-state chunk writers, the
// default mapping and key-binding files).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/exe_image.h"
#include "devices/timers.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "input/mapping/input_map_file.h"
#include "input/mapping/keybind.h"
#include "input/cards/memcard.h"
#include "machine/machine.h"
#include "platform/le_bytes.h"
#include "core/bus/memory.h"
#include "savestate/container/savestate_container.h"
#include "hd_textures/hashes/hashes_internal.h"
#include "tools/mkdisc/iso_writer.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<u8>;

fs::path s_out;
bool s_ok = true;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(s_out / target);
    std::ofstream out(s_out / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    if (!out) s_ok = false;
}

void put_text(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, Bytes(text.begin(), text.end()));
}

Bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    if (!in && !in.eof()) s_ok = false;
    return Bytes(s.begin(), s.end());
}

// A small ISO9660 data track (raw Mode 2 Form 1) with SYSTEM.CNF and a
// folder holding an executable.
Bytes iso_track(const fs::path& work) {
    const fs::path tree = work / "tree";
    fs::create_directories(tree / "DIR");
    std::ofstream(tree / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_012.34;1\r\nTCB = 4\r\n";
    std::ofstream(tree / "DIR" / "FILE.EXE") << std::string(3000, 'x');
    const fs::path bin = work / "track.bin";
    std::FILE* f = std::fopen(bin.c_str(), "wb");
    std::string error;
    IsoWriteOptions options;
    options.volume_id = "FUZZ SEED";
    const u32 sectors = f ? iso_write_track(tree.string(), options, f, &error) : 0;
    if (f) std::fclose(f);
    if (!sectors) {
        std::fprintf(stderr, "fuzz_make_seeds: ISO track: %s\n", error.c_str());
        s_ok = false;
    }
    return read_all(bin);
}

Bytes exe_image() {
    Bytes b(EXE_HEADER_SIZE + 2048, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    le_put_u32(b.data() + EXE_OFF_ENTRY_PC, 0x80010000);
    le_put_u32(b.data() + EXE_OFF_LOAD_ADDRESS, 0x80010000);
    le_put_u32(b.data() + EXE_OFF_TEXT_SIZE, 2048);
    le_put_u32(b.data() + EXE_OFF_STACK_BASE, 0x801FFF00);
    std::memcpy(b.data() + 0x4C, "Sony Computer Entertainment Inc. for North America area", 55);
    return b;
}

// Every loadable chunk as saved by a freshly reset machine, and the root
// counters and the GPU once more in a busier state.
void state_chunks() {
    static CpuContext ctx;
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    bare_machine_reset(&ctx, nullptr);
    u32 count = 0;
    const MachineChunk* chunks = machine_state_chunks(&count);
    auto save = [&](const MachineChunk& c, const std::string& name) {
        Bytes b(2 + c.size(), 0);
        b[0] = (u8)c.id;
        b[1] = 1;
        c.save(b.data() + 2);
        put("state_chunks", name, b);
    };
    for (u32 i = 0; i < count; ++i)
        if (chunks[i].load) save(chunks[i], std::string("chunk_") + std::to_string(chunks[i].id));
    timer_register_write(0x1F801104, 0x158);
    timer_register_write(0x1F801108, 3);
    timer_register_write(0x1F801124, 0x270);
    timers_advance(123);
    for (u32 w : {0xE3000000u, 0xE407FFFFu, 0xE5000000u | 5 << 11 | 7, 0xE1000234u})   // area, offset, mode
        gpu_write_gp0(w);
    for (u32 w : {0x580000FFu, 0x00030002u, 0x0000FF00u})   // a shaded polyline in flight
        gpu_write_gp0(w);
    for (u32 i = 0; i < count; ++i)
        if (chunks[i].id == 5 || chunks[i].id == 7) save(chunks[i], std::string("busy_") + std::to_string(chunks[i].id));
    gpu_write_gp0(0x55555555);
    for (u32 w : {0xA0000000u, 0x00100010u, 0x00040004u, 0x7FFF7FFFu})   // a transfer in flight
        gpu_write_gp0(w);
    for (u32 i = 0; i < count; ++i)
        if (chunks[i].id == 7) save(chunks[i], "transfer_7");
}


// The guest harnesses' bus operations (fuzz/fuzz_guest.h): an operation
// byte (window << 4 | kind), a 16-bit address offset, then the value.
struct Ops {
    Bytes b;
    void half(u32 v) {
        b.push_back((u8)v);
        b.push_back((u8)(v >> 8));
    }
    void word(u32 v) {
        half(v);
        half(v >> 16);
    }
    void op(u32 window, u32 kind, u32 offset) {
        b.push_back((u8)(window << 4 | kind));
        half(offset);
    }
    void w32(u32 window, u32 offset, u32 v) { op(window, 0, offset), word(v); }
    void w16(u32 window, u32 offset, u32 v) { op(window, 1, offset), half(v); }
    void w8(u32 window, u32 offset, u32 v) { op(window, 2, offset), b.push_back((u8)v); }
    void r32(u32 window, u32 offset) { op(window, 3, offset); }
    void r8(u32 window, u32 offset) { op(window, 5, offset); }
    void ram(u32 index, u32 v) { op(0, 6, index), word(v); }   // the word at 0x80010000 + 4 * index
    void wait(u32 units) { op(0, 7, 0), half(units); }          // 64 * (units + 1) cycles
};

// GPU windows: 0 GP0/GP1, 1 GP0, 2 DMA channel 2, 3 DMA control, 4 interrupts.
void guest_gpu_seeds() {
    Ops draw;
    for (u32 w : {0x00000000u, 0x08000009u, 0x03000000u, 0x05000000u, 0x06C60260u, 0x07042018u})
        draw.w32(0, 4, w);   // GP1: reset, display mode, enable, area, ranges
    for (u32 w : {0xE1000600u, 0xE3000000u, 0xE4077E7Fu, 0xE5000000u, 0xE6000000u, 0x02102030u, 0x00000000u,
                  0x00F00140u, 0x20FF0000u, 0x00100010u, 0x00100080u, 0x00800040u, 0x380000FFu, 0x00000000u,
                  0x0000FF00u, 0x00000100u, 0x00FF0000u, 0x00800000u, 0x00FFFFFFu, 0x00800100u, 0x4800FF00u,
                  0x00000000u, 0x00400040u, 0x00200080u, 0x55555555u, 0x80000000u, 0x00000000u, 0x00000100u,
                  0x00100010u, 0xA0000000u, 0x00200000u, 0x00020002u, 0x12345678u, 0x9ABCDEF0u, 0xC0000000u,
                  0x00200000u, 0x00020002u, 0x64808080u, 0x00100010u, 0x78000000u, 0x00200020u, 0x1F000000u})
        draw.w32(1, 0, w);
    draw.r32(0, 0);
    draw.r32(0, 0);
    draw.r32(0, 4);
    draw.w32(0, 4, 0x02000000);   // acknowledge the interrupt request
    draw.w32(0, 4, 0x10000007);   // GPU version into GPUREAD
    draw.r32(0, 0);
    draw.wait(5000);
    put("guest_gpu", "draw", draw.b);

    // A linked list whose last node points back at the first, and a block
    // transfer, through DMA channel 2.
    Ops list;
    list.ram(0, 0x01010008);   // one word, next at 0x10008
    list.ram(1, 0xE1000600);
    list.ram(2, 0x01010010);   // one word, next at 0x10010
    list.ram(3, 0x00000000);
    list.ram(4, 0x00010000);   // no words, back to the first node
    list.w32(3, 0, 0x00000800);   // DPCR: channel 2 on
    list.w32(0, 4, 0x04000002);   // GP1: DMA direction CPU to GP0
    list.w32(2, 0, 0x00010000);
    list.w32(2, 4, 0);
    list.w32(2, 8, 0x01000401);   // linked list, from RAM, start
    list.wait(2000);
    list.r32(2, 8);
    list.w32(2, 0, 0x00010000);
    list.w32(2, 4, 0x00040004);
    list.w32(2, 8, 0x01000201);   // blocks from RAM
    list.wait(2000);
    list.w32(4, 4, 0x0F);
    list.r32(4, 0);
    put("guest_gpu", "dma_list_loop", list.b);
}

// CD-ROM windows: 0 and 1 the drive, 2 DMA channel 3, 3 DMA control, 4
// interrupts. A command: parameters and command at index 0, then time,
// the flags acknowledged at index 1 and the response read.
void cd_command(Ops& o, u32 command, std::initializer_list<u32> params, u32 wait_units) {
    o.w8(0, 0, 0);
    for (u32 p : params) o.w8(0, 2, p);
    o.w8(0, 1, command);
    o.wait(wait_units);
    o.w8(0, 0, 1);
    o.r8(0, 3);
    o.w8(0, 3, 0x1F);
    for (int i = 0; i < 4; ++i) o.r8(0, 1);
}

void guest_cdrom_seeds() {
    Ops read;
    read.w32(4, 4, 0x04);   // the drive's interrupt
    read.w8(0, 0, 1);
    read.w8(0, 2, 0x1F);    // interrupts enabled
    cd_command(read, 0x0A, {}, 6000);               // Init
    cd_command(read, 0x01, {}, 1000);               // GetStat
    cd_command(read, 0x19, {0x20}, 1000);           // Test: version
    cd_command(read, 0x1A, {}, 6000);               // GetID
    cd_command(read, 0x0E, {0x80}, 1000);           // Setmode: double speed
    cd_command(read, 0x02, {0x00, 0x02, 0x16}, 1000);   // Setloc 00:02:16
    cd_command(read, 0x06, {}, 12000);              // ReadN
    read.w8(0, 0, 0);
    read.w8(0, 3, 0x80);                            // want data
    read.w32(3, 0, 0x00008000);                     // DPCR: channel 3 on
    read.w32(2, 0, 0x00011000);
    read.w32(2, 4, 0x00010200);
    read.w32(2, 8, 0x11000000);                     // to RAM, start
    read.wait(3000);
    cd_command(read, 0x09, {}, 6000);               // Pause
    cd_command(read, 0x0E, {0x48}, 1000);           // Setmode: XA, filter
    cd_command(read, 0x0D, {1, 0}, 1000);           // Setfilter
    cd_command(read, 0x1B, {}, 20000);              // ReadS
    cd_command(read, 0x13, {}, 1000);               // GetTN
    cd_command(read, 0x14, {0x02}, 1000);           // GetTD track 2
    cd_command(read, 0x03, {0x02}, 20000);          // Play track 2
    cd_command(read, 0x11, {}, 1000);               // GetlocP
    cd_command(read, 0x08, {}, 6000);               // Stop
    put("guest_cdrom", "commands", read.b);
}

// SPU windows: 0 the registers, 1 the control block, 2 DMA channel 4, 3 DMA
// control, 4 interrupts.
void guest_spu_seeds() {
    Ops tone;
    tone.w16(0, 0x1AA, 0x0000);    // SPUCNT off
    tone.w16(0, 0x180, 0x3FFF);    // main volume
    tone.w16(0, 0x182, 0x3FFF);
    tone.w16(0, 0x1A6, 0x0200);    // transfer address
    tone.w16(0, 0x1AC, 0x0004);    // transfer control
    tone.w16(0, 0x1AA, 0xC010);    // on, unmuted, manual write
    for (u32 i = 0; i < 16; ++i) tone.w16(0, 0x1A8, i == 0 ? 0x0400 : (i == 15 ? 0x0300 : 0x7777));
    tone.wait(200);
    tone.w16(0, 0x000, 0x3FFF);    // voice 0: volume, pitch, start, ADSR
    tone.w16(0, 0x002, 0x3FFF);
    tone.w16(0, 0x004, 0x1000);
    tone.w16(0, 0x006, 0x0200);
    tone.w16(0, 0x008, 0x80FF);
    tone.w16(0, 0x00A, 0x1FC0);
    tone.w16(0, 0x1AA, 0xC0C0);    // reverb on
    tone.w16(0, 0x1A2, 0xF000);    // reverb work area
    tone.w16(0, 0x184, 0x2000);
    tone.w16(0, 0x186, 0x2000);
    tone.w16(0, 0x188, 0x0001);    // key on voice 0
    tone.wait(4000);
    tone.r32(0, 0x1AE);
    tone.r32(0, 0x00C);
    tone.w16(0, 0x18C, 0x0001);    // key off
    tone.wait(2000);
    // A DMA write of a block of samples.
    tone.w32(3, 0, 0x00080000);
    tone.w16(0, 0x1A6, 0x0400);
    tone.w16(0, 0x1AA, 0xC020);
    tone.w32(2, 0, 0x00010000);
    tone.w32(2, 4, 0x00040010);
    tone.w32(2, 8, 0x01000201);
    tone.wait(2000);
    put("guest_spu", "tone", tone.b);
}

// MDEC windows: 0 and 1 the ports, 2 DMA channel 0, 3 DMA channel 1, 4 DMA
// control.
void guest_mdec_seeds() {
    Ops dec;
    dec.w32(0, 4, 0x80000000);   // reset
    dec.w32(0, 4, 0x60000000);   // DMA requests on
    dec.w32(0, 0, 0x40000001);   // quantiser tables, luma and chroma
    for (u32 i = 0; i < 32; ++i) dec.w32(0, 0, 0x02020202);
    dec.w32(0, 0, 0x60000000);   // scale table
    for (u32 i = 0; i < 32; ++i) dec.w32(0, 0, 0x5A825A82);
    // A macroblock from RAM by DMA channel 0, the pixels out by channel 1.
    for (u32 i = 0; i < 64; ++i) dec.ram(i, i % 8 == 7 ? 0xFE00FE00 : 0x04000400 + i);
    dec.w32(0, 0, 0x30000040);   // decode 0x40 words, 24-bit
    dec.w32(4, 0, 0x00000088);   // DPCR: channels 0 and 1 on
    dec.w32(2, 0, 0x00010000);
    dec.w32(2, 4, 0x00020020);
    dec.w32(2, 8, 0x01000201);
    dec.wait(2000);
    dec.w32(3, 0, 0x00012000);
    dec.w32(3, 4, 0x00060020);
    dec.w32(3, 8, 0x01000200);
    dec.wait(4000);
    dec.r32(0, 4);
    dec.r32(0, 0);
    put("guest_mdec", "decode", dec.b);
}

// SIO windows: 0 and 1 the registers, 2 interrupts. A pad poll and a
// memory-card read, byte by byte.
void guest_sio_seeds() {
    Ops pad;
    pad.w32(2, 4, 0x80);
    pad.w16(0, 0x08, 0x000D);   // mode
    pad.w16(0, 0x0E, 0x0088);   // baud
    for (u32 port : {0x0000u, 0x2000u}) {
        pad.w16(0, 0x0A, 0x1003 | port);   // select, TX on, ACK interrupt
        for (u32 byte : {0x01u, 0x42u, 0x00u, 0x00u, 0x00u}) {
            pad.w8(0, 0, byte);
            pad.wait(20);
            pad.r8(0, 4);
            pad.r8(0, 0);
            pad.w16(0, 0x0A, 0x1013 | port);   // acknowledge
        }
        pad.w16(0, 0x0A, 0x0000);
    }
    pad.w16(0, 0x0A, 0x1003);
    for (u32 byte : {0x81u, 0x52u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u, 0x00u}) {
        pad.w8(0, 0, byte);
        pad.wait(20);
        pad.r8(0, 0);
        pad.w16(0, 0x0A, 0x1013);
    }
    put("guest_sio", "pad_and_card", pad.b);
}

void guest_io_seeds() {
    Ops io;
    io.w32(0, 0x074, 0x7FF);            // I_MASK
    io.w32(0, 0x100, 0);                 // root counters
    io.w32(0, 0x104, 0x0158);
    io.w32(0, 0x108, 0x100);
    io.w32(0, 0x0F0, 0x0FFFFFFF);       // DPCR
    io.w32(0, 0x0F4, 0x00FF8000);       // DICR
    io.w32(0, 0x814, 0x00000000);       // GPU reset
    io.w32(0, 0x810, 0x02FF00FF);
    io.w32(0, 0x810, 0x00000000);
    io.w32(0, 0x810, 0x00400040);
    io.w32(0, 0x060, 0x00000B88);       // RAM size
    io.w32(0, 0x010, 0x0013243F);       // BIOS delay
    io.w8(0, 0x800, 1);
    io.w8(0, 0x803, 0x1F);
    io.w16(0, 0xDAA, 0xC000);
    io.w16(0, 0x048, 0x000D);
    io.wait(3000);
    for (u32 a : {0x070u, 0x100u, 0x110u, 0x120u, 0x814u, 0x800u, 0x044u, 0xDAEu, 0x824u, 0x0F4u})
        io.r32(0, a);
    put("guest_io", "devices", io.b);
}

// GTE operations: 0/1 data register write, 2/3 control register write
// (register in bits 3-7), 4/5 reads, 6/7 a command word.
void gte_seeds() {
    Bytes b;
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
    };
    auto control = [&](u32 reg, u32 v) { b.push_back((u8)(reg << 3 | 2)), word(v); };
    auto data = [&](u32 reg, u32 v) { b.push_back((u8)(reg << 3 | 0)), word(v); };
    auto command = [&](u32 c) { b.push_back(6), word(c); };
    control(0, 0x00001000);   // rotation: identity
    control(2, 0x00001000);
    control(4, 0x1000);
    control(5, 0), control(6, 0), control(7, 0x400);   // translation
    control(24, 160 << 16), control(25, 120 << 16), control(26, 300);   // offset, projection plane
    control(27, 0x155), control(28, 0x100), control(29, 0x155), control(30, 0x100);
    data(0, 0x00200010), data(1, 0x40);
    command(0x00180001);   // RTPS
    data(2, 0xFFE00020), data(3, 0x80), data(4, 0x00300030), data(5, 0x60);
    command(0x00280030);   // RTPT
    command(0x01400006);   // NCLIP
    command(0x0158002D);   // AVSZ3
    data(6, 0x00808080);
    control(8, 0x1000), control(16, 0x1000);
    command(0x00C8041E);   // NCS
    command(0x0108041B);   // NCCS
    command(0x004A6012);   // MVMVA
    command(0x0178000C);   // OP
    command(0x00A00428);   // SQR
    command(0x00680029);   // DCPL
    command(0x0190003D);   // GPF
    b.push_back(4 | 31 << 3);
    b.push_back(5 | 31 << 3);
    put("gte", "scene", b);
}

// Interpreter input: eight register words, then code at 0x80010000.
void interp_seeds() {
    auto program = [](std::initializer_list<u32> code) {
        Bytes b(8 * 4, 0);
        le_put_u32(b.data(), 0x1F801000);
        le_put_u32(b.data() + 4, 0x80020000);
        for (u32 w : code) {
            b.resize(b.size() + 4);
            le_put_u32(b.data() + b.size() - 4, w);
        }
        return b;
    };
    // A countdown loop with loads, stores, a multiply and the GPU's status.
    put("interp", "loop", program({0x3C081F80, 0x8D091814, 0x240A0005, 0x3C0B8002, 0x254AFFFF, 0xAD6A0000,
                                   0x014A0018, 0x00006012, 0x1540FFFC, 0x256B0004, 0x03E00008, 0x00000000}));
    // The GTE through COP2: control and data moves, RTPS, a result read.
    put("interp", "cop2", program({0x3C084000, 0x48C80000, 0x48880000, 0x240900FF, 0x48890800, 0x4A180001,
                                   0x480A7000, 0x03E00008, 0x00000000}));
    // A call into the kernel's area that calls itself without end.
    put("interp", "recursion", program({0x3C098000, 0x35291000, 0x3C0A0C00, 0x354A0400, 0xAD2A0000,
                                        0xAD200004, 0x0120F809, 0x00000000, 0x03E00008, 0x00000000}));
    // A system call with no handler, and a BREAK.
    put("interp", "syscall", program({0x0000000C, 0x00000000}));
    put("interp", "break", program({0x0000000D, 0x00000000}));
}

// state_run: chunk id, flags (1: fit the payload to the chunk's size),
// payload length, payload, then bus operations on the chunk's owner.
void state_run_seeds() {
    static CpuContext ctx;
    bare_machine_reset(&ctx, nullptr);
    u32 count = 0;
    const MachineChunk* chunks = machine_state_chunks(&count);
    for (u32 i = 0; i < count; ++i) {
        const MachineChunk& c = chunks[i];
        if (!c.load) continue;
        Bytes payload(c.size());
        c.save(payload.data());
        if (payload.size() > 0xFFFF) payload.resize(0xFFFF);
        Ops o;
        o.b = {(u8)c.id, 1, (u8)payload.size(), (u8)(payload.size() >> 8)};
        o.b.insert(o.b.end(), payload.begin(), payload.end());
        o.r32(0, 0);
        o.w32(0, 0, 0x01000000);
        o.w32(0, 4, 0x10000000);
        o.wait(1000);
        o.r32(0, 4);
        put("state_run", std::string("chunk_") + std::to_string(c.id), o.b);
    }
}

void config_seeds(const Bytes& track) {
    put_text("config_ini", "config.ini",
             "; corvane\n[Video]\nFullscreen=1\n[KeyMap]\nFullscreen = Alt+Return, F11\nTurbo = Tab\n"
             "VolumeUp = Ctrl+Shift+Up\nVolumeDown = None\nRewind = (unbound)\nDisplayPerf = F\n"
             "SaveStateMenu = Shift+Slash\nScanlines = F9, F10, F11, F12, F8\n[Other]\nTurbo = Q\n");
    auto with_file = [](const std::string& cfg, const Bytes& file) {
        Bytes b = {(u8)cfg.size(), (u8)(cfg.size() >> 8)};
        b.insert(b.end(), cfg.begin(), cfg.end());
        b.insert(b.end(), file.begin(), file.end());
        return b;
    };
    put("bios_cfg", "beside", with_file("bios.bin\n", Bytes(4096, 0)));
    put("bios_cfg", "crlf_subfolder", with_file("bios/../bios.bin\r\n", Bytes(16, 0xFF)));
    put("disc_cfg", "beside", with_file("disc.bin\n", track));
    put("disc_cfg", "absolute", with_file("/nonexistent/game.cue\n", Bytes()));
    const std::string options = "[[option]]\nname = \"volume\"\naddr = \"0x80010000\"\nsize = 1\nmin = 0\nmax = 10\n"
                                "[[option]]\nname = \"mode\"\naddr = \"0x80010002\"\nsize = 2\n"
                                "init_store_pc = \"0x80012340\"\n";
    const std::string kept = "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                             "format_version=1\nvolume=5\nmode=300\n";
    put("game_options", "two_options", with_file(options, Bytes(kept.begin(), kept.end())));
    const std::string newer = "format_version=2\nvolume=7\n";
    put("game_options", "newer_format", with_file(options, Bytes(newer.begin(), newer.end())));
    put_text("system_cnf", "system.cnf", "BOOT = cdrom:\\SLUS_012.34;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    put_text("system_cnf", "plain.cnf", "BOOT=cdrom:SCES_000.01;1\n");
    const std::string settings = "[video]\nrenderer = \"opengl\"\n[controller]\np1_mode   = \"analog\"\n"
                                 "multitap  = false\n\"multitap_analog\"\t= true\n[audio]\nvolume = 80\n";
    for (u8 flags : {0x00, 0x01, 0x02, 0x07}) {
        Bytes b = {flags};
        b.insert(b.end(), settings.begin(), settings.end());
        put("settings_write", "edit_" + std::to_string(flags), b);
    }
    put("settings_write", "no_section", Bytes{0x01, '[', 'a', ']', '\n', 'x', '=', '1'});
}
// A compressed state of a bare machine (as fuzz_savestate loads it: mode
// byte 0 first), and a thumbnail file (mode byte 1).
void savestate_seeds(const fs::path& work) {
    static CpuContext ctx;
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    bare_machine_reset(&ctx, nullptr);
    ctx.pc = 0x80010000;
    const fs::path state = work / "seed.pst";
    if (!savestate_write_file(&ctx, mem_get_bios_sum(), 0x80010000, state.c_str())) s_ok = false;
    Bytes b{0};
    const Bytes file = read_all(state);
    b.insert(b.end(), file.begin(), file.end());
    put("savestate", "state.bin", b);
    Bytes thumb(1 + 12 + 4 * 128 * 96, 0x80);
    thumb[0] = 1;
    le_put_u32(&thumb[1], 0x48545350);
    le_put_u32(&thumb[5], 128);
    le_put_u32(&thumb[9], 96);
    put("savestate", "thumb.bin", thumb);
}

}  // namespace

// Upload tracking as a reload carries it: uploads across both edges, one
// cut by a write, one covered; and the same as a slot's blob over a zero VRAM.
void hd_tracking_seeds() {
    HashesIniPack pack;
    const std::vector<u16> texels(64 * 64, 0x1234);
    hashes_record_upload(&pack, 1000, 500, 48, 20, texels.data(), texels.size(), nullptr);
    hashes_record_upload(&pack, 64, 64, 64, 64, texels.data(), texels.size(), nullptr);
    hashes_invalidate_rect(&pack, 88, 88, 16, 16);
    hashes_record_upload(&pack, 300, 0, 8, 8, texels.data(), texels.size(), nullptr);
    hashes_invalidate_rect(&pack, 300, 0, 8, 8);
    u8* data = nullptr;
    size_t size = 0;
    if (!hashes_save_tracking(&pack, &data, &size)) s_ok = false;
    put("hd_tracking", "payload.bin", Bytes(data, data + size));
    std::free(data);
    const std::vector<u16> vram(1024 * 512);
    pack.pack_identity = 0x1234;
    if (!hashes_save_blob(&pack, vram.data(), &data, &size)) s_ok = false;
    put("hd_tracking", "blob.bin", Bytes(data, data + size));
    std::free(data);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUT SOURCE_DIR\n");
        return 2;
    }
    s_out = argv[1];
    const fs::path source = argv[2];
    const fs::path work = s_out / ".work";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);

    const Bytes track = iso_track(work);
    const std::string cue = "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 00 00:00:10\n    INDEX 01 00:00:15\n"
                            "    POSTGAP 00:00:05\n";
    put_text("cue", "two_tracks.cue", cue);
    put_text("cue", "cooked.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    put("disc_image", "raw.bin", track);
    // The inspection input: cue length, cue, data file.
    const std::string icue = "FILE \"i.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    Bytes inspect = {(u8)icue.size(), (u8)(icue.size() >> 8)};
    inspect.insert(inspect.end(), icue.begin(), icue.end());
    inspect.insert(inspect.end(), track.begin(), track.end());
    put("inspect", "cue_and_bin", inspect);
    Bytes bare = {0, 0};
    bare.insert(bare.end(), track.begin(), track.end());
    put("inspect", "bare_bin", bare);
    // The CHD seed is made from this cue and bin by chdman, when present.
    fs::create_directories(s_out / "chd_source");
    {
        std::ofstream(s_out / "chd_source" / "seed.cue") << "FILE \"seed.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        std::ofstream bin(s_out / "chd_source" / "seed.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(track.data()), (std::streamsize)track.size());
    }

    put("exe", "small.exe", exe_image());
    put("game_toml", "full_game.toml", read_all(source / "tests" / "config" / "data" / "full_game.toml"));
    put_text("game_toml", "least.toml",
             "[game]\nname = \"Demo\"\nexe = \"demo.exe\"\nload_address = \"0x80010000\"\n"
             "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
             "[recompiler]\nseeds = \"seeds.txt\"\n");
    put_text("settings_toml", "settings.toml",
             "[video]\nrenderer = \"opengl\"\nsupersampling = 4\ninternal_resolution = \"4K\"\n"
             "[audio]\nvolume = 80\n[controller]\npad_mode = \"analog\"\n");
    put_text("port_ini", "ostrand-port.ini",
             "# Brackwater native port settings\naspect=16:9\nfill=1\nheight=1080\nwidth=1920\nvsync=1\n");
    put_text("input_ini", "input.ini", input_mapping_default_file_text());
    keybind_load((work.string() + "/").c_str());
    put("keybinds_ini", "keybinds.ini", read_all(work / "keybinds.ini"));
    Bytes card(MEMCARD_SIZE);
    format_memory_card(card.data());
    put("memcard", "formatted.mcd", card);
    state_chunks();
    savestate_seeds(work);
    hd_tracking_seeds();
    // Every manifest fixture that reads, one per format version and more.
    const fs::path manifests = source / "tests" / "mods" / "manifest" / "data" / "good";
    for (const fs::directory_entry& e : fs::directory_iterator(manifests, ec))
        if (e.path().extension() == ".toml") put("manifest", e.path().filename().string(), read_all(e.path()));
    put_text("config_yaml", "config.yaml",
             "# texture pack options\nDumpTexturePages: Yes\nMaxHashCacheEntries: 10000\n"
             "MaxReplacementCacheVRAMUsage: 'on' # comment\nAliases:\n"
             "  texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15: a.png\n"
             "  texpage-C16-0123456789abcdef-256x256-0-0-256x256.png: |\n      a.png\n"
             "  texpage-C16-0000000000000001-256x256-0-0-256x256: ../b.png\nDumpC16Textures: 2\n");
    put_text("translations", "demo.toml",
             "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"Hi\"\nfr = \"Salut\\n!\"\nterm = \"ffff\"\n"
             "[[entry]]\nsrc_hex = \"414243\"\nen = \"ABC\"\nram_addr = 0x80030000\n"
             "[[glyph_label]]\naddr = 0x80031000\nsrc_hex = \"4142\"\nfr = \"OK\"\nwidth = 8\n"
             "[[vram_patch]]\nx = 640\ny = 0\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nfr_hex = \"ff7f0000\"\n"
             "[[msg_sep]]\naddr = 0x80032000\n");

    // The selection file: a full format 2 file, a format 1 file, and one
    // whose texts need escaping.
    put_text("state_toml", "state_v2.toml",
             "format_version = 2\n\n[sources]\n\"disc.main\" = \"/games/disc.cue\"\n\n"
             "[[package]]\nid = \"legacy.pack\"\nversion = \"1.2.0\"\nenabled = true\n[package.values]\n"
             "\"speed\" = \"3\"\nfast = true\nlevel = -2\n\n"
             "[[package]]\nid = \"features\"\n\n"
             "[[feature]]\npackage_id = \"features\"\nid = \"hud\"\nenabled = false\n[feature.values]\n"
             "\"mode\" = \"big\"\n[feature.resources]\n\"rom\" = \"C:\\\\roms\\\\a.z64\"\n");
    put_text("state_toml", "state_v1.toml",
             "format_version = 1\n[[package]]\nid = \"a\"\nenabled = 1\nversion = 2\n"
             "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    put_text("state_toml", "state_escapes.toml",
             "format_version = 2\n[sources]\ns = \"tab\\u0009quote\\\"nul\\u0000caf\xC3\xA9\\n\"\n"
             "[[feature]]\npackage_id = \"p.q\"\nid = \"f_1\"\nenabled = true\n"
             "[feature.values]\n\"a.b\" = \"\\u007F\"\n");

    guest_gpu_seeds();
    guest_cdrom_seeds();
    guest_spu_seeds();
    guest_mdec_seeds();
    guest_sio_seeds();
    guest_io_seeds();
    gte_seeds();
    interp_seeds();
    state_run_seeds();
    config_seeds(track);
    // Overlay range manifests: a full one and a KUSEG one.
    put_text("ranges", "full.ranges",
             "# corvane overlay provenance hosted-v1\r\nS 80000000\nF 80012000 1234abcd\nR 80012000 100\n"
             "R 80013000 8\nF 80012100 0\nR 80012100 40\nP 0123456789abcdef\n");
    put_text("ranges", "kuseg.ranges", "S 0\n# two functions\nF 00020000 FFFFFFFF\nR 80020000 4\n");

    fs::remove_all(work, ec);
    if (!s_ok) std::fprintf(stderr, "fuzz_make_seeds: some seeds could not be written\n");
    return s_ok ? 0 : 1;
}
