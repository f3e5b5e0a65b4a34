#include "tools/mkdisc/iso_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "platform/le_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kUser = 2048;
constexpr u32 kMode2Body = 2336;   // subheader twice, data, error codes
constexpr u8 kSubForm2 = 0x20;
constexpr u32 kFirstDescriptorLba = 16;
// Submodes: plain data; end of record; end of record and end of file.
constexpr u8 kSubData = 0x08, kSubRecordEnd = 0x09, kSubFileEnd = 0x89;
// Every timestamp is fixed so the same folder always gives the same image.
const u8 kRecordDate[7] = {100, 1, 1, 0, 0, 0, 0};
const char kVolumeDate[] = "2000010100000000";

struct Node {
    std::string name;        // ISO identifier without ";1"
    std::string path;        // ISO path from the root, e.g. "DIR/FILE.XA"
    bool is_dir = false;
    bool mode2 = false;      // written from whole Mode 2 bodies
    fs::path source;
    u64 size = 0;            // file bytes, or directory extent bytes
    u32 lba = 0;
    std::vector<Node*> children;
    Node* parent = nullptr;
    u16 number = 0;          // directory number in the path table (1 = root)
};

bool valid_name(const std::string& n, bool is_dir) {
    if (n.empty() || n.size() > 30) return false;
    int dots = 0;
    for (char c : n) {
        if (c == '.') ++dots;
        else if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return is_dir ? dots == 0 : dots <= 1;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return s;
}

struct Tree {
    std::deque<Node> nodes;  // stable addresses
    Node* root = nullptr;
    std::vector<Node*> dirs;   // path-table order
    std::vector<Node*> files;
};

bool scan(Tree& t, Node* dir, int depth, std::string* error) {
    if (depth > 7) {
        *error = "folders nest too deeply for ISO9660: " + dir->source.string();
        return false;
    }
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir->source, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
        *error = "cannot list " + dir->source.string() + ": " + ec.message();
        return false;
    }
    for (const fs::directory_entry& e : entries) {
        bool is_dir = e.is_directory(ec);
        if (!is_dir && !e.is_regular_file(ec)) continue;
        Node& n = t.nodes.emplace_back();
        n.name = upper(e.path().filename().string());
        n.path = dir->path.empty() ? n.name : dir->path + "/" + n.name;
        n.is_dir = is_dir;
        n.source = e.path();
        n.parent = dir;
        if (!valid_name(n.name, is_dir)) {
            *error = "name not allowed in ISO9660 (A-Z 0-9 _ and one dot, at most 30 characters): " + e.path().string();
            return false;
        }
        if (!is_dir) {
            n.size = e.file_size(ec);
            if (ec || n.size > 0xFFFFFFFFull) {
                *error = "cannot size " + e.path().string();
                return false;
            }
        }
        dir->children.push_back(&n);
    }
    std::sort(dir->children.begin(), dir->children.end(), [](const Node* a, const Node* b) { return a->name < b->name; });
    for (size_t i = 1; i < dir->children.size(); ++i)
        if (dir->children[i]->name == dir->children[i - 1]->name) {
            *error = "two entries share the ISO name " + dir->children[i]->name;
            return false;
        }
    for (Node* c : dir->children)
        if (c->is_dir && !scan(t, c, depth + 1, error)) return false;
    return true;
}

std::string record_name(const Node* n) { return n->is_dir ? n->name : n->name + ";1"; }
size_t record_size(size_t name_len) { return (33 + name_len + 1) & ~size_t(1); }

// Bytes a directory's records take, never splitting a record across sectors.
u64 directory_bytes(const Node* d) {
    u64 used = 2 * record_size(1);
    for (const Node* c : d->children) {
        size_t len = record_size(record_name(c).size());
        if (used % kUser + len > kUser) used = (used / kUser + 1) * kUser;
        used += len;
    }
    return (used + kUser - 1) / kUser * kUser;
}

void put_le16(u8* p, u16 v) { le_put_u16(p, v); }
void put_be16(u8* p, u16 v) { p[0] = (u8)(v >> 8); p[1] = (u8)v; }
void put_le32(u8* p, u32 v) { le_put_u32(p, v); }
void put_be32(u8* p, u32 v) { for (int i = 0; i < 4; ++i) p[3 - i] = (u8)(v >> (8 * i)); }
void put_both16(u8* p, u16 v) { put_le16(p, v); put_be16(p + 2, v); }
void put_both32(u8* p, u32 v) { put_le32(p, v); put_be32(p + 4, v); }

