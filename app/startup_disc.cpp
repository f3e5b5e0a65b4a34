// The disc step of start-up: the per-disc tables from the game
// configuration, then the choice.
#include "app/disc_choice.h"
#include "app/startup_state.h"

#include <cstdio>

static void fill_disc_tables(const GameConfig& g) {
    std::vector<std::string> discs, fingerprints;
    for (const std::filesystem::path& d : g.discs) discs.push_back(d.string());
    for (const std::string& fp : g.required_disc_fps) fingerprints.push_back(fp);
    DiscNetplayRequirements req;
    req.require_full_cue = g.require_cue;
    req.required_tracks = g.required_tracks;
    req.require_leadout = g.required_leadout_lba_set;
    req.required_leadout = (u32)g.required_leadout_lba;
    req.required_toc_fingerprint = g.required_disc_fp;
    host_set_disc_tables(discs, g.disc_serials, fingerprints, req);
}

bool startup_choose_disc(StartupState* s) {
    DiscChoiceInput in;
    in.cli_disc = s->cmd.disc_path.value_or("");
    in.have_game_config = s->game.has_value();
    in.display_title = s->display_name;
    in.program = s->program;
    if (s->game) {
        fill_disc_tables(*s->game);
        in.default_id = s->game->id;
        // Without a chosen disc number the first listed disc is the one.
        if (!s->game->discs.empty()) in.configured_disc = s->game->discs.front().string();
    }
    s->disc_path = host_choose_disc(in);
    if (s->disc_path.empty() && !s->game_config_path.empty()) {
        std::fprintf(stderr, "corvane: no disc image selected; exiting.\n");
        return false;
    }
    return true;
}
