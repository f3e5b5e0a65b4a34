// The save-state container: what a state holds and in which order, the
// header's reasons, each chunk's rule checked before anything is applied,
// compression, the CPU image and the file reader.
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/bus/mem_arena.h"
#include "core/bus/memory.h"
#include "core/time/vblank.h"
#include "gpu/commands/gpu.h"
#include "machine/machine.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"
#include "tests/savestate/savestate_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// state_capture() takes neither value, yet its headers are expected to hold both, so these must
// agree with what the fixture writes. Their digits also stand in the expected reason texts, such
// as bios=00001234.
constexpr u32 BIOS = 0x1234, ENTRY = 0x80010000;

// Two ways into the container: load() runs a whole load into the global machine and ctx_, while
// reason() checks the header alone and applies nothing. RAM and VRAM are reached through global
// accessors, not through the fixture, hence the reset before each test.
class Container : public testing::Test {
  protected:
    void SetUp() override { state_machine_reset(&ctx_); }
    // Loads quietly; true when the state was applied.
    bool load(const std::vector<u8>& bytes, std::string* err = nullptr) {
        // GoogleTest allows one stderr capture at a time, so load() must not be called while a
        // test holds a capture of its own.
        testing::internal::CaptureStderr();
        const bool ok = savestate_load(bytes.data(), bytes.size(), BIOS, ENTRY, &ctx_);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return ok;
    }
    // Passing another bios or entry changes what the header is compared with, not the bytes; a
    // test can so provoke a mismatch without editing the state.
    std::string reason(const std::vector<u8>& bytes, u32 bios = BIOS, u32 entry = ENTRY) {
        char r[256];
        EXPECT_FALSE(savestate_validate_header(bytes.data(), bytes.size(), bios, entry, r, sizeof r));
        return r;
    }
    CpuContext ctx_{};
};

// Keeps file order and duplicates, so comparing the result also checks the order in which chunks
// were written.
std::vector<u32> ids_of(const StateImage& img) {
    std::vector<u32> ids;
    for (const StateChunk& c : img.chunks) ids.push_back(c.id);
    return ids;
}

TEST_F(Container, WritesEveryChunkInTheMachinesOrderAndReadsItBack) {
    const std::vector<u8> first = state_capture(&ctx_);
    StateImage img = state_parse(first);
    EXPECT_EQ(img.header[0], SAVESTATE_MAGIC);
    EXPECT_EQ(img.header[1], 9u);
    EXPECT_EQ(img.header[2], BIOS);
    EXPECT_EQ(img.header[3], ENTRY);
    EXPECT_EQ(img.header[7], img.chunks.size());
    u32 n = 0;
    // The expected ids come from the machine's own chunk table, so a new chunk that is written
    // unconditionally needs no change here. One left out under some condition does.
    const MachineChunk* list = machine_state_chunks(&n);
    std::vector<u32> want;
    for (u32 i = 0; i < n; ++i)
        if (list[i].id != 17 && list[i].id != 19) want.push_back(list[i].id);   // no arenas, divisor 1
    EXPECT_EQ(ids_of(img), want);
    for (const StateChunk& c : img.chunks) EXPECT_EQ(c.flags, 0u) << "a raw blob compresses nothing: " << c.id;
    // Without a context there is no chunk 20.
    EXPECT_EQ(state_parse(state_capture(nullptr)).chunks.size(), img.chunks.size() - 1);

    // Into a changed machine and out again: the same bytes.
    const u8 ram_byte = mem_get_ram()[0x10005];
    // Flipping every bit makes the byte differ whatever it held. With the context zeroed as well,
    // the old values can only come back through the load.
    mem_get_ram()[0x10005] ^= 0xFF;
    CpuContext other{};
    ctx_ = other;
    ASSERT_TRUE(load(first));
    EXPECT_EQ(mem_get_ram()[0x10005], ram_byte);
    EXPECT_EQ(ctx_.pc, 0x80010100u);
    // Capturing again compares the whole blob, which covers the chunks that have no check of their
    // own above.
    EXPECT_EQ(state_capture(&ctx_), first);
}

