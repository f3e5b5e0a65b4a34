/*
 * Builds an ExeImage from a file or a memory buffer and refuses it at the first broken rule. Both
 * loaders end in parse_image, which copies and checks the header, demands an exact total size,
 * takes the payload and then has exe_validate_sections check header and payload together. Refusals
 * pass through failed, which blanks the image and stores the message. Callers should test valid
 * rather than the error text, because an accepted image can still carry a warning.
 */
#include "core/boot/exe_image.h"
#include "platform/le_bytes.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace {

constexpr u32 MAIN_RAM_WINDOW = 0x800000;   // the 8 MiB window an image must fit in
constexpr u32 PHYS_MASK = 0x1FFFFFFF;
constexpr u32 SEGMENT_MASK = 0xE0000000;
constexpr u32 GUARD_MAX = 4096;
constexpr char EXE_MAGIC[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr char GUARD_MAGIC[8] = {'C', 'R', 'V', 'N', 'G', 'R', 'D', '1'};

// The segment and the physical part must both fit: 0x80010000 passes as segment 0x80000000 with
// offset 0x10000, while 0x1F800000 has an accepted segment but lies far beyond the 8 MiB window.
bool in_main_ram(u32 address) {
    u32 seg = address & SEGMENT_MASK;
    bool known_segment = seg == 0x00000000 || seg == 0x80000000 || seg == 0xA0000000;
    return known_segment && (address & PHYS_MASK) < MAIN_RAM_WINDOW;
}

const char* segment_name(u32 address) {
    switch (address & SEGMENT_MASK) {
    case 0x80000000: return "KSEG0";
    case 0xA0000000: return "KSEG1";
    default: return "KUSEG";
    }
}

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

ExeImage failed(ExeImage&& image, std::string* error, std::string text) {
    set_error(error, std::move(text));
    image.header[0] = 0;
    image.payload.clear();
    image.guard_bytes = 0;
    image.valid = 0;
    return std::move(image);
}

// A missing or malformed guard record yields 0 and does not refuse the image. The length must be a
// multiple of 4 up to 4096 and leave at least one word of text besides the guard, so a 16-byte
// guard needs a text size of 20 or more.
u32 guard_length(const u8* header, u32 text_size) {
    if (std::memcmp(header + EXE_OFF_GUARD_MAGIC, GUARD_MAGIC, sizeof GUARD_MAGIC) != 0) return 0;
    u32 n = exe_header_word(header, EXE_OFF_GUARD_BYTES);
    if (n < 1 || n > GUARD_MAX || (n & 3) != 0) return 0;
    if ((u64)text_size < (u64)n + 4) return 0;
    return n;
}

// `total` is the size of the whole image; `bytes` holds all of it, or only
// the header when `total` is too large for any valid image (the size check
// refuses it before the payload would be read). With `owned` (the vector
// behind `bytes`) the payload takes over its storage instead of a copy.
ExeImage parse_image(const u8* bytes, size_t total, std::vector<u8>* owned, std::string* error) {
    ExeImage image;
    // This test comes first because the copy below reads a full header from bytes.
    if (total < EXE_MIN_FILE_SIZE)
        return failed(std::move(image), error,
                      fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", total));
    std::memcpy(image.header, bytes, EXE_HEADER_SIZE);
    std::string header_error;
    if (!exe_validate_header(image.header, &header_error))
        return failed(std::move(image), error, std::move(header_error));
    u32 text_size = exe_header_word(image.header, EXE_OFF_TEXT_SIZE);
    u64 expected = (u64)EXE_HEADER_SIZE + text_size;
    // The match is exact, so trailing bytes are refused as well as missing ones. The header check
    // has already capped text_size at 8 MiB, which keeps expected at or below 8390656.
    if (total != expected)
        return failed(std::move(image), error,
                      fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                                  expected, text_size, total));
    if (owned) {
        // bytes points into this vector, so it must not be read after the move. The erase shifts
        // the text down over the header within the same storage.
        image.payload = std::move(*owned);
        image.payload.erase(image.payload.begin(), image.payload.begin() + EXE_HEADER_SIZE);
    } else {
        image.payload.assign(bytes + EXE_HEADER_SIZE, bytes + expected);
    }
    image.guard_bytes = guard_length(image.header, text_size);
    std::string section_error;
    // Needs the payload in place, since its size is compared with the header. It also runs the
    // header check again, which is how the entry-point warning reaches section_error.
    if (!exe_validate_sections(image, &section_error)) return failed(std::move(image), error, section_error);
    set_error(error, std::move(section_error));   // empty, or the entry-point warning
    image.valid = 1;
    return image;
}

}  // namespace

u32 exe_header_word(const u8* header, u32 offset) { return le_get_u32(header + offset); }

