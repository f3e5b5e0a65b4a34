// The netplay settings' environment overrides, one variable at a time
// against the defaults, and the start-failure text.
#include <gtest/gtest.h>

#include "platform/env.h"
#include <cstring>

#include "savestate/netplay.h"

namespace {
// Checks how environment variables change a NetplaySettings and how a failed start is worded. Each
// table row clears the variables, takes fresh defaults, applies one variable and compares one
// field, so rows can't influence each other. clear_vars walks this list, so a variable that a test
// sets but that is absent here would leak into the following rows. The second test needs no
// environment: it passes codes and buffers of several sizes to the text function, then captures
// what the report prints to stderr.
const char* const k_vars[] = {"PSX_NETPLAY",         "PSX_NET_SLOT",        "PSX_NET_SLOTS",       "PSX_NET_INPUT_PLAYER",
                              "PSX_NET_DELAY",       "PSX_NET_PREDICTION",  "PSX_NET_SESSION_ID",  "PSX_NET_BIND",
                              "PSX_NET_PEER",        "PSX_NET_TRANSPORT",   "PSX_NET_FORCE_TURN",  "PSX_NET_MODE",
                              "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};
void clear_vars() {
    for (const char* v : k_vars) env_unset(v);
}
}  // namespace

TEST(NetplayFront, EnvironmentOverrides) {
    struct Case {
        const char* var;
        const char* value;
        i32 NetplaySettings::*field;   // null: session_id
        // Wide enough for 4294967295, which an i32 can't hold, so signed fields and the session id
        // share one comparison.
        long long want;
    };
    // Names match by case and in full: "ICE" gives 1 but "Ice" gives 0, and "rbx" is not "rb".
    // Numbers are read up to the first character that doesn't fit: " -7x" gives -7, "abc" gives 0
    // and "00" counts as zero. A session id of "-1" wraps to 4294967295, and 99999999999 is held
    // at that same value.
    const Case cases[] = {
        {"PSX_NETPLAY", "0", &NetplaySettings::enabled, 0},
        {"PSX_NETPLAY", "", &NetplaySettings::enabled, 0},
        {"PSX_NETPLAY", "yes", &NetplaySettings::enabled, 1},
        {"PSX_NETPLAY", "1", &NetplaySettings::enabled, 1},
        {"PSX_NET_TRANSPORT", "Ice", &NetplaySettings::transport, 0},
        {"PSX_NET_TRANSPORT", "ICE", &NetplaySettings::transport, 1},
        {"PSX_NET_TRANSPORT", "lan", &NetplaySettings::transport, 2},
        {"PSX_NET_MODE", "rb", &NetplaySettings::mode, 1},
        {"PSX_NET_MODE", "rbx", &NetplaySettings::mode, 0},
        {"PSX_NET_MODE", "Rollback", &NetplaySettings::mode, 0},
        {"PSX_NET_MODE", "rollback", &NetplaySettings::mode, 1},
        {"PSX_NET_GUEST_MEMCARD", "0", &NetplaySettings::guest_memcard, 0},
        {"PSX_NET_GUEST_MEMCARD", "00", &NetplaySettings::guest_memcard, 0},
        {"PSX_NET_GUEST_MEMCARD", "10", &NetplaySettings::guest_memcard, 1},
        {"PSX_NET_DELAY", " -7x", &NetplaySettings::delay, -7},
        {"PSX_NET_SLOT", "abc", &NetplaySettings::slot, 0},
        {"PSX_NET_SESSION_ID", "4294967295", nullptr, 4294967295ll},
        {"PSX_NET_SESSION_ID", "-1", nullptr, 4294967295ll},
        {"PSX_NET_SESSION_ID", "99999999999", nullptr, 4294967295ll},
        {"PSX_NET_SESSION_ID", "", nullptr, 1},
    };
    for (const Case& c : cases) {
        clear_vars();
        env_set(c.var, c.value);
        NetplaySettings s;
        netplay_default_settings(&s);
        netplay_apply_env_settings(&s);
        const long long got = c.field ? (long long)(s.*c.field) : (long long)s.session_id;
        EXPECT_EQ(got, c.want) << c.var << "=\"" << c.value << "\"";
    }
    clear_vars();
    NetplaySettings plain, applied;
    netplay_default_settings(&plain);
    netplay_default_settings(&applied);
    netplay_apply_env_settings(&applied);
    // memcmp reads padding bytes too, so this needs both structs filled alike byte for byte, not
    // just field by field.
    EXPECT_EQ(std::memcmp(&plain, &applied, sizeof plain), 0) << "no variables: exactly the defaults";

    // Of 100 characters 63 come back: a long address is cut, and it still ends in a terminator
    // where std::string stops reading.
    env_set("PSX_NET_BIND", std::string(100, 'b').c_str());
    netplay_apply_env_settings(&applied);
    EXPECT_EQ(std::string(applied.bind), std::string(63, 'b'));
    clear_vars();
}

TEST(NetplayFront, StartFailureTextNamesTheMissingLibraryOnly) {
    // The three cases vary code, library flag, addresses, stage and system error, yet expect this
    // same sentence, even where the flag is true and an error text is given.
    const char* want = "This build has no netplay: it was built without the netplay library.";
    struct Case { int code; bool library; const char* bind; const char* peer; int stage; int err; const char* text; };
    const Case cases[] = {
        {-1, false, "0.0.0.0:7777", "", -1, 0, ""},
        {5, false, nullptr, nullptr, 3, 111, "Connection refused"},
        {0, true, "1.2.3.4:1", "peer:2", 0, 98, "Address in use"},
    };
    for (const Case& c : cases) {
        char out[192];
        // Filled with a non-zero byte, so that a text written without its terminator would show as
        // trailing x characters.
        std::memset(out, 'x', sizeof out);
        netplay_start_failure_text(c.code, c.library, c.bind, c.peer, c.stage, c.err, c.text, out, sizeof out);
        EXPECT_STREQ(out, want) << c.code;
    }
    // Eight bytes hold seven characters, "This bu", and the terminator.
    char small[8];
    netplay_start_failure_text(-1, false, "", "", -1, 0, "", small, sizeof small);
    EXPECT_STREQ(small, "This bu");
    char untouched[4] = "abc";
    // With size 0 not even a terminator may be written, so the old contents stay.
    netplay_start_failure_text(-1, false, "", "", -1, 0, "", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    netplay_start_failure_text(-1, false, "", "", -1, 0, "", nullptr, 10);   // ignored

    NetplaySettings s;
    netplay_default_settings(&s);
    testing::internal::CaptureStderr();
    // The addresses in the expected line come from the defaults just loaded: slot 0, the wildcard
    // bind address and an empty peer.
    netplay_report_start_failure(-1, &s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the "
              "netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n");
}
