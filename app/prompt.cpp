/*
 * Writes a message to standard error first and adds a modal box only when interaction is allowed.
 * The two host_show functions share that path and differ in the kind of box. host_prompt_file
 * opens no dialog: it explains how to supply the path and returns false on both routes, leaving
 * out_path untouched.
 */
#include "app/prompt.h"

#include "app/frontend_mode.h"
#include "platform/message_box.h"

#include <cstdio>
#include <string>

static void show(MessageBoxKind kind, const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    // Flushed before the box opens, so the text is already out while the box waits for the player.
    std::fflush(stderr);
    if (!host_no_interaction()) platform_message_box(kind, title, text);
}

void host_show_error(const char* title, const char* text) { show(MSGBOX_WARNING, title, text); }
void host_show_notice(const char* title, const char* text) { show(MSGBOX_INFO, title, text); }

bool host_prompt_file(const char* title, const std::vector<FileFilter>& filters, std::string* out_path,
                      const char* option_name) {
    (void)filters;
    (void)out_path;
    if (host_no_interaction()) {
        std::fprintf(stderr,
                     "corvane: headless \xE2\x80\x94 cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     title ? title : "", option_name ? option_name : "");
        std::fflush(stderr);
        return false;
    }
    std::string text = std::string("This system has no file dialog.\n\nSupply it on the command line:  ") +
                       (option_name ? option_name : "") + " <path>   (or set it in game.toml).";
    host_show_error(title, text.c_str());
    return false;
}
