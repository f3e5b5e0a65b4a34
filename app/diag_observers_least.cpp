// Least form until the diagnostics land: nothing is recorded.
#include "app/diag_observers.h"

void shard_note_read(u32 address, u32 width) {}
void shard_note_write(u32 address, u32 width) {}
void shard_poison_on_dma(void) {}
void trace_parity_note_store(u32 physical, u32 width, u32 writer_pc) {}
void trace_card_data_store(u32 physical, u32 value, u32 width) {}
void trace_record_store_frame(u32 physical, u32 value) {}
