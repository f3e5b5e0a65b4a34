// disc.cfg: the remembered disc pick, with "disc.bin" beside it; a pick of
// the harness's own files is inspected as start-up would.
#include "app/media/disc_choice.h"
#include "app/options/frontend_mode.h"
#include "fuzz/fuzz_remembered.h"
#include "fuzz/fuzz_support.h"

namespace {

void inspect(const std::string& path) {
    const std::string mount = host_disc_mount_path(path);
    (void)host_expected_disc_id(mount, "SLUS_000.00");
    (void)host_verify_disc_image(mount, "SLUS_000.00");
}

}  // namespace

int fuzz_disc_cfg(const uint8_t* data, size_t size) {
    FrontendMode headless;
    headless.headless = true;   // a warning goes to standard error, never to a box
    host_set_frontend_mode(headless);
    fuzz_remembered_pick(data, size, "disc.cfg", "disc.bin", inspect);
    return 0;
}
