#include "app/media/guest_console.h"

#include "core/boot/bios_console.h"

#include <cstdio>

namespace {
bool s_active;
BiosConsoleReader s_reader;
std::string s_partial;     // the line the guest has not finished yet
std::string s_bios_line;   // the last line that began "BIOS: "

// The guest's bytes go to a terminal: control characters (escape
// sequences among them) are shown as '?', a carriage return is dropped.
void put_line(const std::string& line) {
    std::string shown;
    shown.reserve(line.size());
    for (char c : line) {
        const unsigned char u = (unsigned char)c;
        if (c == '\r') continue;
        shown += (u < 0x20 && c != '\t') || u == 0x7F ? '?' : c;
    }
    if (shown.compare(0, 6, "BIOS: ") == 0) s_bios_line = shown;
    std::fprintf(stderr, "tty: %s\n", shown.c_str());
}

void take(bool all) {
    if (!s_active) return;
    bios_console_take(&s_reader, &s_partial);
    size_t start = 0;
    for (size_t end; (end = s_partial.find('\n', start)) != std::string::npos; start = end + 1)
        put_line(s_partial.substr(start, end - start));
    s_partial.erase(0, start);
    if (all && !s_partial.empty()) {
        put_line(s_partial);
        s_partial.clear();
    }
    std::fflush(stderr);
}
}  // namespace

void guest_console_start(bool builtin) {
    s_active = builtin;
    s_reader = BiosConsoleReader();
    s_partial.clear();
    s_bios_line.clear();
}

void guest_console_drain(void) { take(false); }
void guest_console_finish(void) { take(true); }

bool guest_console_failed(std::string* reason) {
    if (!s_active) return false;
    const u32 code = bios_console_exit_code();
    if (code == 0) return false;
    if (!s_bios_line.empty()) {
        *reason = s_bios_line;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "the guest stopped with exit code %u", code);
        *reason = text;
    }
    return true;
}
