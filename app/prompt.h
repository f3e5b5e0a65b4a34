// User-facing messages and the file prompt.
//
// Every message goes to standard error as "title: text". A modal box is
// shown as well only in a visible windowed run on a display; headless and
// hidden-window runs never block on a box.
#pragma once
#include <string>
#include <vector>

struct FileFilter {
    const char* description;  // "PlayStation BIOS (*.bin)"
    const char* pattern;      // "*.bin"
};

void host_show_error(const char* title, const char* text);   // warning kind
void host_show_notice(const char* title, const char* text);  // information kind

// Asks the player for an existing file. This platform has no open-file
// dialog: a headless or hidden-window run prints how to supply the path on
// the command line; a windowed run says so in an error box. Returns true and
// stores the path only when a file was picked.
bool host_prompt_file(const char* title, const std::vector<FileFilter>& filters, std::string* out_path,
                      const char* option_name);
