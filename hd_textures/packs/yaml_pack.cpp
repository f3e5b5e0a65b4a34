// The pack record: construction, the index of replacement images, messages
// and statistics.
#include "hd_textures/packs/yaml_pack.h"

#include "hd_textures/tracking/vram_tracking.h"
#include "hd_textures/workers/pack_worker.h"

#include <cstdio>
#include <stdexcept>

namespace {
constexpr size_t k_max_entries = 262144;
constexpr size_t k_message_keep = 2047;   // characters kept before appending stops

// Rectangle key of page_index: the texel rectangle in four 16-bit fields.
u64 page_rect_key(const TextureName& n) {
    // For example x 1, y 2, width 64 and height 32 give 0x0001000200400020. Each value must fit in
    // 16 bits, or it would spill into its neighbour.
    return (u64)n.x << 48 | (u64)n.y << 32 | (u64)n.width << 16 | n.height;
}

void join(std::string* out, const std::string& part) {
    if (part.empty()) return;
    if (!out->empty()) *out += "; ";
    *out += part;
}
}  // namespace

YamlTexturePack::YamlTexturePack() : dump_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(1)) {}

// The worker uses the members below it, and destroying a std::thread that is still joinable ends
// the program, so it is stopped before any member goes.
YamlTexturePack::~YamlTexturePack() { stop_pack_worker(this); }

void free_yaml_texture_pack(YamlTexturePack* pack) {
    // Must come before the delete: the destructor stops the worker, and dumps asked for here have
    // to be queued by then.
    if (pack) flush_pending_dumps(pack, nullptr, 0);
    delete pack;
}

void copy_text_to_buffer(const std::string& text, char* buf, size_t capacity) {
    if (buf && capacity) std::snprintf(buf, capacity, "%s", text.c_str());
}

void add_pack_message(YamlTexturePack* pack, const std::string& text) {
    ++pack->message_count;
    // The length is tested before appending, so a text is added whole and can carry the string
    // past the mark. message_count still rises for texts that are dropped.
    if (pack->messages.size() <= k_message_keep) join(&pack->messages, text);
}

std::string canonical_texture_name(const TextureName& name) {
    char buf[TEXTURE_NAME_MAX];
    return format_dump_name(name, buf, sizeof buf) ? std::string(buf) : std::string();
}

// The first image of a canonical name keeps it; a later one only marks the
// first as ambiguous (counted once per entry).
void add_replacement_entry(YamlTexturePack* pack, const TextureName& name, const std::string& path) {
    std::string canonical = canonical_texture_name(name);
    auto found = pack->name_index.find(canonical);
    if (found != pack->name_index.end()) {
        ReplacementEntry& first = pack->entries[found->second];
        if (!first.ambiguous) {
            first.ambiguous = 1;
            ++pack->ambiguous_count;
        }
        return;
    }
    // Tested after the duplicate check, so a repeated name is still accepted in a full pack.
    // load_yaml_texture_pack catches this and the whole pack fails to open.
    if (pack->entries.size() >= k_max_entries) throw std::length_error("texture replacement entry limit (262144) exceeded");
    // The position the entry takes at the push_back below. The indexes store positions because
    // growing the vector would invalidate pointers.
    const u32 index = (u32)pack->entries.size();
    // Room first, so that nothing after the index updates can fail.
    if (pack->entries.size() == pack->entries.capacity()) pack->entries.reserve(pack->entries.size() * 2 + 16);
    pack->name_index.emplace(std::move(canonical), index);
    if (name.kind == TEXTURE_KIND_PAGE) {
        // Pages are found by mode, then rectangle, then texture hash, while uploads need only mode
        // and hash. mode selects one of three maps, so it must be below 3.
        PageRectNode& node = pack->page_index[name.mode][page_rect_key(name)];
        node.x = name.x;
        node.y = name.y;
        node.width = name.width;
        node.height = name.height;
        node.by_hash[name.texture_hash].push_back(index);
    } else {
        pack->upload_index[name.mode][name.texture_hash].push_back(index);
    }
    pack->entries.push_back(ReplacementEntry{name, path, 0});
}

bool replacement_scale_linear_filter(const YamlTexturePack* pack) {
    return pack && pack->options.replacement_scale_linear_filter;
}

void yaml_pack_stats(YamlTexturePack* pack, YamlPackStats* out) {
    if (!out) return;
    *out = YamlPackStats{};
    if (!pack) return;
    // Rebuilt on each call, so the text behind out->diag_text changes with the next call and dies
    // with the pack.
    pack->diag_text = pack->messages;
    join(&pack->diag_text, pack->dump_error);
    {
        // Covers only the worker's fields. The tracking fields read below have no lock, so this
        // must be called on the thread that delivers VRAM events.
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        join(&pack->diag_text, pack->writer_error);
        out->decoded = pack->decoded_count;
        out->evicted = pack->evicted_count;
        out->decoded_bytes = pack->replacement_bytes;
    }
    out->root_name = &pack->root_name;
    out->diag_text = &pack->diag_text;
    out->replacements = pack->entries.size();
    out->ambiguous = pack->ambiguous_count;
    out->ignored = pack->message_count;
    out->queued_dumps = pack->dumps_queued;
    for (const SourceRef& source : pack->pending_sources)
        if (source->owner == pack && source->dirty && !source->palette_records.empty()) {
            ++out->dirty_sources;
            out->dirty_palette_records += source->palette_records.size();
        }
    out->snapshot_bytes = pack->snapshot_bytes;
}
