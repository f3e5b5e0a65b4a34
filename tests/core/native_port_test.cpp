// The overlay loader's entries of the native port: without a tier nothing
// is frozen, nothing is bumped and nothing is registered; an installed
// tier answers for itself.
#include <gtest/gtest.h>

#include "core/dispatch/native_port.h"

namespace {
bool g_frozen;
int g_bumps;
bool set_freeze(bool on) { return g_frozen = on; }
bool get_freeze(void) { return g_frozen; }
void bump(void) { ++g_bumps; }
u32 registered(void) { return 7; }
}  // namespace

TEST(NativePort, LoaderEntriesAnswerWithAndWithoutATier) {
    native_install_port(nullptr);
    EXPECT_FALSE(native_set_load_freeze(true)) << "no tier: the freeze does not take";
    EXPECT_FALSE(native_get_load_freeze());
    native_bump_load_generation();
    EXPECT_EQ(native_get_registered_count(), 0u);

    g_frozen = false;
    g_bumps = 0;
    NativeTierPort port{};
    port.set_load_freeze = set_freeze;
    port.get_load_freeze = get_freeze;
    port.bump_load_generation = bump;
    port.get_registered_count = registered;
    native_install_port(&port);
    EXPECT_TRUE(native_set_load_freeze(true));
    EXPECT_TRUE(native_get_load_freeze());
    EXPECT_FALSE(native_set_load_freeze(false));
    EXPECT_FALSE(native_get_load_freeze());
    native_bump_load_generation();
    EXPECT_EQ(g_bumps, 1);
    EXPECT_EQ(native_get_registered_count(), 7u);
    native_install_port(nullptr);
}
