// The save-state menu image: the three rows around the selected slot, page
// text, thumbnails or the NEW box, dates, SELECT, the footer, and a picture
// that is kept until something changes.
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "gpu/commands/gpu.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/menu_internal.h"
#include "savestate/slots/savestate_menu.h"
#include "savestate/slots/savestate_slots.h"
#include "tests/savestate/savestate_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Expected colours as 0xAARRGGBB. The selected row is told apart by colour: its label uses TITLE
// and its date DATE_SELECTED.
constexpr u32 LABEL = 0xFFE2E5EB, TITLE = 0xFFFFD24D, PAGE = 0xFF7F8796, NEW_TEXT = 0xFF707887, DATE = 0xFFB2B8C2,
              DATE_SELECTED = 0xFFFFFFFF, HELP = 0xFFB8BDC8, EMPTY_BOX = 0xFF242A35;

// Points the slots at a test folder, so they show as NEW until a test saves. The menu and the
// service keep their state between tests, so SetUp() closes the one and resets the other.
class MenuImage : public testing::Test {
  protected:
    void SetUp() override {
        state_machine_reset(&ctx_);
        savestate_set_disc_token(0);
        savestate_isolate_by_bios(test_temp_dir("savestate-menu").c_str(), 0x1234, 0x80011540, "openbios", 0);
        savestate_menu_set_open(false, 0);
        savestate_service_reset();
    }
    // Returns the menu's own picture, not a copy. The size check matters to the callers, since
    // they and text_at() index pixels with a fixed row length of 640.
    const u32* render() {
        const u32* px = nullptr;
        i32 w = 0, h = 0;
        EXPECT_TRUE(savestate_menu_render(&px, &w, &h));
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px;
    }
    CpuContext ctx_{};
};

