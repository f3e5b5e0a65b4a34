/*
 * Decides which disc image to mount and checks that it looks like the expected game. The source
 * order is command line, configured disc, remembered disc, then a prompt; each path is turned into
 * its mount path, and a prompted one is verified before that step. Discs are matched by an
 * upper-cased file stem, which links list entries to the serial and fingerprint tables.
 * host_set_disc_tables must run before verification or the netplay lookup for those tables to
 * count.
 */
#include "app/media/disc_choice.h"

#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "disc_audio/disc/disc_mount.h"
#include "mod_runtime/modrt_launch.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace {
std::map<std::string, std::string> s_ids;           // disc key -> expected id
std::map<std::string, std::string> s_fingerprints;  // disc key -> TOC fingerprint
DiscNetplayRequirements s_netplay_defaults;

std::string upper_ascii(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

bool exists_quiet(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}
}  // namespace

// "games/Quest (Disc 1).cue" gives "QUEST (DISC 1)". Folder and extension don't count, so files
// sharing a stem share one key.
std::string host_disc_key(const std::string& path) { return upper_ascii(fs::path(path).stem().string()); }

std::string host_pick_listed_disc(const std::vector<std::string>& list, int index, const std::string& configured) {
    // The index counts from 1. With fewer than two entries there is nothing to switch between, so
    // the configured path stands.
    if (list.size() < 2 || index < 1 || index > (int)list.size()) return configured;
    const std::string& entry = list[(size_t)index - 1];
    // When the configured path is already this disc, it is kept, as it may point to another folder
    // or file type than the list entry.
    return !configured.empty() && host_disc_key(configured) == host_disc_key(entry) ? configured : entry;
}

int host_find_listed_disc(const std::vector<std::string>& list, const std::string& path) {
    if (path.empty()) return -1;
    const std::string key = host_disc_key(path);
    for (size_t i = 0; i < list.size(); ++i)
        if (host_disc_key(list[i]) == key) return (int)i;
    return -1;
}

void host_apply_disc_list(const std::vector<std::string>& list, bool cli_disc_given, int* number, bool number_set,
                          std::string* configured) {
    // Clamps the number even when the command line named a disc: with three discs, 0 becomes 1 and
    // 7 becomes 3.
    if (number_set && !list.empty()) {
        if (*number < 2) *number = 1;
        if (*number > (int)list.size()) *number = (int)list.size();
    }
    if (cli_disc_given || list.size() < 2) return;
    // An explicit number chooses the disc; without one, the configured disc sets the number
    // instead. If it isn't in the list, the number stays as it was.
    if (number_set) {
        std::string picked = host_pick_listed_disc(list, *number, *configured);
        std::string mount = picked.empty() ? std::string() : host_disc_mount_path(picked);
        // An empty mount path leaves the configured disc in place.
        if (!mount.empty()) *configured = mount;
    } else {
        int found = host_find_listed_disc(list, *configured);
        if (found >= 0) *number = found + 1;
    }
}

void host_set_disc_tables(const std::vector<std::string>& discs, const std::vector<std::string>& serials,
                          const std::vector<std::string>& toc_fingerprints, const DiscNetplayRequirements& defaults) {
    s_ids.clear();
    s_fingerprints.clear();
    s_netplay_defaults = defaults;
    for (size_t i = 0; i < discs.size(); ++i) {
        // The serial and fingerprint lists may be shorter than the disc list or have empty
        // entries; such discs get no table entry.
        if (i < serials.size() && !serials[i].empty()) s_ids[host_disc_key(discs[i])] = serials[i];
        if (i < toc_fingerprints.size() && !toc_fingerprints[i].empty())
            s_fingerprints[host_disc_key(discs[i])] = toc_fingerprints[i];
    }
}

std::string host_disc_mount_path(const std::string& path) { return cue_resolve_mount_path(path).mount_path; }

std::string host_expected_disc_id(const std::string& path, const std::string& default_id) {
    // With no table, the default id applies to any disc. Once a table exists, an unlisted disc
    // gets an empty id, which host_verify_disc_image takes as no id check.
    if (s_ids.empty()) return default_id;
    auto it = s_ids.find(host_disc_key(path));
    return it == s_ids.end() ? std::string() : it->second;
}

