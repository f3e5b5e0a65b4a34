// "[video] crt_filter" reaches the software path's pixels: the settings
// file's model goes through the run options into the GPU, whose display
// rows then show the screen-colour table's colours.
#include <fstream>
#include <gtest/gtest.h>

#include "app/host/present_host_table.h"
#include "app/options/config_handover.h"
#include "app/options/frontend_mode.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "config/settings.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/present_port.h"
#include "gpu/widescreen/display_info.h"
#include "tests/support/test_paths.h"

namespace {
// Places the colours at the start of video memory and reads them back as row 0. The screen model
// set earlier has to survive this power-on, since the callers apply their settings first.
std::vector<u32> display_row(const std::vector<u16>& colours) {
    gpu_power_on();
    for (size_t i = 0; i < colours.size(); ++i) gpu_get_vram()[i] = colours[i];
    GpuDisplayInfo d{};
    std::vector<u32> row(colours.size());
    gpu_get_display_row_argb(&d, 0, row.data(), (u32)row.size());
    return row;
}

u32 table_colour(i32 model, u16 colour) {
    const ScreenLutParams request = {model, -1.0, 0};
    // The table belongs to the caller and is freed once the colour has been read.
    ScreenColorLut* lut = present_build_screen_lut(&request);
    u8 r = 0, g = 0, b = 0;
    present_screen_lut_lookup(lut, colour, &r, &g, &b);
    present_free_screen_lut(lut);
    return 0xFF000000u | (u32)r << 16 | (u32)g << 8 | b;
}

void apply_settings_file(const std::string& text) {
    const std::string dir = test_temp_dir("screen-colour");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before it is loaded.
    std::ofstream(dir + "/settings.toml") << text;
    const UserSettings u = config_load_settings_toml(dir + "/settings.toml");
    StartupEnv env;
    RunOptions o;
    host_take_user_settings(&o, u, nullptr, env, HandoverCli{});
    host_run_options() = o;
    // The capture just keeps the status lines out of the test output; its text is dropped.
    testing::internal::CaptureStdout();
    host_apply_rendering_options(&host_run_options(), env, false, FrontendMode{true, false, false});
    testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(ScreenColour, CrtFilterSettingChangesTheSoftwarePathsColours) {
    host_install_present_table();
    // Colours have five bits per channel with red lowest. 0x4210 is 16 in each, and raw output
    // widens that to 16 * 8 + 16 / 4 = 132, or 0x84.
    const std::vector<u16> colours = {0x0000, 0x7FFF, 0x4210, 0x001F, 0x03E0, 0x7C00, 0x1234};
    apply_settings_file("[video]\ncrt_filter = \"crt\"\n");
    const std::vector<u32> crt = display_row(colours);
    for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(crt[i], table_colour(1, colours[i])) << i;
    EXPECT_EQ(crt[0], 0xFF0D0D0Du) << "black shows as 13";

    apply_settings_file("[video]\ncrt_filter = \"raw\"\n");
    const std::vector<u32> raw = display_row(colours);
    EXPECT_EQ(raw[0], 0xFF000000u);
    EXPECT_EQ(raw[1], 0xFFFFFFFFu);
    EXPECT_EQ(raw[2], 0xFF848484u);
    // The options, the GPU's model and the installed port outlive the test, so all three are put
    // back.
    host_run_options() = RunOptions();
    gpu_set_screen_model(0);
    present_install_port(nullptr);
}
