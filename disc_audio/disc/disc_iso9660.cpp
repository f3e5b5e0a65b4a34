// ISO9660 lookups on an open disc image. Directories are re-read on every
// call. Everything read from the image is untrusted: record and name
// lengths are bounded by the buffer, and a directory larger than the image
// can hold (or than 4 MiB) is treated as not there.
#include <algorithm>
#include <cstring>

#include "disc_audio/disc/disc_image.h"
#include "platform/le_bytes.h"

namespace {

constexpr u32 kUserSize = 2048;
// No disc directory comes near this; a bigger claimed size is a corrupt or
// hostile volume descriptor, not a reason to allocate gigabytes.
constexpr u64 kMaxDirectoryBytes = 4u << 20;

u32 read_le32(const u8* p) { return le_get_u32(p); }

std::string upper_copy(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return u;
}

bool is_volume_descriptor(const u8* sector) { return sector[0] == 1 && std::memcmp(sector + 1, "CD001", 5) == 0; }

}  // namespace

bool disc_image_read_volume_id(DiscImage* image) {
    u8 sector[kUserSize];
    if (!disc_image_read_user_sector(image, 16, sector) || !is_volume_descriptor(sector)) return false;
    image->volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if (sector[i] != 0x00 && sector[i] != 0x20) image->volume_id.push_back((char)sector[i]);
    image->root_directory_lba = read_le32(sector + 158);
    image->root_directory_size = read_le32(sector + 166);
    return true;
}

u64 disc_image_root_directory(const DiscImage* image) {
    if (!image || !image->open) return 0;
    return (u64)image->root_directory_lba | ((u64)image->root_directory_size << 32);
}

bool iso_parse_directory_record(const u8* record, size_t available, IsoDirEntry* out) {
    if (!record || !out || available < 1) return false;
    size_t len = record[0];
    if (len <= 32 || len > available) return false;
    size_t name_len = record[32];
    if (name_len == 0) return false;
    if (name_len > len - 33) name_len = len - 33;  // the name never reaches past its record
    if (name_len == 0) return false;
    IsoDirEntry e;
    e.extent_lba = read_le32(record + 2);
    e.size = read_le32(record + 10);
    e.is_directory = (record[25] & 0x02) ? 1 : 0;
    const char* name = reinterpret_cast<const char*>(record + 33);
    if (name_len == 1 && name[0] == 0x00) {
        e.name = ".";
    } else if (name_len == 1 && name[0] == 0x01) {
        e.name = "..";
    } else {
        size_t n = 0;
        while (n < name_len && name[n] != ';') ++n;
        e.name.assign(name, n);
    }
    *out = std::move(e);
    return true;
}

std::vector<IsoDirEntry> iso_read_directory(DiscImage* image, u32 lba, u32 size) {
    std::vector<IsoDirEntry> entries;
    if (!image || !image->open || size == 0 || lba == 0) return entries;
    // A directory cannot be larger than the image that holds it, nor than
    // the sectors with data behind them (gaps only declared by a cue or CHD
    // can make the lead-out huge), nor than any real directory.
    u64 sectors = ((u64)size + kUserSize - 1) / kUserSize;
    u32 leadout = disc_image_leadout_lba(image);
    if (lba >= leadout || sectors > (u64)(leadout - lba)) return entries;
    if (size > kMaxDirectoryBytes || sectors > disc_image_data_sectors(image)) return entries;
    std::vector<u8> buf((size_t)(sectors * kUserSize), 0);
    for (u64 i = 0; i < sectors; ++i)
        if (!disc_image_read_user_sector(image, lba + (u32)i, buf.data() + i * kUserSize)) return entries;
    size_t c = 0;
    while (c < size) {
        size_t len = buf[c];
        if (len == 0) {
            if (c % kUserSize == 0) break;
            c = (c / kUserSize + 1) * kUserSize;
            continue;
        }
        if (c + len > buf.size()) break;
        const u8* record = buf.data() + c;
        c += len;
        IsoDirEntry e;
        if (!iso_parse_directory_record(record, len, &e)) continue;
        if (e.name == "." || e.name == "..") continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<IsoDirEntry> disc_image_list_directory(DiscImage* image, const std::string& name) {
    if (!image || !image->open) return {};
    std::vector<IsoDirEntry> root = iso_read_directory(image, image->root_directory_lba, image->root_directory_size);
    if (name.empty()) return root;
    const std::string wanted = upper_copy(name);
    for (const IsoDirEntry& e : root) {
        if (!e.is_directory || upper_copy(e.name) != wanted) continue;
        return iso_read_directory(image, e.extent_lba, e.size ? e.size : kUserSize);
    }
    return {};
}

bool disc_image_find_file(DiscImage* image, const std::string& path, IsoDirEntry* out) {
    if (!image || !image->open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::string folder, file = path;
    if (sep != std::string::npos) {
        folder = path.substr(0, sep);
        file = path.substr(sep + 1);
    }
    const std::string wanted = upper_copy(file);
    for (IsoDirEntry& e : disc_image_list_directory(image, folder)) {
        if (upper_copy(e.name) != wanted) continue;
        if (out) *out = std::move(e);
        return true;
    }
    return false;
}

size_t disc_image_read_file(DiscImage* image, const std::string& path, u8* buffer, size_t max_bytes) {
    IsoDirEntry e;
    if (!buffer || !disc_image_find_file(image, path, &e)) return 0;
    size_t n = std::min<size_t>(max_bytes, e.size);
    size_t done = 0;
    u8 sector[kUserSize];
    for (u64 lba = e.extent_lba; done < n && lba <= 0xFFFFFFFFu; ++lba) {
        if (!disc_image_read_user_sector(image, (u32)lba, sector)) break;
        size_t take = std::min<size_t>(kUserSize, n - done);
        std::memcpy(buffer + done, sector, take);
        done += take;
    }
    return done;
}

u32 disc_image_file_size(DiscImage* image, const std::string& path) {
    IsoDirEntry e;
    return disc_image_find_file(image, path, &e) ? e.size : 0;
}
