/*
 * Opens a CHD image by checking its header, then its hunk map, then its metadata chain, and
 * afterwards serves hunks and metadata from the tables this leaves in memory. The order matters:
 * the header gives the sizes the map is judged by, and the decoder is created last from the
 * checked header. A hunk read looks up its map entry, fetches the stored bytes through read_at,
 * decompresses them if needed and compares the CRC. After opening, the header and tables are only
 * read, so threads share just the file position, which a lock guards, while scratch memory belongs
 * to each decoder.
 */
#include "disc_audio/chd/chd_reader.h"

#include "disc_audio/chd/chd_cd_codecs.h"
#include "disc_audio/chd/chd_crc16.h"
#include "disc_audio/chd/chd_map.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <vector>

namespace {
constexpr u32 HEADER_V5_BYTES = 124;
// Caps the buffers whose size comes from the header, such as the one-hunk scratch buffer of each
// decoder.
constexpr u32 MAX_HUNK_BYTES = 1u << 24;
// A CD is well below a million frames; this bounds the map's memory on a
// damaged header (16 bytes per hunk) while leaving room for large images.
constexpr u32 MAX_HUNKS = 1u << 22;
// load_metadata keeps no list of visited offsets, so this count is what ends a chain that loops.
constexpr u32 MAX_METADATA_ENTRIES = 65536;
constexpr u32 METADATA_HEADER_BYTES = 16;

// Only the place of an entry is kept; chd_get_metadata reads the data from the file when asked.
struct ChdMetaEntry {
    u32 tag;
    u32 length;
    u64 data_offset;
};
}  // namespace

// A read overwrites `packed`, so one decoder serves one read at a time. For an uncompressed image
// `codecs` stays null and `packed` empty.
struct ChdDecoder {
    std::vector<u8> packed;  // compressed bytes of the hunk being read
    ChdCodecs* codecs = nullptr;
    ~ChdDecoder() { chd_codecs_destroy(codecs); }
};

struct ChdFile {
    std::filebuf file;
    std::mutex file_lock;  // one seek and read at a time, whichever decoder asks
    u64 file_size = 0;
    ChdHeader header{};
    std::vector<ChdMapEntry> map;
    std::vector<ChdMetaEntry> metadata;
    ChdDecoder* decoder = nullptr;  // the handle's own, for chd_read_hunk
    // The decoder is still null when opening failed early, which chd_decoder_destroy accepts.
    ~ChdFile() { chd_decoder_destroy(decoder); }
};

