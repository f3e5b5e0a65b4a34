/*
 * Sends messages to standard error and, when the mode allows interaction, to a box, and asks for
 * files through a replaceable dialog function. The mode is read on each call, so it must be set
 * before the first message or prompt of a headless run.
 */
#include "app/options/prompt.h"

#include "app/options/frontend_mode.h"
#include "platform/message_box.h"

#include <cstdio>
#include <string>

static PromptDialogFn s_dialog = platform_open_file_dialog;

void host_set_prompt_dialog(PromptDialogFn fn) { s_dialog = fn ? fn : platform_open_file_dialog; }

// Prints and flushes before the box, since a modal box holds the caller until it is closed and the
// text must be readable by then.
static void show(MessageBoxKind kind, const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
    if (!host_no_interaction()) platform_message_box(kind, title, text);
}

void host_show_error(const char* title, const char* text) { show(MSGBOX_WARNING, title, text); }
void host_show_notice(const char* title, const char* text) { show(MSGBOX_INFO, title, text); }

static void print_refusal(const char* title, const char* option_name) {
    std::fprintf(stderr,
                 "corvane: headless \xE2\x80\x94 cannot prompt for '%s'.\n"
                 "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                 title ? title : "", option_name ? option_name : "");
    std::fflush(stderr);
}

bool host_prompt_file(const char* title, const std::vector<FileFilter>& filters, std::string* out_path,
                      const char* option_name) {
    if (host_no_interaction()) {
        print_refusal(title, option_name);
        return false;
    }
    std::vector<FileDialogFilter> list;
    for (const FileFilter& f : filters) list.push_back({f.description ? f.description : "", f.pattern ? f.pattern : ""});
    std::string picked;
    // Cancelling is the player's answer and prints nothing; only an unavailable dialog falls
    // through to the refusal. *out_path changes on a pick alone.
    switch (s_dialog(title ? title : "", list, &picked)) {
    case FILE_DIALOG_PICKED:
        *out_path = picked;
        return true;
    case FILE_DIALOG_CANCELLED:
        return false;
    case FILE_DIALOG_UNAVAILABLE:
        break;
    }
    // Nothing can be shown on this desktop: the same answer as a headless run.
    print_refusal(title, option_name);
    return false;
}
