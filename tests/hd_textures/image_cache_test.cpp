// Replacement images: the decoder's formats and limits, and the cache the
// draw path asks (request, fetch, release) while the pack worker decodes.
#include "hd_textures/workers/image_cache.h"
#include "hd_textures/workers/image_decode.h"
#include "hd_textures/workers/pack_worker.h"
#include "present/png_write.h"
#include "tests/hd_textures/pack_fixture.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <thread>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace {
using Bytes = std::vector<u8>;

// Can be computed again from the same arguments, so tests compare decoded pixels with a second
// call. `i * 5` alone repeats every 256 bytes, and the `i / 97` term breaks that up.
std::vector<u8> pattern(u32 w, u32 h, u8 seed) {
    std::vector<u8> rgba((size_t)w * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (u8)(i * 5 + seed + i / 97);
    return rgba;
}

Bytes png_bytes(u32 w, u32 h, u8 seed) {
    const std::vector<u8> rgba = pattern(w, h, seed);
    FILE* f = std::tmpfile();
    EXPECT_TRUE(png_write_rgba(f, rgba.data(), w, h));
    // The writer leaves the position at the end of the file, which gives the size. It must be read
    // before rewinding.
    Bytes out((size_t)std::ftell(f));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

// A PNG of only its signature and header: enough for the probe.
Bytes png_header_only(u32 w, u32 h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (u32 v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back((u8)(v >> s));
    // Bit depth 8 and colour type 6, which is RGBA, then the default compression and filter and no
    // interlacing.
    for (u8 v : {8, 6, 0, 0, 0}) b.push_back(v);
    // A PNG chunk's CRC covers its type and data but not its length. That is 4 + 13 = 17 bytes,
    // starting after the 8-byte signature and the 4-byte length.
    const uLong crc = crc32(0L, b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back((u8)(crc >> s));
    return b;
}

Bytes jpeg_bytes(u32 w, u32 h) {
    const std::vector<u8> rgba = pattern(w, h, 9);
    Bytes out;
    // stb may hand over the JPEG in several parts, so the callback appends.
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) {
        auto* o = static_cast<Bytes*>(ctx);
        o->insert(o->end(), (u8*)data, (u8*)data + size);
    }, &out, (int)w, (int)h, 4, rgba.data(), 90);
    return out;
}

Bytes webp_bytes(u32 w, u32 h, const std::vector<u8>& rgba) {
    u8* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), (int)w, (int)h, (int)w * 4, &out);
    Bytes b(out, out + size);
    WebPFree(out);
    return b;
}

