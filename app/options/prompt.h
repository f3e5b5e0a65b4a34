// User-facing messages and the file prompt.
//
// Every message goes to standard error as "title: text". A modal box is
// shown as well only in a visible windowed run on a display; headless and
// hidden-window runs never block on a box.
#pragma once
#include "platform/file_dialog.h"

#include <string>
#include <vector>

struct FileFilter {
    const char* description;  // "PlayStation BIOS (*.bin)"
    const char* pattern;      // "*.bin", several joined by ';'
};

void host_show_error(const char* title, const char* text);   // warning kind
void host_show_notice(const char* title, const char* text);  // information kind

// Asks the player for an existing file through the desktop's file dialog.
// A headless or hidden-window run, or one where no dialog can be shown,
// asks nothing: it prints how to supply the path on the command line
// (`option_name`) and answers false. True and the path only for a pick.
bool host_prompt_file(const char* title, const std::vector<FileFilter>& filters, std::string* out_path,
                      const char* option_name);

// The dialog behind the prompt (the platform's by default; tests install
// their own, null restores the platform's).
typedef FileDialogResult (*PromptDialogFn)(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                           std::string* path);
void host_set_prompt_dialog(PromptDialogFn fn);
