// Diagnostic observers of guest memory traffic that the bus feeds while
// they are armed (see core/bus/mem_diag.h for the arm flags). The
// application installs the writers behind the recording ones
// (diag/writers.h).
#pragma once
#include "platform/types.h"

// Data-shard capture of the native tier. The capture is never active in
// this system: the four notes return at once.
void shard_note_read(u32 address, u32 width);
void shard_note_write(u32 address, u32 width);
void shard_poison_on_dma(void);
void shard_poison_on_thread_switch(void);
// Keeps "<cache_root>/<id_text>/datashards" as the shard root and creates
// every folder on that path (nothing when either argument is null).
void shard_set_root(const char* cache_root, const char* id_text);
const char* shard_root(void);   // "" until set

// Parity watch: a RAM store by writer_pc (the DMA's source PC during DMA).
void trace_parity_note_store(u32 physical, u32 width, u32 writer_pc);
// Memory-card data source watch: armed with the byte the guest read from
// SIO0 during a card read's data phase (protocol state 10 to 12), then fed
// every store until one takes it: 1 for that store (the match is then
// disarmed), else 0. And the summary of every finished card read (the
// first 32 are kept; data: the protocol's frame buffer, or null).
int trace_card_data_store(u32 physical, u32 value, u32 width);
void trace_card_arm_data_store(u8 byte, i32 state, i32 data_index, u32 slot);
void trace_card_command_summary(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* data);
// Memory record of RAM word reads.
void trace_record_store_frame(u32 physical, u32 value);
