/*
 * Runs an external picker and turns its exit code and output into a dialog result. The display and
 * the helper are checked first, so nothing is launched when either is absent. The helper's base
 * name then selects the argument layout, since the two programs take filters in different forms.
 * The path is written only when a file was picked; otherwise the caller's string stays untouched.
 */
#include "platform/file_dialog.h"

#include "platform/message_box.h"
#include "platform/process.h"

#include <filesystem>

namespace {
std::string basename_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "*.cue;*.bin" -> "*.cue *.bin"
std::string spaced(const std::string& patterns) {
    std::string out = patterns;
    for (char& c : out)
        if (c == ';') c = ' ';
    return out;
}

std::vector<std::string> zenity_args(const std::string& program, const std::string& title,
                                     const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> args = {program, "--file-selection", "--title=" + title};
    // The description comes first here, as in "Discs | *.cue *.bin", with one option per filter.
    for (const FileDialogFilter& f : filters) args.push_back("--file-filter=" + f.description + " | " + spaced(f.patterns));
    return args;
}

std::vector<std::string> kdialog_args(const std::string& program, const std::string& title,
                                      const std::vector<FileDialogFilter>& filters) {
    std::string filter;
    // The order is reversed for kdialog: patterns, then description, with all filters in one
    // argument separated by newlines.
    for (const FileDialogFilter& f : filters) {
        if (!filter.empty()) filter += '\n';
        filter += spaced(f.patterns) + "|" + f.description;
    }
    return {program, "--title", title, "--getopenfilename", ".", filter};
}
}  // namespace

std::string platform_file_dialog_program() {
    std::string p = platform_find_program("zenity");
    return p.empty() ? platform_find_program("kdialog") : p;
}

FileDialogResult platform_open_file_dialog(const std::string& title, const std::vector<FileDialogFilter>& filters,
                                           std::string* path) {
    if (!platform_display_available()) return FILE_DIALOG_UNAVAILABLE;
    const std::string program = platform_file_dialog_program();
    if (program.empty()) return FILE_DIALOG_UNAVAILABLE;
    // The search may return a full path, so only the part after the last slash is compared.
    const bool kdialog = basename_of(program) == "kdialog";
    ProcessResult r = platform_run_capture(kdialog ? kdialog_args(program, title, filters)
                                                   : zenity_args(program, title, filters));
    if (!r.started) return FILE_DIALOG_UNAVAILABLE;
    // Both helpers answer 1 for a cancelled dialog; anything else but 0 is
    // a failure (no display after all, a crash).
    if (r.exit_code == 1) return FILE_DIALOG_CANCELLED;
    if (r.exit_code != 0) return FILE_DIALOG_UNAVAILABLE;
    // Only the first line is the path. Without a newline, find gives npos and substr keeps the
    // whole output.
    std::string picked = r.out.substr(0, r.out.find('\n'));
    if (!picked.empty() && picked.back() == '\r') picked.pop_back();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // file or a folder ends as cancelled.
    if (picked.empty() || !std::filesystem::is_regular_file(picked, ec)) return FILE_DIALOG_CANCELLED;
    *path = picked;
    return FILE_DIALOG_PICKED;
}