TEST_F(Container, FileStatesAreCompressedFromTheirRawLengthUp) {
    const std::string dir = test_temp_dir("savestate-file");
    const std::string path = dir + "/a.pst";
    ASSERT_TRUE(savestate_write_file(&ctx_, BIOS, ENTRY, path.c_str()));
    StateImage img = state_parse(read_file(path));
    for (const StateChunk& c : img.chunks) {
        if (c.flags == 0) continue;
        // A compressed payload is the raw length as four little-endian bytes, then a zlib stream.
        // uncompress() takes n as the room in the output and returns the length produced, so n
        // equal to raw afterwards means that the prefix told the truth.
        const u32 raw = le_get_u32(c.payload.data());
        std::vector<u8> out(raw);
        uLongf n = raw;
        ASSERT_EQ(uncompress(out.data(), &n, c.payload.data() + 4, c.payload.size() - 4), Z_OK) << c.id;
        EXPECT_EQ(n, raw);
    }
    EXPECT_EQ(state_find(&img, 2)->flags, 1u);
    EXPECT_EQ(state_find(&img, 12)->flags, 0u) << "the DMA chunk is 253 bytes";
    EXPECT_EQ(state_find(&img, 6)->flags, 0u) << "the cycle counter is appended as it is";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(boot_state(path.c_str(), BIOS, ENTRY, &ctx_));
    testing::internal::GetCapturedStderr();

    // The threshold: 255 bytes raw, 256 compressed.
    SaveStateSink sink{nullptr, nullptr, 0, 0, 0};
    // A chunk header is 16 bytes, with the flags at 4 and a 64-bit payload length at 8. The first
    // chunk is stored raw, so the second begins at 16 + 255 = 271: its flags are at 275 and its
    // payload, led by the raw length, at 287.
    std::vector<u8> bytes(256, 0x55);
    ASSERT_TRUE(savestate_write_chunk(&sink, 3, bytes.data(), 255));
    ASSERT_TRUE(savestate_write_chunk(&sink, 3, bytes.data(), 256));
    EXPECT_EQ(le_get_u32(sink.data + 4), 0u);
    EXPECT_EQ(le_get_u64(sink.data + 8), 255u);
    EXPECT_EQ(le_get_u32(sink.data + 16 + 255 + 4), 1u);
    EXPECT_EQ(le_get_u32(sink.data + 16 + 255 + 16), 256u) << "raw length first";
    // The sink's buffer is left to the caller, who releases it with free().
    std::free(sink.data);
}

// A failed write leaves the old state where it was.
TEST_F(Container, AFailedFileWriteKeepsTheOldState) {
    const std::string dir = test_temp_dir("savestate-keep");
    const std::string path = dir + "/a.pst";
    // These bytes are no valid state and need not be: the file is only compared, not loaded.
    write_file(path, {1, 2, 3});
    fs::create_directory(path + ".tmp");   // the temporary name cannot be created
    EXPECT_FALSE(savestate_write_file(&ctx_, BIOS, ENTRY, path.c_str()));
    EXPECT_EQ(read_file(path), (std::vector<u8>{1, 2, 3}));
}

