/*
 * Loads one regular file into a byte vector: the file is opened, measured by seeking to its end,
 * checked against the size limit, and read from the start in one call.
 */
#include "mods/manifest/mod_read_file.h"

#include <cstdio>

namespace CorvaneV4 {

namespace {
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Closes the stream on each of the return paths after the open; a null stream is skipped.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};
}  // namespace

bool mod_read_file(const std::filesystem::path& path, std::vector<u8>& bytes, std::string* error) {
    // A folder opens as a stream on some systems and reports a nonsense
    // size: only a regular file is read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return fail(error, "cannot open " + path.string());
    FileCloser file{std::fopen(path.c_str(), "rb")};
    if (!file.f) return fail(error, "cannot open " + path.string());
    if (std::fseek(file.f, 0, SEEK_END) != 0) return fail(error, "cannot read " + path.string());
    const long size = std::ftell(file.f);
    // The sign is tested before the cast: -1 as a u64 would pass for a huge size and give the
    // wrong message.
    if (size < 0) return fail(error, "cannot read " + path.string());
    if (u64(size) > MOD_READ_FILE_LIMIT) return fail(error, "archive is too large");
    if (std::fseek(file.f, 0, SEEK_SET) != 0) return fail(error, "cannot read " + path.string());
    bytes.resize(size_t(size));
    if (size && std::fread(bytes.data(), 1, size_t(size), file.f) != size_t(size))
        return fail(error, "cannot read " + path.string());
    return true;
}

}  // namespace CorvaneV4
