/*
 * Checks the store of environment variables: reads see the process's own environment as well as
 * later changes made through the store. The switch and integer helpers parse a variable once and
 * keep the result in variables owned by the caller.
 */
#include "platform/env.h"

#include <gtest/gtest.h>

TEST(Env, StoreSeesProcessEnvironmentAndUpdates) {
    setenv("CORVANE_TEST_ENV_A", "from-process", 1);
    env_unset("CORVANE_TEST_ENV_B");
    std::string v;
    ASSERT_TRUE(env_get("CORVANE_TEST_ENV_A", &v));
    EXPECT_EQ(v, "from-process");
    EXPECT_FALSE(env_get("CORVANE_TEST_ENV_B", &v));
    EXPECT_EQ(env_get_or("CORVANE_TEST_ENV_B", "dflt"), "dflt");
    // An empty value still counts as set, unlike the unset variable above.
    env_set("CORVANE_TEST_ENV_B", "");
    ASSERT_TRUE(env_get("CORVANE_TEST_ENV_B", &v));
    EXPECT_EQ(v, "");
}

TEST(Env, SwitchesAreReadOnceAndCached) {
    struct Case { const char* value; int want_on_default; int want_off_default; };
    // "10" turns the default-off switch on, so its first character decides; "yes" leaves both
    // switches at their defaults.
    const Case cases[] = {{nullptr, 1, 0}, {"", 1, 0}, {"0", 0, 0}, {"1", 1, 1}, {"yes", 1, 0}, {"10", 1, 1}};
    for (const Case& c : cases) {
        if (c.value) env_set("CORVANE_TEST_SW", c.value); else env_unset("CORVANE_TEST_SW");
        // -1 marks a switch not read yet.
        int on = -1, off = -1;
        EXPECT_EQ(env_switch_default_on(&on, "CORVANE_TEST_SW"), c.want_on_default) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(env_switch_default_off(&off, "CORVANE_TEST_SW", '1'), c.want_off_default) << (c.value ? c.value : "(unset)");
        env_set("CORVANE_TEST_SW", c.want_on_default ? "0" : "1");  // later changes are not seen
        EXPECT_EQ(env_switch_default_on(&on, "CORVANE_TEST_SW"), c.want_on_default);
    }
    bool cached = false;
    int value = 0;
    env_set("CORVANE_TEST_INT", "42x");
    // The leading digits count: "42x" gives 42, not the fallback 7.
    EXPECT_EQ(env_int_cached(&cached, &value, "CORVANE_TEST_INT", 7), 42);
    env_unset("CORVANE_TEST_INT");
    EXPECT_EQ(env_int_cached(&cached, &value, "CORVANE_TEST_INT", 7), 42);
}
