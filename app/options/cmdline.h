// The command line: paths of the run, renderer, window title, front-end
// modes and the netplay fields. Unknown or incomplete options are skipped
// without a message; the early information options are scanned elsewhere.
#pragma once
#include "app/options/frontend_mode.h"

#include <optional>
#include <string>

struct NetplaySettings;

struct CmdLine {
    std::string bios_path = "bios/OpenBIOS.BIN";  // a default only: see bios_given
    bool bios_given = false;
    std::optional<std::string> game_path;
    std::optional<std::string> disc_path;
    std::optional<std::string> memcard_dir;
    std::optional<std::string> window_title;
    int renderer = -1;  // --renderer: -1 none, 0 software, 1 OpenGL, 2 Vulkan
    FrontendMode mode;  // PSX_HEADLESS included
};

// Parses argv[1..argc-1] into `out` and the netplay fields of `net`.
void host_parse_command_line(int argc, char** argv, CmdLine* out, NetplaySettings* net);