Bytes animated_webp() {
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(8, 8, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<u8> rgba = pattern(8, 8, (u8)(frame * 77));
        WebPPicture pic;
        WebPPictureInit(&pic);
        // The lossless encoder works on ARGB input, so this is set before the import.
        pic.use_argb = 1;
        pic.width = pic.height = 8;
        WebPPictureImportRGBA(&pic, rgba.data(), 32);
        EXPECT_TRUE(WebPAnimEncoderAdd(enc, &pic, frame * 100, &config));
        WebPPictureFree(&pic);
    }
    // A null frame ends the animation, and its timestamp of 200 sets how long the last frame
    // lasts.
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    EXPECT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    Bytes b(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return b;
}

// Expects the decode to fail and to leave the image without pixels, then returns the message. An
// empty list is passed as null data.
std::string decode_error(const Bytes& b, u64 budget = 64 * PACK_MIB, size_t size = 0) {
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(decode_texture_image(b.empty() ? nullptr : b.data(), size ? size : b.size(), budget, &image, &error));
    EXPECT_TRUE(image.rgba.empty());
    return error;
}

// Asks until the worker has answered (1 or -1); 0 when it never does.
int wait_for(YamlTexturePack* pack, u64 key) {
    // The request is both the question and the way to get queued, so a key turned away by a full
    // queue is offered again on the next turn. Gives up after at least 20 seconds.
    for (int i = 0; i < 20000; ++i) {
        const int r = request_replacement_decode(pack, key);
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

std::string name_for(int i, const char* ext = ".png") {
    char hash[17];
    // File i gets hash i + 1, so name_for(0) belongs to key 1 in these tests.
    std::snprintf(hash, sizeof hash, "%016X", i + 1);
    return p4_upload_name(hash, ext);
}
}  // namespace

TEST(ImageDecode, RefusedInputs) {
    const Bytes header = png_header_only(4, 4);
    // The size cases sit just past their limits. At 4 bytes a pixel a row of 8192 takes 32 KiB, so
    // 2048 rows are exactly 64 MiB and 2049 are too many. 513 x 512 is 2 KiB above 1 MiB, and the
    // message names 64 MiB even for that smaller budget.
    const struct { const char* what; Bytes bytes; u64 budget; const char* error; } cases[] = {
        {"empty", {}, 64 * PACK_MIB, "texture image is empty"},
        {"unknown", Bytes(16, 'x'), 64 * PACK_MIB, "texture image must be PNG, JPEG, or WebP"},
        {"7 bytes of JPEG", {0xFF, 0xD8, 0, 0, 0, 0, 0}, 64 * PACK_MIB, "malformed JPEG texture image header"},
        {"bad PNG header", Bytes(header.begin(), header.begin() + 12), 64 * PACK_MIB,
         "malformed PNG texture image header"},
        {"bad WebP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 1, 2}, 64 * PACK_MIB, "malformed WebP texture image header"},
        {"animated WebP", animated_webp(), 64 * PACK_MIB, "animated WebP texture images are unsupported"},
        {"8193 wide", png_header_only(8193, 1), 64 * PACK_MIB, "texture image dimensions exceed 8192 pixels per side"},
        {"8192 x 2049", png_header_only(8192, 2049), 64 * PACK_MIB, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"above the budget", png_header_only(513, 512), PACK_MIB, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"header only", png_header_only(4, 4), 64 * PACK_MIB, "malformed PNG/JPEG texture image payload"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.bytes, c.budget), c.error) << c.what;
    Bytes huge = png_header_only(4, 4);
    // The header still describes a small 4 x 4 image, so only the encoded length can be the reason
    // for the refusal.
    huge.resize(TEXTURE_IMAGE_MAX_BYTES + 1);
    EXPECT_EQ(decode_error(huge), "texture image exceeds 64 MiB encoded limit");
    TextureImageInfo info{};
    std::string error;
    // Exactly at the limit is accepted. 33 is the full length of the header-only PNG: 8 for the
    // signature and 25 for the chunk.
    EXPECT_TRUE(probe_texture_image(png_header_only(8192, 2048).data(), 33, 64 * PACK_MIB, &info, &error)) << error;
    EXPECT_TRUE(probe_texture_image(png_header_only(512, 512).data(), 33, PACK_MIB, &info, &error)) << error;
}

TEST(ImageDecode, FormatsByTheirSignatures) {
    RgbaImage image;
    std::string error;
    const Bytes png = png_bytes(5, 3, 1);
    ASSERT_TRUE(decode_texture_image(png.data(), png.size(), 64 * PACK_MIB, &image, &error)) << error;
    EXPECT_EQ(image.rgba, pattern(5, 3, 1));
    // No pixel here has alpha 0. That matters because the encoder's lossless defaults may change
    // the colours of fully transparent pixels, which would break the exact comparison.
    const std::vector<u8> rgba = pattern(6, 4, 2);
    const Bytes webp = webp_bytes(6, 4, rgba);
    ASSERT_TRUE(decode_texture_image(webp.data(), webp.size(), 64 * PACK_MIB, &image, &error)) << error;
    EXPECT_EQ(image.rgba, rgba);   // lossless
    const Bytes jpeg = jpeg_bytes(16, 8);
    TextureImageInfo info{};
    ASSERT_TRUE(probe_texture_image(jpeg.data(), jpeg.size(), 64 * PACK_MIB, &info, &error)) << error;
    // JPEG loses detail, so this part checks format and size but not pixel values. The result has
    // four channels all the same.
    EXPECT_EQ(info.format, (u32)TEXTURE_IMAGE_JPEG);
    ASSERT_TRUE(decode_texture_image(jpeg.data(), jpeg.size(), 64 * PACK_MIB, &image, &error)) << error;
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(image.rgba.size(), 16u * 8 * 4);
}

TEST(ImageCache, DecodesOnTheWorkerAndEvictsWithinTheBudget) {
    const fs::path root = pack_test_dir("cache-budget");
    const fs::path r = root / "replacements";
    const Bytes small = png_bytes(16, 16, 1);
    put_file(r / name_for(0), std::string(small.begin(), small.end()));
    const Bytes whole = png_bytes(512, 512, 2);                 // exactly 1 MiB of RGBA
    put_file(r / name_for(1), std::string(whole.begin(), whole.end()));
    const Bytes over = png_bytes(513, 512, 3);
    put_file(r / name_for(2), std::string(over.begin(), over.end()));
    const Bytes jpeg = jpeg_bytes(8, 8);
    put_file(r / name_for(3), std::string(jpeg.begin(), jpeg.end()));   // JPEG data named .png
    put_file(r / name_for(4), "");                                       // 0 bytes
    put_file(r / name_for(5, ".jpg"), std::string(small.begin(), small.end()));
    put_file(r / ("texupload-P4-0000000000000006-00000000000000AA-0064x256-0-0-256x256-P0-15.png"));   // ambiguous
    put_file(root / "config.yaml", "MaxReplacementCacheVRAMUsage: 1\n");
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    // Seven files make six entries: the .jpg and the last name both carry hash 6 and differ only
    // in extension and the padding of 0064.
    ASSERT_EQ(pack->entries.size(), 6u);
    const std::string messages = pack->messages;

    // Keys are entry positions counted from 1, so 0 and 7 both lie outside the six entries.
    EXPECT_EQ(request_replacement_decode(pack, 0), -1);
    EXPECT_EQ(request_replacement_decode(pack, 7), -1);
    EXPECT_EQ(request_replacement_decode(pack, 6), -1);   // ambiguous: never queued
    ReplacementImageView view{};
    EXPECT_EQ(fetch_replacement_image(pack, 1, &view), 0);   // never requested

    ASSERT_EQ(wait_for(pack, 1), 1);
    ASSERT_EQ(fetch_replacement_image(pack, 1, &view), 1);
    EXPECT_EQ(view.width, 16);
    EXPECT_EQ(view.row_bytes, 64);
    // Made before the eviction, for comparison with the view afterwards.
    const std::vector<u8> want = pattern(16, 16, 1);
    ASSERT_EQ(wait_for(pack, 4), 1);   // the JPEG
    // The 1 MiB image needs the whole budget: every other ready image goes,
    // and the view taken before still shows its pixels.
    ASSERT_EQ(wait_for(pack, 2), 1);
    // Keys 1 and 4 were ready and had to go. Only the cache lets go of them: the view's holder
    // keeps the pixels of key 1 alive until it is released.
    EXPECT_EQ(pack->evicted_count, 2u);
    EXPECT_EQ(pack->replacement_bytes, PACK_MIB);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), view.rgba));
    release_replacement_image(&view);
    EXPECT_EQ(view.holder, nullptr);
    // The first release cleared the holder, so a second one does nothing, and null is accepted as
    // well.
    release_replacement_image(&view);
    release_replacement_image(nullptr);

    // Failures are silent and stay until evicted.
    EXPECT_EQ(wait_for(pack, 3), -1);   // above the budget
    EXPECT_EQ(wait_for(pack, 5), -1);   // empty file
    EXPECT_EQ(request_replacement_decode(pack, 5), -1);
    EXPECT_EQ(fetch_replacement_image(pack, 5, &view), -1);
    // Compared with the copy taken after opening: none of the failed decodes added a message.
    EXPECT_EQ(pack->messages, messages);
    YamlPackStats s;
    yaml_pack_stats(pack, &s);
    // Keys 1, 4 and 2 were decoded, and failures are not counted.
    EXPECT_EQ(s.decoded, 3u);
    EXPECT_EQ(s.evicted, 2u);
    // These are the bytes held now, not a running total, which would also include the 1024 and 256
    // bytes of the evicted images.
    EXPECT_EQ(s.decoded_bytes, PACK_MIB);
    free_yaml_texture_pack(pack);
}

