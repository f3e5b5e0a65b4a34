// bios.cfg: the remembered BIOS pick. Input: the length of bios.cfg (16
// bits), its text, then the bytes of "bios.bin" beside it. The pick is
// read, identified when it names a file of the harness's own folder, and
// written back: the path read again must be the same.
#include "app/media/bios_choice.h"
#include "app/options/paths.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

int fuzz_bios_cfg(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t length = (size_t)(data[0] | data[1] << 8) < size - 2 ? (size_t)(data[0] | data[1] << 8) : size - 2;
    host_override_executable_dir(fuzz_temp_dir());
    const char* program = "corvane";
    fuzz_write_file("bios.cfg", data + 2, length);
    fuzz_write_file("bios.bin", data + 2 + length, size - 2 - length);
    const fs::path picked = host_read_remembered_path(program, "bios.cfg");
    if (picked.empty()) return 0;
    std::error_code ec;
    // Only the harness's own files are read: a pick may name anything.
    if (picked.parent_path() == fs::path(fuzz_temp_dir()).parent_path() && fs::is_regular_file(picked, ec)) {
        u32 crc = 0;
        u64 bytes = 0;
        (void)host_identify_bios_file(picked.string(), &crc, &bytes);
    }
    host_write_remembered_path(program, "bios.cfg", picked);
    // The file keeps the pick's plain form ("a/../b" as "b").
    if (host_read_remembered_path(program, "bios.cfg").lexically_normal() != picked.lexically_normal())
        fuzz_fail("bios.cfg does not read back its pick");
    return 0;
}