namespace {
u64 get_be(const u8* p, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

bool read_at(ChdFile* chd, u64 offset, void* dst, u64 size) {
    // Comparing with the remaining space avoids offset + size, which could wrap for a 64-bit
    // offset taken from the file. With a file of 1000 bytes, offset 990 and size 20, 20 > 10 is
    // refused. The offset test must come first or the subtraction itself would wrap.
    if (offset > chd->file_size || size > chd->file_size - offset) return false;
    // The lock spans both the seek and the read: a seek by another thread between them would make
    // this one read from the wrong place.
    std::lock_guard<std::mutex> hold(chd->file_lock);
    if (chd->file.pubseekpos(std::streampos(std::streamoff(offset)), std::ios::in) == std::streampos(-1)) return false;
    // A short read counts as failure, so callers never go on with a partly filled buffer.
    return u64(chd->file.sgetn(static_cast<char*>(dst), std::streamsize(size))) == size;
}

ChdError fail(std::string* why, ChdError err, const std::string& text) {
    if (why) *why = text;
    return err;
}

// Unprintable bytes become '?', so a damaged codec field still gives a readable message.
// 0x63646C7A gives "cdlz".
std::string codec_name(u32 codec) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((codec >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

bool all_zero(const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Signature, version, parent and codecs first: those refusals name the
// reason; anything else wrong in the header is damage.
ChdError parse_header(ChdFile* chd, u64* map_offset, u64* meta_offset, std::string* why) {
    u8 h[HEADER_V5_BYTES];
    // Only 16 bytes are read at first, enough for signature, header length and version. A file of
    // another version is thus refused by its version, not reported as damaged over its header
    // length.
    if (!read_at(chd, 0, h, 16) || std::memcmp(h, "MComprHD", 8) != 0)
        return fail(why, CHD_ERR_NOT_CHD, "not a CHD file");
    ChdHeader& hd = chd->header;
    hd.version = u32(get_be(h + 12, 4));
    if (hd.version != 5)
        return fail(why, CHD_ERR_VERSION, "CHD version " + std::to_string(hd.version) + " is not supported (only version 5)");
    if (get_be(h + 8, 4) != HEADER_V5_BYTES || !read_at(chd, 0, h, HEADER_V5_BYTES))
        return fail(why, CHD_ERR_CORRUPT, "the CHD header is damaged or truncated");
    if (!all_zero(h + 104, 20))
        return fail(why, CHD_ERR_PARENT, "the CHD image needs a parent image, which is not supported");
    for (int i = 0; i < 4; ++i) {
        hd.codecs[i] = u32(get_be(h + 16 + 4 * i, 4));
        // Zero marks an unused slot and passes. A zero in slot 0 is what the rest of the code
        // takes to mean an uncompressed image.
        if (hd.codecs[i] != 0 && !chd_codec_supported(hd.codecs[i]))
            return fail(why, CHD_ERR_CODEC, "CHD codec '" + codec_name(hd.codecs[i]) +
                                                "' is not supported (only cdlz, cdzl and cdfl)");
    }
    hd.logical_bytes = get_be(h + 32, 8);
    *map_offset = get_be(h + 40, 8);
    *meta_offset = get_be(h + 48, 8);
    hd.hunk_bytes = u32(get_be(h + 56, 4));
    hd.unit_bytes = u32(get_be(h + 60, 4));
    // The zero tests stand before the modulo and so guard it, as well as the divisions by
    // hunk_bytes below.
    if (hd.hunk_bytes == 0 || hd.hunk_bytes > MAX_HUNK_BYTES || hd.unit_bytes == 0 || hd.hunk_bytes % hd.unit_bytes)
        return fail(why, CHD_ERR_CORRUPT, "the CHD header has an impossible hunk size");
    if (hd.codecs[0] != 0 && hd.hunk_bytes % 2448 != 0)
        return fail(why, CHD_ERR_CORRUPT, "the CHD hunk size is not a whole number of CD frames");
    // Rounds up without adding to logical_bytes, which could overflow. For 40000 bytes in hunks of
    // 19584 this gives 2 + 1 = 3, the last hunk being partly used.
    u64 hunks = hd.logical_bytes / hd.hunk_bytes + (hd.logical_bytes % hd.hunk_bytes != 0);
    if (hunks > MAX_HUNKS) return fail(why, CHD_ERR_CORRUPT, "the CHD header gives an impossible size");
    hd.hunk_count = u32(hunks);
    return CHD_OK;
}

ChdError load_map(ChdFile* chd, u64 map_offset, std::string* why) {
    const ChdHeader& hd = chd->header;
    ChdMapLayout lay{hd.hunk_count, hd.hunk_bytes, hd.unit_bytes, chd->file_size, hd.codecs};
    std::vector<u8> bytes;
    if (hd.codecs[0] == 0) {
        bytes.resize(size_t(hd.hunk_count) * 4);
        if (!read_at(chd, map_offset, bytes.data(), bytes.size()))
            return fail(why, CHD_ERR_CORRUPT, "the CHD map lies beyond the end of the file (truncated image?)");
        return chd_map_decode_plain(bytes.data(), lay, &chd->map, why);
    }
    u8 head[CHD_MAP_HEADER_BYTES];
    if (!read_at(chd, map_offset, head, sizeof head))
        return fail(why, CHD_ERR_CORRUPT, "the CHD map lies beyond the end of the file (truncated image?)");
    // The stream length bounds the hunk count below: 274 hunks per three codes is rounded up to 92
    // per bit, so a 10-byte stream admits at most 10 * 8 * 92 + 1 = 7361 hunks.
    u32 map_len = u32(get_be(head, 4));
    // Each hunk costs at least a bit of the map except in runs, which cover
    // at most 274 hunks for three codes: a cheap bound before allocating.
    if (map_len > chd->file_size || u64(hd.hunk_count) > u64(map_len) * 8 * 92 + 1)
        return fail(why, CHD_ERR_CORRUPT, "the CHD map's size is impossible");
    // The map header is read again together with the bit stream, because the map decoder takes
    // both as one block.
    bytes.resize(CHD_MAP_HEADER_BYTES + size_t(map_len));
    if (!read_at(chd, map_offset, bytes.data(), bytes.size()))
        return fail(why, CHD_ERR_CORRUPT, "the CHD map lies beyond the end of the file (truncated image?)");
    return chd_map_decode_compressed(bytes.data(), map_len, lay, &chd->map, why);
}

// The metadata chain, checked link by link: a loop or a link out of the
// file is damage.
ChdError load_metadata(ChdFile* chd, u64 offset, std::string* why) {
    u32 steps = 0;
    while (offset != 0) {
        u8 m[METADATA_HEADER_BYTES];
        if (++steps > MAX_METADATA_ENTRIES || !read_at(chd, offset, m, sizeof m))
            return fail(why, CHD_ERR_CORRUPT, "the CHD metadata is damaged or truncated");
        // The length has three bytes and starts at byte 5; byte 4 is skipped. Bytes 8 to 15 hold
        // the offset of the next entry, where 0 ends the chain.
        ChdMetaEntry e{u32(get_be(m, 4)), u32(get_be(m + 5, 3)), offset + METADATA_HEADER_BYTES};
        // This cannot wrap: the entry's 16 header bytes were just read, so data_offset is at most
        // file_size.
        if (e.length > chd->file_size - e.data_offset)
            return fail(why, CHD_ERR_CORRUPT, "the CHD metadata is damaged or truncated");
        chd->metadata.push_back(e);
        offset = get_be(m + 8, 8);
    }
    return CHD_OK;
}

ChdError open_checked(ChdFile* chd, const char* path, std::string* why) {
    std::error_code ec;
    // The error_code overload makes a failed check return false instead of throwing, which matters
    // because chd_open catches only bad_alloc.
    if (!std::filesystem::is_regular_file(path, ec) || !chd->file.open(path, std::ios::in | std::ios::binary))
        return fail(why, CHD_ERR_OPEN, "cannot open the CHD file");
    std::streampos end = chd->file.pubseekoff(0, std::ios::end, std::ios::in);
    if (end == std::streampos(-1)) return fail(why, CHD_ERR_READ, "cannot read the CHD file");
    chd->file_size = u64(std::streamoff(end));
    u64 map_offset = 0, meta_offset = 0;
    ChdError err = parse_header(chd, &map_offset, &meta_offset, why);
    if (err != CHD_OK) return err;
    if ((err = load_map(chd, map_offset, why)) != CHD_OK) return err;
    if ((err = load_metadata(chd, meta_offset, why)) != CHD_OK) return err;
    chd->decoder = chd_decoder_create(chd);
    if (!chd->decoder) return fail(why, CHD_ERR_NO_MEMORY, "out of memory");
    return CHD_OK;
}
}  // namespace

ChdError chd_open(const char* path, ChdFile** out, std::string* why) {
    *out = nullptr;
    if (why) why->clear();
    if (!path) return fail(why, CHD_ERR_OPEN, "cannot open the CHD file");
    ChdFile* chd = new (std::nothrow) ChdFile;
    if (!chd) return fail(why, CHD_ERR_NO_MEMORY, "out of memory");
    ChdError err;
    // The map, the metadata list and the message strings may all throw bad_alloc; it is turned
    // into an error code here so that the handle is still deleted below.
    try {
        err = open_checked(chd, path, why);
    } catch (const std::bad_alloc&) {
        err = fail(why, CHD_ERR_NO_MEMORY, "out of memory");
    }
    if (err != CHD_OK) {
        delete chd;
        return err;
    }
    *out = chd;
    return CHD_OK;
}

void chd_close(ChdFile* chd) { delete chd; }

// The pointer refers into the handle and is valid until chd_close.
const ChdHeader* chd_get_header(const ChdFile* chd) { return chd ? &chd->header : nullptr; }

ChdError chd_get_metadata(ChdFile* chd, u32 tag, u32 index, void* buf, u32 buf_size, u32* out_len) {
    if (!chd) return CHD_ERR_METADATA_NOT_FOUND;
    for (const ChdMetaEntry& e : chd->metadata) {
        // `index` counts down only on entries whose tag matches, since || skips the decrement
        // otherwise. With index 1 the first match lowers it to 0 and the second is taken.
        if (e.tag != tag || index-- != 0) continue;
        // A buf_size of 0 reads nothing and still reports the full length, so a caller can ask for
        // the size first.
        u32 n = e.length < buf_size ? e.length : buf_size;
        if (n && !read_at(chd, e.data_offset, buf, n)) return CHD_ERR_READ;
        if (out_len) *out_len = e.length;
        return CHD_OK;
    }
    return CHD_ERR_METADATA_NOT_FOUND;
}

ChdDecoder* chd_decoder_create(const ChdFile* chd) {
    if (!chd) return nullptr;
    ChdDecoder* dec = new (std::nothrow) ChdDecoder;
    if (!dec) return nullptr;
    try {
        if (chd->header.codecs[0] != 0) {
            dec->codecs = chd_codecs_create();
            if (!dec->codecs) {
                delete dec;
                return nullptr;
            }
            // One hunk is enough, as the map admits no stored length above that.
            dec->packed.resize(chd->header.hunk_bytes);
        }
    } catch (const std::bad_alloc&) {
        delete dec;
        return nullptr;
    }
    return dec;
}

void chd_decoder_destroy(ChdDecoder* dec) { delete dec; }

// Uses the handle's own decoder, so two of these calls must not overlap; a parallel read needs
// chd_read_hunk_with and another decoder.
ChdError chd_read_hunk(ChdFile* chd, u32 hunk, void* dst) {
    return chd ? chd_read_hunk_with(chd, chd->decoder, hunk, dst) : CHD_ERR_HUNK_RANGE;
}

ChdError chd_read_hunk_with(ChdFile* chd, ChdDecoder* dec, u32 hunk, void* dst) {
    if (!chd || hunk >= chd->header.hunk_count) return CHD_ERR_HUNK_RANGE;
    const ChdMapEntry& e = chd->map[hunk];
    u32 size = chd->header.hunk_bytes;
    u8* out = static_cast<u8*>(dst);
    // Returns before the CRC test, as nothing was read that could be damaged.
    if (e.type == CHD_HUNK_ZERO) {
        std::memset(out, 0, size);
        return CHD_OK;
    }
    // Stored bytes go straight into `dst`, leaving the decoder untouched.
    if (e.type == CHD_HUNK_NONE) {
        if (!read_at(chd, e.offset, out, size)) return CHD_ERR_READ;
    } else {
        // The map was checked at open: a codec type within the four slots,
        // a length of at most one hunk inside the file.
        if (!read_at(chd, e.offset, dec->packed.data(), e.length)) return CHD_ERR_READ;
        // The entry type is itself the slot number: type 1 decodes with codecs[1].
        ChdError err = chd_codec_decompress(dec->codecs, chd->header.codecs[e.type], dec->packed.data(), e.length, out, size);
        if (err != CHD_OK) return err;
    }
    // The CRC covers the whole decompressed hunk, so it also catches data that decodes without an
    // error but to wrong bytes, and damage in hunks stored as is.
    if (e.has_crc && chd_crc16(out, size) != e.crc) return CHD_ERR_HUNK_CRC;
    return CHD_OK;
}

const char* chd_error_text(ChdError err) {
    switch (err) {
    case CHD_OK: return "no error";
    case CHD_ERR_OPEN: return "cannot open the CHD file";
    case CHD_ERR_NOT_CHD: return "not a CHD file";
    case CHD_ERR_VERSION: return "unsupported CHD version (only version 5)";
    case CHD_ERR_PARENT: return "the CHD image needs a parent image, which is not supported";
    case CHD_ERR_CODEC: return "unsupported CHD codec (only cdlz, cdzl and cdfl)";
    case CHD_ERR_CORRUPT: return "the CHD file is damaged or truncated";
    case CHD_ERR_READ: return "cannot read the CHD file";
    case CHD_ERR_HUNK_RANGE: return "hunk number beyond the CHD image";
    case CHD_ERR_DECOMPRESS: return "damaged compressed data in the CHD file";
    case CHD_ERR_HUNK_CRC: return "checksum mismatch in the CHD file";
    case CHD_ERR_METADATA_NOT_FOUND: return "CHD metadata entry not found";
    case CHD_ERR_NO_MEMORY: return "out of memory";
    }
    // Reached only by a value outside the enumeration. The texts are string literals, so callers
    // need not free them.
    return "unknown CHD error";
}