size_t write_record(u8* p, const std::string& name, u32 lba, u32 size, bool is_dir) {
    size_t len = record_size(name.size());
    std::memset(p, 0, len);
    p[0] = (u8)len;
    put_both32(p + 2, lba);
    put_both32(p + 10, size);
    std::memcpy(p + 18, kRecordDate, 7);
    p[25] = is_dir ? 0x02 : 0x00;
    put_both16(p + 28, 1);
    p[32] = (u8)name.size();
    std::memcpy(p + 33, name.data(), name.size());
    return len;
}

std::vector<u8> directory_extent(const Node* d) {
    std::vector<u8> buf((size_t)d->size, 0);
    const Node* parent = d->parent ? d->parent : d;
    size_t pos = write_record(buf.data(), std::string(1, '\0'), d->lba, (u32)d->size, true);
    pos += write_record(buf.data() + pos, std::string(1, '\1'), parent->lba, (u32)parent->size, true);
    for (const Node* c : d->children) {
        std::string name = record_name(c);
        size_t len = record_size(name.size());
        if (pos % kUser + len > kUser) pos = (pos / kUser + 1) * kUser;
        pos += write_record(buf.data() + pos, name, c->lba, (u32)c->size, c->is_dir);
    }
    return buf;
}

std::vector<u8> path_table(const Tree& t, bool big_endian) {
    std::vector<u8> out;
    for (const Node* d : t.dirs) {
        std::string name = d == t.root ? std::string(1, '\0') : d->name;
        size_t at = out.size();
        out.resize(at + 8 + name.size() + (name.size() & 1), 0);
        u8* p = out.data() + at;
        p[0] = (u8)name.size();
        u16 parent = d->parent ? d->parent->number : 1;
        if (big_endian) {
            put_be32(p + 2, d->lba);
            put_be16(p + 6, parent);
        } else {
            put_le32(p + 2, d->lba);
            put_le16(p + 6, parent);
        }
        std::memcpy(p + 8, name.data(), name.size());
    }
    return out;
}

void fill_text(u8* p, size_t width, const std::string& text) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

// Files named by --xa: their directory size becomes 2048 bytes a sector.
bool mark_mode2_files(Tree& t, const IsoWriteOptions& options, std::string* error) {
    for (const std::string& name : options.xa_files) {
        const std::string key = upper(name);
        Node* found = nullptr;
        for (Node& n : t.nodes)
            if (!n.is_dir && n.path == key) found = &n;
        if (!found) {
            *error = "--xa names no file in the folder: " + name;
            return false;
        }
        if (found->size % kMode2Body != 0) {
            *error = found->source.string() + ": not whole 2336-byte Mode 2 sectors";
            return false;
        }
        found->mode2 = true;
        found->size = found->size / kMode2Body * kUser;
    }
    return true;
}

struct SectorSink {
    std::FILE* out;
    u32 lba = 0;
    bool ok = true;

    // One sector from a 2336-byte Mode 2 body, in the form its submode says.
    void put_mode2(const u8* body) {
        u8 raw[2352];
        if (body[2] & kSubForm2) cd_sector_build_mode2_form2(raw, lba++, body, body + 8);
        else cd_sector_build_mode2_form1(raw, lba++, body, body + 8);
        if (std::fwrite(raw, 1, sizeof raw, out) != sizeof raw) ok = false;
    }

    void put(const u8* user, u8 submode) {
        u8 raw[2352];
        const u8 sub[4] = {0, 0, submode, 0};
        cd_sector_build_mode2_form1(raw, lba++, sub, user);
        if (std::fwrite(raw, 1, sizeof raw, out) != sizeof raw) ok = false;
    }
    // `bytes` padded to whole sectors; the last one ends the record and file.
    void put_extent(const std::vector<u8>& bytes, u8 last_submode) {
        size_t sectors = (bytes.size() + kUser - 1) / kUser;
        for (size_t i = 0; i < sectors; ++i) {
            u8 user[kUser] = {};
            std::memcpy(user, bytes.data() + i * kUser, std::min<size_t>(kUser, bytes.size() - i * kUser));
            put(user, i + 1 == sectors ? last_submode : kSubData);
        }
    }
};

}  // namespace

