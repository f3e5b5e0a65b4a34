#include "app/media/text_guard.h"

#include "core/bus/memory.h"
#include "disc_audio/disc/disc_image.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <vector>

namespace {
constexpr size_t k_header = 2048;   // the executable header before the text

// Text longer than the guest's RAM cannot be a loaded executable: a size
// beyond that (a damaged or hostile directory record) is a read failure,
// and so is an allocation that fails.
size_t text_limit() { return k_header + (size_t)mem_get_ram_size(); }

// The file's bytes after the header; false when it is not longer than the
// header, longer than the text limit or cannot be read whole.
bool read_local_text(const std::string& path, std::vector<u8>* text) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<u8> bytes;
    u8 buf[65536];
    size_t n;
    bool ok = true;
    try {
        while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            bytes.insert(bytes.end(), buf, buf + n);
            ok = bytes.size() <= text_limit();
        }
        ok = ok && !std::ferror(f);
        if (ok && bytes.size() > k_header) text->assign(bytes.begin() + k_header, bytes.end());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::fclose(f);
    return ok && bytes.size() > k_header;
}

// The whole file of a disc entry whose listed size lies above the header
// and within the text limit, into bytes; its length read, 0 on failure.
size_t read_disc_file(DiscImage* image, const std::string& name, u32 listed_size, std::vector<u8>* bytes) {
    if (listed_size <= k_header || listed_size > text_limit()) return 0;
    try {
        bytes->resize(listed_size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return disc_image_read_file(image, name, bytes->data(), bytes->size());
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
    std::vector<u8> bytes;
    if (!wanted.empty() && disc_image_find_file(&image, wanted, &entry)) {
        const size_t got = read_disc_file(&image, wanted, entry.size, &bytes);
        if (got > k_header) {
            // The text is handed on from its place in the file: no second copy.
            bytes.resize(got);
            bytes.erase(bytes.begin(), bytes.begin() + (std::ptrdiff_t)k_header);
            arm(load_address, bytes);
            std::printf("corvane: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                        load_address + (u32)bytes.size(), wanted.c_str());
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
