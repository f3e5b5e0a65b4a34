// The save-state readers a user can hand a file to. Input: a mode byte,
// then the file. Mode bit 0 clear: the bytes are a state container, loaded
// into a bare machine (and, when it loads, written again); set: they are a
// slot's thumbnail file, read back as the menu reads it.
#include <cstdlib>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "fuzz/fuzz_support.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"
#include "savestate/container/savestate_container.h"
#include "savestate/slots/savestate_slots.h"

namespace {
constexpr u32 ENTRY = 0x80010000;   // the entry fuzz_make_seeds writes into its states
}  // namespace

int fuzz_savestate(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static CpuContext ctx;
    static const bool ready = [] {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        savestate_isolate_by_bios(fuzz_temp_dir().c_str(), 0, ENTRY, "", 0);
        return true;
    }();
    (void)ready;
    if (data[0] & 1) {
        char path[600];
        if (!savestate_slot_path(0, "thumb", path, sizeof path)) fuzz_fail("no thumbnail path");
        const std::string name(path);
        fuzz_write_file(name.substr(name.rfind('/') + 1), data + 1, size - 1);
        std::vector<u32> pixels(THUMB_WIDTH * THUMB_HEIGHT);
        savestate_read_thumbnail(0, pixels.data(), THUMB_WIDTH, THUMB_HEIGHT);
        return 0;
    }
    bare_machine_reset(&ctx, nullptr);
    if (savestate_load(data + 1, size - 1, mem_get_bios_sum(), ENTRY, &ctx)) {
        u8* blob = nullptr;
        u64 blob_size = 0;
        if (!savestate_write_raw_blob(&ctx, mem_get_bios_sum(), ENTRY, &blob, &blob_size)) fuzz_fail("a loaded state does not save");
        std::free(blob);
    }
    return 0;
}
