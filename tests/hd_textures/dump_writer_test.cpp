// The pack worker writing dumps: files that outside tools accept (pngcheck,
// a plain zlib reader, xxhsum for the hash in the name), never replacing a
// file, never leaving a temporary one, and the failures it reports.
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/workers/image_cache.h"
#include "hd_textures/workers/pack_worker.h"
#include "tests/hd_textures/pack_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <cctype>
#include <gtest/gtest.h>
#include <memory>
#include <stb_image.h>
#include <unistd.h>

namespace {
// The bytes follow i * 7 + seed + i / 251, cut to 8 bits. The division matters: i * 7 alone
// repeats every 256 bytes, which is exactly one row of a 64-pixel image, so all rows would be
// equal. With seed 3, row 0 starts with 3 and row 1 (i = 256) with 1792 + 3 + 1, which is 4.
std::shared_ptr<const Image> pattern_image(u32 w, u32 h, u8 seed) {
    auto image = std::make_shared<Image>();
    image->width = w;
    image->height = h;
    image->rgba.resize((size_t)w * h * 4);
    for (size_t i = 0; i < image->rgba.size(); ++i) image->rgba[i] = (u8)(i * 7 + seed + i / 251);
    return image;
}

// Searches subfolders too, since dumps may go below the dump folder. A folder that cannot be
// opened sets ec and gives an empty list, the same answer as a folder without leftovers.
std::vector<std::string> partial_files(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename().string().find(".partial-") != std::string::npos) found.push_back(it->path().string());
    return found;
}

// access() takes the path as given and does not search PATH, so callers pass absolute paths.
bool have(const char* program) { return access(program, X_OK) == 0; }

// Checks only that the job was accepted. The worker writes it later, so a test must stop the
// worker or free the pack before it looks at the file.
void queue(YamlTexturePack* pack, const fs::path& path, std::shared_ptr<const Image> image) {
    std::string error;
    EXPECT_TRUE(pack_worker_queue_dump(pack, DumpJob{path, std::move(image)}, &error)) << error;
}
}  // namespace

