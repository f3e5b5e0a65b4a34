/*
 * Turns a CHD hunk map, compressed or plain, into one entry per hunk with its kind, file offset,
 * length and checksum. The compressed form is read in two passes over a single bit reader, first
 * the types of all hunks and then their fields, so the passes cannot be swapped. The fields are
 * laid out as 12-byte records, checksummed, and only then unpacked. Both forms check their entries
 * in ascending hunk order, which lets self references resolve in one step.
 */
#include "disc_audio/chd/chd_map.h"

#include "disc_audio/chd/chd_crc16.h"
#include "disc_audio/chd/chd_huffman.h"

namespace {
// Map codes beyond the stored kinds: runs of the previous type and short
// forms of self and parent references.
enum : int {
    MAP_RLE_SMALL = 7,
    MAP_RLE_LARGE = 8,
    MAP_SELF_0 = 9,         // same hunk as the previous self reference
    MAP_SELF_1 = 10,        // the hunk after it
    MAP_PARENT_SELF = 11,   // parent unit at this hunk's own position
    MAP_PARENT_0 = 12,      // same unit as the previous parent reference
    MAP_PARENT_1 = 13,      // the unit after it
};

u64 get_be(const u8* p, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void put_be(u8* p, u64 v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = u8(v);
}

// `why` may be null when the caller wants no message.
bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Types of all hunks, runs expanded.
bool map_read_types(ChdBitReader* br, u32 hunk_count, std::vector<u8>* types, std::string* why) {
    ChdHuffman huff;
    if (!chd_huffman_import(&huff, br)) return fail(why, "the CHD map's code table is damaged");
    // A run code that comes before any other type repeats type 0.
    int last = 0;
    u32 repeat = 0;
    for (u32 h = 0; h < hunk_count; ++h) {
        if (repeat > 0) {
            (*types)[h] = u8(last);
            --repeat;
            continue;
        }
        int v = chd_huffman_decode(&huff, br);
        if (v == MAP_RLE_SMALL || v == MAP_RLE_LARGE) {
            int a = chd_huffman_decode(&huff, br);
            int b = v == MAP_RLE_LARGE ? chd_huffman_decode(&huff, br) : 0;
            if (a < 0 || b < 0) return fail(why, "the CHD map is damaged");
            // The run code's own hunk takes the type too, so a small run with a = 5 covers 1 + 7
            // hunks. Small runs repeat up to 17 times more and large ones start at 18: a = 1, b =
            // 2 gives 36 more. A run reaching past the last hunk is cut off by the loop.
            repeat = v == MAP_RLE_SMALL ? 2 + u32(a) : 2 + 16 + (u32(a) << 4) + u32(b);
            (*types)[h] = u8(last);
        } else if (v >= 0 && v <= MAP_PARENT_1) {
            (*types)[h] = u8(last = v);
        } else {
            return fail(why, "the CHD map is damaged");
        }
        // Bits past the end read as zeros and may still match a code, so only the position reveals
        // a truncated map.
        if (chd_bits_overran(br)) return fail(why, "the CHD map is truncated");
    }
    return true;
}

struct MapBits {
    int length_bits, self_bits, parent_bits;
};

// Lengths, offsets and checksums, written into the 12-byte form the map's
// checksum covers: type, 24-bit length, 48-bit offset, 16-bit CRC.
bool map_read_entries(ChdBitReader* br, const MapBits& mb, u64 first_offset, const ChdMapLayout& lay,
                      const std::vector<u8>& types, std::vector<u8>* raw) {
    // Stored hunks lie back to back and carry no offset of their own: with first_offset 124 and
    // lengths 1000 and 500 they start at 124 and 1124, and the next at 1624. References do not
    // advance cur.
    u64 cur = first_offset, last_self = 0, last_parent = 0;
    // Parent references count units, so unit_bytes must not be zero. With 19584-byte hunks and
    // 2448-byte units a hunk is 8 units, and MAP_PARENT_SELF in hunk 5 gives unit 40.
    u64 units_per_hunk = lay.hunk_bytes / lay.unit_bytes;
    for (u32 h = 0; h < lay.hunk_count; ++h) {
        int type = types[h];
        u64 offset = cur, length = 0, crc = 0;
        switch (type) {
        case 0: case 1: case 2: case 3:
            length = chd_bits_read(br, mb.length_bits);
            cur += length;
            crc = chd_bits_read(br, 16);
            break;
        case CHD_HUNK_NONE:
            length = lay.hunk_bytes;
            cur += length;
            crc = chd_bits_read(br, 16);
            break;
        case CHD_HUNK_SELF: offset = last_self = chd_bits_read64(br, mb.self_bits); break;
        case CHD_HUNK_PARENT: offset = last_parent = chd_bits_read64(br, mb.parent_bits); break;
        case MAP_SELF_1: ++last_self; [[fallthrough]];
        case MAP_SELF_0: type = CHD_HUNK_SELF; offset = last_self; break;
        case MAP_PARENT_SELF:
            type = CHD_HUNK_PARENT;
            offset = last_parent = u64(h) * units_per_hunk;
            break;
        // Steps by a whole hunk's worth of units, so successive hunks take successive stretches of
        // the parent.
        case MAP_PARENT_1: last_parent += units_per_hunk; [[fallthrough]];
        case MAP_PARENT_0: type = CHD_HUNK_PARENT; offset = last_parent; break;
        default: return false;  // run codes never reach here
        }
        u8* e = raw->data() + size_t(h) * 12;
        // Short forms are written as the plain type they stand for, and references with length and
        // CRC 0, because the map's checksum is taken over exactly these bytes.
        e[0] = u8(type);
        put_be(e + 1, length, 3);
        put_be(e + 4, offset, 6);
        put_be(e + 10, crc, 2);
    }
    return !chd_bits_overran(br);
}

// Every stored hunk must lie inside the file and no longer than a hunk;
// self references must point back, so they resolve without loops.
bool map_check_entry(std::vector<ChdMapEntry>* out, u32 h, const ChdMapLayout& lay, std::string* why) {
    ChdMapEntry& e = (*out)[h];
    if (e.type < 4) {
        if (lay.codecs[e.type] == 0) return fail(why, "the CHD map names a codec the header does not list");
        if (e.length == 0 || e.length > lay.hunk_bytes) return fail(why, "a CHD hunk has an impossible length");
    }
    if (e.type < 4 || e.type == CHD_HUNK_NONE) {
        // Comparing against the space left after the offset avoids a sum that could wrap.
        if (e.offset > lay.file_size || e.length > lay.file_size - e.offset)
            return fail(why, "a CHD hunk lies beyond the end of the file (truncated image?)");
    } else if (e.type == CHD_HUNK_SELF) {
        if (e.offset >= h) return fail(why, "a CHD hunk refers to a hunk that does not precede it");
        // Copies the target's whole entry, checksum included. If hunk 5 refers to 2 and hunk 9 to
        // 5, hunk 9 ends up with hunk 2's entry; this needs the caller to go through the hunks in
        // ascending order.
        e = (*out)[size_t(e.offset)];  // already resolved
    } else if (e.type == CHD_HUNK_PARENT) {
        return fail(why, "a CHD hunk refers to a parent image, but the image has none");
    }
    return true;
}
}  // namespace

ChdError chd_map_decode_compressed(const u8* map, u32 map_len, const ChdMapLayout& lay,
                                   std::vector<ChdMapEntry>* out, std::string* why) {
    u64 first_offset = get_be(map + 4, 6);
    u16 want_crc = u16(get_be(map + 10, 2));
    MapBits mb{map[12], map[13], map[14]};
    // Wider values would not fit the record's 24-bit length and 48-bit offset, or a 32-bit hunk
    // number.
    if (mb.length_bits > 24 || mb.self_bits > 32 || mb.parent_bits > 48) {
        fail(why, "the CHD map header is damaged");
        return CHD_ERR_CORRUPT;
    }
    // map_len counts the bytes after the map header, so `map` must hold both. Widening before the
    // multiplication keeps the bit count from wrapping.
    ChdBitReader br{map + CHD_MAP_HEADER_BYTES, u64(map_len) * 8, 0};
    std::vector<u8> types(lay.hunk_count);
    if (!map_read_types(&br, lay.hunk_count, &types, why)) return CHD_ERR_CORRUPT;
    std::vector<u8> raw(size_t(lay.hunk_count) * 12);
    if (!map_read_entries(&br, mb, first_offset, lay, types, &raw)) {
        fail(why, "the CHD map is truncated");
        return CHD_ERR_CORRUPT;
    }
    if (chd_crc16(raw.data(), raw.size()) != want_crc) {
        fail(why, "the CHD map's checksum does not match (damaged image)");
        return CHD_ERR_CORRUPT;
    }
    // Failures up to here leave `out` untouched; a failed entry check below leaves it partly
    // filled.
    out->assign(lay.hunk_count, ChdMapEntry{});
    for (u32 h = 0; h < lay.hunk_count; ++h) {
        const u8* e = raw.data() + size_t(h) * 12;
        ChdMapEntry& m = (*out)[h];
        m.type = e[0];
        m.length = u32(get_be(e + 1, 3));
        m.offset = get_be(e + 4, 6);
        m.crc = u16(get_be(e + 10, 2));
        // Set before the check, since a self reference then takes over its target's flag.
        m.has_crc = m.type < 4 || m.type == CHD_HUNK_NONE;
        if (!map_check_entry(out, h, lay, why)) return CHD_ERR_CORRUPT;
    }
    return CHD_OK;
}

ChdError chd_map_decode_plain(const u8* map, const ChdMapLayout& lay, std::vector<ChdMapEntry>* out,
                              std::string* why) {
    out->assign(lay.hunk_count, ChdMapEntry{});
    for (u32 h = 0; h < lay.hunk_count; ++h) {
        ChdMapEntry& m = (*out)[h];
        // A position in units of whole hunks: 3 with 19584-byte hunks means offset 58752. Position
        // 0 marks a hunk with no data in the file.
        u64 pos = get_be(map + size_t(h) * 4, 4);
        m.type = pos ? CHD_HUNK_NONE : CHD_HUNK_ZERO;
        m.offset = pos * lay.hunk_bytes;
        m.length = pos ? lay.hunk_bytes : 0;
        m.has_crc = 0;
        if (!map_check_entry(out, h, lay, why)) return CHD_ERR_CORRUPT;
    }
    return CHD_OK;
}
