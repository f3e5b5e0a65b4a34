// Overlay capture store: turns the interpreter's executed-word map and the
// general dispatch's entry maps (core/cpu/interp.h) into overlay capture
// files (capture_files.h) that the toolchain compiles into native modules.
// Capture arms at the first DMA transfer after the guest reached its boot
// point; from then on a transfer over executed code first preserves it (a
// private copy of RAM and the maps, written by the "overlay-preserve-write"
// thread), and every transfer is remembered as a seed. Everything here but
// the writer thread runs on the emulation thread.
#pragma once
#include "platform/types.h"

// One DMA transfer into RAM: where, how long, and a copy of its bytes.
struct CaptureSeed {
    u32 offset;
    u32 length;
    u8* bytes;
};

// A self-contained capture request; every buffer belongs to the job.
struct CaptureJob {
    u8* ram;                 // RAM size bytes
    u32* dispatch_entry;     // 256 KiB
    u32* segments;           // the three segment maps, 768 KiB
    u32* executed;           // 256 KiB
    u32* pages;              // page_words words: the pages to write
    u32 page_words;          // ((RAM size >> 12) + 31) >> 5
    u64 result_hash;         // 0 until a write succeeded
    u64 sequence;
    u64 retry_frame;         // periodic snapshots' retry bookkeeping
    u32 snapshot_retries;
    CaptureJob* next;        // queue link
    u32 write_retries;       // failed writes of the preserve writer
};

constexpr u32 CAPTURE_MAX_SEEDS = 4096;
constexpr u32 CAPTURE_PATH_MAX = 768;      // the latest path's bytes, terminator included
// Jobs the preserve writer may hold at once (queued or being written):
// each holds a RAM copy, and a folder that cannot be written keeps them.
constexpr u32 CAPTURE_QUEUE_CAP = 8;

// The latest capture file ("overlay_captures.json" for null or empty);
// false, with a message and nothing changed, for a path of 768 bytes or
// more. Starts the preserve writer.
bool capture_set_store_path(const char* path);
void capture_set_enabled(bool on);
bool capture_store_enabled(void);
bool capture_store_armed(void);
// Durable history: the addendum file beside the latest file, one line per
// new capture, and with immutable_dir a snapshot copy of each capture.
void capture_configure_history(bool enabled, const char* immutable_dir, const char* game_name);

// The DMA controller's two calls (installed in the native tier's port):
// after a transfer wrote length bytes at RAM offset (bytes: the written
// RAM), and before one writes length bytes at a guest address.
void capture_store_record_dma_seed(u32 offset, u32 length, const u8* bytes);
void capture_store_preserve_before_overwrite(u32 address, u32 length);

// The seed at index (insertion order), null past the last; the count is
// capture_get_seed_count (native_tier/native_frame.h).
const CaptureSeed* capture_seed_at(u32 index);

// Marks in `out` (word_count words, one bit a 4 KiB page) the pages of
// [start, end) that hold an executed word; with widen also the page on
// either side when it does.
void capture_collect_executed_ranges(u32* out, u32 word_count, const u32* executed, u32 start, u32 end, bool widen);
// A job over the live RAM and maps for [start, end) (widened), with the
// next sequence; null when memory runs out.
CaptureJob* capture_build_job(u32 start, u32 end);
void capture_free_job(CaptureJob* job);
// A capture written now from the live state; its hash, or 0 (also before
// the store armed).
u64 capture_write_snapshot(const char* reason, u32 start, u32 end, bool widen);

// The preserve writer: started on demand, stopped after it drained its
// queue (a job that keeps failing is given up after its fifth failure).
bool capture_ensure_preserve_writer(void);
void capture_stop_preserve_writer(void);
void capture_preserve_writer_thread(void);
u32 capture_preserve_jobs_held(void);
// Hands a built job to the preserve writer's queue, past its cap (the
// periodic snapshot left at shutdown); false when the writer cannot run.
bool capture_queue_for_writer(CaptureJob* job);

// Back to the state at start: writer stopped, seeds freed, capture off
// and unarmed, no path and no history (tests, and tools between runs).
void capture_store_reset(void);