TEST_F(Container, HeaderReasons) {
    const std::vector<u8> good = state_capture(&ctx_);
    // Overwrites one 32-bit header word in a copy, so each check starts from an otherwise good
    // state. Word 8, the last, lies at byte 32 and ends the 36-byte header.
    auto with = [&](u32 word, u32 value) {
        std::vector<u8> b = good;
        le_put_u32(&b[4 * word], value);
        return b;
    };
    // Two mismatches at once: the magic is changed in the bytes, the entry in what the caller
    // expects. Both are reported, joined by a comma.
    EXPECT_EQ(reason(with(0, 0x11223344), BIOS, 0x80020000),
              "magic=11223344(want 50535842),entry=80010000(want 80020000)");
    const struct {
        u32 version;
        bool ok;
    } versions[] = {{6, false}, {7, true}, {8, true}, {9, true}, {10, false}};
    for (const auto& v : versions) {
        char r[256];
        const std::vector<u8> b = with(1, v.version);
        EXPECT_EQ(savestate_validate_header(b.data(), b.size(), BIOS, ENTRY, r, sizeof r), v.ok) << v.version;
        if (!v.ok) {
            EXPECT_EQ(std::string(r), "version=" + std::to_string(v.version) + "(want 7..9)");
        }
    }
    EXPECT_EQ(reason(good, 0x99), "bios=00001234(want 00000099)");
    EXPECT_EQ(reason(with(4, 1)), "codegen_hash=00000001(want 0BEA7895)");
    EXPECT_EQ(reason(with(5, 2)), "abi_tag=2(want 131102)");
    EXPECT_EQ(reason(with(6, 3)), "codegen_ver=3(want 18)");
    // The memory profile: any other mod-arena fill, and the RAM mode.
    EXPECT_EQ(reason(with(8, le_get_u32(&good[32]) ^ 0x5A)), "enhancement_memory_layout_or_execution_profile");
    // XOR with the word already there changes just the RAM mode and leaves the rest of the profile
    // matching. A plain overwrite would disturb both, and the reason could then be the other one.
    EXPECT_EQ(reason(with(8, le_get_u32(&good[32]) ^ SAVESTATE_RAM_8MB_TAG)), "main_ram=8MiB(want 2MiB)");
    // Here the bytes stay good and the machine changes, which turns the two sizes in the message
    // round. The expansion has to be undone before the checks below, since load() would otherwise
    // report a RAM mismatch besides the magic.
    mem_set_ram_expansion(true);
    mem_apply_ram_size();
    EXPECT_EQ(reason(good), "main_ram=2MiB(want 8MiB)");
    mem_clear_ram_expansion();
    mem_apply_ram_size();
    // Too short, too long, and a reason buffer too small for the second.
    EXPECT_EQ(reason(std::vector<u8>(good.begin(), good.begin() + 35)), "missing_or_truncated");
    // The first reason takes 29 characters; with the comma and the entry reason it would be 59,
    // and r has room for 39 and the terminator. The second reason is dropped whole, not cut in the
    // middle.
    char r[40];
    const std::vector<u8> two = with(0, 1);
    EXPECT_FALSE(savestate_validate_header(two.data(), two.size(), BIOS, 7, r, sizeof r));
    EXPECT_STREQ(r, "magic=00000001(want 50535842)");
    std::string err;
    EXPECT_FALSE(load(two, &err));
    // The three escaped bytes are a dash in UTF-8. The space after them matters: a hex digit there
    // would be read as part of the last escape.
    EXPECT_EQ(err, "boot_state: reject \xE2\x80\x94 magic=00000001(want 50535842)\n");
}

TEST_F(Container, AStateWithModArenasNeedsTheSameArenas) {
    // Captured before the arena exists, so that at the end the same bytes meet a machine whose
    // memory layout has changed.
    const std::vector<u8> plain = state_capture(&ctx_);
    ASSERT_NE(mem_alloc_high_arena(64, 4), 0u);
    const std::vector<u8> with_arena = state_capture(&ctx_);
    StateImage img = state_parse(with_arena);
    EXPECT_EQ(ids_of(img)[3], 17u) << "the arenas follow the scratchpad";
    EXPECT_TRUE(load(with_arena));
    EXPECT_EQ(reason(plain), "enhancement_memory_layout_or_execution_profile");
}

