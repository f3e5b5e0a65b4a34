// The tier boot in its fixed order, and what it keeps.
#include "native_tier/boot/tier_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/observers.h"
#include "native_tier/abi/native_services.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_port_install.h"
#include "native_tier/publish/shard_publish.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/switches.h"

namespace {

// Static storage makes all fields zero before the boot, which is what lets the accessors answer
// "", 0 and false that early. The texts are copies, so the caller's strings may go away after the
// boot.
struct BootState {
    char cache_root[512];
    char id_text[64];
    u32 config_hash;
    bool booted;
};
BootState s_boot;

}  // namespace

// Each pass skips separators, then measures one word. "0x80010000, 16" adds 0x80010000 and 16, and
// "010" adds 8 because a leading 0 means octal. Null or empty text adds nothing.
void native_block_parse_list(const char* text) {
    if (!text) return;
    const char* p = text;
    while (*p) {
        const size_t gap = std::strspn(p, "\t ,");
        p += gap;
        const size_t len = std::strcspn(p, "\t ,");
        if (len == 0) break;
        char token[64];
        // A word over 63 characters is cut for the conversion only. p still advances by the full
        // length, so the tail is not read as a second number.
        std::snprintf(token, sizeof token, "%.*s", (int)(len < sizeof token - 1 ? len : sizeof token - 1), p);
        // A word that does not start with a number converts to 0 and is skipped, while "12abc"
        // counts as 12.
        const u32 value = (u32)std::strtoul(token, nullptr, 0);
        if (value != 0) native_block_add(value);   // a full list drops the rest
        p += len;
    }
}

void native_tier_boot(const char* cache_root, const char* id_text, u32 config_hash) {
    const RuntimeSwitches& sw = runtime_switches;
    // Cleared first and set again near the end, so native_tier_booted stays false while the tables
    // are being rebuilt.
    s_boot.booted = false;
    // Every table empty: candidates and their page lists, the covering
    // cache, the loader, the index, the inventory, native execution.
    native_candidates_reset();
    native_lookup_reset();
    native_loader_reset();
    native_cache_index_reset();
    native_inventory_reset();
    native_exec_reset();
    native_warm_reset();

    std::snprintf(s_boot.cache_root, sizeof s_boot.cache_root, "%s", cache_root ? cache_root : "");
    std::snprintf(s_boot.id_text, sizeof s_boot.id_text, "%s", id_text ? id_text : "");
    s_boot.config_hash = config_hash;
    native_publication_forget_root();
    // The stored copies are handed on, not the arguments, so the publisher and the cache work with
    // the same possibly cut text that the accessors return.
    shard_set_root(s_boot.cache_root, s_boot.id_text);
    // The service table is filled before the resident modules are loaded and the warm-up starts.
    native_refresh_service_table();

    native_cache_configure(s_boot.cache_root, s_boot.id_text, config_hash);
    native_scan_cache_inventory();
    native_preload_resident_shards();
    native_warm_start(!sw.native_tier.image_warm);

    native_block_parse_list(sw.native_tier.native_block.c_str());
    native_exec_apply_switches(sw.native_tier, sw.runtime_perf_diag);

    // The candidates are opened for use only after loading and switches are done; the port follows
    // last, when the tier is ready to answer.
    native_candidates_set_booted(true);
    s_boot.booted = true;
    native_tier_install_port();
}

bool native_tier_booted(void) { return s_boot.booted; }
const char* native_tier_cache_root(void) { return s_boot.cache_root; }
const char* native_tier_id_text(void) { return s_boot.id_text; }
u32 native_tier_config_hash(void) { return s_boot.config_hash; }
const char* native_get_arch_text(void) { return NATIVE_CACHE_ARCH; }
