// Finding a Hashes.ini pack from its root, reading Hashes.ini, indexing the
// numeric PNG files, the pack's identity, its counts and its teardown.
#include "hd_textures/hashes/hashes_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace fs = std::filesystem;

namespace {
// Turns a folder into an indexed HashesIniPack. load settles the root, decides between two layouts
// (numeric PNGs directly in the root, or Hashes.ini beside a single suffixed folder), reads the
// ini values, scans and sorts the images and only then builds the pack, so a failure leaves
// nothing half made. load_hashes_ini_pack wraps it to turn exceptions into error text. The same
// pair parser serves file names and ini keys, so both meet on one 64-bit key. The index is built
// before the decode worker exists, and free_hashes_ini_pack joins that worker before deleting.
constexpr char k_ini_name[] = "Hashes.ini";
constexpr std::string_view k_dir_suffix = "-texture-replacements";

void put_error(char* error_text, size_t error_size, const char* text) {
    if (error_text && error_size) std::snprintf(error_text, error_size, "%s", text);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex32(std::string_view text, u32* out) {
    // Eight digits of four bits fill a u32 exactly, so the shift below never loses a digit. *out
    // is written only when every character is valid.
    if (text.empty() || text.size() > 8) return false;
    u32 v = 0;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | (u32)d;
    }
    *out = v;
    return true;
}

// "<texture crc>-<palette crc>": exactly one hyphen, 1 to 8 hex digits each side.
bool parse_hash_pair(std::string_view text, u64* key) {
    const size_t dash = text.find('-');
    // For "1A-ff" the key is 0x0000001A000000FF; "1-2-3" is refused for its second hyphen, "-2"
    // for its empty left side.
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
    u32 texture = 0, palette = 0;
    if (!parse_hex32(text.substr(0, dash), &texture) || !parse_hex32(text.substr(dash + 1), &palette)) return false;
    *key = hashes_key(texture, palette);
    return true;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

// A regular file named "<pair>.png", the extension in any letter case.
bool numeric_png(const fs::directory_entry& e, u64* key) {
    std::error_code ec;
    if (!e.is_regular_file(ec)) return false;
    const fs::path& p = e.path();
    return lower(p.extension().string()) == ".png" && parse_hash_pair(p.stem().string(), key);
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// key=value lines; a later value for a key replaces the earlier one.
std::unordered_map<u64, std::string> read_ini(const fs::path& file) {
    std::unordered_map<u64, std::string> values;
    std::ifstream in(file, std::ios::binary);
    if (!in) return values;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        l = trim(l);
        if (l.empty() || l[0] == '#' || l[0] == '[') continue;
        // The first '=' splits the line, so a value may itself contain '='.
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        u64 key = 0;
        if (!parse_hash_pair(trim(l.substr(0, eq)), &key)) continue;
        const std::string_view value = trim(l.substr(eq + 1));
        // An empty value is skipped and does not erase an earlier one for the key.
        if (value.empty()) continue;
        values[key] = std::string(value);
    }
    return values;
}

u32 identity_of(const std::unordered_map<u64, HashesIniEntry>& entries) {
    std::vector<u64> keys;
    keys.reserve(entries.size());
    for (const auto& [key, entry] : entries) keys.push_back(key);
    // The map's order is unspecified, so sorting makes the same set of keys give the same
    // identity. Paths and ini values do not enter it; ambiguous keys do.
    std::sort(keys.begin(), keys.end());
    u32 h = 0x811c9dc5u;
    for (u64 key : keys)
        for (int i = 0; i < 8; ++i) {
            h ^= (u8)(key >> (8 * i));
            h *= 16777619u;
        }
    return h ? h : 1;
}

// 1 with the pack, else 0 with the message; file-system errors may throw.
int load(const char* path, HashesIniPack** out, char* error_text, size_t error_size) {
    std::string text = path ? path : "";
    if (text.empty()) {
        const char* env = std::getenv("CORVANE_HD_TEXTURE_ROOT");
        text = env ? env : "";
    }
    if (text.empty()) {
        put_error(error_text, error_size, "HD asset root is unset (CORVANE_HD_TEXTURE_ROOT)");
        return 0;
    }
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(text), ec).lexically_normal();
    // A trailing separator leaves an empty last component: "/packs/a/" becomes "/packs/a" here.
    // Without this, parent_path() below would give the folder itself, not its parent. The
    // file-system root stays as it is.
    if (!ec && root.filename().empty() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
    if (ec || !fs::is_directory(root, ec)) {
        put_error(error_text, error_size, "HD asset root is not a directory");
        return 0;
    }

    fs::path dir, ini;
    bool found_png = false;
    {
        // One numeric PNG is enough to choose the layout, so this scan stops early; the full list
        // is gathered later.
        fs::directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            u64 key = 0;
            if (numeric_png(*it, &key)) {
                found_png = true;
                break;
            }
        }
    }
    if (found_png) {
        dir = root;
        // Hashes.ini in the image folder wins over one in its parent; if neither exists, read_ini
        // yields no values and the pack still loads.
        ini = fs::is_regular_file(root / k_ini_name, ec) ? root / k_ini_name : root.parent_path() / k_ini_name;
    } else {
        if (!fs::is_regular_file(root / k_ini_name, ec)) {
            put_error(error_text, error_size, "no numeric PNGs or Hashes.ini + replacement directory found");
            return 0;
        }
        std::vector<fs::path> subdirs;
        fs::directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code dir_ec;
            if (!it->is_directory(dir_ec)) continue;
            const std::string name = it->path().filename().string();
            if (name.size() >= k_dir_suffix.size() &&
                name.compare(name.size() - k_dir_suffix.size(), k_dir_suffix.size(), k_dir_suffix) == 0)
                subdirs.push_back(it->path());
        }
        if (subdirs.size() != 1) {
            put_error(error_text, error_size, "pack root must contain exactly one *-texture-replacements directory");
            return 0;
        }
        dir = subdirs[0];
        ini = root / k_ini_name;
    }