// Each rule refuses the file before any chunk is applied.
TEST_F(Container, ChunkRulesRefuseBeforeAnythingIsApplied) {
    const StateImage good = state_parse(state_capture(&ctx_));
    struct Case {
        const char* what;
        void (*change)(StateImage*);
        bool loads;
    };
    // Each change works on a parsed copy, which state_build() turns back into bytes. The lambdas
    // must stay without captures, because they are held as plain function pointers.
    const Case cases[] = {
        {"vram one byte short", [](StateImage* s) { state_find(s, 8)->payload.resize(1048575); }, false},
        {"a second boot point",
         [](StateImage* s) {
             s->chunks.push_back(*state_find(s, 18));
             // Word 7 is the chunk count. It is raised with the added chunk so that the refusal
             // tests the duplicate, not a count that disagrees.
             s->header[7]++;
         },
         false},
        {"boot point of 2", [](StateImage* s) { state_find(s, 18)->payload[0] = 2; }, false},
        {"version 9 without a boot point", [](StateImage* s) { state_remove(s, 18); }, false},
        {"version 8 without a boot point",
         [](StateImage* s) {
             state_remove(s, 18);
             s->header[1] = 8;
         },
         true},
        {"no cd audio, timing or icache",
         [](StateImage* s) {
             state_remove(s, 21);
             state_remove(s, 20);
             state_remove(s, 16);
         },
         true},
        {"no spu ram", [](StateImage* s) { state_remove(s, 10); }, false},
        {"interrupt words of 8 bytes", [](StateImage* s) { state_find(s, 4)->payload.resize(8); }, true},
        {"interrupt words of 4 bytes", [](StateImage* s) { state_find(s, 4)->payload.resize(4); }, false},
        {"ids 0 and 22 are skipped",
         [](StateImage* s) {
             s->chunks.insert(s->chunks.begin(), StateChunk{0, 0, {1, 2, 3}});
             // The first four bytes claim a raw length of 0x7FFFFFFF, and the 9 after them is no
             // zlib stream. An attempt to inflate this chunk would fail the load, so success shows
             // that unknown ids are passed over.
             s->chunks.push_back(StateChunk{22, 1, {0xFF, 0xFF, 0xFF, 0x7F, 9}});   // never inflated
             s->header[7] += 2;
         },
         true},
        {"flags of 2", [](StateImage* s) { state_find(s, 3)->flags = 2; }, false},
        {"chunk count 0", [](StateImage* s) { s->header[7] = 0; }, false},
        {"code pages not whole words", [](StateImage* s) { state_find(s, 14)->payload.resize(6); }, false},
        {"a compressed chunk whose raw length breaks the rule",
         [](StateImage* s) {
             StateChunk* c = state_find(s, 5);
             std::vector<u8> p(4 + 64);
             le_put_u32(p.data(), 49);   // 48 is the rule; the stream is never read
             c->flags = 1;
             c->payload = p;
         },
         false},
    };
    for (const Case& c : cases) {
        StateImage img = good;
        c.change(&img);
        state_machine_reset(&ctx_);
        // Markers in RAM and VRAM, set before the load. A refused file must leave both, even when
        // the broken chunk comes after theirs in the file.
        mem_get_ram()[0x10005] = 0xEE;
        gpu_get_vram()[5] = 0x1234;
        EXPECT_EQ(load(state_build(img)), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(mem_get_ram()[0x10005], 0xEE) << c.what;
            EXPECT_EQ(gpu_get_vram()[5], 0x1234) << c.what;
        }
    }
    // The 8-byte interrupt chunk leaves no cycles since the VBlank.
    StateImage img = good;
    state_find(&img, 4)->payload.resize(8);
    ASSERT_TRUE(load(state_build(img)));
    EXPECT_EQ(clock_get_vblank_elapsed(), 0u);
}

TEST_F(Container, CutAndOversizedFilesAreRefused) {
    const std::vector<u8> good = state_capture(&ctx_);
    // The file header takes 36 bytes and a chunk header 16, so this cut leaves 10 bytes of the
    // first chunk header.
    EXPECT_FALSE(load(std::vector<u8>(good.begin(), good.begin() + 36 + 10))) << "inside the first chunk header";
    EXPECT_FALSE(load(std::vector<u8>(good.begin(), good.end() - 1))) << "the last chunk runs past the end";

    // Chunks whose raw lengths add up to more than 64 MiB: refused before
    // the second is inflated, whatever the first inflates to.
    StateImage img = state_parse(good);
    // Builds a genuine stream of zeros, so that the refusal cannot be blamed on bad data.
    // compressBound() gives the room needed at worst; compress2() then sets n to the length used,
    // and the second resize trims the payload to it.
    auto claim = [](StateChunk* c, u32 raw) {
        std::vector<u8> p(4);
        le_put_u32(p.data(), raw);
        const std::vector<u8> zeros(raw, 0);
        uLongf n = compressBound(raw);
        p.resize(4 + n);
        compress2(p.data() + 4, &n, zeros.data(), raw, 1);
        p.resize(4 + n);
        c->flags = 1;
        c->payload = p;
    };
    // 40 MiB and 30 MiB each stay under the limit of 64 MiB; only their sum of 70 breaks it.
    claim(state_find(&img, 13), 40u << 20);
    claim(state_find(&img, 15), 30u << 20);
    mem_get_ram()[0x10005] = 0xEE;
    EXPECT_FALSE(load(state_build(img)));
    EXPECT_EQ(mem_get_ram()[0x10005], 0xEE);
}