TEST(DumpWriter, DumpPassesOutsideChecks) {
    if (!have("/usr/bin/pngcheck") || !have("/usr/bin/xxhsum") || !have("/usr/bin/python3"))
        GTEST_SKIP() << "pngcheck, xxhsum or python3 is missing (scripts/setup installs them)";
    const fs::path root = pack_test_dir("dump-check");
    // A VRAM rectangle, its hash in the name, and its pixels as the image.
    std::vector<u16> vram(VRAM_HALFWORDS);
    // The product alone repeats every 65536 halfwords, or 64 rows of 1024. Adding the row number i
    // >> 10 makes row 64 differ from row 0, so a hash taken at the wrong row does not match by
    // accident.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = (u16)(i * 40503u + (i >> 10));
    // The rectangle lies well inside VRAM, so the copy loop below needs no wrapping at the edges.
    const u16 x = 100, y = 50, w = 64, h = 32;
    TextureName n{};
    n.texture_hash = hash_vram_rect(vram.data(), vram.size(), x, y, w, h);
    n.kind = TEXTURE_KIND_UPLOAD;
    n.mode = TEXTURE_MODE_C16;
    n.vram_width = w;
    n.vram_height = h;
    n.width = w;
    n.height = h;
    const std::string name = canonical_texture_name(n);
    ASSERT_FALSE(name.empty());
    std::string rect_bytes;
    for (u16 row = y; row < y + h; ++row)
        for (u16 col = x; col < x + w; ++col) {
            // rect.bin must hold the bytes in the order the name's hash covers: row by row, low
            // byte of each halfword first. Splitting by shifts fixes that order on any host. The
            // file comes to 64 * 32 * 2 = 4096 bytes.
            const u16 v = vram[(size_t)row * 1024 + col];
            rect_bytes += (char)(v & 0xFF);
            rect_bytes += (char)(v >> 8);
        }
    put_file(root / "rect.bin", rect_bytes);
    auto image = pattern_image(w, h, 3);
    put_file(root / "expected.rgba", std::string(image->rgba.begin(), image->rgba.end()));

    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    // Worked out before the pack is freed, because the checks that need the path run after
    // dumps_dir is gone.
    const fs::path png = pack->dumps_dir / (name + ".png");
    queue(pack, png, image);
    free_yaml_texture_pack(pack);   // writes what is queued
    ASSERT_TRUE(fs::exists(png));

    const ProgramRun check = run_program("/usr/bin/pngcheck", {"-v", png.string()}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
    // The script gets the expected pixels as a raw file along with the width and height, as raw
    // bytes carry no size of their own.
    const ProgramRun read = run_program("/usr/bin/python3",
        {test_source_path("tests/hd_textures/scripts/read_png_rgba.py"), png.string(), (root / "expected.rgba").string(),
         std::to_string(w), std::to_string(h)}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(read.exit_code, 0) << read.out << read.err;
    const ProgramRun sum = run_program("/usr/bin/xxhsum", {"-H3", (root / "rect.bin").string()}, {"PATH=/usr/bin:/bin"}, "");
    // Ends the test if the tool failed, as the digest is cut from the last word of this output.
    ASSERT_EQ(sum.exit_code, 0) << sum.err;
    // "XXH3 (file) = <16 hex>" in 0.8; the name carries the same digits in upper case.
    std::string digest = sum.out.substr(sum.out.find_last_of(' ', sum.out.size() - 2) + 1, 16);
    // The cast to unsigned char is required: toupper is undefined for negative char values.
    for (char& c : digest) c = (char)std::toupper((unsigned char)c);
    // The prefix is 14 characters long, so the 16 digits compared are characters 14 to 29 of the
    // name.
    EXPECT_EQ(name.substr(std::string("texupload-C16-").size(), 16), digest) << sum.out;
}

TEST(DumpWriter, NeverReplacesAndLeavesNoTemporaryFile) {
    const fs::path root = pack_test_dir("dump-keep");
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    const fs::path kept = pack->dumps_dir / "kept.png";
    // The folder "sub" does not exist yet, so this job also needs the worker to create it.
    const fs::path twice = pack->dumps_dir / "sub" / "twice.png";
    // Text that is no PNG, so that any overwrite by the queued image would show.
    put_file(kept, "an author's file");
    queue(pack, kept, pattern_image(4, 4, 1));
    // This image and the next both take 64 bytes, but 8 x 2 and 2 x 8 differ in shape, so the size
    // in the PNG header tells which job was written.
    queue(pack, twice, pattern_image(8, 2, 2));
    queue(pack, twice, pattern_image(2, 8, 3));   // same path: skipped
    free_yaml_texture_pack(pack);
    EXPECT_EQ(read_file_text(kept), "an author's file");
    int w = 0, h = 0, n = 0;
    const std::string png = read_file_text(twice);
    ASSERT_TRUE(stbi_info_from_memory((const stbi_uc*)png.data(), (int)png.size(), &w, &h, &n));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(partial_files(root).empty());
}

TEST(DumpWriter, FailuresAreStoredAndReported) {
    const fs::path root = pack_test_dir("dump-fail");
    // A regular file stands where the dump folder belongs, so creating the folder fails for every
    // job.
    put_file(root / "dumps", "a file in the way");
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    queue(pack, pack->dumps_dir / "a.png", pattern_image(2, 2, 0));
    queue(pack, pack->dumps_dir / "b.png", pattern_image(2, 2, 0));
    // Stopping rather than freeing finishes the queue but keeps the pack alive, so its error and
    // counters can still be read.
    stop_pack_worker(pack);
    // rfind with position 0 tests for a prefix; the detail after it is left unchecked.
    EXPECT_EQ(pack->writer_error.rfind("cannot create texture dump directory: ", 0), 0u) << pack->writer_error;
    YamlPackStats s;
    yaml_pack_stats(pack, &s);
    EXPECT_EQ(*s.diag_text, pack->writer_error);
    // Failed jobs must give back their bytes as well, here 2 * 2 * 4 = 16 for each of the two
    // images.
    EXPECT_EQ(pack->pending_dump_bytes, 0u);
    free_yaml_texture_pack(pack);

    // A folder that refuses new files: read-only for a user, immutable for
    // root (which ignores permissions) where the file system allows it.
    const fs::path locked = pack_test_dir("dump-locked");
    const fs::path locked_dumps = locked / "dumps";
    fs::create_directories(locked_dumps);
    const bool is_root = geteuid() == 0;
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    bool refusing = true;
    // A file system without the immutable flag makes chattr fail; refusing then turns false and
    // the check is skipped instead of failing.
    if (is_root) refusing = run_program("/usr/bin/chattr", {"+i", locked_dumps.string()}, env, "").exit_code == 0;
    else fs::permissions(locked_dumps, fs::perms::owner_read | fs::perms::owner_exec);
    if (refusing) {
        pack = open_pack(locked);
        ASSERT_TRUE(pack);
        queue(pack, pack->dumps_dir / "a.png", pattern_image(2, 2, 0));
        stop_pack_worker(pack);
        // The folder exists this time, so the failure comes one step later, at the temporary file,
        // with its own message.
        EXPECT_EQ(pack->writer_error, "cannot create temporary texture dump PNG");
        free_yaml_texture_pack(pack);
    }
    // Runs even when the check was skipped. A folder left locked could not be emptied afterwards.
    if (is_root) run_program("/usr/bin/chattr", {"-i", locked_dumps.string()}, env, "");
    else fs::permissions(locked_dumps, fs::perms::owner_all);

    // A worker that cannot start makes the request fail with its reason.
    pack = open_pack(root);
    ASSERT_TRUE(pack);
    pack_worker_fail_starts_for_tests(1);
    std::string error;
    // Called directly because queue() expects success.
    EXPECT_FALSE(pack_worker_queue_dump(pack, DumpJob{pack->dumps_dir / "c.png", pattern_image(1, 1, 0)}, &error));
    EXPECT_NE(error.find("thread constructor failed"), std::string::npos) << error;
    // A refused job must not stay behind in the queue.
    EXPECT_TRUE(pack->dump_queue.empty());
    free_yaml_texture_pack(pack);
}

TEST(DumpWriter, DestructionWritesQueuedDumpsAndDropsDecodes) {
    const fs::path root = pack_test_dir("dump-stop");
    // Only the names matter: they give the pack two entries, whose paths go into the slots below.
    put_file(root / "replacements" / p4_upload_name("00000000000000A1"), "not decoded");
    put_file(root / "replacements" / p4_upload_name("00000000000000A2"), "not decoded");
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    {
        // Everything is queued before the worker may take anything.
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        // Called with worker_lock held, so it must not take that lock itself; the mutex is not
        // recursive.
        start_pack_worker(pack);
        for (int i = 0; i < 3; ++i) {
            pack->dump_queue.push_back(DumpJob{pack->dumps_dir / ("d" + std::to_string(i) + ".png"), pattern_image(3, 3, (u8)i)});
            // Pushing straight into the queue bypasses pack_worker_queue_dump, so the bytes are
            // counted by hand: 3 * 3 * 4 = 36. Without this the total could not return properly to
            // zero.
            pack->pending_dump_bytes += 36;
        }
        for (u64 key = 1; key <= 2; ++key) {
            // Keys are entry indexes plus one, so key 1 uses entries[0].
            pack->replacement_images[key].path = pack->entries[key - 1].image_path;
            pack->decode_queue.push_back(key);
        }
        // Set under the same lock as the pushes, so the worker sees the full queues and the stop
        // request together. It must then still write the dumps but leave the decodes.
        pack->worker_stop = 1;
    }
    stop_pack_worker(pack);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(pack->dumps_dir / ("d" + std::to_string(i) + ".png"))) << i;
    // Still pending means the decode was dropped, neither finished nor marked as failed.
    EXPECT_EQ(pack->replacement_images.at(1).state, (u32)SLOT_PENDING);
    EXPECT_EQ(pack->replacement_images.at(2).state, (u32)SLOT_PENDING);
    EXPECT_EQ(pack->decoded_count, 0u);
    EXPECT_EQ(pack->pending_dump_bytes, 0u);
    free_yaml_texture_pack(pack);
    EXPECT_TRUE(partial_files(root).empty());
}
