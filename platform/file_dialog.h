// The open-file dialog: the desktop's own picker, run as a helper program
// (zenity, else kdialog) when one is installed and a display exists.
#pragma once
#include <string>
#include <vector>

struct FileDialogFilter {
    std::string description;  // "PlayStation BIOS (*.bin)"
    std::string patterns;     // "*.bin", several joined by ';'
};

enum FileDialogResult {
    FILE_DIALOG_PICKED = 0,       // *path holds an existing regular file
    FILE_DIALOG_CANCELLED = 1,    // the player closed the dialog
    FILE_DIALOG_UNAVAILABLE = 2,  // no display, no helper, or the helper failed
};

// Which helper would be used ("" when none is installed).
std::string platform_file_dialog_program();
// Shows the dialog and waits for the player.
FileDialogResult platform_open_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                           std::string* path);