TEST_F(Container, LzcrIsTheLeadingSignBitCountOfLzcs) {
    const struct {
        u32 lzcs, lzcr;
    } cases[] = {{1, 31}, {0, 32}, {0xFFFFFFFFu, 32}, {0x80000000u, 1}, {0x40000000u, 1}, {0xFFFF0000u, 16}};
    for (const auto& c : cases) {
        ctx_.gte_data[30] = c.lzcs;
        // A stale value, wrong for every case: the capture has to derive the count from LZCS
        // instead of storing this register. For example, 0xFFFF0000 starts with 16 one bits and
        // gives 16, while 1 starts with 31 zeros and gives 31.
        ctx_.gte_data[31] = 7;
        StateImage img = state_parse(state_capture(&ctx_));
        // The two registers are neighbouring words in the chunk, LZCS at byte 388 and LZCR at 392.
        // LZCS itself must be stored unchanged.
        EXPECT_EQ(le_get_u32(&state_find(&img, 1)->payload[392]), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(le_get_u32(&state_find(&img, 1)->payload[388]), c.lzcs);
    }
}

TEST_F(Container, BootStateSaysWhyAFileIsRefused) {
    const std::string dir = test_temp_dir("savestate-boot");
    const std::string small = dir + "/small.pst";
    // One byte less than the 36-byte header, so the size alone refuses it.
    write_file(small, std::vector<u8>(35, 0));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(boot_state(small.c_str(), BIOS, ENTRY, &ctx_));
    EXPECT_FALSE(boot_state((dir + "/none.pst").c_str(), BIOS, ENTRY, &ctx_));
    EXPECT_FALSE(boot_state(nullptr, BIOS, ENTRY, &ctx_));
    // One capture spans the three calls, so the text also fixes their order and that each prints a
    // single line. A null path is reported as missing, like a file that does not exist.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "boot_state: reject \xE2\x80\x94 bad size 35 for " + small + "\n" +
                  "boot_state: reject \xE2\x80\x94 missing " + dir + "/none.pst\n" +
                  "boot_state: reject \xE2\x80\x94 missing (null)\n");
}

TEST_F(Container, TheLoadTimingLineFollowsASuccessfulLoad) {
    const std::vector<u8> state = state_capture(&ctx_);
    std::string err;
    ASSERT_TRUE(load(state, &err));
    char tail[64];
    std::snprintf(tail, sizeof tail, " ms (file=%zu)\n", state.size());
    // The times vary from run to run, so only the fixed parts are compared. rfind() with position
    // 0 is a test for a prefix. The read time is exactly 0.0 because the state comes from memory,
    // not from a file.
    EXPECT_EQ(err.rfind("savestate: load_timing read=0.0 inflate=", 0), 0u) << err;
    EXPECT_NE(err.find(" apply_ram="), std::string::npos) << err;
    EXPECT_NE(err.find(" apply_vram="), std::string::npos) << err;
    EXPECT_NE(err.find(" apply_spuram="), std::string::npos) << err;
    EXPECT_NE(err.find(" apply_other="), std::string::npos) << err;
    EXPECT_EQ(err.substr(err.size() - std::strlen(tail)), tail) << err;
}

}  // namespace
