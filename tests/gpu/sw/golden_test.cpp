// Golden VRAM images: each scene in tests/gpu/golden/*.gp0 is a GP0 (and
// GP1) command stream fed straight into a powered-on GPU on the software
// backend; the whole VRAM afterwards must equal <scene>.vram.z (1 MiB of
// little-endian 16-bit pixels, zlib-compressed) bit for bit.
//
// The images were made with CORVANE_UPDATE_GOLDENS=1, which rewrites them
// and also writes <scene>.png (the VRAM as RGB) into a temporary folder for
// review by eye. Scenes of fills, copies and uploads need no review: their
// pixels follow from the block rules alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/gpu/golden_image.h"
#include "tests/gpu/gpu_test_util.h"
#include "gpu/sw/sw_backend.h"
#include "tests/support/test_paths.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

bool updating() {
    const char* v = std::getenv("CORVANE_UPDATE_GOLDENS");
    return v && v[0] == '1';
}

// Feeds the scene's "gp0"/"gp1" lines (hex words); '#' starts a comment.
void run_scene(const std::filesystem::path& path) {
    std::ifstream f(path);
    ASSERT_TRUE(f) << path;
    std::string line;
    int number = 0;
    while (std::getline(f, line)) {
        ++number;
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#') continue;
        ASSERT_TRUE(key == "gp0" || key == "gp1") << path << ":" << number << ": " << key;
        for (std::string w; in >> w;) {
            const u32 word = (u32)std::stoul(w, nullptr, 16);
            key == "gp0" ? gpu_write_gp0(word) : gpu_write_gp1(word);
        }
    }
}

std::vector<u8> vram_bytes() {
    std::vector<u8> out(VRAM_BYTES);
    const u16* v = gpu_get_vram();
    for (size_t i = 0; i < VRAM_BYTES / 2; ++i) out[2 * i] = (u8)v[i], out[2 * i + 1] = (u8)(v[i] >> 8);
    return out;
}

void write_golden(const std::string& file, const std::vector<u8>& image) {
    std::vector<u8> packed(compressBound(VRAM_BYTES));
    uLongf size = packed.size();
    ASSERT_EQ(compress2(packed.data(), &size, image.data(), image.size(), 9), Z_OK);
    const std::string temp = file + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary);
        f.write((const char*)packed.data(), (std::streamsize)size);
        ASSERT_TRUE(f.good()) << temp;
    }
    std::filesystem::rename(temp, file);
}

void write_png(const std::string& file) {
    std::vector<u32> argb(1024 * 512);
    sw_render_display(argb.data(), 1024 * 4, 0, 0, 1024, 512);
    std::vector<u8> rgb(1024 * 512 * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[3 * i] = (u8)(argb[i] >> 16), rgb[3 * i + 1] = (u8)(argb[i] >> 8), rgb[3 * i + 2] = (u8)argb[i];
    }
    stbi_write_png(file.c_str(), 1024, 512, 3, rgb.data(), 1024 * 3);
}

TEST(GoldenVram, ScenesMatchTheirImages) {
    std::vector<std::filesystem::path> scenes;
    for (const auto& e : std::filesystem::directory_iterator(golden_dir()))
        if (e.path().extension() == ".gp0") scenes.push_back(e.path());
    std::sort(scenes.begin(), scenes.end());
    ASSERT_GE(scenes.size(), 5u) << "scenes not found in " << golden_dir();
    const std::string png_dir = updating() ? test_temp_dir("golden_png") : "";
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.filename().string());
        gpu_start(&sw_backend);
        run_scene(scene);
        const std::vector<u8> image = vram_bytes();
        const std::string golden = (scene.parent_path() / scene.stem()).string() + ".vram.z";
        if (updating()) {
            write_golden(golden, image);
            write_png(png_dir + "/" + scene.stem().string() + ".png");
            std::printf("golden written: %s (review %s/%s.png)\n", golden.c_str(),
                        png_dir.c_str(), scene.stem().string().c_str());
            continue;
        }
        std::vector<u8> want;
        ASSERT_TRUE(read_golden(golden, &want)) << "missing or damaged " << golden;
        u32 x = 0, y = 0, got = 0, wanted = 0;
        EXPECT_EQ(compare_vram(image, want, &x, &y, &got, &wanted), 0u)
            << "pixels differ; first at (" << x << ", " << y << "): got 0x" << std::hex << got
            << ", want 0x" << wanted;
    }
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
}

}  // namespace
