#include "hd_textures/tracking/dump_requests.h"

#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/texture_query.h"
#include "hd_textures/tracking/tracking_internal.h"
#include "hd_textures/tracking/vram_tracking.h"
#include "hd_textures/workers/pack_worker.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace {
constexpr auto k_checkpoint_interval = std::chrono::seconds(1);

bool dumped_lately(const YamlTexturePack* pack, const std::string& name) {
    return pack->dump_history->names.count(name) != 0;
}

void remember_dump(YamlTexturePack* pack, const std::string& name) {
    DumpHistory& h = *pack->dump_history;
    if (h.order.size() >= DUMP_HISTORY_MAX) {
        h.names.erase(h.order.front());
        h.order.pop_front();
    }
    h.names.insert(name);
    try {
        h.order.push_back(name);
    } catch (...) {
        h.names.erase(name);
        throw;
    }
}

// 5-bit channel to 8 bits: 0 -> 0, 31 -> 255.
u8 widen5(u32 c) { return (u8)((c * 255 + 15) / 31); }

// The region of a snapshot as RGBA: palette indexes looked up in the
// record's palette copy, direct colours as they are. Colour 0x0000 is
// transparent; bit 15 marks semi-transparent texels of an "ST" dump.
std::shared_ptr<Image> dump_image(const Source& src, const PaletteRecord& rec, const VramRect& region, u32 shift,
                                  bool semi_name, bool force_alpha) {
    auto image = std::make_shared<Image>();
    image->width = region.width << shift;
    image->height = region.height;
    image->rgba.resize((size_t)image->width * image->height * 4);
    const u32 bits = shift == 2 ? 4 : 8, mask = shift == 2 ? 15 : 255, per_word = 1u << shift;
    u8* out = image->rgba.data();
    for (u32 row = 0; row < region.height; ++row) {
        const u16* line = src.pixels.data() + (size_t)(region.y + row) * src.width + region.x;
        for (u32 col = 0; col < image->width; ++col, out += 4) {
            const u16 word = line[col >> shift];
            const u16 colour = shift == 0 ? word : rec.palette[(word >> ((col & (per_word - 1)) * bits)) & mask];
            out[0] = widen5(colour & 31);
            out[1] = widen5((colour >> 5) & 31);
            out[2] = widen5((colour >> 10) & 31);
            if (force_alpha) out[3] = 255;
            else if (colour == 0) out[3] = 0;
            else out[3] = (colour & 0x8000) && semi_name ? 143 : 255;
        }
    }
    return image;
}

// The smallest and largest palette index the region's texels use.
void used_index_range(const Source& src, const VramRect& region, u32 shift, u32* lo, u32* hi) {
    const u32 bits = shift == 2 ? 4 : 8, mask = shift == 2 ? 15 : 255, per_word = 1u << shift;
    u32 mn = 255, mx = 0;
    for (u32 row = 0; row < region.height; ++row) {
        const u16* line = src.pixels.data() + (size_t)(region.y + row) * src.width + region.x;
        for (u32 col = 0; col < region.width; ++col)
            for (u32 t = 0; t < per_word; ++t) {
                const u32 index = (line[col] >> (t * bits)) & mask;
                mn = std::min(mn, index);
                mx = std::max(mx, index);
            }
    }
    *lo = mn;
    *hi = mx;
}

// The dump name of one record, with the texture and palette hashes it is
// named by. False when the record is not dumped (thresholds, C16 off).
bool record_name(const YamlTexturePack* pack, const Source& src, const PaletteRecord& rec, VramRect* region_out,
                 TextureName* out) {
    const YamlPackOptions& o = pack->options;
    const u32 s = texture_mode_shift(rec.mode);
    const VramRect region = src.kind == TEXTURE_KIND_PAGE && o.dump_full_texture_pages
                                ? VramRect{0, 0, src.width, src.height}
                                : VramRect{rec.x, rec.y, rec.width, rec.height};
    if (rec.mode == TEXTURE_MODE_C16 && !o.dump_c16_textures) return false;
    if ((region.width << s) < o.dump_texture_width_threshold || region.height < o.dump_texture_height_threshold)
        return false;
    TextureName n{};
    n.kind = src.kind;
    n.mode = rec.mode;
    n.semi_transparent = o.dump_texture_force_alpha_channel ? 0 : rec.semi_transparent;
    n.texture_hash = src.kind == TEXTURE_KIND_UPLOAD
                         ? src.texture_hash
                         : hash_halfword_rows(src.pixels.data() + (size_t)region.y * src.width + region.x, src.width,
                                              region.width, region.height);
    n.palette_hash = rec.palette_hash;
    n.vram_width = (u16)src.width;
    n.vram_height = (u16)src.height;
    n.x = (u16)(region.x << s);
    n.y = (u16)region.y;
    n.width = (u16)(region.width << s);
    n.height = (u16)region.height;
    if (rec.mode != TEXTURE_MODE_C16) {
        n.palette_first = 0;
        n.palette_last = rec.mode == TEXTURE_MODE_P4 ? 15 : 255;
        if (o.reduce_palette_range) {
            u32 lo = 0, hi = 0;
            used_index_range(src, region, s, &lo, &hi);
            lo = std::min<u32>(lo, rec.palette_count - 1u);
            hi = std::min<u32>(hi, rec.palette_count - 1u);
            n.palette_first = (u8)lo;
            n.palette_last = (u8)hi;
            // Hashed from entry 0, as the lookup hashes VRAM.
            n.palette_hash = hash_vram_words(rec.palette, hi >= lo ? hi - lo + 1 : 0);
        }
    }
    *region_out = region;
    *out = n;
    return true;
}

