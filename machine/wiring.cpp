// The hooks through which the core and the devices reach each other: the
// coprocessor, the precision notes and the widescreen rules of the
// interpreter, what the VBlank producer and exception delivery ask of the
// devices, the DMA channels' far ends, and the bus's view of DMA.
#include "core/bus/memory.h"
#include "core/cpu/cpu_hooks.h"
#include "core/cpu/interp_ws.h"
#include "core/cpu/ws_analysis.h"
#include "core/dispatch/boot_point.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/gte_enhance.h"
#include "devices/pgxp.h"
#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "gpu/dl_index/display_list_index.h"
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_interp.h"
#include "gpu/ws_sites/ws_sites.h"
#include "input/sio/sio.h"
#include "machine/machine.h"

namespace {

const Cop2Port k_cop2 = {gte_command, gte_read_data_register, gte_read_control_register, gte_write_data_register,
                         gte_write_control_register};

const PrecisionHooks k_precision = {pgxp_on_alu,    pgxp_on_load,   pgxp_on_store,       pgxp_on_cop2_move,
                                    pgxp_on_muldiv, pgxp_store_sxy, pgxp_invalidate_word};

bool spu_sample_irq_enabled(void) { return (spu_get_control() & SPU_CTRL_IRQ_ENABLE) != 0; }
const VblankDeviceHooks k_vblank = {gpu_on_vblank, sio_get_exchange_count, sio_card_transfer_active,
                                    spu_sample_irq_enabled};

// The SPU answers a transfer word with its next transfer address, which
// DMA does not need.
void spu_dma_write(u32 word) { spu_write_transfer_word(word); }
void spu_dma_trace(u32 words, bool from_ram) { audio_trace_event(AUDIO_TRACE_DMA, (i32)words, from_ram ? 1 : 0); }

const ExcDeviceHooks k_exc = {dma_cdrom_channel_waiting, gpu_clear_vblank_pending};

const DmaPorts k_dma = {
    gpu_set_gp0_source_addr, gpu_write_gp0,         gpu_read_data,     ws_index_display_list, ws_check_list_header,
    ws_check_list_packet,    cdrom_dma_sector_words, cdrom_dma_data_ready, cdrom_dma_read_word,  spu_dma_write,
    spu_dma_read_word,       spu_dma_trace,
};

const CpuWsWindowTests k_ws_window_tests = {ws_is_screen_bounds_function, ws_is_screen_x_bltz};

const GteWidescreenQueries k_gte_ws = {ws_is_native_43_frame, ws_is_precise_nclip_active, ws_update_vertex_tracking,
                                       ws_note_gte_vertices};

void commit_disc_speed(void) { cdrom_commit_speed_divisor(); }
const BootPointActions k_boot_actions = {commit_disc_speed};

bool s_installed;

}  // namespace

void machine_install(void) {
    if (s_installed) return;
    s_installed = true;
    u32 rows = 0;
    const IoRange* io = machine_io_table(&rows);
    bus_install_io_table(io, rows);
    clock_install_devices(machine_clock_devices());
    vblank_install_device_hooks(&k_vblank);
    irq_set_mask_observer(sio_trace_irq7_write);
    exc_install_device_hooks(&k_exc);
    mem_set_dma_writer_query(dma_get_source_pc);
    dma_install_ports(&k_dma);
    cpu_install_cop2(&k_cop2);
    cpu_install_precision_hooks(&k_precision);
    cpu_install_interp_ws_rules(&gpu_interp_ws_rules);
    cpu_install_ws_window_tests(&k_ws_window_tests);
    gte_set_widescreen_queries(&k_gte_ws);
    cpu_install_boot_point_actions(&k_boot_actions);
}
