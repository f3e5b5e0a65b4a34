/*
 * Connects the port's capture entries to the interpreter's page tracking and the capture store.
 */
#include "native_tier/capture/capture_port.h"

#include "core/cpu/interp.h"
#include "core/dispatch/native_port.h"
#include "native_tier/capture/capture_store.h"

void capture_fill_port(NativeTierPort* port) {
    // Nothing is written here, so the entries keep the values the caller gave them.
    if (!capture_store_enabled()) return;
    port->capture_page_has_records = interp_page_executed;
    port->capture_clear_page = interp_clear_exec_page;
    port->capture_clear_all_pages = interp_clear_exec_tracking;
    port->capture_preserve_before_overwrite = capture_store_preserve_before_overwrite;
    port->capture_record_dma_seed = capture_store_record_dma_seed;
}