DiscNetplayRequirements host_netplay_disc_requirements(const std::string& path) {
    DiscNetplayRequirements r = s_netplay_defaults;
    auto it = s_fingerprints.find(host_disc_key(path));
    // Only the fingerprint is specific to a disc; the other requirements come from the defaults.
    if (it != s_fingerprints.end()) r.required_toc_fingerprint = it->second;
    return r;
}

bool host_verify_disc_image(const std::string& path, const std::string& default_id) {
    const std::string expected = host_expected_disc_id(path, default_id);
    DiscInspection ins;
    disc_inspect_image(&ins, path, expected, 0, false, false, nullptr);
    const bool id_ok = expected.empty() || ins.serial_matches;
    std::string message = ins.message;
    if (ins.opened && ins.iso_found && !id_ok && message.empty())
        message = "The disc header is readable, but it does not contain the expected game ID " + upper_ascii(expected) +
                  " in the early disc metadata.";
    // Only an image that can't be opened is refused. A missing file system, a wrong id or a
    // cut-short image shows a warning and still returns true.
    if (!ins.opened) {
        host_show_error("Disc Image Not Found", (message + "\n\nSelected path:\n" + path).c_str());
        return false;
    }
    if (!ins.iso_found || !id_ok || ins.cut_short)
        host_show_error("Disc Image Warning",
                        (message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.")
                            .c_str());
    return true;
}

std::string host_disc_path_for_mount(const std::string& chosen) {
    std::string derived = modrt_get_derived_disc_path();
    if (derived.empty()) return chosen;
    std::printf("corvane: stock disc remains %s; mounting private mod cache %s\n", chosen.c_str(), derived.c_str());
    return derived;
}

static bool accept_candidate(const std::string& candidate, const std::string& default_id) {
    // Existence comes first, so a missing configured or remembered file moves on to the next
    // source without an error box.
    return exists_quiet(candidate) && host_verify_disc_image(candidate, default_id);
}

// The player's pick, until one verifies; this platform has no dialog, so
// the prompt explains how to name the disc and the loop ends.
static std::string prompt_for_disc(const DiscChoiceInput& in) {
    const std::string title =
        "Select " + in.display_title + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    const std::vector<FileFilter> filters = {
        {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)", "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
        {"All Files (*.*)", "*.*"}};
    std::string picked;
    while (host_prompt_file(title.c_str(), filters, &picked, "--disc")) {
        // Verification has already shown its message, so a refused pick just asks again and isn't
        // remembered.
        if (!host_verify_disc_image(picked, in.default_id)) continue;
        host_write_remembered_path(in.program, "disc.cfg", picked);
        return host_disc_mount_path(picked);
    }
    return std::string();
}

std::string host_choose_disc(const DiscChoiceInput& in) {
    // A disc named on the command line is final: if it fails, the result is empty and no other
    // source is tried.
    if (!in.cli_disc.empty()) {
        std::string candidate = host_disc_mount_path(in.cli_disc);
        return host_verify_disc_image(candidate, in.default_id) ? candidate : std::string();
    }
    // With neither a game configuration nor a configured disc, no disc is chosen, and disc.cfg and
    // the prompt are skipped.
    if (!in.have_game_config && in.configured_disc.empty()) return std::string();
    if (!in.configured_disc.empty()) {
        fs::path p(in.configured_disc);
        std::string resolved = in.configured_disc;
        if (!p.is_absolute()) {
            fs::path found = host_resolve_setting_path(in.configured_disc, in.program);
            // If the lookup finds nothing, the relative path is kept and is tried from the working
            // directory.
            if (!found.empty()) resolved = found.string();
        }
        std::string candidate = host_disc_mount_path(resolved);
        if (accept_candidate(candidate, in.default_id)) return candidate;
    }
    fs::path remembered = host_read_remembered_path(in.program, "disc.cfg");
    if (!remembered.empty()) {
        std::string candidate = host_disc_mount_path(remembered.string());
        if (accept_candidate(candidate, in.default_id)) return candidate;
    }
    return prompt_for_disc(in);
}
