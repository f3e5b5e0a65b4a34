// The application's diagnostic writers. Least forms until the run report,
// the crash reports and the trace rings exist: the fatal halt only says why
// it stopped (diag/fatal.cpp prints the message) and the rings keep nothing.
#include "app/crash.h"
#include "diag/writers.h"

namespace {

void write_crash_reports(const char*) {}
void keep_devtrace(u32, u32) {}
void keep_device_event(s16, u8, s32, bool) {}
void keep_gpu_timeline_event(u8, i32, i32) {}
void write_run_report(const char*, const char*) {}
void keep_unknown_dispatch(u32, u32, u32, u32, u32) {}
void keep_hot_pair(u32, u32, u32, u32) {}
void keep_shard_read(u32, u32) {}
void keep_shard_write(u32, u32) {}
void poison_shards_on_dma(void) {}
void keep_parity_store(u32, u32, u32) {}
void keep_card_data_store(u32, u32, u32) {}
void keep_record_store_frame(u32, u32) {}
void keep_card_arm_data_store(u8, i32, i32, u32) {}
void keep_card_command_summary(u32, u8, u16, u8, i32, const u8*) {}

const DiagWriters k_writers = {
    write_crash_reports,  keep_devtrace,        keep_device_event,     keep_gpu_timeline_event, write_run_report,
    keep_unknown_dispatch, keep_hot_pair,       keep_shard_read,       keep_shard_write,        poison_shards_on_dma,
    keep_parity_store,    keep_card_data_store, keep_record_store_frame, keep_card_arm_data_store,
    keep_card_command_summary,
};

}  // namespace

void crash_install_writers() { diag_install_writers(&k_writers); }
