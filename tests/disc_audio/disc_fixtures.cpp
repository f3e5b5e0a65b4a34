/*
 * Builds the disc images and tracks that the tests read, from formulas and fixed layouts, so the
 * same arguments give the same bytes each time. Single sectors carry a tag in their first data
 * bytes, which lets a test tell which sector it was given, and the track builders string them
 * together with rising tags. fixture_iso writes a small file system into 2048-byte sectors, and
 * fixture_cooked_to_raw wraps such an image into 2352-byte ones. Tests save the results with
 * write_bytes and write_text before opening them.
 */
#include "tests/disc_audio/disc_fixtures.h"

#include <cstring>
#include <fstream>
#include <tuple>

#include "disc_audio/disc/cd_sector.h"

void write_bytes(const std::string& path, const Bytes& data) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be opened right after the call.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The tag replaces the first four bytes of a pattern that also depends on it. With tag 3, byte 4
// is 3 * 7 + 4 = 25.
Bytes fixture_user_data(u32 tag) {
    Bytes b(2048);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (u8)(tag * 7 + i);
    std::memcpy(b.data(), &tag, 4);
    return b;
}

// The address goes into the sector header and the tag into the user data, so a test can give a
// sector a content that does not follow from its position.
Bytes fixture_raw_sector(u32 lba, u32 tag) {
    Bytes s(2352);
    const u8 sub[4] = {0, 0, 0x08, 0};
    cd_sector_build_mode2_form1(s.data(), lba, sub, fixture_user_data(tag).data());
    return s;
}

// Audio has no header or error correction, so the pattern fills all 2352 bytes and the tag sits at
// the very start.
Bytes fixture_audio_sector(u32 tag) {
    Bytes s(2352);
    for (size_t i = 0; i < s.size(); ++i) s[i] = (u8)(tag * 13 + i * 3);
    std::memcpy(s.data(), &tag, 4);
    return s;
}

// Address and tag rise together, so sector i of the track has address first_lba + i and tag
// first_tag + i.
Bytes fixture_raw_track(u32 first_lba, u32 count, u32 first_tag) {
    Bytes out;
    for (u32 i = 0; i < count; ++i) {
        Bytes s = fixture_raw_sector(first_lba + i, first_tag + i);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Bytes fixture_audio_track(u32 count, u32 first_tag) {
    Bytes out;
    for (u32 i = 0; i < count; ++i) {
        Bytes s = fixture_audio_sector(first_tag + i);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

namespace {

void put_both16(u8* p, u16 v) {
    p[0] = (u8)v; p[1] = (u8)(v >> 8); p[2] = (u8)(v >> 8); p[3] = (u8)v;
}
void put_both32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = (u8)(v >> (8 * i));
        p[7 - i] = (u8)(v >> (8 * i));
    }
}

// Appends one directory record; `name` may be "\0" or "\1".
void add_record(Bytes& dir, size_t at, const std::string& name, u32 lba, u32 size, bool is_dir) {
    // Records have an even length, so one zero byte is added where needed: FILE.EXE;1 needs 43
    // bytes and takes 44. The length byte counts the padding, while the name length at byte 32
    // does not.
    size_t len = 33 + name.size();
    if (len & 1) ++len;
    u8* r = dir.data() + at;
    r[0] = (u8)len;
    put_both32(r + 2, lba);
    put_both32(r + 10, size);
    r[25] = is_dir ? 0x02 : 0x00;
    put_both16(r + 28, 1);
    r[32] = (u8)name.size();
    std::memcpy(r + 33, name.data(), name.size());
}

// Must give the same length as add_record writes, or the next record would start in the wrong
// place. For 3 characters it is 36, for 10 it is 44.
size_t record_len(const std::string& name) { return (33 + name.size() + 1) & ~size_t(1); }

// Fills one directory sector, starting with the records for the folder itself and its parent.
// There is no check on space, so all records together must fit in 2048 bytes. The zeros after the
// last record mark the end of the list.
void add_records(Bytes& image, u32 lba, u32 self_lba, u32 parent_lba,
                 const std::vector<std::tuple<std::string, u32, u32, bool>>& entries) {
    size_t at = (size_t)lba * 2048;
    Bytes sector(2048, 0);
    size_t pos = 0;
    // The name is one byte of value 0, so it is built with an explicit length; as a plain literal
    // it would come out empty.
    add_record(sector, pos, std::string(1, '\0'), self_lba, 2048, true);
    pos += record_len(std::string(1, '\0'));
    add_record(sector, pos, std::string(1, '\1'), parent_lba, 2048, true);
    pos += record_len(std::string(1, '\1'));
    for (auto& [name, l, size, d] : entries) {
        add_record(sector, pos, name, l, size, d);
        pos += record_len(name);
    }
    std::memcpy(image.data() + at, sector.data(), 2048);
}

}  // namespace

// Each folder gets one sector, from 20 to 22, followed by the file contents. The text must fit in
// the single sector 23, as a longer one would run into FILE.EXE, which is written after it.
IsoFixture fixture_iso(const std::string& cnf) {
    IsoFixture f{};
    f.root_lba = 20; f.dir_lba = 21; f.sub_lba = 22; f.cnf_lba = 23; f.exe_lba = 24; f.c_lba = 26;
    const u32 total = 27;
    f.image.assign((size_t)total * 2048, 0);
    u8* pvd = f.image.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 8, ' ', 32);
    // Text fields in the descriptor are padded with spaces, not zeros.
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, "MY DISC", 7);
    put_both32(pvd + 80, total);
    // The descriptor has room for a root record of exactly 34 bytes at offset 156, which is the
    // length of a record with a one-byte name.
    Bytes root_rec(34, 0);
    add_record(root_rec, 0, std::string(1, '\0'), f.root_lba, 2048, true);
    std::memcpy(pvd + 156, root_rec.data(), 34);
    // Type 255 in the next sector ends the list of volume descriptors.
    u8* term = f.image.data() + 17 * 2048;
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    // The root folder has no parent, so its second record points back to itself.
    add_records(f.image, f.root_lba, f.root_lba, f.root_lba,
                {{"DIR", f.dir_lba, 2048, true}, {"SYSTEM.CNF;1", f.cnf_lba, (u32)cnf.size(), false}});
    add_records(f.image, f.dir_lba, f.dir_lba, f.root_lba,
                {{"FILE.EXE;1", f.exe_lba, 3000, false}, {"SUB", f.sub_lba, 0, true}});
    add_records(f.image, f.sub_lba, f.sub_lba, f.dir_lba, {{"C;1", f.c_lba, 5, false}});
    std::memcpy(f.image.data() + (size_t)f.cnf_lba * 2048, cnf.data(), cnf.size());
    // NameLengthIsBoundedByTheRecord and similar tests leave this data alone, while the file
    // reading test checks it against the same formula.
    for (u32 i = 0; i < 3000; ++i) f.image[(size_t)f.exe_lba * 2048 + i] = (u8)(i * 5 + 1);
    std::memcpy(f.image.data() + (size_t)f.c_lba * 2048, "hello", 5);
    return f;
}

Bytes fixture_cooked_to_raw(const Bytes& iso) {
    // Counts whole sectors only, so a partial one at the end is dropped. The index becomes the
    // address in each header, so the image must start at LBA 0.
    Bytes out(iso.size() / 2048 * 2352);
    const u8 sub[4] = {0, 0, 0x08, 0};
    for (size_t i = 0; i < iso.size() / 2048; ++i)
        cd_sector_build_mode2_form1(out.data() + i * 2352, (u32)i, sub, iso.data() + i * 2048);
    return out;
}
