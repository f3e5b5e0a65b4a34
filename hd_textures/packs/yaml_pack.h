// The config.yaml texture pack: a folder holding "replacements" (images
// named as hd_textures/names/texture_name.h describes), "dumps" (where new
// textures are written) and an optional "config.yaml" of options and
// aliases. Loading scans and indexes the images and reads the options; every
// problem becomes a message, and only a pack that cannot be read at all
// fails to open. The pack also owns its worker (dumps and decodes, see
// hd_textures/workers/).
#pragma once
#include "hd_textures/names/texture_name.h"
#include "hd_textures/tracking/tracking_types.h"
#include "hd_textures/workers/pack_images.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct ReplacementEntry {
    TextureName name;
    std::string image_path;   // full path
    u8 ambiguous = 0;         // another image had the same canonical name
};

using EntryList = std::vector<u32>;   // indices into YamlTexturePack::entries
using HashIndex = std::unordered_map<u64, EntryList>;

struct PageRectNode {
    u32 x = 0, y = 0, width = 0, height = 0;
    HashIndex by_hash;   // texture_hash -> entries
};

struct YamlPackOptions {
    u16 max_vram_write_splits = 0;
    u16 max_vram_write_coalesce_width = 0;
    u16 max_vram_write_coalesce_height = 0;
    u16 dump_texture_width_threshold = 16;
    u16 dump_texture_height_threshold = 16;
    u16 dump_vram_write_width_threshold = 128;    // read, has no effect
    u16 dump_vram_write_height_threshold = 128;   // read, has no effect
    u8 dump_texture_pages = 0;
    u8 dump_full_texture_pages = 0;
    u8 dump_texture_force_alpha_channel = 0;
    u8 dump_vram_write_force_alpha_channel = 1;   // read, has no effect
    u8 dump_c16_textures = 0;
    u8 reduce_palette_range = 1;
    u8 convert_copies_to_writes = 0;
    u8 replacement_scale_linear_filter = 0;
};

constexpr u64 PACK_MIB = 1024 * 1024;

struct YamlTexturePack {
    YamlTexturePack();
    ~YamlTexturePack();   // stops and joins the worker first
    YamlTexturePack(const YamlTexturePack&) = delete;
    YamlTexturePack& operator=(const YamlTexturePack&) = delete;

    std::string root_name;   // absolute, normalised pack root
    std::string messages;    // problems met, joined by "; " (first 2048 characters or so)
    std::string diag_text;   // handed out by yaml_pack_stats
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<ReplacementEntry> entries;
    HashIndex upload_index[3];                                 // per mode, "texupload" entries
    std::unordered_map<u64, PageRectNode> page_index[3];       // per mode, by rectangle key
    std::unordered_map<std::string, u32> name_index;          // canonical name -> entry
    YamlPackOptions options;
    u64 hash_cache_bytes_limit = 64 * PACK_MIB;
    u64 hash_cache_entries_limit = 256;
    u64 message_count = 0;
    u64 ambiguous_count = 0;

    // VRAM write tracking and dump requests (hd_textures/tracking/): only
    // the thread that delivers VRAM events and draws touches these.
    std::vector<UploadFragment> fragments;        // at most 8192
    std::vector<UploadFragment> fragment_scratch;   // reused while cutting
    std::vector<PageSnapshotRef> page_snapshots;
    std::deque<SourceRef> pending_sources;        // not yet retired, oldest first
    std::vector<CopyCarry> copy_carries;
    u8 copy_pending = 0;
    u8 budget_reported = 0;                       // the lookup budget message was given
    u8 retire_due = 0;                            // some pending source may be unheld: walk them all
    std::vector<u64> retire_serials;              // sources that lost a holder since the last retirement
    u64 source_serial = 0;                        // of the newest snapshot
    u64 snapshot_bytes = 0;                       // pixels of the pending sources
    u64 palette_record_count = 0;                 // records of all its snapshots
    u64 tracking_generation = 1;
    LookupMemo lookup_cache;
    std::deque<RegionHashEntry> region_hash_cache;   // oldest first
    std::shared_ptr<DumpHistory> dump_history = std::make_shared<DumpHistory>();
    std::string dump_error;                       // first dump failure; dumping stops
    u64 dumps_queued = 0;
    u32 dump_request_count = 0;
    std::chrono::steady_clock::time_point dump_deadline;   // no checkpoint before this

    // The worker; worker_lock guards everything from here on.
    std::mutex worker_lock;
    std::condition_variable worker_wake;
    std::deque<DumpJob> dump_queue;
    std::deque<u64> decode_queue;
    std::thread worker;
    u8 worker_stop = 0;
    u8 writer_busy = 0;
    u64 pending_dump_bytes = 0;
    std::string writer_error;
    // The decoded-image cache (keys count entries from 1).
    std::unordered_map<u64, ReplacementSlot> replacement_images;
    u64 replacement_bytes = 0;
    u64 use_stamp = 0;
    u64 decoded_count = 0;
    u64 evicted_count = 0;

    u64 replacement_cache_bytes_limit = 64 * PACK_MIB;
};

// Twelve words, as the session prints them.
struct YamlPackStats {
    const std::string* root_name;
    const std::string* diag_text;
    u64 replacements;
    u64 ambiguous;
    u64 ignored;   // messages
    u64 queued_dumps;
    u64 dirty_sources;
    u64 dirty_palette_records;
    u64 snapshot_bytes;
    u64 decoded;
    u64 evicted;
    u64 decoded_bytes;
};

// How much of "replacements" a load may walk: entries visited and image
// files collected. A pack beyond either fails to open.
struct PackScanLimits {
    size_t max_visited = 1048576;
    size_t max_files = 262144;
};
// For tests: smaller limits for the loads that follow (null restores).
void yaml_pack_set_scan_limits_for_tests(const PackScanLimits* limits);

// Opens the pack at `root`. *out is set to null first; false with the
// reason in `error` (when given) and no pack made.
bool load_yaml_texture_pack(const char* root, YamlTexturePack** out, char* error, size_t capacity);
// Asks for the dumps of every pending snapshot (errors ignored), stops the
// worker (queued dumps are written first) and frees; null is fine.
void free_yaml_texture_pack(YamlTexturePack* pack);
void yaml_pack_stats(YamlTexturePack* pack, YamlPackStats* out);
bool replacement_scale_linear_filter(const YamlTexturePack* pack);

// Records a problem: counted always, kept in `messages` while that holds at
// most 2047 characters.
void add_pack_message(YamlTexturePack* pack, const std::string& text);
// Indexes one image under a name (see the .cpp for ambiguity); throws
// std::length_error past 262,144 entries.
void add_replacement_entry(YamlTexturePack* pack, const TextureName& name, const std::string& path);
// The canonical text, empty when the name does not validate.
std::string canonical_texture_name(const TextureName& name);
// Copies `text` into buf (cut to fit); nothing for a null buffer or size 0.
void copy_text_to_buffer(const std::string& text, char* buf, size_t capacity);
