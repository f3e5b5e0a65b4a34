// The disc step of start-up: the choice among --disc, the configured disc,
// disc.cfg and the player's pick.
#include "app/media/disc_choice.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"

#include <cstdio>

bool startup_choose_disc(StartupState* s) {
    const RunOptions& o = host_run_options();
    DiscChoiceInput in;
    in.cli_disc = s->cmd.disc_path.value_or("");
    in.have_game_config = s->game.has_value();
    in.display_title = o.display_name;
    in.program = s->program;
    in.default_id = o.game_id;
    in.configured_disc = o.configured_disc;
    s->disc_path = host_choose_disc(in);
    host_run_options().configured_disc = s->disc_path;
    if (s->disc_path.empty() && !s->game_config_path.empty()) {
        std::fprintf(stderr, "corvane: no disc image selected; exiting.\n");
        return false;
    }
    return true;
}