    const std::unordered_map<u64, std::string> values = read_ini(ini);
    std::vector<std::pair<fs::path, u64>> images;
    {
        std::error_code scan_ec;
        fs::directory_iterator it(dir, scan_ec), end;
        for (; !scan_ec && it != end; it.increment(scan_ec)) {
            u64 key = 0;
            if (numeric_png(*it, &key)) images.emplace_back(it->path(), key);
        }
        // Unlike in the layout scans, an error here fails the load, since a partial index would
        // lack keys without notice.
        if (scan_ec) {
            put_error(error_text, error_size, "failed to scan replacement directory");
            return 0;
        }
    }
    if (images.empty()) {
        put_error(error_text, error_size, "replacement directory has no numeric PNGs");
        return 0;
    }
    // Directory order is unspecified; sorting by path fixes which file of a duplicated key is met
    // first and so lends its path.
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto pack = std::make_unique<HashesIniPack>();
    pack->root_text = root.string();
    pack->dir_text = dir.lexically_normal().string();
    pack->ini_count = values.size();
    for (const auto& [file, key] : images) {
        ++pack->file_count;
        auto [at, fresh] = pack->entries.try_emplace(key);
        HashesIniEntry& e = at->second;
        if (!fresh) {
            // Counted once per key: three files for one key add 3 to file_count but 1 to
            // ambiguous_count. "1-2.png" and "01-02.png" are such duplicates, as both parse to the
            // same key.
            if (!e.ambiguous) ++pack->ambiguous_count;
            e.ambiguous = 1;
            continue;
        }
        e.texture_crc = (u32)(key >> 32);
        e.palette_crc = (u32)key;
        e.image_path = file.string();
        if (auto v = values.find(key); v != values.end()) e.ini_value = v->second;
        pack->texture_crcs.insert(e.texture_crc);
    }
    pack->pack_identity = identity_of(pack->entries);
    *out = pack.release();
    return 1;
}
}  // namespace

int load_hashes_ini_pack(const char* path, HashesIniPack** out, char* error_text, size_t error_size) {
    put_error(error_text, error_size, "");
    if (!out) return 0;
    *out = nullptr;
    // Path conversions and allocations may throw; the unique_ptr in load then frees the pack and
    // *out stays null.
    try {
        return load(path, out, error_text, error_size);
    } catch (const std::exception& e) {
        put_error(error_text, error_size, e.what());
        return 0;
    }
}

void free_hashes_ini_pack(HashesIniPack* pack) {
    if (!pack) return;
    // The worker uses the pack's lock and slots, so it must have ended before the pack is deleted;
    // destroying a joinable std::thread would also end the process.
    hashes_stop_worker(pack);
    delete pack;
}

void hashes_pack_stats(const HashesIniPack* pack, HashesIniStats* out) {
    if (!out) return;
    *out = HashesIniStats{};
    if (!pack) return;
    // Both texts point into the pack's own strings and are valid only while the pack lives.
    out->root_text = pack->root_text.c_str();
    out->dir_text = pack->dir_text.c_str();
    out->file_count = pack->file_count;
    out->replacements = pack->entries.size() - pack->ambiguous_count;
    out->ambiguous = pack->ambiguous_count;
    out->ini_count = pack->ini_count;
}

u32 hashes_pack_identity(const HashesIniPack* pack) { return pack ? pack->pack_identity : 0; }

int hashes_knows_texture_crc(const HashesIniPack* pack, u32 crc) {
    // The set also holds the CRCs of ambiguous keys, so a 1 does not promise a usable replacement.
    return pack && pack->texture_crcs.count(crc) ? 1 : 0;
}
