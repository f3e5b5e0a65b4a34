/*
 * Builds texture-pack folders on disk from generated names and opens them, so tests go through the
 * real loader.
 */
#include "tests/hd_textures/pack_fixture.h"

#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

fs::path pack_test_dir(const std::string& tag) { return test_temp_dir("hdtex-" + tag); }

void put_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes exact. Writing to the same path again replaces the file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string p4_upload_name(const std::string& hash16, const std::string& ext) {
    // The palette hash is fixed, so names differ only by texture hash and extension.
    return "texupload-P4-" + hash16 + "-00000000000000AA-64x256-0-0-256x256-P0-15" + ext;
}

std::string c16_page_name(const std::string& hash16, const std::string& ext) {
    return "texpage-C16-" + hash16 + "-256x256-0-0-256x256" + ext;
}

YamlTexturePack* open_pack(const fs::path& root) {
    YamlTexturePack* pack = nullptr;
    char error[256] = "";
    // On failure the loader's message is shown and the null is returned.
    EXPECT_TRUE(load_yaml_texture_pack(root.string().c_str(), &pack, error, sizeof error)) << error;
    return pack;
}
