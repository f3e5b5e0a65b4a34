// Resolving the precision settings: the four environment switches over the
// settings and a mod feature's request, settings that count for nothing,
// culling only with geometry correction, the other switches the settings
// carry, and a result that tells what is in force when the geometry table
// cannot be had.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/setup/precision_settings.h"
#include "gpu/commands/gpu.h"
#include "platform/env.h"

namespace {

const char* const k_vars[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                               "PSX_PGXP_CULLING"};

void* failing_allocation(size_t, size_t) { return nullptr; }

class PrecisionSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clear_env(); }
    void TearDown() override {
        clear_env();
        pgxp_clear_feature_request();
        pgxp_set_table_allocator(nullptr);
        pgxp_set_geometry_correction(false);
        gpu_set_perspective_texturing(false);
        pgxp_set_cpu_mode(false);
        pgxp_set_culling(false);
        pgxp_set_table_writes(true);
        pgxp_set_tolerance(0.5f);
        pgxp_set_precise_projection(false);
    }
    static void clear_env() {
        for (const char* v : k_vars) env_unset(v);
        pgxp_forget_precision_environment();
    }
    static PrecisionSettings settings(bool on) {
        PrecisionSettings s{};
        s.geometry_correction = s.perspective_texturing = s.cpu_mode = on;
        s.tolerance = 0.5f;
        return s;
    }
    static PrecisionResult apply(const PrecisionSettings& s, PrecisionReport* report = nullptr) {
        pgxp_forget_precision_environment();
        PrecisionResult r{-7, -7, -7, -7};
        const PrecisionResult returned = pgxp_apply_settings(&r, &s, report);
        EXPECT_EQ(returned.geometry_correction, r.geometry_correction);
        EXPECT_EQ(returned.culling, r.culling);
        return r;
    }
};

i32 field(const PrecisionResult& r, int i) {
    const i32 v[4] = {r.geometry_correction, r.perspective_texturing, r.cpu_mode, r.culling};
    return v[i];
}

// Each variable unset, empty, starting with '0', or anything else, over
// settings that ask for everything and settings that ask for nothing.
// Culling has no setting of its own: the variable alone decides it, with
// geometry correction on.
TEST_F(PrecisionSettingsTest, EachVariableOverridesItsSwitch) {
    struct Case {
        const char* value;   // null: unset
        bool settings_on;
        i32 want, want_env;
    };
    const Case cases[] = {
        {nullptr, true, 1, -1}, {nullptr, false, 0, -1}, {"", true, 0, 0},      {"0", true, 0, 0},
        {"0n", true, 0, 0},     {"1", false, 1, 1},      {"yes", false, 1, 1}, {"off", false, 1, 1},
    };
    for (int var = 0; var < 4; ++var) {
        for (const Case& c : cases) {
            clear_env();
            if (c.value) env_set(k_vars[var], c.value);
            if (var == 3) env_set(k_vars[0], "1");   // culling needs geometry correction
            PrecisionReport report{};
            const PrecisionResult r = apply(settings(c.settings_on), &report);
            const i32 want = var == 3 ? (c.want_env == 1) : c.want;
            const std::string what = std::string(k_vars[var]) + "=" + (c.value ? c.value : "(unset)") +
                                     (c.settings_on ? ", settings on" : ", settings off");
            EXPECT_EQ(field(r, var), want) << what;
            const i32 env[4] = {report.env_geometry, report.env_perspective, report.env_cpu_mode, report.env_culling};
            EXPECT_EQ(env[var], c.want_env) << what;
        }
    }
    // What the result says is what the switches are.
    clear_env();
    env_set("PSX_PERSPECTIVE_TEXTURING", "1");
    env_set("PSX_PGXP_CPU_MODE", "0");
    const PrecisionResult r = apply(settings(true));
    EXPECT_TRUE(pgxp_geometry_correction_enabled());
    EXPECT_TRUE(gpu_is_perspective_texturing());
    EXPECT_FALSE(pgxp_cpu_mode_enabled());
    EXPECT_EQ(r.cpu_mode, 0);
    EXPECT_TRUE(pgxp_is_enabled()) << "tracking follows geometry correction and perspective texturing";
}

