// The one texture-pack session: a pack folder of either kind (Hashes.ini or
// config.yaml), the replace and dump switches, the draw-time state and the
// diagnostics. Opening, reloading and closing replace the session as a
// whole; every successful open and every close advances hd_generation,
// which with a replacement key identifies a texture in the renderer's cache.
//
// The GPU reaches the session through its tracker port (gpu/renderer/
// hd_port.h: hd_is_active, hd_is_dump_enabled and the VRAM events), which
// hd_install_tracker_port fills. Session operations run on the emulation
// thread and park the render thread first (gl_full_sync).
#pragma once
#include "platform/types.h"

#include <cstddef>

// All zero without a session, except that both texts are then "".
struct HdTextureDiag {
    const char* pack_root;
    i32 active;         // replacements on, else the dump switch
    i32 replacements;
    i32 dump_ok;        // dumping on and not failed
    i32 pack_kind;      // 1 Hashes.ini, 2 config.yaml
    u64 lookups;
    u64 matches;
    u64 replacements_served;
    u64 gl_cache_hits;
    u64 dumps_queued;
    u64 replacement_count;
    const char* message;   // valid while the session lives
    u64 dirty_sources;
    u64 composition_hits;
    u64 compositions_built;
    u64 composed_texels;
    u64 gl_uploads;
    u64 gl_evictions;
    u64 decoded_count;
    u64 evicted_count;
    u64 replacement_bytes;
};

// 1 on success. An empty or null path with both switches off closes the
// session. On failure the active session stays as it was and error_text
// (emptied first, written when both it and error_size are nonzero) says why.
int open_texture_pack_session(const char* path, int replacements, int dump, char* error_text, size_t error_size);
void hd_close_session();
// Reopens the active session's path with its switches, carrying the upload
// tracking over.
int hd_reload_session(char* error_text, size_t error_size);
void hd_set_dump(int on);
void hd_diag(HdTextureDiag* out);
// Advanced by every successful open and every close.
u64 hd_generation();

// What the OpenGL backend counts and tells.
void hd_count_gl_cache_hit();
void hd_count_gl_texture_change(int evicted);
void hd_set_vram(u16* vram);
// While on, no draw requests a dump.
void hd_suppress_dumps(int on);

// Fills the GPU's tracker port with the session's hooks.
void hd_install_tracker_port();
