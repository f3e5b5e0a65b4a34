// bios.cfg: the remembered BIOS pick, with "bios.bin" beside it; a pick of
// the harness's own files is identified as start-up would.
#include "app/media/bios_choice.h"
#include "fuzz/fuzz_remembered.h"
#include "fuzz/fuzz_support.h"

namespace {

void identify(const std::string& path) {
    u32 crc = 0;
    u64 bytes = 0;
    (void)host_identify_bios_file(path, &crc, &bytes);
}

}  // namespace

int fuzz_bios_cfg(const uint8_t* data, size_t size) {
    fuzz_remembered_pick(data, size, "bios.cfg", "bios.bin", identify);
    return 0;
}