TEST(ImageCache, QueueOfThirtyTwo) {
    const fs::path root = pack_test_dir("cache-queue");
    const Bytes png = png_bytes(2, 2, 0);
    // One file more than the queue holds.
    for (int i = 0; i < 33; ++i) put_file(root / "replacements" / name_for(i), std::string(png.begin(), png.end()));
    YamlTexturePack* pack = open_pack(root);
    ASSERT_TRUE(pack);
    {
        // 32 keys wait with no worker to take them.
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        for (u64 key = 1; key <= 32; ++key) {
            // Fills the queue by hand, giving each key the slot and path it needs. Entries are
            // numbered from 0, hence key - 1.
            pack->replacement_images[key].path = pack->entries[key - 1].image_path;
            pack->decode_queue.push_back(key);
        }
    }
    EXPECT_EQ(request_replacement_decode(pack, 33), 0);
    EXPECT_EQ(pack->decode_queue.size(), 32u);
    // A key turned away by a full queue answers 0, meaning ask again, and leaves no slot behind.
    EXPECT_EQ(pack->replacement_images.count(33), 0u);
    {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        start_pack_worker(pack);
    }
    pack->worker_wake.notify_all();
    // Key 33 was not queued above. It gets in when wait_for asks again after the worker has made
    // room.
    EXPECT_EQ(wait_for(pack, 33), 1);
    EXPECT_EQ(wait_for(pack, 1), 1);
    free_yaml_texture_pack(pack);
}

