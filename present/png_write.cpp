#include "present/png_write.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {
constexpr u32 k_stored_block = 65535;   // the largest stored deflate block

void put_be32(std::vector<u8>* out, u32 v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back((u8)(v >> s));
}

bool write_chunk(FILE* f, const char type[4], const std::vector<u8>& data) {
    std::vector<u8> head;
    put_be32(&head, (u32)data.size());
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, (const Bytef*)type, 4);
    if (!data.empty()) crc = crc32(crc, data.data(), (uInt)data.size());
    std::vector<u8> tail;
    put_be32(&tail, (u32)crc);
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size()) &&
           std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
}

// One colour type: 2 truecolour (3 bytes a pixel) or 6 truecolour with
// alpha (4 bytes a pixel).
bool write_png(FILE* f, const u8* pixels, u32 width, u32 height, u32 channels, u8 colour_type) {
    if (!f || (!pixels && width && height)) return false;
    static const u8 k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(k_signature, 1, 8, f) != 8) return false;

    std::vector<u8> ihdr;
    put_be32(&ihdr, width);
    put_be32(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});   // 8 bits a sample, no interlace
    if (!write_chunk(f, "IHDR", ihdr)) return false;

    const size_t row = (size_t)width * channels;
    // A chunk's length field holds at most 2^31 - 1.
    const size_t raw_size = (row + 1) * height;
    const size_t blocks = raw_size == 0 ? 1 : (raw_size + k_stored_block - 1) / k_stored_block;
    const size_t idat_size = 2 + raw_size + blocks * 5 + 4;
    if (idat_size > 0x7FFFFFFFu) return false;
    // The raw data (a filter byte before each row) is never held whole: each
    // stored block is gathered from the rows into one buffer, summed and
    // written, so a picture costs one pass over its bytes.
    std::vector<u8> block;
    try {
        block.resize(5 + k_stored_block);
    } catch (...) {
        return false;
    }
    std::vector<u8> head;
    put_be32(&head, (u32)idat_size);
    head.insert(head.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head.data() + 4, 6);
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return false;
    uLong adler = adler32(0L, Z_NULL, 0);
    size_t at = 0;            // position in the raw data
    size_t y = 0, in_row = 0; // next raw byte: row y, byte in_row (0: the filter byte)
    do {
        const u32 n = (u32)(raw_size - at < k_stored_block ? raw_size - at : k_stored_block);
        u8* b = block.data();
        b[0] = at + n == raw_size ? 1 : 0;
        b[1] = (u8)n, b[2] = (u8)(n >> 8), b[3] = (u8)~n, b[4] = (u8)(~n >> 8);
        for (u32 filled = 0; filled < n;) {
            if (in_row == 0) {
                b[5 + filled++] = 0;   // filter: none
                in_row = 1;
                continue;
            }
            const size_t take = std::min<size_t>(row + 1 - in_row, n - filled);
            std::memcpy(b + 5 + filled, pixels + y * row + (in_row - 1), take);
            filled += (u32)take;
            in_row += take;
            if (in_row == row + 1) in_row = 0, ++y;
        }
        adler = adler32(adler, b + 5, n);
        crc = crc32(crc, b, 5 + n);
        if (std::fwrite(b, 1, 5 + n, f) != 5 + n) return false;
        at += n;
    } while (at < raw_size);
    std::vector<u8> tail;
    put_be32(&tail, (u32)adler);
    crc = crc32(crc, tail.data(), 4);
    put_be32(&tail, (u32)crc);
    if (std::fwrite(tail.data(), 1, tail.size(), f) != tail.size()) return false;
    return write_chunk(f, "IEND", {}) && !std::ferror(f);
}
}  // namespace

bool png_write_rgb(FILE* f, const u8* pixels, u32 width, u32 height) {
    return write_png(f, pixels, width, height, 3, 2);
}

bool png_write_rgba(FILE* f, const u8* pixels, u32 width, u32 height) {
    return write_png(f, pixels, width, height, 4, 6);
}

bool png_write_rgb_file(const char* path, const u8* pixels, u32 width, u32 height) {
    if (!path || !*path) return false;
    AtomicFile file;
    if (!atomic_file_open(&file, path, nullptr)) return false;
    if (!png_write_rgb(file.f, pixels, width, height) || !atomic_file_commit(&file, nullptr)) {
        atomic_file_discard(&file);
        return false;
    }
    return true;
}
