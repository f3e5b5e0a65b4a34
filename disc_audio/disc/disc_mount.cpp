/*
 * Chooses the file to mount for a disc path and records it in a plan that starts with every path
 * set to the absolute form of the request. The extension picks the route: a cue is kept when all
 * its files are usable and otherwise gives way to a bare image if one is found, while a bare image
 * gives way to a cue that lists it. Each route changes the plan only where its choice departs from
 * that start, so a path with any other extension comes back merely made absolute.
 */
#include "disc_audio/disc/disc_mount.h"

#include <filesystem>

#include "disc_audio/disc/cue_sheet.h"
#include "disc_audio/disc/disc_paths.h"

namespace fs = std::filesystem;

namespace {

// The order is a preference: with both game.bin and game.iso beside game.cue, the .bin is taken.
const char* const kBareExtensions[] = {".bin", ".img", ".iso", ".car"};

bool is_bare_image_path(const std::string& path) {
    for (const char* ext : kBareExtensions)
        if (path_has_extension(path, ext)) return true;
    return false;
}

// The error codes turn a failed query into an answer instead of an exception. A folder named
// game.bin does not count.
bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A bare data file that can stand in for a cue sheet that does not resolve.
std::string find_replacement_payload(const std::string& cue_path, const CueSheet& sheet) {
    // The search goes from the cue's own entries to guesses by name. An index at or past the end
    // means there is no data file, so it is checked before use.
    size_t first = cue_first_data_file(sheet);
    if (first < sheet.files.size() && sheet.files[first].binary && sheet.files[first].exists)
        return sheet.files[first].resolved_path;
    for (const CueFile& f : sheet.files)
        if (f.binary && f.exists) return f.resolved_path;
    fs::path cue(cue_path);
    for (const char* ext : kBareExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (is_existing_file(candidate)) return candidate.string();
    }
    fs::path folder = cue.parent_path().empty() ? fs::path(".") : cue.parent_path();
    std::error_code ec;
    // Finds what the exact names above miss on a case-sensitive file system, such as game.BIN
    // beside game.cue: the extension test ignores case, but the stem must match exactly. A folder
    // that cannot be read sets ec and ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem() != cue.stem() || !is_bare_image_path(p.string())) continue;
        if (is_existing_file(p)) return p.string();
    }
    return std::string();
}

void resolve_cue(DiscMountPlan* plan) {
    const std::string& cue_path = plan->requested_path;
    CueSheet sheet = cue_parse(cue_path);
    if (cue_all_files_usable(sheet)) {
        plan->is_cue = 1;
        size_t first = cue_first_data_file(sheet);
        // mount_path already holds the cue. Without a data file, data_path names the cue too.
        plan->data_path = first < sheet.files.size() ? sheet.files[first].resolved_path : plan->requested_path;
        return;
    }
    const std::string cue_name = quoted(path_file_name(cue_path));
    std::string replacement = find_replacement_payload(cue_path, sheet);
    if (!replacement.empty()) {
        plan->mount_path = plan->data_path = path_make_absolute(replacement);
        plan->fallback = 1;
        plan->warning = "The cue sheet " + cue_name + " does not resolve to a usable BINARY payload; falling back to " +
                        quoted(path_file_name(replacement)) +
                        ". CD audio tracks described by the cue will not be available.";
        return;
    }
    // From here the plan still points at the cue and only the warning tells of the failure. The
    // order matters: missing files are listed only after an unreadable sheet, a parse error and a
    // non-BINARY file are ruled out.
    if (!sheet.ok) {
        plan->warning = "The cue sheet " + cue_name + " could not be read.";
    } else if (!sheet.error.empty()) {
        plan->warning = "The cue sheet " + cue_name + " has " + sheet.error + " and cannot be mounted.";
    } else if (cue_has_non_binary_file(sheet)) {
        plan->warning = "The cue sheet " + cue_name +
                        " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                        "cannot be mounted.";
    } else if (!sheet.files.empty()) {
        std::string missing;
        for (const CueFile& f : sheet.files) {
            if (f.exists) continue;
            if (!missing.empty()) missing += ", ";
            missing += quoted(f.name);
        }
        plan->warning = "The cue sheet " + cue_name + " references files that are not next to it: " + missing + ".";
    } else {
        plan->warning = "The cue sheet " + cue_name + " names no FILE.";
    }
}

void resolve_bare_image(DiscMountPlan* plan) {
    const std::string& image = plan->requested_path;
    fs::path same_stem(image);
    same_stem.replace_extension(".cue");
    std::string cue_path;
    std::error_code ec;
    // A cue with the image's own stem is tried first, but counts only if it lists the image.
    if (fs::exists(same_stem, ec) && cue_references_file(same_stem.string(), image)) {
        cue_path = same_stem.string();
    } else {
        fs::path folder = fs::path(image).parent_path();
        if (folder.empty()) folder = ".";
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            // The same-stem cue has already been tested. Among several other matches the first one
            // met wins, and directory order is unspecified.
            if (!path_has_extension(p.string(), ".cue") || p == same_stem) continue;
            if (cue_references_file(p.string(), image)) {
                cue_path = p.string();
                break;
            }
        }
    }
    if (cue_path.empty()) return;
    CueSheet sheet = cue_parse(cue_path);
    plan->mount_path = path_make_absolute(cue_path);
    size_t first = cue_first_data_file(sheet);
    plan->data_path = first < sheet.files.size() ? sheet.files[first].resolved_path : plan->requested_path;
    // Needs no further check, since cue_references_file accepts only a cue whose files are all
    // usable.
    plan->is_cue = 1;
    plan->redirected = 1;
    // A cue with a single track replaces the image without a message.
    if (sheet.tracks.size() > 1)
        plan->warning = "Mounting " + quoted(path_file_name(cue_path)) + " instead of " +
                        quoted(path_file_name(image)) + " so the disc's " + std::to_string(sheet.tracks.size()) +
                        " tracks (including CD audio) are available.";
}

}  // namespace

bool cue_references_file(const std::string& cue_path, const std::string& file_path) {
    CueSheet sheet = cue_parse(cue_path);
    // One missing file disqualifies the whole cue, so a working bare image is not swapped for a
    // sheet that cannot be mounted.
    if (!cue_all_files_usable(sheet)) return false;
    for (const CueFile& f : sheet.files)
        if (paths_same_file(f.resolved_path, file_path)) return true;
    return false;
}

DiscMountPlan cue_resolve_mount_path(const std::string& path) {
    DiscMountPlan plan;
    plan.requested_path = plan.mount_path = plan.data_path = path_make_absolute(path);
    if (path_has_extension(plan.requested_path, ".cue"))
        resolve_cue(&plan);
    else if (is_bare_image_path(plan.requested_path))
        resolve_bare_image(&plan);
    return plan;
}
