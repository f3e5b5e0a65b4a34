// What the freeze watchdog's files hold, for its tests: the keys of the
// heartbeat, a dump and a ring entry in their order, and the dump files in
// a folder.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Holds the expected key lists and finds finished dumps, so tests can check the watchdog's JSON by
// plain string equality. A query joins the keys of a parsed object with commas and compares the
// result with one of these lists, so a key that is missing, added, renamed or moved fails. Keep
// the commas at the ends of the pieces: adjacent literals are joined with nothing between them.
inline const char* const k_heartbeat_keys =
    "backend,wall_clock_epoch,frame_count,psx_cycle_count,current_func,last_store_pc,total_checks,dispatch_count,"
    "in_exception,post_exception_cooldown,exception_entries,exception_reentry_blocks,sio_irq_pending,sio_irq_countdown,"
    "sio_stat,sio_ctrl,sio_card_active,i_stat,i_mask,mc_max_state,tx_writes,dirty_ram_blocks,dirty_ram_insns,"
    "dirty_pump_max_gap_insns,dirty_pump_count,t1_count,t1_target,t1_mode,t1_clock_src,t1_irq_on_target,t1_irq_fired,"
    "bail_top_site_ra,bail_top_wild_pc,bail_top_site_sp,bail_top_guest_sp,bail_top_count,bail_unique_keys,"
    "bail_first_site_ra,bail_first_wild_pc,bail_first_frame,bail_first_in_exc,ra_tw_latched,ra_tw_site,ra_tw_pc,"
    "ra_tw_prev_ra,ra_tw_frame,ra_tw_in_exc,ra_tw_sp,vblank_raise_count,vblank_deliver_count,vblank_ack_count,"
    "irq_deliver_count,tcp_send_stall_ms,tcp_clients_dropped,bail_first,bail_resolved,bail_flattened,bail_anomaly,"
    "automatic_freeze_dumps,failed_freeze_dumps,suppressed_freeze_events,automatic_freeze_dump_limit,fatal,ring,cpu,"
    "scratchpad,ram_peeks";

// The ring is under heartbeat_ring here but under ring in the heartbeat, and a dump has no fatal
// key.
inline const char* const k_dump_keys =
    "backend,wall_clock_epoch,frame_count,psx_cycle_count,current_func,last_store_pc,total_checks,dispatch_count,"
    "in_exception,exception_entries,exception_reentry_blocks,sio_stat,sio_ctrl,sio_card_active,i_stat,i_mask,"
    "mc_max_state,tx_writes,dirty_ram_blocks,dirty_ram_insns,dirty_pump_max_gap_insns,dirty_pump_count,"
    "tcp_send_stall_ms,tcp_clients_dropped,bail_first,bail_resolved,bail_flattened,bail_anomaly,present_slow_count,"
    "present_vsync_disabled,wedge_kind,wedge_kind_name,caps,heartbeat_ring,wtrace_all,wtrace,frame_history,"
    "sio_pc_trace,thread_trace,restore_trace,fn_entry,dirty_block,main_stack,main_stack_samples,cpu,scratchpad,"
    "ram_peeks";

inline const char* const k_ring_keys =
    "wall,frame,cyc,exc_re,dirty_insns,cur_fn,store_pc,i_stat,sio_stat,sio_ctrl,in_exc,mc_max,t1_count,t1_irq_fired,"
    "tcp_ms";

// The finished dump files in dir (no temporary ones), sorted by name.
inline std::vector<std::filesystem::path> freeze_dump_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // A temporary name ending in .json.tmp has n.tmp as its last five characters and is
        // dropped; the size check keeps size() - 5 from wrapping.
        if (name.rfind("psx_freeze_dump_", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            found.push_back(e.path());
    }
    // Directory order is unspecified; sorting makes dumps[0] repeatable.
    std::sort(found.begin(), found.end());
    return found;
}
