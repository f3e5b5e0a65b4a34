// The native tier's boot: once per process, before the guest runs, it
// empties the tier's tables, fills the service table, indexes the module
// cache, loads the resident modules, queues the warm-up loads and applies
// the tier's switches (platform/switches.h, read by start-up). Until it has
// finished the tier answers as if there were no native code.
#pragma once
#include "platform/types.h"

// The boot, on the bootstrap thread while start-up waits for it. The cache
// root is kept up to 511 characters, the id text up to 63.
void native_tier_boot(const char* cache_root, const char* id_text, u32 config_hash);
bool native_tier_booted(void);
// What the boot kept: the cache root, the id text and the configuration
// hash ("" and 0 before the boot).
const char* native_tier_cache_root(void);
const char* native_tier_id_text(void);
u32 native_tier_config_hash(void);
// The architecture folder name of cache and module paths: "linux-x64".
const char* native_get_arch_text(void);
// Adds each nonzero number of the text (split at tabs, spaces and commas,
// read like strtoul with base 0) to the native-block list while it has
// room.
void native_block_parse_list(const char* text);
