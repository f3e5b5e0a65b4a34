// The VRAM events of the GPU's tracker port as the session passes them to
// the config.yaml pack: writes, uploads, copies and resets.
#include "hd_textures/packs/yaml_pack.h"
#include "tests/hd_textures/session/session_fixture.h"
#include "tests/hd_textures/tracked_vram.h"

#include <algorithm>

namespace {
using Calls = std::vector<std::string>;

// Each test sends events through the hd_ calls and reads the outcome in two places: the pack's
// fragment list and the recorded renderer calls. SetUp leaves one tracked 8 x 8 upload at (0, 0)
// and an empty record, and both helpers measure against that start. A reset shows as no fragments
// and exactly one "clear", a partial overwrite as anything but the single whole fragment. A test
// that checks for a second reset must therefore empty the record first.
class Events : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(open(root, 1, 0), 1);
        upload(0, 0, 8, 8, pattern_pixels(8, 8, 1));
        ASSERT_EQ(yaml()->fragments.size(), 1u);
        // Emptied last, so that calls recorded while opening and uploading do not count towards
        // the "clear" that was_reset() looks for.
        g_gl_record.calls.clear();
    }
    // False after a cut and after a reset alike, so a caller that must tell them apart also needs
    // was_reset().
    bool whole_upload_tracked() {
        const auto& f = yaml()->fragments;
        return f.size() == 1 && f[0].x == 0 && f[0].y == 0 && f[0].width == 8 && f[0].height == 8;
    }
    bool was_reset() {
        return yaml()->fragments.empty() && std::count(g_gl_record.calls.begin(), g_gl_record.calls.end(), "clear") == 1;
    }
};

// The two flags exclude each other: upload_cut means the fragment changed without a reset.
struct WriteCase {
    const char* what;
    i32 x, y, w, h;
    bool reset, upload_cut;
};

TEST_F(Events, WritesAndTransferBegins) {
    // The wrapping case covers columns 1020..1029, and 1024..1029 come round to 0..5, inside the
    // upload. The oversized cases start at row or column 100, clear of the upload, so losing it
    // shows a reset and not an overlap.
    const WriteCase cases[] = {
        {"empty", 0, 0, 0, 5, false, false},
        {"beside the upload", 8, 0, 4, 4, false, false},
        {"over it", 4, 4, 1, 1, false, true},
        {"wrapping round onto it", 1020, 0, 10, 1, false, true},   // passed on as x 1020, w 10
        {"wider than VRAM", 0, 100, 1025, 1, true, false},
        {"taller than VRAM", 100, 0, 1, 513, true, false},
    };
    for (const WriteCase& c : cases) {
        for (const bool begin : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (begin ? " (transfer begin)" : ""));
            hd_note_vram_write(0, 0, 1024, 512);   // a clean start: nothing tracked
            upload(0, 0, 8, 8, pattern_pixels(8, 8, 1));
            // The full-size write just above may record calls of its own, which must not be
            // counted for the case.
            g_gl_record.calls.clear();
            if (begin) hd_note_transfer_begin(c.x, c.y, c.w, c.h);
            else hd_note_vram_write(c.x, c.y, c.w, c.h);
            EXPECT_EQ(was_reset(), c.reset);
            EXPECT_EQ(!c.reset && !whole_upload_tracked(), c.upload_cut);
        }
    }
}

TEST_F(Events, FullVramUploadResets) {
    upload(0, 0, 1024, 512, std::vector<u16>(1024 * 512, 1));
    EXPECT_TRUE(was_reset());
    // Out of range: nothing at all.
    hd_note_vram_upload(0, 0, 0, 4, nullptr);
    // The texel pointer is null, so the size has to be refused before anything is read.
    hd_note_vram_upload(0, 0, 1025, 1, nullptr);
    EXPECT_TRUE(yaml()->fragments.empty());
}

TEST_F(Events, WithoutVramOnlyWritesArePassedOn) {
    hd_set_vram(nullptr);
    hd_note_vram_upload(32, 0, 8, 8, pattern_pixels(8, 8, 2).data());
    hd_note_vram_copy(0, 0, 64, 0, 8, 8);
    EXPECT_FALSE(session()->copy_pending);
    EXPECT_TRUE(whole_upload_tracked());
    // A write carries no texels and needs no VRAM, so it still cuts the upload's corner.
    hd_note_vram_write(0, 0, 2, 2);
    EXPECT_FALSE(whole_upload_tracked());
    EXPECT_TRUE(g_gl_record.calls.empty());
    // The renderer's reset brings the VRAM.
    hd_renderer_reset(vram.data());
    EXPECT_EQ(hd_vram(), vram.data());
    EXPECT_TRUE(was_reset());
}

// The copy goes from (100, 300) to (2, 2), 4 x 4. The later zero-width copy resets, unlike an
// empty write, which changes nothing.
TEST_F(Events, CopyBeginAndEnd) {
    // Copied into the upload: pending until it has run.
    hd_note_vram_copy(100, 300, 2, 2, 4, 4);
    EXPECT_EQ(session()->copy_pending, 1);
    hd_finish_vram_copy();
    EXPECT_EQ(session()->copy_pending, 0);
    EXPECT_FALSE(whole_upload_tracked());
    hd_finish_vram_copy();   // no copy pending: nothing
    // Out of range resets.
    hd_note_vram_copy(0, 0, 100, 100, 0, 4);
    EXPECT_TRUE(was_reset());
    EXPECT_EQ(session()->copy_pending, 0);
}

TEST_F(Events, RestageAfterAStateLoadResets) {
    hd_restage_after_savestate();
    EXPECT_TRUE(was_reset());
    hd_close_session();
    g_gl_record.calls.clear();
    hd_restage_after_savestate();   // no session: nothing
    // A width of 1025 would reset an open session, so the empty record shows the event was
    // dropped.
    hd_note_vram_write(0, 0, 1025, 1);
    EXPECT_TRUE(g_gl_record.calls.empty());
}

TEST_F(Events, GatesOfTheThunks) {
    struct Gate {
        int replacements, dump;
        bool active, dumping;
    };
    // Either option makes the session active, but dumping follows its own flag alone. Each round
    // opens over the session before it.
    for (const Gate g : {Gate{0, 0, false, false}, Gate{1, 0, true, false}, Gate{0, 1, true, true}, Gate{1, 1, true, true}}) {
        ASSERT_EQ(open(root, g.replacements, g.dump), 1);
        EXPECT_EQ(hd_is_active(), g.active);
        EXPECT_EQ(hd_is_dump_enabled(), g.dumping);
    }
    hd_close_session();
    EXPECT_FALSE(hd_is_active());
    EXPECT_FALSE(hd_is_dump_enabled());
}
}  // namespace
