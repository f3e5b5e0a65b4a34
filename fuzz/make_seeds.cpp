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

    fs::remove_all(work, ec);
    if (!s_ok) std::fprintf(stderr, "fuzz_make_seeds: some seeds could not be written\n");
    return s_ok ? 0 : 1;
}
