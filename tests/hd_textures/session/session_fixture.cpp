/*
 * Runs a session against a fake renderer: mode, clear and sync calls are logged as text in
 * g_gl_record, and the find service answers from its `cached` flag. SetUp empties that log, then
 * installs the services, the tracker port and the VRAM, so a test can open a session with all of
 * them in place. TearDown closes the session first, while they are still installed, and only then
 * takes them away.
 */
#include "tests/hd_textures/session/session_fixture.h"

#include "gpu/renderer/hd_port.h"

RendererRecord g_gl_record;

namespace {
void record_mode(int mode) { g_gl_record.calls.push_back("mode " + std::to_string(mode)); }
void record_clear() { g_gl_record.calls.push_back("clear"); }
void record_sync(const char* label) { g_gl_record.calls.push_back(std::string("sync ") + label); }
int record_find(u64, u64, i32* w, i32* h) {
    if (!g_gl_record.cached) return 0;
    *w = 7;
    *h = 9;
    return 1;
}
const HdRendererServices k_recording = {record_mode, record_clear, record_sync, record_find};
}  // namespace

void SessionTest::SetUp() {
    g_gl_record = RendererRecord{};
    hd_set_renderer_services(&k_recording);
    hd_install_tracker_port();
    hd_set_vram(vram.data());
    hd_suppress_dumps(0);
    root = pack_test_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void SessionTest::TearDown() {
    hd_close_session();
    hd_set_vram(nullptr);
    hd_install_port(nullptr);
    hd_set_renderer_services(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
}

int SessionTest::open(const fs::path& path, int replacements, int dump, std::string* error) {
    char text[512] = "unchanged";
    const std::string p = (path.empty() ? root : path).string();
    const int ok = open_texture_pack_session(p.c_str(), replacements, dump, text, sizeof text);
    if (error) *error = text;
    return ok;
}

void SessionTest::upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u16>& pixels) {
    // Coordinates wrap at 1024 x 512 while `pixels` stays packed by `w`: at x 1020 the fifth pixel
    // of a row lands in column 0.
    for (i32 r = 0; r < h; ++r)
        for (i32 c = 0; c < w; ++c) vram[(size_t)((y + r) & 511) * 1024 + ((x + c) & 1023)] = pixels[(size_t)r * w + c];
    hd_note_vram_upload(x, y, w, h, pixels.data());
}

void SessionTest::draw(u32 texpage, UvBox box, u32 window) {
    hd_dump_textured_draw(texpage, 0, 0, &box, window, false);
}
