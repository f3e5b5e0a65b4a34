#include "diag/observers.h"

#include "diag/writers.h"

void shard_note_read(u32 address, u32 width) {
    if (auto w = diag_writers().shard_read) w(address, width);
}
void shard_note_write(u32 address, u32 width) {
    if (auto w = diag_writers().shard_write) w(address, width);
}
void shard_poison_on_dma(void) {
    if (auto w = diag_writers().shard_poison_on_dma) w();
}
void trace_parity_note_store(u32 physical, u32 width, u32 writer_pc) {
    if (auto w = diag_writers().parity_store) w(physical, width, writer_pc);
}
void trace_card_data_store(u32 physical, u32 value, u32 width) {
    if (auto w = diag_writers().card_data_store) w(physical, value, width);
}
void trace_card_arm_data_store(u8 byte, i32 state, i32 data_index, u32 slot) {
    if (auto w = diag_writers().card_arm_data_store) w(byte, state, data_index, slot);
}
void trace_card_command_summary(u32 slot, u8 command, u16 sector, u8 checksum, i32 data_index, const u8* data) {
    if (auto w = diag_writers().card_command_summary) w(slot, command, sector, checksum, data_index, data);
}
void trace_record_store_frame(u32 physical, u32 value) {
    if (auto w = diag_writers().record_store_frame) w(physical, value);
}