void copy_palette(const TextureQuery& q, PaletteRecord* rec) {
    rec->palette_count = (u16)palette_span(q.mode, q.clut_x);
    std::memcpy(rec->palette, q.vram + (size_t)q.clut_y * 1024 + q.clut_x, (size_t)rec->palette_count * 2);
    rec->palette_hash = hash_vram_words(rec->palette, rec->palette_count);
}

bool same_palette(const PaletteRecord& a, const PaletteRecord& b) {
    if (a.mode != b.mode || a.palette_hash != b.palette_hash) return false;
    if (std::memcmp(a.palette, b.palette, sizeof a.palette) != 0) return false;
    return a.mode == TEXTURE_MODE_C16 || (a.clut_x == b.clut_x && a.clut_y == b.clut_y);
}

// Grows a matching record to cover the new use; true when it changed.
bool widen(PaletteRecord* r, const PaletteRecord& use, bool semi) {
    u32 x = use.x, y = use.y, right = use.x + use.width, bottom = use.y + use.height;
    if (r->width && r->height) {
        x = std::min(x, r->x);
        y = std::min(y, r->y);
        right = std::max(right, r->x + r->width);
        bottom = std::max(bottom, r->y + r->height);
    }
    const bool moved = x != r->x || y != r->y || right - x != r->width || bottom - y != r->height;
    r->x = x;
    r->y = y;
    r->width = right - x;
    r->height = bottom - y;
    const bool newly_semi = semi && !r->semi_transparent;
    if (semi) r->semi_transparent = 1;
    return moved || newly_semi;
}

// Makes room under the record budget by dumping (and dropping) the records
// of the oldest snapshots.
bool free_records(YamlTexturePack* pack) {
    for (size_t i = 0; i < pack->pending_sources.size(); ++i) {
        Source* s = pack->pending_sources[i].get();
        if (s->owner != pack || s->palette_records.empty()) continue;
        if (!dump_source_records(pack, s, false)) return false;
        if (pack->palette_record_count < TRACKING_MAX_RECORDS) return true;
    }
    if (pack->dump_error.empty()) pack->dump_error = "palette record budget exhausted";
    return false;
}

// The page snapshot a draw samples, taken on first use.
Source* page_snapshot(YamlTexturePack* pack, const TextureQuery& q) {
    for (const PageSnapshotRef& p : pack->page_snapshots)
        if (p.mode == q.mode && p.source->x == q.page_x && p.source->y == q.page_y &&
            (q.mode == TEXTURE_MODE_C16 || (p.clut_x == q.clut_x && p.clut_y == q.clut_y)))
            return p.source.get();
    const VramRect page{q.page_x, q.page_y, page_width_halfwords(q.mode), 256};
    SourceRef source = take_source_snapshot(pack, page, q.vram, TEXTURE_KIND_PAGE);
    if (!source) return nullptr;
    try {
        pack->page_snapshots.push_back(PageSnapshotRef{source, q.mode, q.clut_x, q.clut_y});
    } catch (...) {
        pack->retire_due = 1;   // queued but held by nothing
        throw;
    }
    return source.get();
}

VramRect intersect(const VramRect& a, const VramRect& b) {
    const u32 x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return VramRect{x, y, std::min(a.x + a.width, b.x + b.width) - x, std::min(a.y + a.height, b.y + b.height) - y};
}

i32 fail_with(char* message, size_t size, const std::string& text) {
    put_message(message, size, text.c_str());
    return -1;
}
}  // namespace