// Every lit pixel of the text's glyphs has the colour (scale 1).
::testing::AssertionResult text_at(const u32* px, int x, int y, const std::string& text, u32 colour) {
    for (size_t n = 0; n < text.size(); ++n) {
        const u8* rows = menu_glyph(text[n]);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 8; ++k)
                if ((rows[i] >> k) & 1) {
                    const u32 got = px[(y + i) * 640 + x + (int)n * 8 + k];
                    if (got != colour)
                        return ::testing::AssertionFailure() << "'" << text << "' at (" << x << ", " << y << "): pixel "
                                                             << std::hex << got << " is not " << colour;
                }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(MenuImage, ShowsThreeRowsAroundTheSelectedSlot) {
    const struct {
        i32 slot, first;
        const char* page;
    } cases[] = {{0, 0, "01-03 / 12"}, {5, 4, "05-07 / 12"}, {11, 9, "10-12 / 12"}};
    for (const auto& c : cases) {
        savestate_menu_set_open(true, c.slot);
        const u32* px = render();
        EXPECT_TRUE(text_at(px, 24, 42, c.page, PAGE)) << c.slot;
        for (int row = 0; row < 3; ++row) {
            const i32 n = c.first + row;
            char label[24];
            std::snprintf(label, sizeof label, "SLOT %02d", n + 1);
            // Rows are 114 pixels apart, so the label of the last one is at y 76 + 228 = 304.
            const int t = 114 * row;
            EXPECT_TRUE(text_at(px, 46, 76 + t, label, n == c.slot ? TITLE : LABEL)) << c.slot;
            EXPECT_TRUE(text_at(px, 197, 104 + t, "NEW", NEW_TEXT)) << c.slot;
            EXPECT_EQ(px[(61 + t + 2) * 640 + 150], EMPTY_BOX);
            EXPECT_TRUE(text_at(px, 306, 100 + t, "NEW SLOT", n == c.slot ? DATE_SELECTED : DATE)) << c.slot;
            // One comparison covers both cases: SELECT must be there on the selected row and must
            // not be there on the other two.
            EXPECT_EQ(text_at(px, 524, 140 + t, "SELECT", TITLE), n == c.slot) << c.slot << " row " << row;
        }
    }
    const u32* px = render();
    EXPECT_TRUE(text_at(px, 432, 18, "F7 MENU", HELP));
    EXPECT_TRUE(text_at(px, 156, 428, "LOAD", LABEL));
    EXPECT_TRUE(text_at(px, 254, 428, "SAVE", LABEL));
    EXPECT_TRUE(text_at(px, 352, 428, "BACK", LABEL));
    EXPECT_TRUE(text_at(px, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", HELP));
}

TEST_F(MenuImage, ASavedSlotShowsItsThumbnailAndDate) {
    gpu_write_gp1(0x03000001);   // display off: an all-black thumbnail
    ASSERT_EQ(savestate_request_save_local(1), 1);
    ctx_.pc = 0x80012000;
    testing::internal::CaptureStdout();
    savestate_serve_requests(&ctx_, 0x80012000);
    testing::internal::GetCapturedStdout();
    savestate_menu_set_open(true, 1);
    const u32* px = render();
    // Slot 1 is the middle of rows 0 to 2, hence the offset of 114. Black differs from EMPTY_BOX,
    // so this pixel cannot come from the empty box.
    EXPECT_EQ(px[(61 + 114 + 50) * 640 + 146 + 60], 0xFF000000u) << "the thumbnail in row 1";
    // The expected text comes from the file's own time, not the current one, so a minute passing
    // during the test cannot break it.
    s64 mtime = 0;
    ASSERT_TRUE(savestate_slot_mtime(1, &mtime));
    const time_t when = (time_t)mtime;
    struct tm local {};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    EXPECT_TRUE(text_at(px, 306, 100 + 114, date, DATE_SELECTED));

    // A state without its thumbnail: the NEW box with the file's date.
    char thumb[600];
    ASSERT_TRUE(savestate_slot_path(1, "thumb", thumb, sizeof thumb));
    std::remove(thumb);
    // The file was deleted without the menu being told, so without this call the kept picture
    // would still show the thumbnail.
    savestate_menu_invalidate();
    px = render();
    EXPECT_TRUE(text_at(px, 197, 104 + 114, "NEW", NEW_TEXT));
    EXPECT_TRUE(text_at(px, 306, 100 + 114, date, DATE_SELECTED));
}

TEST_F(MenuImage, RedrawsOnlyAfterAChange) {
    // Slots out of range are clamped, and the slot in effect is returned: 40 becomes 11 and -3
    // becomes 0.
    EXPECT_EQ(savestate_menu_set_open(true, 40), 11);
    EXPECT_EQ(savestate_menu_set_open(true, -3), 0);
    render();
    const u32 drawn = savestate_menu_redraw_count();
    render();
    savestate_menu_set_open(true, 0);
    render();
    EXPECT_EQ(savestate_menu_redraw_count(), drawn) << "the same slot again";
    savestate_menu_set_open(true, 1);
    render();
    EXPECT_EQ(savestate_menu_redraw_count(), drawn + 1);
    savestate_menu_invalidate();
    render();
    EXPECT_EQ(savestate_menu_redraw_count(), drawn + 2);
    savestate_menu_set_open(false, 1);
    // A pointer and sizes that are plainly wrong, so the checks below prove that a closed menu
    // overwrites all three outputs. The pointer is never followed.
    const u32* px = reinterpret_cast<const u32*>(1);
    i32 w = 5, h = 5;
    EXPECT_FALSE(savestate_menu_render(&px, &w, &h));
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(savestate_menu_render(nullptr, nullptr, nullptr));
}

TEST_F(MenuImage, TextFoldsLowerCaseAndMarksUnknownCharacters) {
    savestate_menu_set_open(true, 0);
    render();
    // Draws into the picture that the render above left up to date. The next render() returns it
    // without redrawing; a redraw would wipe the text.
    savestate_menu_draw_text(100, 300, "ab~", 0xFF010203, 1);
    const u32* px = render();
    EXPECT_TRUE(text_at(px, 100, 300, "AB?", 0xFF010203));
    EXPECT_EQ(menu_glyph('\n'), menu_glyph('?'));
    // At scale 2 a character is 16 pixels wide and high, so this text crosses both the right edge
    // at 640 and the bottom at 480.
    savestate_menu_draw_text(630, 470, "WW", 0xFF010203, 2);   // clipped, not written past the image
}

}  // namespace
