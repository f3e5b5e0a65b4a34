// Where the overlay capture store lives: the captures and capture-root
// settings from the environment or, when neither is set, from the first
// environment file (".corvane.env" or ".env") that names one, and the
// folder relative settings resolve against.
#pragma once
#include <filesystem>
#include <string>

struct CaptureSettings {
    std::string captures;               // PSX_OVERLAY_CAPTURES
    std::string capture_root;           // PSX_OVERLAY_CAPTURE_ROOT
    std::filesystem::path base;         // the project root, or the folder of the file that set one
    int files_read = 0;                 // environment files opened
};

// The environment variables, then the environment files: the project
// root's ".corvane.env" and ".env", then ".corvane.env" in the executable's
// folder and its parents, eight folders at most.
CaptureSettings overlay_capture_settings(const std::filesystem::path& project_root,
                                         const std::filesystem::path& exe_dir);
// Reads one environment file into the settings; false when it cannot be
// opened. Only the two capture keys are taken; nothing is exported.
bool overlay_read_env_file(const std::filesystem::path& file, CaptureSettings* s);
// The capture file the settings name (not yet normalised): the captures
// setting, else capture root / game id / "overlay_captures.json", else the
// one beside the executable.
std::filesystem::path overlay_capture_candidate(const CaptureSettings& s, const std::filesystem::path& exe_dir,
                                                const std::string& game_id);
