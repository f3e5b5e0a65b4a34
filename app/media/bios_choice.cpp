/*
 * Turns a configured, remembered or picked BIOS path into image bytes with a matching active
 * backend. A path is first resolved to a real file, then read once into a BiosImage, and from then
 * on identification works on those bytes by size and CRC-32. When no registered backend matches, a
 * known profile can be built into a module, and the result is checked against the same bytes.
 * host_choose_bios orders the sources and falls back to the built-in image or to a prompt. Each
 * failed choice clears the output image, so callers don't receive rejected bytes.
 */
#include "app/media/bios_choice.h"

#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "core/abi/bios_backend.h"
#include "platform/hash_crc32.h"
#include "native_tier/biosmod.h"
#include "native_tier/biosmod/bios_module_build.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {
const char k_builtin_image[] = "bios/openbios.bin";

// An empty path and a failed lookup both count as absent; nothing is thrown.
bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

std::string absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p.string() : abs.string();
}

// The part after the last '-' of the file stem, upper-cased.
std::string model_key(const fs::path& p) {
    std::string stem = p.stem().string();
    // "SCPH-1001.bin" gives "1001", while "scph1001.bin" has no dash and gives "SCPH1001", so
    // those two names don't match each other.
    size_t dash = stem.rfind('-');
    std::string key = dash == std::string::npos ? stem : stem.substr(dash + 1);
    for (char& c : key) c = (char)std::toupper((unsigned char)c);
    return key;
}

bool is_image_extension(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = (char)std::tolower((unsigned char)c);
    return ext == ".bin" || ext == ".rom";
}

bool toolchain_ready() {
    const std::string& base = host_base_dir_string();
    return !base.empty() && biosmod_toolchain_ready(base);
}

// Size and CRC must both agree. A null backend or one without info never matches, so callers can
// pass lookup results unchecked.
bool backend_matches(const BiosBackend* b, const BiosImage& image) {
    return b && b->info && b->info->rom_size == image.bytes.size() && b->info->image_crc32 == image.crc;
}

// A console-sized image that no profile knows says so: only the shipped
// models can be built into a module.
void show_mismatch(const BiosImage& image, bool profile_matched) {
    // The extra hint appears only for a fully read image of the right size without a profile. When
    // a profile matched but the toolchain is not ready, the hint would be untrue and is left out.
    const bool console_sized = image.whole && image.bytes.size() == BIOSMOD_IMAGE_SIZE && !profile_matched;
    char text[640];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.%s\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  (unsigned long long)image.bytes.size(), image.crc,
                  console_sized ? "\n\nno shipped profile matches this image (size/CRC)" : "",
                  host_describe_accepted_bios().c_str());
    host_show_error("BIOS Mismatch", text);
}

void show_not_prepared(const char* reason) {
    host_show_error("BIOS Not Prepared",
                    (std::string("Could not build a backend for this BIOS: ") + reason +
                     "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled OpenBIOS.")
                        .c_str());
}
}  // namespace

