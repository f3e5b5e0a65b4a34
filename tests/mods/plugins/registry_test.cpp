// The trusted plug-in registry: the id rule, first registration wins, the
// built-in ids in map order, and the queries no plug-in here serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mods/builtins/builtin_features.h"
#include "mods/plugins/plugin_registry.h"

namespace {
// Registers callbacks in the process-wide plug-in registry and checks what its calls and queries
// then report. The two counting callbacks show which function ran, through counters that the tests
// share. Registrations are not undone here, so each test uses ids of its own under the "test"
// prefix, and checks on the whole list must allow for ids left by other tests.
int s_calls_first = 0;
int s_calls_second = 0;
int first_callback() { return ++s_calls_first; }
int second_callback() { return ++s_calls_second; }

// Looks through the listed ids, a separate query from mod_plugin_is_available, so the tests can
// require that both give the same answer.
bool listed(const std::string& id) {
    const std::vector<std::string> ids = mod_plugin_list_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
}  // namespace

// Both ways to register refuse a second callback for the same id: one reports it as 0, the other
// as false. The call that follows shows that the refusal also left the first callback in place.
TEST(PluginRegistry, FirstRegistrationStays) {
    EXPECT_EQ(mod_register_activation_callback("test.registry.twice", first_callback), 1);
    EXPECT_EQ(mod_register_activation_callback("test.registry.twice", second_callback), 0);
    EXPECT_FALSE(mod_plugin_set_activation_callback("test.registry.twice", second_callback));
    mod_plugin_call_activation("test.registry.twice");
    // An exact count works because the other tests that register first_callback do not call it.
    EXPECT_EQ(s_calls_first, 1);
    EXPECT_EQ(s_calls_second, 0);
    EXPECT_TRUE(mod_plugin_is_available("test.registry.twice"));
}

TEST(PluginRegistry, IdRule) {
    // One "t" plus 95 times "a" makes 96 characters, the longest id that is taken. One more
    // character makes 97 and is refused.
    const std::string at_limit = "t" + std::string(95, 'a');
    struct Case {
        std::string id;
        bool stored;
    };
    const Case cases[] = {
        {at_limit, true},           // 96 characters
        {at_limit + "b", false},    // 97
        {"", false},
        {"test.Upper", false},
        {"test/slash", false},
        {".test.lead", false},
        {"test.trail.", false},
        {"test_ok-9.x", true},
    };
    for (const Case& c : cases) {
        // A refused id must leave no trace, so the return value, the availability and the list all
        // have to agree with the row.
        EXPECT_EQ(mod_plugin_set_activation_callback(c.id, first_callback), c.stored) << c.id;
        EXPECT_EQ(mod_plugin_is_available(c.id), c.stored) << c.id;
        EXPECT_EQ(listed(c.id), c.stored) << c.id;
    }
    // A null id is answered with 0, like the other refusals of this function.
    EXPECT_EQ(mod_register_activation_callback(nullptr, first_callback), 0);
}

TEST(PluginRegistry, NullCallbackRefusedAndLaterOneTaken) {
    EXPECT_EQ(mod_register_activation_callback("test.registry.null", nullptr), 0);
    EXPECT_FALSE(mod_plugin_is_available("test.registry.null"));
    EXPECT_FALSE(listed("test.registry.null"));
    // An entry without a callback (made by a lookup) still takes the first one.
    mod_plugin_entry("test.registry.empty");
    // The lookup has made an entry, but an entry without a callback is neither available nor
    // listed until one is set.
    EXPECT_FALSE(mod_plugin_is_available("test.registry.empty"));
    EXPECT_FALSE(listed("test.registry.empty"));
    EXPECT_TRUE(mod_plugin_set_activation_callback("test.registry.empty", second_callback));
    EXPECT_TRUE(listed("test.registry.empty"));
}

TEST(PluginRegistry, BuiltinIdsInMapOrder) {
    std::vector<std::string> builtin;
    // Keeps only the built-in prefix, since other tests in this process may have added ids before
    // this one runs. The digit in psx.8mb-ram sorts before the letters.
    for (const std::string& id : mod_plugin_list_ids())
        if (id.starts_with("psx.")) builtin.push_back(id);
    const std::vector<std::string> wanted = {"psx.8mb-ram",  "psx.bezel",       "psx.cd-speed",
                                             "psx.fast-loading", "psx.hd-textures", "psx.pgxp"};
    EXPECT_EQ(builtin, wanted);
    const std::vector<std::string> all = mod_plugin_list_ids();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // Comparing the function's address ties the id to its built-in callback without running it.
    EXPECT_EQ(mod_plugin_entry("psx.pgxp").activate, &mod_builtin_pgxp_activate);
}

TEST(PluginRegistry, UnknownIdsAndUnservedQueries) {
    // Earlier tests may already have raised the counters, so only the difference over the calls
    // below counts.
    const int before = s_calls_first + s_calls_second;
    EXPECT_FALSE(mod_plugin_is_available("test.registry.nobody"));
    mod_plugin_call_activation("test.registry.nobody");
    // psx.bezel is registered but has no frame or restore callback, so both calls must return
    // without doing anything to the counters.
    mod_plugin_call_frame("psx.bezel");
    mod_plugin_call_restore("psx.bezel");
    EXPECT_EQ(s_calls_first + s_calls_second, before);
    EXPECT_TRUE(mod_plugin_copy_function_hooks("psx.bezel").empty());
    EXPECT_TRUE(mod_plugin_copy_bios_hooks("psx.bezel").empty());
    EXPECT_TRUE(mod_plugin_copy_overlay_hooks("psx.bezel").empty());
    for (const char* id : {"psx.bezel", "psx.imports", "declarative"}) {
        EXPECT_FALSE(mod_builtin_resolver_is_available(id)) << id;
        EXPECT_FALSE(mod_media_preparer_is_available(id)) << id;
    }
}
