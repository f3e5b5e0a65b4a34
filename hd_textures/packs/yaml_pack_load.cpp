// Opening a config.yaml pack: the root, the bounded scan of "replacements",
// the index in path order, then config.yaml.
#include "hd_textures/packs/yaml_pack.h"

#include "hd_textures/packs/yaml_config.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {
namespace fs = std::filesystem;

constexpr PackScanLimits k_limits;
PackScanLimits s_limits = k_limits;   // smaller only in tests
constexpr int k_max_depth = 16;
constexpr u64 k_max_config = 1048576;

// Carries a reason for refusing the whole pack; its text reaches the caller through
// load_yaml_texture_pack. Lesser problems go to add_pack_message instead.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Plain delete rather than free_yaml_texture_pack, so a pack dropped halfway through loading does
// not ask for dumps.
struct PackDeleter {
    void operator()(YamlTexturePack* pack) const { delete pack; }
};
using PackHolder = std::unique_ptr<YamlTexturePack, PackDeleter>;

// rfind with position 0 tests only the start of the name. Files without one of these prefixes are
// passed over silently; those with one get a message if they turn out unusable.
bool is_candidate(const std::string& file) {
    return file.rfind("texupload-", 0) == 0 || file.rfind("texpage-", 0) == 0 || file.rfind("vram-write-", 0) == 0;
}

bool names_replacements(const fs::path& last) {
    std::string s = last.string();
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s == "replacements";
}

// The pack root and its folders from the text given: a path to the
// "replacements" folder itself (any letter case) opens its parent.
void place_pack(YamlTexturePack* pack, const char* root) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(root), ec);
    if (ec) throw LoadError("texture pack root is not a directory");
    path = path.lexically_normal();
    // "/packs/foo/" has no filename and becomes "/packs/foo", so the name test below sees "foo".
    // The bare root "/" has no relative part and is left as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();   // a trailing '/'
    const fs::file_status st = fs::status(path, ec);
    // Only something that exists and is not a directory is refused. A missing root is let through
    // and opens as a pack without images.
    if (!ec && fs::exists(st) && !fs::is_directory(st)) throw LoadError("texture pack root is not a directory");
    // "/packs/foo/Replacements" keeps that folder as replacements_dir, while the root becomes
    // "/packs/foo" and dumps go to "/packs/foo/dumps".
    if (names_replacements(path.filename())) {
        pack->replacements_dir = path;
        path = path.parent_path();
    } else {
        pack->replacements_dir = path / "replacements";
    }
    pack->root_name = path.string();
    pack->dumps_dir = path / "dumps";
}

void visit(YamlTexturePack* pack, fs::recursive_directory_iterator& it, std::vector<fs::path>* files) {
    const fs::directory_entry& entry = *it;
    std::error_code ec;
    if (it.depth() >= k_max_depth) {
        add_pack_message(pack, "replacement nesting exceeds 16 levels");
        // Entries directly in the folder have depth 0. The call stops the caller's next increment
        // from descending, so it has to happen during this visit.
        if (entry.is_directory(ec)) it.disable_recursion_pending();
    }
    if (!entry.is_regular_file(ec)) return;
    const std::string file = entry.path().filename().string();
    if (!is_candidate(file)) return;
    if (!is_replacement_image_name(file.c_str())) {
        add_pack_message(pack, "unsupported replacement image format");
        return;
    }
    if (files->size() >= s_limits.max_files) throw LoadError("texture replacement file limit (262144) exceeded");
    files->push_back(entry.path());
}

std::vector<fs::path> scan_replacements(YamlTexturePack* pack) {
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::file_status st = fs::status(pack->replacements_dir, ec);
    // A missing folder, or a path through something that is not a directory, means no images and
    // is no error. Other failures refuse the pack, so an unreadable folder is not mistaken for an
    // empty one.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw LoadError("cannot inspect replacement directory: " + ec.message());
    if (ec || !fs::is_directory(st)) return files;
    // Folders without read permission are skipped, and symbolic links to directories are not
    // followed, which keeps link loops out of the walk.
    fs::recursive_directory_iterator it(pack->replacements_dir, fs::directory_options::skip_permission_denied, ec);
    size_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Counts folders and unrelated files too, so a huge tree with few images is also stopped.
        if (++visited > s_limits.max_visited) throw LoadError("texture replacement directory scan limit exceeded");
        visit(pack, it, &files);
    }
    // A failed increment also turns the iterator into the end iterator, so only ec tells a broken
    // scan from a finished one.
    if (ec) throw LoadError("cannot scan replacement directory: " + ec.message());
    return files;
}

void index_files(YamlTexturePack* pack, std::vector<fs::path>* files) {
    // Directory order is unspecified, and add_replacement_entry lets the first image of a name
    // win. Sorting makes that choice repeatable: "a/x.png" wins over "b/x.png" on every load.
    std::sort(files->begin(), files->end());
    for (const fs::path& path : *files) {
        TextureName name{};
        // Only the filename is parsed, so subfolders serve to group images and never change the
        // name they replace.
        if (parse_texture_name(path.filename().string().c_str(), &name)) add_replacement_entry(pack, name, path.string());
        else add_pack_message(pack, "invalid or unsupported replacement filename");
    }
}

void read_config(YamlTexturePack* pack) {
    const fs::path config = fs::path(pack->root_name) / "config.yaml";
    std::error_code ec;
    if (!fs::exists(config, ec)) return;
    const std::uintmax_t size = fs::file_size(config, ec);
    if (ec || size > k_max_config) {
        add_pack_message(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    // At most one byte more than allowed: the file may have grown since its
    // size was read.
    std::string text(k_max_config + 1, '\0');
    std::ifstream in(config, std::ios::binary);
    in.read(text.data(), (std::streamsize)text.size());
    // A file shorter than the buffer makes read fail, and gcount then gives the true length: 300
    // bytes leave a text of 300.
    text.resize(in ? text.size() : (size_t)std::max<std::streamsize>(in.gcount(), 0));
    if (text.size() > k_max_config) {
        add_pack_message(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    read_yaml_pack_config(pack, text);
}

// The order matters: the scan needs replacements_dir, and aliases are read last so that real
// images take their names first.
void build_pack(YamlTexturePack* pack, const char* root) {
    place_pack(pack, root);
    std::vector<fs::path> files = scan_replacements(pack);
    index_files(pack, &files);
    read_config(pack);
}
}  // namespace

void yaml_pack_set_scan_limits_for_tests(const PackScanLimits* limits) { s_limits = limits ? *limits : k_limits; }

bool load_yaml_texture_pack(const char* root, YamlTexturePack** out, char* error, size_t capacity) {
    if (out) *out = nullptr;
    if (!root || !*root || !out) {
        copy_text_to_buffer("texture pack root is unset", error, capacity);
        return false;
    }
    try {
        // The holder destroys a half-built pack when build_pack throws. It lets go only once
        // everything has succeeded, so *out stays null on failure.
        PackHolder pack(new YamlTexturePack());
        build_pack(pack.get(), root);
        *out = pack.release();
        return true;
    } catch (const std::exception& e) {
        copy_text_to_buffer(e.what(), error, capacity);
    } catch (...) {
        copy_text_to_buffer("texture pack allocation failed", error, capacity);
    }
    return false;
}
