// The texture-pack session under test: the renderer services recorded
// instead of called, the GPU's tracker port filled with the session's hooks
// and a VRAM of the test's own that uploads write before they are told.
#pragma once
#include "hd_textures/hd_lookup.h"
#include "hd_textures/hd_session.h"
#include "hd_textures/session/session_internal.h"
#include "tests/hd_textures/pack_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the session asked of the renderer, in order: "mode 0/1", "clear",
// "sync <label>"; and what the fake's texture cache answers.
struct RendererRecord {
    std::vector<std::string> calls;
    bool cached = false;   // gl_find_hd_texture answers 1 with 7 x 9
};
extern RendererRecord g_gl_record;

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Opens `path` (the test's pack folder when empty); the error text in *error.
    int open(const fs::path& path, int replacements, int dump, std::string* error = nullptr);
    TexturePackSession* session() { return hd_active_session(); }
    YamlTexturePack* yaml() { return session() ? session()->yaml_pack : nullptr; }
    // Writes the halfwords into VRAM (wrapping) and reports the upload.
    void upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u16>& pixels);
    // A textured draw of the dump path (the software renderer's).
    void draw(u32 texpage, UvBox box, u32 window = 0);

    fs::path root;
    std::vector<u16> vram = std::vector<u16>(1024 * 512);
};
