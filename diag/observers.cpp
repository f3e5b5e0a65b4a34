/*
 * Passes guest-store notes on to the installed diagnostic writers. The table is consulted on every
 * call, and a null entry drops the note; for the card data store that gives 0, meaning not taken.
 * Separately, it builds the shard folder path, while the shard notes themselves do nothing.
 */
#include "diag/observers.h"

#include <sys/stat.h>

#include <cstdio>

#include "diag/writers.h"

namespace {
char s_shard_root[1024];
}

void shard_note_read(u32, u32) {}
void shard_note_write(u32, u32) {}
void shard_poison_on_dma(void) {}
void shard_poison_on_thread_switch(void) {}

void shard_set_root(const char* cache_root, const char* id_text) {
    if (!cache_root || !id_text) return;
    std::snprintf(s_shard_root, sizeof s_shard_root, "%s/%s/datashards", cache_root, id_text);
    // Every folder on the path, outermost first; failures are ignored (an
    // existing folder is no error).
    char part[1100];
    size_t n = 0;
    // Each slash, and the end, creates the prefix gathered so far: "a/b/datashards" makes "a",
    // "a/b", then the whole path. With a leading slash n is still 0, so no empty name is tried.
    for (const char* p = s_shard_root;; ++p) {
        const bool end = *p == 0;
        if (end || *p == '/') {
            part[n] = 0;
            if (n > 0) mkdir(part, 0777);
        }
        if (end || n + 1 >= sizeof part) break;
        part[n++] = *p;
    }
}

const char* shard_root(void) { return s_shard_root; }

void trace_parity_note_store(u32 physical, u32 width, u32 writer_pc) {
    if (auto w = diag_writers().parity_store) w(physical, width, writer_pc);
}
int trace_card_data_store(u32 physical, u32 value, u32 width) {
    if (auto w = diag_writers().card_data_store) return w(physical, value, width);
    return 0;
}
void trace_card_arm_data_store(u8 byte, i32 state, i32 data_index, u32 slot) {
    if (auto w = diag_writers().card_arm_data_store) w(byte, state, data_index, slot);
}
void trace_card_command_summary(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* data) {
    if (auto w = diag_writers().card_command_summary) w(slot, command, sector, checksum, data_index, data);
}
void trace_record_store_frame(u32 physical, u32 value) {
    if (auto w = diag_writers().record_store_frame) w(physical, value);
}
