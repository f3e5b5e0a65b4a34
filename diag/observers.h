// Diagnostic observers of guest memory traffic that the bus feeds while
// they are armed (see core/bus/mem_diag.h for the arm flags). The
// application installs the writers (diag/writers.h).
#pragma once
#include "platform/types.h"

// Data-shard capture.
void shard_note_read(u32 address, u32 width);
void shard_note_write(u32 address, u32 width);
void shard_poison_on_dma(void);
// Parity watch: a RAM store by writer_pc (the DMA's source PC during DMA).
void trace_parity_note_store(u32 physical, u32 width, u32 writer_pc);
// Memory-card data source watch: armed with the byte the guest read from
// SIO0 during a card read's data phase (protocol state 10 to 12), then fed
// every store; and the summary of every finished card read.
void trace_card_data_store(u32 physical, u32 value, u32 width);
void trace_card_arm_data_store(u8 byte, i32 state, i32 data_index, u32 slot);
void trace_card_command_summary(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* data);
// Memory record of RAM word reads.
void trace_record_store_frame(u32 physical, u32 value);
