// Native-tier bootstrap: prepares the overlay module cache before the guest
// runs. Start-up runs it on a worker thread that it joins at once, so the
// bootstrap has its own stack; an exception in it is carried back.
#pragma once
#include "platform/types.h"

#include <string>
#include <vector>

struct OverlayBootstrapArgs {
    std::vector<std::string> command_line;
    std::string game_id;
    std::string game_config_path;
    std::vector<u32> native_blocks;       // the overlay cache settings
    std::string autocompile_cmd;
    u64 list_fingerprint = 0;             // of the translator-relevant lists
};

// Throws on failure (start-up reports the exception's text).
void overlay_bootstrap_thread(OverlayBootstrapArgs* args);