u32 iso_write_track(const std::string& folder, const IsoWriteOptions& options, std::FILE* out, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        *error = "not a folder: " + folder;
        return 0;
    }
    if (options.volume_id.size() > 32) {
        *error = "volume id longer than 32 characters";
        return 0;
    }
    Tree t;
    t.root = &t.nodes.emplace_back();
    t.root->is_dir = true;
    t.root->source = folder;
    if (!scan(t, t.root, 0, error) || !mark_mode2_files(t, options, error)) return 0;

    // Path-table order: breadth first, children sorted by name.
    t.dirs.push_back(t.root);
    for (size_t i = 0; i < t.dirs.size(); ++i) {
        t.dirs[i]->number = (u16)(i + 1);
        for (Node* c : t.dirs[i]->children) (c->is_dir ? t.dirs : t.files).push_back(c);
    }
    if (t.dirs.size() > 0xFFFF) {
        *error = "too many folders";
        return 0;
    }

    const std::vector<u8> probe = path_table(t, false);
    const u32 table_sectors = (u32)((probe.size() + kUser - 1) / kUser);
    u64 lba = kFirstDescriptorLba + 2;
    const u32 l_table = (u32)lba;
    lba += table_sectors;
    const u32 m_table = (u32)lba;
    lba += table_sectors;
    for (Node* d : t.dirs) {
        d->size = directory_bytes(d);
        d->lba = (u32)lba;
        lba += d->size / kUser;
    }
    for (Node* f : t.files) {
        f->lba = (u32)lba;
        lba += (f->size + kUser - 1) / kUser;
    }
    if (lba > 0x7FFFFFFF) {
        *error = "image too large";
        return 0;
    }
    const u32 total = (u32)lba;

    SectorSink sink{out};
    u8 zero[kUser] = {};
    for (u32 i = 0; i < kFirstDescriptorLba; ++i) sink.put(zero, kSubData);

    u8 pvd[kUser] = {};
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    fill_text(pvd + 8, 32, "PLAYSTATION");
    fill_text(pvd + 40, 32, options.volume_id);
    put_both32(pvd + 80, total);
    put_both16(pvd + 120, 1);
    put_both16(pvd + 124, 1);
    put_both16(pvd + 128, (u16)kUser);
    put_both32(pvd + 132, (u32)probe.size());
    put_le32(pvd + 140, l_table);
    put_be32(pvd + 148, m_table);
    write_record(pvd + 156, std::string(1, '\0'), t.root->lba, (u32)t.root->size, true);
    for (size_t off : {190, 318, 446, 574}) fill_text(pvd + off, 128, "");
    for (size_t off : {702, 739, 776}) fill_text(pvd + off, 37, "");
    std::memcpy(pvd + 813, kVolumeDate, 16);
    std::memcpy(pvd + 830, kVolumeDate, 16);
    std::memset(pvd + 847, '0', 16);
    std::memcpy(pvd + 864, kVolumeDate, 16);
    pvd[881] = 1;
    std::memcpy(pvd + 1024, "CD-XA001", 8);  // the XA mark PlayStation discs carry
    sink.put(pvd, kSubRecordEnd);

    u8 term[kUser] = {};
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    sink.put(term, kSubFileEnd);

    sink.put_extent(path_table(t, false), kSubFileEnd);
    sink.put_extent(path_table(t, true), kSubFileEnd);
    for (const Node* d : t.dirs) sink.put_extent(directory_extent(d), kSubFileEnd);
    for (const Node* f : t.files) {
        std::FILE* in = std::fopen(f->source.c_str(), "rb");
        if (!in) {
            *error = "cannot read " + f->source.string();
            return 0;
        }
        if (f->mode2) {
            for (u64 i = 0; i < f->size / kUser && sink.ok; ++i) {
                u8 body[kMode2Body];
                if (std::fread(body, 1, sizeof body, in) != sizeof body) {
                    std::fclose(in);
                    *error = "file changed while reading: " + f->source.string();
                    return 0;
                }
                sink.put_mode2(body);
            }
            std::fclose(in);
            continue;
        }
        u64 left = f->size;
        while (left > 0 && sink.ok) {
            u8 user[kUser] = {};
            size_t want = (size_t)std::min<u64>(kUser, left);
            if (std::fread(user, 1, want, in) != want) {
                std::fclose(in);
                *error = "file changed while reading: " + f->source.string();
                return 0;
            }
            left -= want;
            sink.put(user, left == 0 ? kSubFileEnd : kSubData);
        }
        std::fclose(in);
    }
    if (!sink.ok) {
        *error = "write failed";
        return 0;
    }
    return total;
}