bool host_read_bios_image(const std::string& path, BiosImage* out) {
    *out = BiosImage();
    out->path = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->opened = true;
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->bytes.insert(out->bytes.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. A partial
    // read keeps its bytes but gets no CRC.
    out->whole = !std::ferror(f);
    std::fclose(f);
    if (out->whole) out->crc = crc32_compute(out->bytes.data(), out->bytes.size());
    return out->whole;
}

const BiosBackend* host_identify_bios_image(const BiosImage& image) {
    // A partly read image still has crc 0, so it must be turned away before any comparison.
    if (!image.whole || image.bytes.empty()) return nullptr;
    for (u32 i = 0; i < backend_count(); ++i)
        if (backend_matches(backend_at(i), image)) return backend_at(i);
    return nullptr;
}

const BiosBackend* host_identify_bios_file(const std::string& path, u32* crc, u64* size) {
    BiosImage image;
    host_read_bios_image(path, &image);
    // Either output pointer may be null. The size of a partly read file is the number of bytes
    // that arrived, not its size on disk.
    if (image.opened && size) *size = image.bytes.size();
    if (image.whole && crc) *crc = image.crc;
    return host_identify_bios_image(image);
}

std::string host_describe_accepted_bios() {
    std::string list;
    auto add = [&list](const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    for (u32 i = 0; i < backend_count(); ++i) {
        const BiosBackend* b = backend_at(i);
        // The built-in image is not something the player has to supply, so it is left out of the
        // list.
        if (!b || !b->info || b->info->builtin) continue;
        add(std::string(b->info->name ? b->info->name : "?") + " (" + std::to_string(b->info->rom_size / 1024) + " KB)");
    }
    // Profiles count only while modules can be built. The substring test skips a profile whose
    // name is already in the list, so a compiled-in model isn't shown twice. A size of 524288
    // bytes prints as 512 KB.
    if (toolchain_ready())
        for (const BiosProfile& profile : biosmod_profiles())
            if (profile.crc_known && list.find(profile.name) == std::string::npos)
                add(std::string(profile.name) + " (" + std::to_string(profile.size / 1024) + " KB, built on first use)");
    return list.empty() ? "(this build ships its own BIOS)" : list;
}

bool host_prepare_bios_image(const BiosImage& image) {
    // An already registered backend is the quick way: no notice, no build, and the result is
    // simply whether activation worked.
    if (const BiosBackend* match = host_identify_bios_image(image)) return backend_activate(match) != 0;
    const char* profile =
        image.whole ? biosmod_profile_for_crc(image.crc, image.bytes.size()) : nullptr;
    // Building needs both a known profile and a working toolchain. A partly read image has no
    // profile, so it ends here too.
    if (!profile || !toolchain_ready()) {
        show_mismatch(image, profile != nullptr);
        return false;
    }
    const std::string& base = host_base_dir_string();
    // The notice warns about the long wait, so it is skipped when a cached module makes the build
    // unnecessary.
    if (!biosmod_cached_module_exists(image.path, base))
        host_show_notice("Preparing your BIOS",
                         (std::string(profile) +
                          " is not part of this build, so it will be compiled from your own image now. This happens once "
                          "and can take a minute; the game starts when it finishes.")
                             .c_str());
    char error[256] = "";
    const BiosBackend* built = biosmod_backend_for_bios(image.path, base, true, error, sizeof error);
    if (!built) {
        show_not_prepared(error);
        return false;
    }
    // The native tier builds from the file by its path: a file replaced
    // since it was read here would give a backend for other code.
    if (!backend_matches(built, image)) {
        show_not_prepared("the image file changed while its backend was being prepared");
        return false;
    }
    return backend_activate(built) != 0;
}

bool host_prepare_bios(const std::string& path) {
    BiosImage image;
    host_read_bios_image(path, &image);
    return host_prepare_bios_image(image);
}

std::string host_find_bios_variant(const std::string& path) {
    if (path.empty()) return path;
    fs::path p(path);
    std::error_code ec;
    // A folder with this name doesn't count as a hit; the search goes on for an image file.
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return path;
    const std::string key = model_key(p);
    fs::path dir = p.parent_path();
    // The path's own folder is searched before its "bios" subfolder, and the first match wins.
    // Directory order is unspecified, so with several files of one model the pick isn't
    // predictable.
    for (const fs::path& folder : {dir, dir / "bios"}) {
        // A bare file name has an empty parent, which can't be listed, so "." stands in. A folder
        // that can't be opened sets ec, which skips its loop and moves on to the next one.
        fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code kind;
            // With an empty folder the bare file name is returned, so the result stays relative
            // like the input.
            if (it->is_regular_file(kind) && is_image_extension(it->path()) && model_key(it->path()) == key)
                return folder.empty() ? it->path().filename().string() : it->path().string();
        }
        ec.clear();
    }
    return path;
}

std::string host_resolve_bios_path(const std::string& value, const char* program) {
    if (value.empty()) return value;
    fs::path v(value);
    // The value as written comes first, so a relative one is taken from the working directory
    // before the executable's folders are tried.
    if (exists_quiet(v)) return absolute_or_same(v);
    std::string variant = host_find_bios_variant(value);
    // An unchanged path means no variant was found; the comparison is the only signal.
    if (variant != value) return absolute_or_same(variant);
    // An absolute path names one place, so no other folders are searched. It is returned although
    // it doesn't exist, and callers must check that themselves.
    if (v.is_absolute()) return value;
    fs::path base = host_get_executable_dir(program);
    // Exact names are looked for in all the ancestors before any variant, so an exact file further
    // up beats a renamed one beside the executable.
    fs::path found = host_find_in_ancestors(base, v);
    if (!found.empty()) return (found / v).string();
    std::error_code ec;
    fs::path dir = fs::absolute(base, ec);
    // Walks from the executable's folder upwards, trying the variant search at each level. For
    // "bios/scph-1001.bin" under /a/b it looks around /a/b/bios, then /a/bios, then /bios.
    while (!ec && !dir.empty()) {
        std::string candidate = (dir / v).string();
        std::string other = host_find_bios_variant(candidate);
        if (other != candidate && exists_quiet(other)) return other;
        fs::path parent = dir.parent_path();
        // The parent of a root is the root itself; without this test the walk would never end.
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    found = host_find_in_ancestors(base, fs::path("corvane-v4") / v);
    if (!found.empty()) return (found / "corvane-v4" / v).string();
    return value;
}

// The built-in image beside the executable, when it is there and is the
// image the built-in backend was translated from.
static bool choose_builtin(const BiosChoiceInput& in, BiosImage* chosen) {
    const BiosBackend* builtin = backend_find_builtin();
    std::string path = host_resolve_bios_path(k_builtin_image, in.program);
    // The order matters: the image is read only if it exists, and activated only if it identifies
    // as the built-in backend itself. A file matching some other backend is refused.
    if (builtin && exists_quiet(path) && host_read_bios_image(path, chosen) &&
        host_identify_bios_image(*chosen) == builtin && backend_activate(builtin))
        return true;
    *chosen = BiosImage();
    std::string name = builtin && builtin->info && builtin->info->name ? builtin->info->name : "OpenBIOS";
    host_show_error("Bundled BIOS Missing",
                    ("This build ships its own BIOS (" + name +
                     "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                     k_builtin_image + "\n\nReinstall or rebuild.")
                        .c_str());
    return false;
}

// Tells the player what is needed, then asks until a picked image is
// accepted; a pick is remembered in bios.cfg.
static bool prompt_for_bios(const BiosChoiceInput& in, BiosImage* chosen) {
    const std::string accepted = host_describe_accepted_bios();
    host_show_notice((in.display_title + " \xE2\x80\x94 PlayStation BIOS needed").c_str(),
                     (in.display_title +
                      " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                      "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                      accepted +
                      ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally "
                      "obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)")
                         .c_str());
    const std::string title = in.display_title + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    const std::vector<FileFilter> filters = {{"PlayStation BIOS (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}};
    std::string picked;
    // The loop ends on an accepted image or when the prompt returns false. host_prepare_bios_image
    // reports its own failures, so a rejected pick simply asks again.
    while (host_prompt_file(title.c_str(), filters, &picked, "--bios")) {
        host_read_bios_image(picked, chosen);
        if (!host_prepare_bios_image(*chosen)) continue;
        // Written only after acceptance, so a rejected pick doesn't replace the remembered one.
        host_write_remembered_path(in.program, "bios.cfg", picked);
        return true;
    }
    *chosen = BiosImage();
    return false;
}

// One line naming a BIOS the user named that the run does not use, and why.
static void say_not_used(const std::string& file, const std::string& reason, bool builtin_next) {
    std::fprintf(stderr, "corvane: BIOS %s not used (%s)%s\n", file.c_str(), reason.c_str(),
                 builtin_next ? "; using the built-in BIOS" : "");
    std::fflush(stderr);
}

// Why an image that was read could not be made active.
static std::string refusal_reason(const std::string& path, const BiosImage& image) {
    std::error_code ec;
    // Tested first because a folder can't be read whole either, and would otherwise get the vaguer
    // reason.
    if (fs::is_directory(path, ec)) return "it is a folder";
    if (!image.whole) return "it cannot be read";
    char text[128];
    std::snprintf(text, sizeof text, "%llu bytes, CRC32 %08X: not an image this build can run",
                  (unsigned long long)image.bytes.size(), image.crc);
    return text;
}

bool host_choose_bios(const BiosChoiceInput& in, BiosImage* chosen) {
    *chosen = BiosImage();
    // Without a loaded module or a toolchain, no image other than the built-in one can get a
    // backend.
    const bool user_bios_impossible = !backend_has_loaded_module() && !toolchain_ready();
    std::string candidate;
    // When the built-in BIOS is preferred and nothing else could run, the candidate stays empty
    // and control falls through to choose_builtin. The branch below then only explains why a named
    // BIOS is ignored.
    if (!(in.prefer_builtin && user_bios_impossible)) {
        // A value given but empty leaves the candidate empty and also keeps bios.cfg from being
        // consulted, so clearing the setting leads to the built-in BIOS or the prompt.
        if (in.given) {
            candidate = host_resolve_bios_path(in.value, in.program);
        } else {
            fs::path remembered = host_read_remembered_path(in.program, "bios.cfg");
            if (exists_quiet(remembered)) candidate = remembered.string();
        }
    } else if (in.given && !in.value.empty()) {
        const std::string path = host_resolve_bios_path(in.value, in.program);
        // Naming the built-in image itself prints nothing, since that is what will run.
        if (!exists_quiet(path)) say_not_used(path, "no such file", true);
        else if (host_identify_bios_file(path, nullptr, nullptr) != backend_find_builtin())
            say_not_used(path, "this build runs only its built-in BIOS", true);
    }
    // An existing candidate is final: if it is refused, the run uses the built-in BIOS when
    // preferred and otherwise gets false, without prompting.
    if (exists_quiet(candidate)) {
        host_read_bios_image(candidate, chosen);
        if (host_prepare_bios_image(*chosen)) return true;
        // The reason is drawn from the image just read, so this has to come before the reset.
        say_not_used(candidate, refusal_reason(candidate, *chosen), in.prefer_builtin);
        *chosen = BiosImage();
        return in.prefer_builtin ? choose_builtin(in, chosen) : false;
    }
    // Only a given value can be missing here, because a remembered path becomes the candidate only
    // if it exists.
    if (in.given && !candidate.empty()) say_not_used(candidate, "no such file", in.prefer_builtin);
    if (in.prefer_builtin) return choose_builtin(in, chosen);
    return prompt_for_bios(in, chosen);
}
