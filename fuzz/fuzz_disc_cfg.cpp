// disc.cfg: the remembered disc pick. Input: the length of disc.cfg (16
// bits), its text, then the bytes of "disc.bin" beside it. The pick is
// read, inspected as start-up would when it names a file of the harness's
// own folder, and written back: the path read again must be the same.
#include "app/media/disc_choice.h"
#include "app/options/frontend_mode.h"
#include "app/options/paths.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

int fuzz_disc_cfg(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t length = (size_t)(data[0] | data[1] << 8) < size - 2 ? (size_t)(data[0] | data[1] << 8) : size - 2;
    FrontendMode headless;
    headless.headless = true;   // a warning goes to standard error, never to a box
    host_set_frontend_mode(headless);
    host_override_executable_dir(fuzz_temp_dir());
    const char* program = "corvane";
    fuzz_write_file("disc.cfg", data + 2, length);
    fuzz_write_file("disc.bin", data + 2 + length, size - 2 - length);
    const fs::path picked = host_read_remembered_path(program, "disc.cfg");
    if (picked.empty()) return 0;
    std::error_code ec;
    // Only the harness's own files are read: a pick may name anything.
    if (picked.parent_path() == fs::path(fuzz_temp_dir()).parent_path() && fs::is_regular_file(picked, ec)) {
        const std::string mount = host_disc_mount_path(picked.string());
        (void)host_expected_disc_id(mount, "SLUS_000.00");
        (void)host_verify_disc_image(mount, "SLUS_000.00");
    }
    host_write_remembered_path(program, "disc.cfg", picked);
    // The file keeps the pick's plain form ("a/../b" as "b").
    if (host_read_remembered_path(program, "disc.cfg").lexically_normal() != picked.lexically_normal())
        fuzz_fail("disc.cfg does not read back its pick");
    return 0;
}
