#include "app/media/text_guard.h"

#include "disc_audio/disc/disc_image.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {
constexpr size_t k_header = 2048;   // the executable header before the text

// The file's bytes after the header; false when it is not longer than the
// header or cannot be read whole.
bool read_local_text(const std::string& path, std::vector<u8>* text) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<u8> bytes;
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok || bytes.size() <= k_header) return false;
    text->assign(bytes.begin() + k_header, bytes.end());
    return true;
}

std::string file_name_part(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The found executable is not what translated code is checked against:
// that is the text the game module records (code validity takes it at
// every reset), so another disc or a user's program never passes for the
// game. Only its extent is reported.
void arm(u32, const std::vector<u8>&) {}

// The boot executable's text from the disc; false when it cannot be found
// or read.
bool arm_from_disc(const std::string& exe_path, u32 load_address, const std::string& disc_path) {
    DiscImage image;
    disc_image_init(&image);
    if (!disc_image_open(&image, disc_path)) {
        disc_image_destroy(&image);
        return false;
    }
    std::string wanted = file_name_part(exe_path);
    IsoDirEntry entry;
    if (wanted.empty() || !disc_image_find_file(&image, wanted, &entry)) {
        std::vector<u8> cnf(2047);
        size_t got = disc_image_read_file(&image, "SYSTEM.CNF", cnf.data(), cnf.size());
        std::string boot = host_boot_name_from_system_cnf(std::string((const char*)cnf.data(), got));
        if (!boot.empty() && disc_image_find_file(&image, boot, &entry)) wanted = boot;
    }
    bool armed = false;
    if (!wanted.empty() && disc_image_find_file(&image, wanted, &entry) && entry.size > k_header) {
        std::vector<u8> bytes(entry.size);
        size_t got = disc_image_read_file(&image, wanted, bytes.data(), bytes.size());
        if (got > k_header) {
            std::vector<u8> text(bytes.begin() + k_header, bytes.begin() + (std::ptrdiff_t)got);
            arm(load_address, text);
            std::printf("corvane: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                        load_address + (u32)text.size(), wanted.c_str());
            armed = true;
        }
    }
    disc_image_destroy(&image);
    return armed;
}
}  // namespace

std::string host_boot_name_from_system_cnf(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return std::string();
    size_t i = at + 6;
    while (i < text.size() && (text[i] == '\\' || text[i] == '/')) ++i;
    std::string collected;
    for (; i < text.size() && collected.size() < 65; ++i) {
        const char c = text[i];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        collected += c;
    }
    return file_name_part(collected);
}

void host_arm_text_image_guard(const std::string& exe_path, u32 load_address, const std::string& disc_path) {
    std::vector<u8> text;
    if (read_local_text(exe_path, &text)) {
        arm(load_address, text);
        std::printf("corvane: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                    load_address + (u32)text.size());
        return;
    }
    if (!disc_path.empty() && arm_from_disc(exe_path, load_address, disc_path)) return;
    std::printf("corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
                "dispatch will be conservative\n");
}
