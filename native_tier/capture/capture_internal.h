// What only the capture room shares between its files: the store's
// settings and counters, the publication lock and the file helpers of the
// writes.
#pragma once
#include <atomic>
#include <pthread.h>
#include <string>

#include "platform/types.h"

struct CaptureStoreState {
    char latest_path[768];
    bool enabled;
    u8 armed;                     // set once, by the first seed after the boot point
    std::atomic<u32> sequence;    // the last sequence handed out
    u64 highest_published;        // of the latest file (under store_mutex)
    // Durable history (under store_mutex while a write runs).
    bool history;
    char immutable_dir[600];
    char game_name[64];
    char addendum_path[600];
    char session_id[64];
    u32 history_lines;
    u64 last_hash;
    bool last_hash_valid;
};
CaptureStoreState& capture_state(void);
// Serialises publication: the history folder, the latest file, the
// highest published sequence and the durable history.
extern pthread_mutex_t capture_store_mutex;

inline u64 capture_next_sequence(void) { return (u64)capture_state().sequence.fetch_add(1) + 1; }

// Under capture_store_mutex, after the history file `history_file` was
// filed: the snapshot copy and the addendum line. Failures are reported
// on standard error and change nothing else.
void capture_record_history(u64 hash, const char* reason, const std::string& history_file);

// Files in 64 KiB chunks. Copy: written, flushed, committed and closed
// (false on any failure; the copy may be left for the caller to remove).
bool capture_same_content(const std::string& a, const std::string& b);   // a read error: different
