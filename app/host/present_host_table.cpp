/*
 * Hands the present path one table of host callbacks and then installs the GPU's present port; the
 * table is static, so the pointer passed on stays valid for the whole run.
 */
#include "app/host/present_host_table.h"

#include "app/frame/display_aspect.h"
#include "app/frame/pacing.h"
#include "present/host/present_host.h"
#include "present/screen/screen_lut.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"

void host_install_present_table() {
    static const PresentHost host = {host_take_screenshot_request, host_complete_screenshot,
                                     pacing_host_refresh_matches_guest, savestate_menu_render, host_osd_get_image,
                                     host_osd_get_slide};
    present_install_host(&host);
    present_install_gpu_port();
}
