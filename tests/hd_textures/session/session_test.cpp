// Opening, reloading and closing the session, the dump switch, the
// generation and the diagnostics record, with the renderer recorded.
#include "hd_textures/packs/yaml_pack.h"
#include "tests/hd_textures/session/session_fixture.h"
#include "tests/hd_textures/tracked_vram.h"

#include <cstring>

namespace {
using Calls = std::vector<std::string>;
constexpr u32 k_c16_page = 10 | TEXTURE_MODE_C16 << 7;   // page_x 640

// `still_open` also decides the other expectations: a refused call must leave the generation and
// the renderer alone, a close moves both.
struct EmptyPathCase {
    const char* path;
    int replacements, dump;
    int result;
    const char* error;
    bool still_open;
};

TEST_F(SessionTest, EmptyPathClosesOrAsksForAFolder) {
    const EmptyPathCase cases[] = {
        {nullptr, 0, 0, 1, "", false},
        {"", 0, 0, 1, "", false},
        {"", 1, 0, 0, "Select an external texture-pack directory.", true},
        {nullptr, 0, 1, 0, "Select an external texture-pack directory.", true},
    };
    for (const EmptyPathCase& c : cases) {
        // Every case needs a live session to close or keep. The generation is read and the log
        // emptied after this open, so only the call under test counts.
        ASSERT_EQ(open(root, 1, 0), 1);
        const u64 generation = hd_generation();
        g_gl_record.calls.clear();
        char error[128] = "unchanged";
        EXPECT_EQ(open_texture_pack_session(c.path, c.replacements, c.dump, error, sizeof error), c.result);
        // The preset "unchanged" shows that the error buffer is written on success too, where it
        // becomes an empty string.
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(session() != nullptr, c.still_open);
        EXPECT_EQ(hd_generation(), generation + (c.still_open ? 0 : 1));
        EXPECT_EQ(g_gl_record.calls, c.still_open ? Calls{} : Calls({"mode 0", "clear"}));
    }
}

TEST_F(SessionTest, OpenInstallsTheSessionAndPrintsItsCounts) {
    put_file(root / "replacements" / c16_page_name("00000000000000AB"));
    const u64 generation = hd_generation();
    testing::internal::CaptureStdout();
    ASSERT_EQ(open(root, 1, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: texture pack '" + root.string() + "': 1 replacements, 0 ambiguous, 0 ignored\n");
    // The fixture starts without a session, so one open accounts for a single step of the
    // generation. Cached images are keyed with it, hence the "clear" in the same sequence.
    EXPECT_EQ(hd_generation(), generation + 1);
    EXPECT_EQ(g_gl_record.calls, Calls({"mode 1", "clear"}));
    EXPECT_TRUE(hd_is_active());
    EXPECT_FALSE(hd_is_dump_enabled());

    // Another open replaces it: the old one's texture cache goes first.
    g_gl_record.calls.clear();
    ASSERT_EQ(open(root, 0, 1), 1);
    EXPECT_EQ(g_gl_record.calls, Calls({"clear", "mode 1", "clear"}));
    EXPECT_TRUE(hd_is_dump_enabled());
    EXPECT_EQ(hd_generation(), generation + 2);
    // Such a session exists and the open succeeds, yet it does not count as active; hd_is_active()
    // is therefore not a test for a session being there.
    ASSERT_EQ(open(root, 0, 0), 1);   // a session with both switches off
    EXPECT_FALSE(hd_is_active());
}

TEST_F(SessionTest, ReplacementsFolderStandsForThePack) {
    const fs::path named = root / "pack" / "replacements";
    fs::create_directories(named);
    ASSERT_EQ(open(named, 0, 1), 1);
    // The dumps go beside the replacements folder, under `pack`, not inside the folder that was
    // opened. The diagnostics still report the path as it was given.
    EXPECT_TRUE(fs::is_directory(root / "pack" / "dumps"));
    EXPECT_FALSE(fs::exists(named / "dumps"));
    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_EQ(std::string(d.pack_root), named.string());
}

// A folder that names a Hashes.ini pack opens only as one, with that kind's
// message when it holds none; letter case decides whether the folder's name
// does.
TEST_F(SessionTest, FoldersNamingAHashesIniPack) {
    struct Case {
        const char* folder;
        bool hashes_ini_file;
        int result;
        const char* error;
    };
    // The first two rows differ in letter case alone: the lower-case suffix demands a Hashes.ini
    // pack and fails on an empty folder, the upper-case one opens. The third row shows that a
    // Hashes.ini file demands that kind as well, whatever the folder is called.
    const Case cases[] = {
        {"game-texture-replacements", false, 0, "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"game-TEXTURE-REPLACEMENTS", false, 1, ""},
        {"plain", true, 0, "pack root must contain exactly one *-texture-replacements directory"},
        {"plain2", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = root / c.folder;
        fs::create_directories(folder);
        if (c.hashes_ini_file) put_file(folder / "Hashes.ini");
        std::string error;
        EXPECT_EQ(open(folder, 1, 0, &error), c.result);
        EXPECT_EQ(error, c.error);
        // Dumping is off here, yet a successful open creates the dumps folder; a refused one must
        // leave nothing behind in the user's folder.
        EXPECT_EQ(fs::exists(folder / "dumps"), c.result == 1);
    }
}

TEST_F(SessionTest, FailedOpenOrReloadKeepsTheSession) {
    ASSERT_EQ(open(root, 0, 1), 1);
    // One counted hit marks this session. Finding it again in the diagnostics below shows that the
    // failed attempts did not reset its counters.
    hd_count_gl_cache_hit();
    const u64 generation = hd_generation();
    TexturePackSession* before = session();

    std::string error;
    put_file(root / "elsewhere");   // a file where a folder should be
    EXPECT_EQ(open(root / "elsewhere", 1, 0, &error), 0);
    EXPECT_FALSE(error.empty());
    fs::remove_all(root);
    // A file now takes the place of the session's own root, so the reload, which has no path of
    // its own to be given, fails on the folder it already uses.
    put_file(root);
    char text[256] = "";
    EXPECT_EQ(hd_reload_session(text, sizeof text), 0);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(session(), before);
    EXPECT_EQ(hd_generation(), generation);
    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_EQ(d.gl_cache_hits, 1u);
    EXPECT_EQ(d.dump_ok, 1);

    hd_close_session();
    EXPECT_EQ(hd_reload_session(text, sizeof text), 0);
    EXPECT_STREQ(text, "No texture-pack session is active.");
}

TEST_F(SessionTest, ReloadOfTheSameRootCarriesTheUploadTracking) {
    ASSERT_EQ(open(root, 1, 0), 1);
    upload(640, 0, 16, 16, pattern_pixels(16, 16, 1));
    ASSERT_EQ(yaml()->fragments.size(), 1u);
    const u64 generation = hd_generation();
    char text[256] = "";
    ASSERT_EQ(hd_reload_session(text, sizeof text), 1) << text;
    EXPECT_EQ(hd_generation(), generation + 1);
    // Nothing is uploaded again after the reload, so this fragment can only have come over from
    // the old session.
    ASSERT_EQ(yaml()->fragments.size(), 1u);
    EXPECT_EQ(yaml()->fragments[0].source->x, 640u);

    const fs::path other = root / "other";
    // Another root starts with no fragments, even though the VRAM still holds the uploaded pixels.
    ASSERT_EQ(open(other, 1, 0), 1);
    EXPECT_TRUE(yaml()->fragments.empty());
}

TEST_F(SessionTest, DumpSwitch) {
    ASSERT_EQ(open(root, 1, 0), 1);
    upload(640, 0, 16, 16, pattern_pixels(16, 16, 1));
    g_gl_record.calls.clear();
    hd_set_dump(1);   // replacements on: the tracking stays
    EXPECT_EQ(g_gl_record.calls, Calls({"sync hd_set_dump", "mode 1"}));
    EXPECT_EQ(yaml()->fragments.size(), 1u);
    hd_set_dump(1);   // already on
    // Still the two calls from before: setting the switch to the value it has returns without even
    // a sync.
    EXPECT_EQ(g_gl_record.calls.size(), 2u);

    ASSERT_EQ(open(root, 0, 0), 1);
    upload(640, 0, 16, 16, pattern_pixels(16, 16, 1));
    g_gl_record.calls.clear();
    hd_set_dump(1);   // replacements off: everything tracked is dropped
    // The "clear" is what differs from the case above. It goes with dropping the tracking, which
    // must survive while replacements are being served from it.
    EXPECT_EQ(g_gl_record.calls, Calls({"sync hd_set_dump", "clear", "mode 1"}));
    EXPECT_TRUE(yaml()->fragments.empty());
    g_gl_record.calls.clear();
    hd_set_dump(0);
    // With replacements off as well, nothing is left for the renderer to do, so the mode falls to
    // 0.
    EXPECT_EQ(g_gl_record.calls, Calls({"sync hd_set_dump", "mode 0"}));
    EXPECT_FALSE(hd_is_dump_enabled());
}

TEST_F(SessionTest, DumpSwitchStaysOnWhenTheFlushFails) {
    put_file(root / "config.yaml", "DumpC16Textures: true\n");
    ASSERT_EQ(open(root, 0, 1), 1);
    upload(640, 0, 16, 16, pattern_pixels(16, 16, 1));
    // Puts a dump in the queue; without it, switching off would have nothing to write and could
    // not fail.
    draw(k_c16_page, UvBox{0, 0, 15, 15});
    fs::remove_all(root / "dumps");
    put_file(root / "dumps");   // the dumps cannot be written
    hd_set_dump(0);
    // Switching off writes the pending dumps first. When that fails the switch stays on and the
    // session stays active, with the failure shown in `dump_ok` and `message`.
    EXPECT_TRUE(hd_is_dump_enabled());
    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_EQ(d.dump_ok, 0);
    EXPECT_EQ(d.active, 1);
    EXPECT_STRNE(d.message, "");
    EXPECT_EQ(session()->dump_failed, 1);
}

TEST_F(SessionTest, CloseWithoutASessionStillTellsTheRenderer) {
    // No session was opened, so this close already runs without one; the second is the one
    // measured.
    hd_close_session();
    const u64 generation = hd_generation();
    g_gl_record.calls.clear();
    hd_close_session();
    EXPECT_EQ(g_gl_record.calls, Calls({"mode 0", "clear"}));
    EXPECT_EQ(hd_generation(), generation + 1);
    HdTextureDiag d{};
    // A stale value in the caller's record: hd_diag must overwrite it with 0 even when there is no
    // session to report on.
    d.lookups = 5;
    hd_diag(&d);
    EXPECT_STREQ(d.pack_root, "");
    EXPECT_STREQ(d.message, "");
    EXPECT_EQ(d.lookups, 0u);
    EXPECT_EQ(d.pack_kind, 0);
    hd_diag(nullptr);
}

TEST_F(SessionTest, DiagnosticsKeepTheirMessagesWhileTheSessionLives) {
    put_file(root / "config.yaml", "DumpC16Textures: maybe\n");
    // A bad boolean in config.yaml does not stop the open; it only turns up later in the
    // diagnostics message.
    ASSERT_EQ(open(root, 1, 1), 1);
    hd_count_gl_cache_hit();
    // The argument picks the counter: 0 adds an upload, 1 an eviction. Two calls with 0 and one
    // with 1 give the 2 and 1 expected below.
    hd_count_gl_texture_change(0);
    hd_count_gl_texture_change(0);
    hd_count_gl_texture_change(1);
    g_gl_record.calls.clear();
    HdTextureDiag first{};
    hd_diag(&first);
    EXPECT_EQ(g_gl_record.calls, Calls({"sync hd_diag"}));
    EXPECT_EQ(std::string(first.pack_root), root.string());
    EXPECT_EQ(std::tie(first.active, first.replacements, first.dump_ok, first.pack_kind), std::make_tuple(1, 1, 1, 2));
    EXPECT_EQ(std::tie(first.gl_cache_hits, first.gl_uploads, first.gl_evictions), std::make_tuple(1ull, 2ull, 1ull));
    EXPECT_EQ(first.replacement_count, 0u);
    EXPECT_NE(std::string(first.message).find("invalid config.yaml boolean"), std::string::npos) << first.message;

    HdTextureDiag again{};
    hd_diag(&again);
    // Compares pointers, not text: as long as the message is the same, hd_diag hands out the
    // stored string again and the history does not grow.
    EXPECT_EQ(again.message, first.message);
    EXPECT_EQ(session()->message_history.size(), 1u);
    // Changing the text forces a new history entry, in which the parts are joined by "; ". Callers
    // may still hold the earlier pointer, so adding an entry must not move or free the older
    // strings.
    session()->last_message = "the dump writer failed";
    HdTextureDiag third{};
    hd_diag(&third);
    EXPECT_NE(third.message, first.message);
    EXPECT_NE(std::string(third.message).find("; the dump writer failed"), std::string::npos);
    EXPECT_NE(std::string(first.message).find("invalid config.yaml boolean"), std::string::npos);   // still valid
}
}  // namespace
