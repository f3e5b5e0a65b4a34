// What the session room's files share: the session object, the process-wide
// state beside it and the renderer services.
#pragma once
#include "hd_textures/compose/composition.h"
#include "hd_textures/hashes/hashes_pack.h"
#include "hd_textures/hd_lookup.h"
#include "hd_textures/hd_session.h"
#include "hd_textures/session/hd_renderer_services.h"
#include "hd_textures/workers/image_cache.h"

#include <deque>
#include <string>
#include <vector>

struct YamlTexturePack;

struct TexturePackSession {
    std::string root;   // the path text open received
    HashesIniPack* hashes_pack = nullptr;
    YamlTexturePack* yaml_pack = nullptr;
    u8 replacements = 0;
    u8 dump = 0;
    u8 dump_failed = 0;    // dumping inert until the switch is set again
    u8 copy_pending = 0;   // a VRAM copy with tracking to carry is under way
    CompositionCache compositions;
    std::string last_message;
    std::deque<std::string> message_history;   // never shrinks: hd_diag hands out pointers
    std::vector<u64> upload_rects;             // x | y << 16 | w << 32 | h << 48, oldest first
    HdTextureDiag diag{};                      // the counters
};

// What one answer keeps alive.
struct ReplacementHolder {
    DecodedView hashes_view{};
    ReplacementImageView yaml_view{};
    CompositionRef composition;
};

constexpr size_t UPLOAD_RECTS_MAX = 256;
constexpr u64 UPLOAD_RECTS_MAX_AREA = 0x80000;

TexturePackSession* hd_active_session();
// Installs `session` (null: none) in place of the active one, which is
// destroyed.
void hd_replace_session(TexturePackSession* session);
// The VRAM the pack code reads (1024 x 512 halfwords); null until known.
const u16* hd_vram();
bool hd_dumps_suppressed();

// Renderer caches and both packs' upload tracking dropped; compositions
// too. The remembered upload rectangles stay.
void hd_reset_tracking(TexturePackSession* session);

// The dump request of a textured draw (the tracker port's entry).
void hd_dump_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 window, int semi);

const HdRendererServices& hd_renderer();