TEST_F(PrecisionSettingsTest, CullingNeedsGeometryCorrection) {
    env_set("PSX_PGXP_CULLING", "1");
    PrecisionResult r = apply(settings(false));
    EXPECT_EQ(r.culling, 0) << "culling asked without geometry correction";
    EXPECT_FALSE(pgxp_culling_enabled());

    pgxp_set_feature_request(true, false, true);
    env_unset("PSX_PGXP_CULLING");
    env_set("PSX_GEOMETRY_CORRECTION", "0");
    r = apply(settings(false));
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(r.culling, 0) << "the request's culling without geometry correction";
}

TEST_F(PrecisionSettingsTest, FeatureRequestAndIgnoredSettings) {
    // The request turns everything on, culling and CPU mode as it asks.
    EXPECT_TRUE(pgxp_set_feature_request(true, true, true));
    PrecisionReport report{};
    PrecisionResult r = apply(settings(false), &report);
    EXPECT_EQ(r.geometry_correction, 1);
    EXPECT_EQ(r.perspective_texturing, 1);
    EXPECT_EQ(r.cpu_mode, 1);
    EXPECT_EQ(r.culling, 1);
    EXPECT_EQ(report.request_enabled, 1);
    EXPECT_EQ(report.request_cpu_mode, 1);
    EXPECT_EQ(report.request_culling, 1);
    EXPECT_EQ(report.settings_geometry, 0);

    // The request was taken: the next apply no longer sees it.
    r = apply(settings(false), &report);
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(report.request_enabled, 0);

    // A disabled request carries neither CPU mode nor culling.
    EXPECT_FALSE(pgxp_set_feature_request(false, true, true));
    bool cpu = true, culling = true;
    EXPECT_FALSE(pgxp_take_feature_request(&cpu, &culling));
    EXPECT_FALSE(cpu || culling);

    // Ignored settings count for nothing, a request still does, but it
    // gets no culling; the environment still decides.
    PrecisionSettings ignored = settings(true);
    ignored.settings_ignored = 1;
    r = apply(ignored, &report);
    EXPECT_EQ(r.geometry_correction + r.perspective_texturing + r.cpu_mode + r.culling, 0);
    EXPECT_EQ(report.settings_geometry, 1) << "the report keeps what the settings said";
    EXPECT_EQ(report.settings_ignored, 1);
    EXPECT_EQ(report.settings_ignored_again, 1);
    pgxp_set_feature_request(true, false, true);
    r = apply(ignored);
    EXPECT_EQ(r.geometry_correction, 1);
    EXPECT_EQ(r.cpu_mode, 0);
    EXPECT_EQ(r.culling, 0);
    env_set("PSX_PGXP_CPU_MODE", "1");
    env_set("PSX_PGXP_CULLING", "1");
    pgxp_set_feature_request(true, false, true);
    r = apply(ignored);
    EXPECT_EQ(r.cpu_mode, 1);
    EXPECT_EQ(r.culling, 0) << "ignored settings keep culling off";
}

TEST_F(PrecisionSettingsTest, TheSettingsOtherSwitches) {
    PrecisionSettings s = settings(true);
    s.precise_projection = 1;
    s.tolerance = 1.5f, s.tolerance_set = 1;
    s.table_writes = 1, s.table_writes_set = 1;
    apply(s);
    EXPECT_EQ(pgxp_tolerance(), 1.5f);
    EXPECT_TRUE(pgxp_table_writes_enabled());
    EXPECT_TRUE(pgxp_precise_projection_enabled());
    // Not given: no tolerance limit, no table writes.
    s = settings(true);
    apply(s);
    EXPECT_LT(pgxp_tolerance(), 0.0f);
    EXPECT_FALSE(pgxp_table_writes_enabled());
    EXPECT_FALSE(pgxp_precise_projection_enabled());
}

// The geometry table cannot be allocated: geometry correction (and with it
// culling) is off, and the result says so.
TEST_F(PrecisionSettingsTest, AFailedTableAllocationReportsGeometryOff) {
    pgxp_set_table_allocator(failing_allocation);
    env_set("PSX_PGXP_CULLING", "1");
    const PrecisionResult r = apply(settings(true));
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(r.culling, 0);
    EXPECT_EQ(r.perspective_texturing, 1);
    EXPECT_FALSE(pgxp_geometry_correction_enabled());
    pgxp_set_table_allocator(nullptr);
    EXPECT_EQ(apply(settings(true)).geometry_correction, 1);
    EXPECT_TRUE(pgxp_geometry_correction_enabled());
}

}  // namespace
