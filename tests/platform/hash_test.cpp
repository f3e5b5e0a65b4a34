// CRC-32 and SHA-256 against zlib and the system's sha256sum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"
#include "tests/support/test_paths.h"

namespace {

// SHA-256 works on blocks of 64 bytes and ends with a marker byte and 8 bytes of length. So 55
// bytes just fit one block (55 + 1 + 8 = 64), while 56 need a second. The last length spans many
// blocks and ends inside one.
const size_t kLengths[] = {0, 1, 55, 56, 63, 64, (1u << 20) + 7};

std::vector<u8> random_bytes(size_t n, u32 seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (auto& b : v) b = (u8)rng();
    return v;
}

std::string write_temp(const std::string& dir, const std::string& name, const std::vector<u8>& data) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // another program reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
    return path;
}

std::string sha256sum_of(const std::string& path) {
    std::string cmd = "sha256sum '" + path + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[65] = {};
    // sha256sum prints 64 hex digits and then the file name; only the digits are read. If the
    // command fails the string is shorter, which the caller's size check catches.
    size_t got = std::fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, got);
}

std::string digest_hex(const void* data, size_t n) {
    u8 d[32];
    sha256_compute(data, n, d);
    return sha256_hex(d);
}

// Sets the compression path for one scope. The destructor turns forcing off even when a failed
// ASSERT leaves the test early.
struct PortableGuard {
    explicit PortableGuard(bool on) { sha256_force_portable(on); }
    ~PortableGuard() { sha256_force_portable(false); }
};

}  // namespace

TEST(Crc32, MatchesZlibAtEdgeLengthsAndEverySplit) {
    for (size_t n : kLengths) {
        auto data = random_bytes(n, (u32)n + 1);
        uLong expected = crc32(0L, data.data(), (uInt)n);
        EXPECT_EQ(crc32_compute(data.data(), n), (u32)expected) << "length " << n;
    }
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
    auto data = random_bytes(67, 9);
    // Compares raw running states, started from 0xFFFFFFFF. The splits at 0 and 67 make one of the
    // two updates empty.
    const u32 whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    for (size_t split = 0; split <= data.size(); ++split) {
        u32 c = crc32_update(0xFFFFFFFFu, data.data(), split);
        c = crc32_update(c, data.data() + split, data.size() - split);
        EXPECT_EQ(c, whole) << "split at " << split;
    }
}

TEST(Sha256, MatchesSha256sumOnBothCompressionPaths) {
    std::string dir = test_temp_dir("sha256");
    for (size_t n : kLengths) {
        auto data = random_bytes(n, (u32)n + 7);
        std::string path = write_temp(dir, "in" + std::to_string(n), data);
        std::string expected = sha256sum_of(path);
        ASSERT_EQ(expected.size(), 64u);
        for (bool portable : {false, true}) {
            PortableGuard g(portable);
            EXPECT_EQ(digest_hex(data.data(), n), expected) << "length " << n << " portable " << portable;
            u8 file_digest[32];
            ASSERT_EQ(sha256_hash_file(path, file_digest), 0);
            EXPECT_EQ(sha256_hex(file_digest), expected);
        }
    }
}

TEST(Sha256, ByteWiseAndOddChunkFeedingGiveTheOneShotDigest) {
    auto data = random_bytes(1000, 3);
    const std::string expected = digest_hex(data.data(), data.size());
    // Sizes just below, at and above the 64-byte block make the context carry partial blocks over.
    // With 64 the last piece is 1000 - 15 * 64 = 40 bytes.
    for (size_t chunk : {1, 3, 63, 64, 65, 200}) {
        Sha256Context ctx;
        sha256_init(&ctx);
        for (size_t i = 0; i < data.size(); i += chunk) sha256_update(&ctx, data.data() + i, std::min(chunk, data.size() - i));
        u8 d[32];
        sha256_final(&ctx, d);
        EXPECT_EQ(sha256_hex(d), expected) << "chunk " << chunk;
    }
    // A published digest, independent of the code that computed expected.
    EXPECT_EQ(digest_hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HashFileResults) {
    std::string dir = test_temp_dir("sha256file");
    u8 out[32];
    // The fill pattern shows whether a failed call wrote to the buffer.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(sha256_hash_file(dir + "/missing", out), 1);
    for (u8 b : out) ASSERT_EQ(b, 0xAB);  // untouched
    std::string empty = write_temp(dir, "empty", {});
    ASSERT_EQ(sha256_hash_file(empty, out), 0);
    EXPECT_EQ(sha256_hex(out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::memset(out, 0xAB, sizeof out);
    // Result 1 was for a file that does not exist, 2 is for a path that exists but gives no data.
    EXPECT_EQ(sha256_hash_file(dir, out), 2);  // a folder cannot be read
    for (u8 b : out) ASSERT_EQ(b, 0xAB);
}