TEST(ImageCache, SlotCapAndFailedWorkerStart) {
    YamlTexturePack pack;
    TextureName n{};
    ASSERT_TRUE(parse_texture_name(name_for(0).c_str(), &n));
    for (u64 i = 1; i <= 513; ++i) {
        // Only the hash changes, which makes 513 separate entries. Their file does not exist, so
        // every decode fails, and the failures fill the slots as images would.
        n.texture_hash = i;
        add_replacement_entry(&pack, n, "/nonexistent/image.png");
    }
    for (u64 key = 1; key <= 512; ++key) ASSERT_EQ(wait_for(&pack, key), -1) << key;
    // Key 1 was touched least recently: the 513th takes its slot.
    ASSERT_EQ(pack.replacement_images.size(), 512u);
    EXPECT_EQ(wait_for(&pack, 513), -1);
    EXPECT_EQ(pack.replacement_images.size(), 512u);
    EXPECT_EQ(pack.replacement_images.count(1), 0u);
    // The pack is a local that free_yaml_texture_pack never sees, so its worker is stopped by hand
    // before the pack goes away.
    stop_pack_worker(&pack);

    // A worker that cannot start fails the key as a failed decode does.
    YamlTexturePack other;
    // `n` still carries hash 513, but this is the first entry of another pack, so its key is 1.
    add_replacement_entry(&other, n, "/nonexistent/image.png");
    pack_worker_fail_starts_for_tests(1);
    EXPECT_EQ(request_replacement_decode(&other, 1), -1);
    // Only one failed start was ordered, so this second -1 comes from the remembered failure and
    // not from another attempt to start.
    EXPECT_EQ(request_replacement_decode(&other, 1), -1);
    EXPECT_FALSE(other.worker.joinable());
    ReplacementImageView view{};
    EXPECT_EQ(fetch_replacement_image(&other, 1, &view), -1);
    EXPECT_EQ(fetch_replacement_image(nullptr, 1, &view), -1);

    // No budget, no decode.
    YamlTexturePack none;
    none.replacement_cache_bytes_limit = 0;
    add_replacement_entry(&none, n, "/nonexistent/image.png");
    EXPECT_EQ(request_replacement_decode(&none, 1), -1);
}
