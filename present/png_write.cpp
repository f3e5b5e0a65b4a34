#include "present/png_write.h"

#include "platform/atomic_file.h"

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
    if (raw_size + raw_size / k_stored_block * 5 + 16 > 0x7FFFFFFFu) return false;
    std::vector<u8> raw;
    std::vector<u8> idat;
    try {
        raw.reserve(raw_size);
        for (u32 y = 0; y < height; ++y) {
            raw.push_back(0);   // filter: none
            raw.insert(raw.end(), pixels + y * row, pixels + (y + 1) * row);
        }
        idat.reserve(raw.size() + raw.size() / k_stored_block * 5 + 16);
    } catch (...) {
        return false;
    }
    idat.push_back(0x78);
    idat.push_back(0x01);
    size_t at = 0;
    do {
        const u32 n = (u32)(raw.size() - at < k_stored_block ? raw.size() - at : k_stored_block);
        idat.push_back(at + n == raw.size() ? 1 : 0);
        idat.push_back((u8)n);
        idat.push_back((u8)(n >> 8));
        idat.push_back((u8)~n);
        idat.push_back((u8)(~n >> 8));
        idat.insert(idat.end(), raw.begin() + (std::ptrdiff_t)at, raw.begin() + (std::ptrdiff_t)(at + n));
        at += n;
    } while (at < raw.size());
    put_be32(&idat, (u32)adler32(adler32(0L, Z_NULL, 0), raw.data(), (uInt)raw.size()));
    return write_chunk(f, "IDAT", idat) && write_chunk(f, "IEND", {}) && !std::ferror(f);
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