// The checks run in a fixed order because later ones rely on earlier ones: the overflow test needs
// a size already known to be at most 8 MiB, and the range test needs both addresses in one
// segment.
bool exe_validate_header(const u8* header, std::string* error) {
    set_error(error, std::string());
    if (std::memcmp(header, EXE_MAGIC, sizeof EXE_MAGIC) != 0) {
        // The eight stored bytes may lack a terminator, so strnlen bounds the text.
        std::string_view got(reinterpret_cast<const char*>(header), strnlen((const char*)header, 8));
        set_error(error, fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", got));
        return false;
    }
    u32 entry = exe_header_word(header, EXE_OFF_ENTRY_PC);
    u32 load = exe_header_word(header, EXE_OFF_LOAD_ADDRESS);
    u32 size = exe_header_word(header, EXE_OFF_TEXT_SIZE);
    if (!in_main_ram(load)) {
        set_error(error, fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                                     "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                                     load));
        return false;
    }
    if (size == 0) {
        set_error(error, "Invalid file size: 0 bytes");
        return false;
    }
    if (size > MAIN_RAM_WINDOW) {
        set_error(error, fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size));
        return false;
    }
    // Works on the offset within the window, so the sum cannot wrap. A load address of 0x80700000
    // with size 0x100000 ends exactly at the limit and passes; size 0x200000 gives 0x900000 and is
    // refused.
    if ((load & (MAIN_RAM_WINDOW - 1)) + size > MAIN_RAM_WINDOW) {
        set_error(error, fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load,
                                     load + size, (load & SEGMENT_MASK) + MAIN_RAM_WINDOW));
        return false;
    }
    if (!in_main_ram(entry)) {
        set_error(error, fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry));
        return false;
    }
    if ((entry & SEGMENT_MASK) != (load & SEGMENT_MASK)) {
        set_error(error, fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different "
                                     "segments; an image has one link segment",
                                     entry, segment_name(entry), load, segment_name(load)));
        return false;
    }
    // Only a warning: the function still returns true. The end is exclusive, so with load
    // 0x80010000 and size 0x800 an entry of 0x80010800 triggers it.
    if (entry < load || entry >= load + size)
        set_error(error, fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                                     "This may indicate overlay-based loading.",
                                     entry, load, load + size));
    return true;
}

bool exe_validate_sections(const ExeImage& image, std::string* error) {
    if (!exe_validate_header(image.header, error)) return false;
    u32 load = exe_header_word(image.header, EXE_OFF_LOAD_ADDRESS);
    u32 size = exe_header_word(image.header, EXE_OFF_TEXT_SIZE);
    // The scan further down indexes the payload by offsets from the load address, which holds only
    // if the payload has the size the header gives.
    if (image.payload.size() != size) {
        set_error(error, fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size,
                                     image.payload.size()));
        return false;
    }
    u32 bss = exe_header_word(image.header, EXE_OFF_BSS_ADDRESS);
    u32 bss_size = exe_header_word(image.header, EXE_OFF_BSS_SIZE);
    // Without a BSS size the BSS address is not examined at all.
    if (bss_size == 0) return true;
    // Segment bits are dropped from both addresses, so a BSS given through another segment is
    // still compared with the text by physical position.
    u32 bss_phys = bss & PHYS_MASK;
    u32 text_phys = load & PHYS_MASK;
    if (bss_phys >= text_phys + size) return true;   // text_phys + size <= 8 MiB: no wrap
    if (bss_phys < text_phys) {
        set_error(error, fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                                     bss + bss_size, load, load + size));
        return false;
    }
    // A BSS may begin inside the text if the image is zero from there on. With text at 0x10000,
    // size 0x1000 and BSS at 0x10F00, the payload is checked from index 0xF00.
    for (size_t i = bss_phys - text_phys; i < image.payload.size(); ++i) {
        if (image.payload[i] != 0) {
            set_error(error, fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, "
                                         "0x{:08X})",
                                         bss, bss + bss_size, load, load + size));
            return false;
        }
    }
    return true;
}

ExeImage exe_parse_buffer(const std::vector<u8>& bytes, std::string* error) {
    return parse_image(bytes.data(), bytes.size(), nullptr, error);
}

ExeImage exe_load_file(const std::string& path, std::string* error) {
    ExeImage none;
    // With an error code is_directory reports failure as false instead of throwing, and the open
    // below then decides.
    std::error_code ec;
    // A directory opens as a stream here but is no file: refuse it like any
    // other path that cannot be opened.
    bool directory = std::filesystem::is_directory(path, ec);
    std::ifstream in;
    // Opening at the end lets tellg give the file size; the seek to 0 below must precede the read.
    if (!directory) in.open(path, std::ios::binary | std::ios::ate);
    if (directory || !in.is_open()) return failed(std::move(none), error, fmt::format("Failed to open file: {}", path));
    std::streamoff end = in.tellg();
    if (end < 0) return failed(std::move(none), error, "Failed to read file");
    u64 size = (u64)end;
    if (size < EXE_MIN_FILE_SIZE)
        return failed(std::move(none), error, fmt::format("File too small: {} bytes (minimum 2052 bytes)", size));
    in.seekg(0);
    // No valid image is larger than the header plus the 8 MiB window; for a
    // larger file the header alone decides the message, so the rest is not
    // read into memory.
    u64 want = size <= (u64)EXE_HEADER_SIZE + MAIN_RAM_WINDOW ? size : EXE_HEADER_SIZE;
    std::vector<u8> bytes(want, 0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)want))
        return failed(std::move(none), error, "Failed to read file");
    // Ownership is handed over only when the whole file was read. Otherwise bytes holds just the
    // header while size is the real one, and parse_image stops at its size comparison.
    return parse_image(bytes.data(), (size_t)size, want == size ? &bytes : nullptr, error);
}
