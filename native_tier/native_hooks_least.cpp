// Least form until the native tier lands: no native code, nothing captured.
#include "native_tier/native_hooks.h"

void native_blacklist_self_modified(u32 physical, u32 width) {}
void native_bump_write_generation(void) {}
void native_invalidate_all_candidates(void) {}
bool capture_page_has_records(u32 page) { return false; }
void capture_clear_page(u32 page) {}
void capture_clear_all_pages(void) {}
void capture_preserve_before_overwrite(u32, u32) {}
void capture_record_dma_seed(u32, u32, const u8*) {}
