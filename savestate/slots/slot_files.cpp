// A slot's files: whether the state exists and when it was written, its
// thumbnail and its texture-residency side file. Side files are written
// under a temporary name and renamed into place, like the state.
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "gpu/commands/gpu.h"
#include "gpu/widescreen/display_info.h"
#include "hd_textures/tracking/hd_tracking_blob.h"
#include "platform/atomic_file.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"
#include "savestate/slots/savestate_slots.h"

namespace {

constexpr size_t THUMB_PIXELS = (size_t)THUMB_WIDTH * THUMB_HEIGHT;
// A 12-byte header plus 4 bytes for each of 12,288 pixels: 49,164 bytes.
constexpr size_t THUMB_BYTES = 12 + 4 * THUMB_PIXELS;

bool stat_slot(i32 slot, const char* ext, struct stat* st) {
    char path[600];
    return savestate_slot_path(slot, ext, path, sizeof path) && ::stat(path, st) == 0;
}

}  // namespace

bool savestate_slot_exists(i32 slot) { return savestate_slot_mtime(slot, nullptr); }

bool savestate_slot_mtime(i32 slot, s64* mtime) {
    struct stat st;
    // A missing file, something other than a regular file and an empty file all count as no state.
    // savestate_slot_exists answers by the same test.
    if (!stat_slot(slot, "pst", &st) || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (mtime) *mtime = (s64)st.st_mtime;
    return true;
}

bool savestate_write_thumbnail(i32 slot) {
    char path[600];
    if (!savestate_slot_path(slot, "thumb", path, sizeof path)) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    u8* buf = (u8*)std::malloc(THUMB_BYTES);
    if (!buf) return false;
    le_put_u32(buf, THUMB_MAGIC);
    le_put_u32(buf + 4, THUMB_WIDTH);
    le_put_u32(buf + 8, THUMB_HEIGHT);
    // A display size of zero or less falls back to 320 x 240, so the sampling below still has a
    // range to work with.
    const u32 w = d.width > 0 ? (u32)d.width : 320, h = d.height > 0 ? (u32)d.height : 240;
    for (u32 r = 0; r < (u32)THUMB_HEIGHT; ++r)
        for (u32 i = 0; i < (u32)THUMB_WIDTH; ++i) {
            // Takes the nearest source pixel without blending: at 320 x 240, column 127 reads 127
            // * 320 / 128 = 317 and row 95 reads 240 * 95 / 96 = 237. A disabled display gives a
            // black picture.
            const u32 argb = d.disabled ? 0xFF000000u : gpu_get_display_pixel_argb(&d, i * w / THUMB_WIDTH, h * r / THUMB_HEIGHT);
            le_put_u32(buf + 12 + 4 * ((size_t)r * THUMB_WIDTH + i), argb | 0xFF000000u);
        }
    const bool ok = platform_write_file_atomic(path, buf, THUMB_BYTES, nullptr);
    std::free(buf);
    return ok;
}

bool savestate_read_thumbnail(i32 slot, u32* pixels, i32 width, i32 height) {
    char path[600];
    if (!pixels || width != THUMB_WIDTH || height != THUMB_HEIGHT || !savestate_slot_path(slot, "thumb", path, sizeof path))
        return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    u8 h[12];
    bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && le_get_u32(h) == THUMB_MAGIC &&
              le_get_u32(h + 4) == (u32)THUMB_WIDTH && le_get_u32(h + 8) == (u32)THUMB_HEIGHT;
    // When the header does not match, raw stays null, which skips the read below and is still
    // valid to free.
    u8* raw = ok ? (u8*)std::malloc(4 * THUMB_PIXELS) : nullptr;
    ok = raw && std::fread(raw, 1, 4 * THUMB_PIXELS, f) == 4 * THUMB_PIXELS;
    std::fclose(f);
    // The pixels are handed over only after the whole body has been read, so a short file leaves
    // the caller's buffer untouched.
    if (ok)
        for (size_t i = 0; i < THUMB_PIXELS; ++i) pixels[i] = le_get_u32(raw + 4 * i);
    std::free(raw);
    return ok;
}

void savestate_write_hd_residency(i32 slot) {
    char path[600];
    if (!savestate_slot_path(slot, "hdres", path, sizeof path)) return;
    u8* blob = nullptr;
    size_t size = 0;
    // The tracking buffer is released here with free, whichever branch is taken. With nothing to
    // save, the old file is removed so that the new state is not paired with earlier tracking.
    if (hd_save_upload_tracking(&blob, &size) && blob) {
        // A failed write leaves no residency file: a stale one would not fit the new state.
        if (!platform_write_file_atomic(path, blob, size, nullptr)) ::unlink(path);
    } else {
        ::unlink(path);
    }
    std::free(blob);
}

void savestate_restore_hd_residency(i32 slot) {
    char path[600];
    if (!savestate_slot_path(slot, "hdres", path, sizeof path)) return;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    // Stays -1 if seeking to the end fails, and the size test below then rejects it.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // The size is checked before allocating: empty files and those above SAVESTATE_MAX_BYTES are
    // ignored without a message.
    u8* buf = size >= 1 && (u64)size <= SAVESTATE_MAX_BYTES ? (u8*)std::malloc((size_t)size) : nullptr;
    const bool read = buf && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buf, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    // A refusal is only reported. serve_load calls this after the state itself has loaded, so the
    // guest resumes either way.
    if (read && !hd_restore_upload_tracking(buf, (size_t)size))
        std::printf("savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements resume "
                    "on new uploads\n",
                    slot);
    std::free(buf);
}
