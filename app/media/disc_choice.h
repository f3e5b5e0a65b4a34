// Which disc image the game boots from: --disc, the configured disc, the
// remembered disc.cfg, then the player's pick. Each candidate is mapped to
// the file that mounting opens and verified first.
#pragma once
#include "disc_audio/disc/disc_inspect.h"

#include <string>
#include <vector>

// Per-disc expected ids and netplay requirements, filled from the game
// configuration's disc list before the choice.
void host_set_disc_tables(const std::vector<std::string>& discs, const std::vector<std::string>& serials,
                          const std::vector<std::string>& toc_fingerprints, const DiscNetplayRequirements& defaults);
// Upper-cased file name without its extension.
std::string host_disc_key(const std::string& path);
// Multi-disc lists. pick: with two or more discs and 1 <= index <= count,
// the configured path when it has entry index's key, else entry index;
// otherwise the configured path. find: position of the first entry with
// the path's key, -1 when none (or for an empty path).
std::string host_pick_listed_disc(const std::vector<std::string>& list, int index, const std::string& configured);
int host_find_listed_disc(const std::vector<std::string>& list, const std::string& path);
// The disc list step before the choice: the selected number clamped to the
// list, then (unless --disc was given and only for a list of several discs)
// the configured path picked from the list by number, or the number found
// from the configured path.
void host_apply_disc_list(const std::vector<std::string>& list, bool cli_disc_given, int* number, bool number_set,
                          std::string* configured);
std::string host_disc_mount_path(const std::string& path);
std::string host_expected_disc_id(const std::string& path, const std::string& default_id);
DiscNetplayRequirements host_netplay_disc_requirements(const std::string& path);
// False (after "Disc Image Not Found") when the image does not open; an
// image that opens but looks wrong is accepted after "Disc Image Warning".
bool host_verify_disc_image(const std::string& path, const std::string& default_id);
// The path to mount: the mod runtime's private derived disc when it built one.
std::string host_disc_path_for_mount(const std::string& chosen);

struct DiscChoiceInput {
    std::string cli_disc;                    // --disc, empty when not given
    bool have_game_config = false;
    std::string configured_disc;             // from the configuration, empty when none
    std::string default_id;                  // the game's id
    std::string display_title;
    const char* program = nullptr;
};
// The chosen mount path, empty for none.
std::string host_choose_disc(const DiscChoiceInput& in);
