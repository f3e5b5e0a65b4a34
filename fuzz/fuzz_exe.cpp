// PS-X EXE images: the header rules and the sections.
#include <string>
#include <vector>

#include "core/boot/exe_image.h"
#include "fuzz/fuzz_support.h"

// Puts the same bytes through the buffer parser, the header check and the file loader, ignoring
// their verdicts.
int fuzz_exe(const uint8_t* data, size_t size) {
    const std::vector<u8> bytes(data, data + size);
    std::string error;
    ExeImage image = exe_parse_buffer(bytes, &error);
    if (image.valid) (void)exe_validate_sections(image, &error);
    // The header check gets a bare pointer and no length, so shorter inputs must not reach it.
    if (size >= EXE_HEADER_SIZE) (void)exe_validate_header(data, &error);
    const std::string path = fuzz_write_file("t.exe", data, size);
    (void)exe_load_file(path, &error);
    return 0;
}
