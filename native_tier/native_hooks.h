// What the native compile tier needs to hear from guest memory: stores into
// pages that hold native code, and the overlay capture's page records.
#pragma once
#include "platform/types.h"

void native_blacklist_self_modified(u32 physical, u32 width);
void native_bump_write_generation(void);
void native_invalidate_all_candidates(void);
// Overlay capture: per-page records of executed code, dropped on the first
// store into the page.
bool capture_page_has_records(u32 page);
void capture_clear_page(u32 page);
void capture_clear_all_pages(void);
// DMA into RAM: the outgoing overlay is snapshotted before it is overwritten,
// and the transferred bytes are remembered as seeds afterwards.
void capture_preserve_before_overwrite(u32 address, u32 length);
void capture_record_dma_seed(u32 address, u32 length, const u8* bytes);
