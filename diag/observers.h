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
// Memory-card data source watch.
void trace_card_data_store(u32 physical, u32 value, u32 width);
// Memory record of RAM word reads.
void trace_record_store_frame(u32 physical, u32 value);