bool record_palette_use(YamlTexturePack* pack, Source* source, const VramRect& rect, const TextureQuery* request,
                        i32 semi) {
    const TextureQuery& q = *request;
    source->used = 1;
    PaletteRecord use{};
    use.x = rect.x - source->x;
    use.y = rect.y - source->y;
    use.width = rect.width;
    use.height = rect.height;
    use.mode = q.mode;
    use.clut_x = q.clut_x;
    use.clut_y = q.clut_y;
    use.page_x = q.page_x;
    use.page_y = q.page_y;
    use.semi_transparent = semi ? 1 : 0;
    if (q.mode != TEXTURE_MODE_C16) {
        if (q.clut_x % 16 != 0 || q.clut_x >= 1024 || q.clut_y >= 512) return false;
        copy_palette(q, &use);
    }
    for (PaletteRecord& r : source->palette_records)
        if (same_palette(r, use)) {
            const bool changed = widen(&r, use, semi != 0);
            if (changed) source->dirty = 1;
            return changed;
        }
    if (pack->palette_record_count >= TRACKING_MAX_RECORDS && !free_records(pack)) return false;
    source->palette_records.push_back(use);
    ++pack->palette_record_count;
    source->dirty = 1;
    return true;
}

bool dump_source_records(YamlTexturePack* pack, Source* source, bool keep) {
    if (!pack || !source || source->owner != pack) return true;
    bool failed = false;
    for (const PaletteRecord& rec : source->palette_records) {
        VramRect region{};
        TextureName n{};
        if (!record_name(pack, *source, rec, &region, &n)) continue;
        char text[TEXTURE_NAME_MAX];
        if (!format_dump_name(n, text, sizeof text)) continue;
        const std::string name(text);
        if (dumped_lately(pack, name)) continue;
        const bool force = pack->options.dump_texture_force_alpha_channel != 0;
        std::shared_ptr<Image> image = dump_image(*source, rec, region, texture_mode_shift(rec.mode), n.semi_transparent, force);
        std::string error;
        if (!pack_worker_queue_dump_paced(pack, DumpJob{pack->dumps_dir / (name + ".png"), std::move(image)}, &error)) {
            if (pack->dump_error.empty()) pack->dump_error = error;
            failed = true;
            continue;
        }
        remember_dump(pack, name);
        ++pack->dumps_queued;
    }
    if (failed) return false;
    source->dirty = 0;
    if (!keep) {
        pack->palette_record_count -= source->palette_records.size();
        source->palette_records.clear();
    }
    return true;
}

i32 dump_checkpoint(YamlTexturePack* pack, char* message, size_t size) {
    if (!pack) return -1;
    try {
        bool ok = true;
        for (size_t i = 0; i < pack->pending_sources.size(); ++i) {
            Source* s = pack->pending_sources[i].get();
            if (s->dirty && !dump_source_records(pack, s, true)) ok = false;
        }
        return ok ? 1 : fail_with(message, size, pack->dump_error);
    } catch (const std::bad_alloc&) {
        return fail_with(message, size, "texture dump checkpoint allocation failed");
    } catch (const std::exception& e) {
        return fail_with(message, size, e.what());
    } catch (...) {
        return fail_with(message, size, "texture dump checkpoint allocation failed");
    }
}

i32 request_draw_dump(YamlTexturePack* pack, const TextureQuery* request, i32 semi, char* message, size_t size) {
    if (!pack || !request) return -1;
    try {
        VramRect r{};
        if (!page_request_rect(request, &r)) return 0;
        const TextureQuery& q = *request;
        {
            std::lock_guard<std::mutex> hold(pack->worker_lock);
            if (!pack->writer_error.empty()) return fail_with(message, size, pack->writer_error);
        }
        for (const UploadFragment& f : pack->fragments)
            if (rects_overlap(VramRect{f.x, f.y, f.width, f.height}, r)) f.source->used = 1;
        if (q.mode == TEXTURE_MODE_C16 && !pack->options.dump_c16_textures) return 0;
        i32 result = 0;
        if (pack->options.dump_texture_pages) {
            if (Source* page = page_snapshot(pack, q)) result = record_palette_use(pack, page, r, request, semi) ? 1 : 0;
        } else {
            for (const UploadFragment& f : pack->fragments) {
                const VramRect fr{f.x, f.y, f.width, f.height};
                if (rects_overlap(fr, r) && record_palette_use(pack, f.source.get(), intersect(fr, r), request, semi))
                    result = 1;
            }
        }
        if (!pack->dump_error.empty()) return fail_with(message, size, pack->dump_error);
        // Snapshots that stay in VRAM for long still reach the disk.
        if ((++pack->dump_request_count & 0xFF) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= pack->dump_deadline) {
                if (dump_checkpoint(pack, message, size) < 0) return -1;
                pack->dump_deadline = now + k_checkpoint_interval;
            }
        }
        return result;
    } catch (const std::bad_alloc&) {
        return fail_with(message, size, "texture dump allocation failed");
    } catch (const std::exception& e) {
        return fail_with(message, size, e.what());
    } catch (...) {
        return fail_with(message, size, "texture dump allocation failed");
    }
}
