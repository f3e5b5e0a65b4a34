// Which disc image the game boots from: --disc, the configured disc, the
// remembered disc.cfg, then the player's pick. Each candidate is mapped to
// the file that mounting opens and verified first.
#pragma once
#include "disc_audio/disc_inspect.h"

#include <string>
#include <vector>

// Per-disc expected ids and netplay requirements, filled from the game
// configuration's disc list before the choice.
void host_set_disc_tables(const std::vector<std::string>& discs, const std::vector<std::string>& serials,
                          const std::vector<std::string>& toc_fingerprints, const DiscNetplayRequirements& defaults);
// Upper-cased file name without its extension.
std::string host_disc_key(const std::string& path);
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
