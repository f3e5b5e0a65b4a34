// The pad protocol byte by byte, for each pad kind and configuration
// command, as the guest sees it through SIO0.
#include <gtest/gtest.h>

#include "input/pads/pad.h"
#include "input/sio/sio.h"
#include "tests/input/sio_test_util.h"

namespace {

// The low byte is sent first. A 0 bit means held, so bits 0, 6 and 15 are down. Neither byte is
// FF, which is also what an unanswered byte reads as.
constexpr u16 BUTTONS = 0x7FBE;   // answered BE 7F
// The fourth byte decides: 01 enters configuration mode, 00 leaves it. Five bytes make a whole
// reply for a digital pad but only part of one for an analog pad, which enters the mode all the
// same, as the analog table cases show.
constexpr const char* ENTER_CONFIG = "01 43 00 01 00";
// Nine bytes cover the longest reply here: three header bytes, two of buttons and four of sticks
// or dial. From the fourth byte on, a poll can also carry motor values, which are all zero in this
// one.
constexpr const char* POLL8 = "01 42 00 00 00 00 00 00 00";

// Port 0 starts as a digital pad, which answers with id 41. In the expected strings a plus follows
// a reply byte after which the pad goes on; the last byte of a full reply and the bytes of a
// refused command lack it.
class PadProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        // The resets come before the setters because a reset leaves a port with no button held, as
        // PortsAndConnection checks for sio_reset.
        sio_test_reset();
        pad_reset_ports();
        pad_set_buttons(0, BUTTONS);
        // Left stick first, then right. The poll sends the right one first, hence 30 40 10 20 in
        // the replies; four different values make a swap visible.
        pad_set_sticks(0, 0x10, 0x20, 0x30, 0x40);
    }
    // The legacy switch takes no port number, so it is put back here to keep a table case that
    // turned it on from affecting later tests.
    void TearDown() override { pad_set_legacy_config(false); }
};

struct Case {
    const char* what;
    // 0 is digital, 1 analog and 2 JogCon.
    u8 type;
    bool config;      // enter configuration mode first
    // When off, 0x43 is refused, so configuration mode cannot be entered, but polls are still
    // answered.
    bool dualshock;
    // When on, the configuration commands it supports are answered with id F3 without entering the
    // mode first, so the legacy cases leave config false.
    bool legacy;
    const char* send;
    const char* want;
};

TEST_F(PadProtocol, RepliesByKindAndCommand) {
    // The second reply byte is the id, whose low nibble counts the 16-bit units after 5A. 41
    // promises one unit, five bytes in all; 73 and F3 promise three, nine bytes in all. A refused
    // command gets FF+ for the address byte and plain FF from there on.
    const Case cases[] = {
        {"digital poll", 0, false, true, false, "01 42 00 00 00", "FF+ 41+ 5A+ BE+ 7F"},
        {"digital poll, a byte past the end", 0, false, true, false, "01 42 00 00 00 00", "FF+ 41+ 5A+ BE+ 7F FF"},
        {"analog poll: right stick, then left", 1, false, true, false, POLL8, "FF+ 73+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20"},
        {"digital pad in configuration mode polls with sticks", 0, true, true, false, POLL8,
         "FF+ F3+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20"},
        {"0x43 outside configuration mode answers as a poll", 1, false, true, false, "01 43 00 00 00 00 00 00 00",
         "FF+ 73+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20"},
        {"0x43 in configuration mode", 1, true, true, false, "01 43 00 01 00 00 00 00 00",
         "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x44", 1, true, true, false, "01 44 00 01 02 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        // 0x45: pad kind 01, 02, the analog-mode (LED) byte, two motors, 01, 00.
        {"0x45 digital", 0, true, true, false, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 01+ 02+ 00+ 02+ 01+ 00"},
        {"0x45 analog", 1, true, true, false, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 01+ 02+ 01+ 02+ 01+ 00"},
        {"0x45 JogCon", 2, true, true, false, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 01+ 02+ 01+ 01+ 01+ 00"},
        // 0x46 and 0x4C describe the motor the third byte names.
        {"0x46", 1, true, true, false, "01 46 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 02+ 00+ 0A"},
        {"0x46, 01", 1, true, true, false, "01 46 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 01+ 01+ 14"},
        {"0x46, other", 0, true, true, false, "01 46 00 02 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x46 JogCon, 01", 2, true, true, false, "01 46 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 01+ 01+ 14"},
        {"0x46 JogCon, 00", 2, true, true, false, "01 46 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 02+ 00+ 0A"},
        {"0x46 JogCon, other", 2, true, true, false, "01 46 00 02 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x47", 1, true, true, false, "01 47 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 02+ 00+ 01+ 00"},
        {"0x47 JogCon, non-zero", 2, true, true, false, "01 47 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x4C", 1, true, true, false, "01 4C 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 04+ 00+ 00"},
        {"0x4C, 01", 1, true, true, false, "01 4C 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 07+ 00+ 00"},
        {"0x4C, other", 0, true, true, false, "01 4C 00 05 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x4C JogCon, 01", 2, true, true, false, "01 4C 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 03+ 00+ 00+ 00"},
        {"0x4C JogCon, 00", 2, true, true, false, "01 4C 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 04+ 00+ 00"},
        {"0x4D shows the map so far", 1, true, true, false, "01 4D 00 00 01 FF FF FF FF", "FF+ F3+ 5A+ FF+ FF+ FF+ FF+ FF+ FF"},
        {"0x4F", 1, true, true, false, "01 4F 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        // The commands a pad has no use for are answered all the same.
        {"0x48, 00", 1, true, true, false, "01 48 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 01+ 00"},
        {"0x48, 01", 0, true, true, false, "01 48 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 01+ 00"},
        {"0x48, other", 1, true, true, false, "01 48 00 02 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x40", 1, true, true, false, "01 40 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x41", 1, true, true, false, "01 41 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x49", 1, true, true, false, "01 49 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x4B", 0, true, true, false, "01 4B 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x4E", 1, true, true, false, "01 4E 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"0x50 is not answered", 1, true, true, false, "01 50 00", "FF+ FF FF"},
        {"0x48 JogCon is not answered", 2, true, true, false, "01 48 00", "FF+ FF FF"},
        {"0x45 outside configuration mode", 1, false, true, false, "01 45 00", "FF+ FF FF"},
        {"DualShock off: 0x43 refused", 1, false, false, false, "01 43 00", "FF+ FF FF"},
        {"DualShock off: the poll still answers", 1, false, false, false, POLL8, "FF+ 73+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20"},
        {"not addressed by 0x01", 0, false, true, false, "03 42", "FF FF"},
        {"legacy 0x43", 1, false, true, true, "01 43 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"legacy 0x45", 1, false, true, true, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 01+ 02+ 01+ 02+ 01+ 00"},
        {"legacy 0x45 digital", 0, false, true, true, "01 45 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 01+ 02+ 00+ 02+ 01+ 00"},
        {"legacy 0x45 JogCon answers like the others", 2, false, true, true, "01 45 00 00 00 00 00 00 00",
         "FF+ F3+ 5A+ 01+ 02+ 01+ 02+ 01+ 00"},
        {"legacy 0x46", 1, false, true, true, "01 46 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 02+ 00+ 0A"},
        {"legacy 0x46, 01", 1, false, true, true, "01 46 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 01+ 01+ 01+ 14"},
        {"legacy 0x4C", 1, false, true, true, "01 4C 00 00 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 04+ 00+ 00"},
        {"legacy 0x4C, 01", 1, false, true, true, "01 4C 00 01 00 00 00 00 00", "FF+ F3+ 5A+ 00+ 00+ 00+ 07+ 00+ 00"},
        {"legacy 0x4C JogCon answers like the others", 2, false, true, true, "01 4C 00 01 00 00 00 00 00",
         "FF+ F3+ 5A+ 00+ 00+ 00+ 07+ 00+ 00"},
        {"legacy 0x48 is not answered", 1, false, true, true, "01 48 00", "FF+ FF FF"},
        {"legacy 0x4D shows zeros", 1, false, true, true, "01 4D 00 00 01 02 03 04 05", "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00"},
        {"legacy 0x44 is not answered", 1, false, true, true, "01 44 00", "FF+ FF FF"},
        {"legacy 0x4F is not answered", 1, false, true, true, "01 4F 00", "FF+ FF FF"},
        {"legacy 0x4A is not answered", 1, false, true, true, "01 4A 00", "FF+ FF FF"},
    };
    for (const Case& c : cases) {
        // Called by hand because gtest runs it once per test, not per case. Without it,
        // configuration mode or a changed rumble map would carry over into the next row.
        SetUp();
        pad_set_type(0, c.type, 0x10, 0x20, 0x30, 0x40);
        pad_set_dualshock(0, c.dualshock);
        pad_set_legacy_config(c.legacy);
        // Kind and DualShock are set before this: with DualShock off the command is refused, and
        // switching it off later would drop the mode again. The reply is not checked here;
        // ConfigurationModeShowsFromTheNextCommand does that.
        if (c.config) sio_exchange(0, ENTER_CONFIG);
        EXPECT_EQ(sio_exchange(0, std::string(c.send)), c.want) << c.what;
    }
}

// The first stick value, 0x10, is sent right after the buttons, followed by the three values of
// pad_set_negcon_analog. For other commands the id 23 comes without a plus, so the exchange ends
// there.
TEST_F(PadProtocol, NegconAnswersItsIdToEveryCommandButOnlyPollsGoOn) {
    pad_set_type(0, PAD_TYPE_NEGCON, 0x10, 0x80, 0x80, 0x80);
    pad_set_negcon_analog(0, 0x11, 0x22, 0x33);
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ 23+ 5A+ BE+ 7F+ 10+ 11+ 22+ 33");
    EXPECT_EQ(sio_exchange(0, "01 43 00"), "FF+ 23 FF");
    EXPECT_EQ(sio_exchange(0, "01 45 00"), "FF+ 23 FF");
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ 23+ 5A+ BE+ 7F+ 10+ 11+ 22+ 33") << "no configuration mode was entered";
}

TEST_F(PadProtocol, ConfigurationModeShowsFromTheNextCommand) {
    // The command that enters the mode is still answered as a plain digital poll, with id 41 and
    // the buttons.
    EXPECT_EQ(sio_exchange(0, ENTER_CONFIG), "FF+ 41+ 5A+ BE+ 7F");
    // The id is now F3 and the sticks are sent although the pad is still digital.
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ F3+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20");
    // Into analog and locked; the reply of 0x44 itself still says F3.
    EXPECT_EQ(sio_exchange(0, "01 44 00 01 03 00 00 00 00"), "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00");
    // Leaving shows late as well: this reply still carries F3, and only the next poll shows 73,
    // the analog mode that 0x44 chose.
    EXPECT_EQ(sio_exchange(0, "01 43 00 00 00 00 00 00 00"), "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00");
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ 73+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20");
}

TEST_F(PadProtocol, AnalogLockHoldsRequestsExceptNegcon) {
    sio_exchange(0, ENTER_CONFIG);
    // In 0x44 the byte 01 picks analog and 03 locks it; 02 in the same place, used further down,
    // leaves it unlocked. The command needs configuration mode, hence the enter and leave around
    // it.
    sio_exchange(0, "01 44 00 01 03 00 00 00 00");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");
    pad_request_type(0, PAD_TYPE_DIGITAL);
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ 73+ 5A+ BE+ 7F+ 30+ 40+ 10+ 20") << "locked: the request waits";
    // Clearing the lock (0x44 also drops the request; the sampling asks
    // again every frame) lets the request through at the next exchange.
    sio_exchange(0, ENTER_CONFIG);
    sio_exchange(0, "01 44 00 01 02 00 00 00 00");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");
    pad_request_type(0, PAD_TYPE_DIGITAL);
    // Five bytes are enough, as the pad is digital again and its reply ends after the buttons.
    EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ BE+ 7F");

    // Locked again, a NeGcon request is taken at once.
    pad_request_type(0, PAD_TYPE_ANALOG);
    sio_exchange(0, ENTER_CONFIG);
    sio_exchange(0, "01 44 00 01 03 00 00 00 00");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");
    pad_request_type(0, PAD_TYPE_NEGCON);
    // Id 23 shows that the switch to NeGcon got past the lock, with no 0x44 to clear it first.
    EXPECT_EQ(sio_exchange(0, "01 42 00"), "FF+ 23+ 5A+");
}

TEST_F(PadProtocol, RequestedTypeWaitsWhileInConfigurationMode) {
    sio_exchange(0, ENTER_CONFIG);
    pad_request_type(0, PAD_TYPE_ANALOG);
    // The mode's own id stays, so the pending request has not ended configuration mode.
    EXPECT_EQ(sio_exchange(0, "01 42 00"), "FF+ F3+ 5A+");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");   // leaves; the pad is still digital for this reply
    // The request was kept through the mode and is applied at the first exchange outside it.
    EXPECT_EQ(sio_exchange(0, "01 42 00"), "FF+ 73+ 5A+");
}

TEST_F(PadProtocol, RumbleMapRoutesPollBytesToTheMotors) {
    pad_set_type(0, PAD_TYPE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    sio_exchange(0, ENTER_CONFIG);
    // Each map entry routes one poll byte, starting with the fourth: 00 sends it to the small
    // motor, 01 to the large one, and FF to none. Here the first two bytes are routed.
    sio_exchange(0, "01 4D 00 00 01 FF FF FF FF");
    // The reply shows the map as it stood before this command, so the same map is sent a second
    // time to read back what the first one stored.
    EXPECT_EQ(sio_exchange(0, "01 4D 00 00 01 FF FF FF FF"), "FF+ F3+ 5A+ 00+ 01+ FF+ FF+ FF+ FF");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");
    // FF goes to the small motor through entry 0, and 80 to the large one through entry 1.
    sio_exchange(0, "01 42 00 FF 80 00 00 00 00");
    u8 small = 0, large = 0;
    EXPECT_EQ(pad_get_rumble(0, &small, &large), 0xFF);
    EXPECT_EQ(large, 0x80);
    pad_set_connected(0, false);
    EXPECT_EQ(pad_get_rumble(0, &small, &large), 0);
    EXPECT_EQ(large, 0) << "a disconnected pad has no rumble";
}

TEST_F(PadProtocol, JogconFrameGivesDialAndDirection) {
    // The dial is the first stick value measured from the centre 0x80: 0x90 gives +0x10, sent low
    // byte first as 10 00.
    pad_set_type(0, PAD_TYPE_JOGCON, 0x90, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ E3+ 5A+ BE+ 7F+ 10+ 00+ 01+ 00") << "turned right";
    // The direction byte compares with the poll before, so the same position gives 00 although the
    // dial is still off centre.
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ E3+ 5A+ BE+ 7F+ 10+ 00+ 00+ 00") << "unchanged";
    pad_set_sticks(0, 0x70, 0x80, 0x80, 0x80);
    // 0x70 - 0x80 is -0x10, or FFF0 in 16 bits, sent as F0 FF.
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ E3+ 5A+ BE+ 7F+ F0+ FF+ 02+ 00") << "turned left";
    // Map entry 0 to the small motor: a JogCon takes the force nibble instead.
    sio_exchange(0, ENTER_CONFIG);
    sio_exchange(0, "01 4D 00 00 FF FF FF FF FF");
    sio_exchange(0, "01 43 00 00 00 00 00 00 00");
    sio_exchange(0, "01 42 00 A0 00 00 00 00 00");
    // The force from the poll before shows in the high nibble of the third data byte. The low
    // nibble holds the direction, 0 here because the dial has not moved, so the two share A0.
    EXPECT_EQ(sio_exchange(0, POLL8), "FF+ E3+ 5A+ BE+ 7F+ F0+ FF+ A0+ 00");
    // Although entry 0 names the small motor, the byte became force and no rumble is reported.
    // Both output pointers may be null.
    EXPECT_EQ(pad_get_rumble(0, nullptr, nullptr), 0);
}

TEST_F(PadProtocol, PortsAndConnection) {
    pad_set_buttons(1, 0xFFFE);
    EXPECT_EQ(sio_exchange(1, "01 42 00 00 00"), "FF+ 41+ 5A+ FE+ FF");
    pad_set_connected(1, false);
    // With no pad on the port every byte reads FF without a plus, while port 0 below goes on
    // answering.
    EXPECT_EQ(sio_exchange(1, "01 42 00"), "FF FF FF");
    EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ BE+ 7F");
    sio_reset();
    EXPECT_EQ(sio_exchange(0, "01 42"), "FF FF") << "a reset port has no pads until they are connected";
    // The reset also dropped the buttons from SetUp: all bits set means none held.
    EXPECT_EQ(pad_get_buttons(0), 0xFFFF);
    // Port 7 does not exist on a console with two ports; it reads as no button held.
    EXPECT_EQ(pad_get_buttons(7), 0xFFFF);
}

TEST_F(PadProtocol, DeselectEndsTheExchange) {
    // Stops while the pad still has its buttons to send. If that position were kept, the next
    // exchange would begin with BE instead of FF and 41.
    EXPECT_EQ(sio_exchange(0, "01 42 00"), "FF+ 41+ 5A+");
    EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ BE+ 7F") << "starts over after select went off";
}

TEST_F(PadProtocol, TypeSettersFollowTheChangeRule) {
    pad_set_type(0, PAD_TYPE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    sio_exchange(0, ENTER_CONFIG);
    sio_exchange(0, "01 4D 00 00 01 FF FF FF FF");
    sio_exchange(0, "01 44 00 01 03 00 00 00 00");
    // Carries motor bytes for the map just written, so the zero rumble checked after the switch
    // cannot come from a poll that sent none.
    sio_exchange(0, "01 42 00 FF 80 00 00 00 00");
    // Into NeGcon and back: configuration mode, lock, map and rumble are gone.
    pad_set_type(0, PAD_TYPE_NEGCON, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(pad_get_rumble(0, nullptr, nullptr), 0);
    pad_set_type(0, PAD_TYPE_ANALOG, 0x80, 0x80, 0x80, 0x80);
    // Id 73 instead of F3: coming back to analog does not bring configuration mode back.
    EXPECT_EQ(sio_exchange(0, "01 42 00"), "FF+ 73+ 5A+") << "configuration mode left";
    sio_exchange(0, ENTER_CONFIG);
    // The reply shows the map before this command's zeros are stored, so six FF bytes prove that
    // the earlier 00 01 routing was reset.
    EXPECT_EQ(sio_exchange(0, "01 4D 00 00 00 00 00 00 00"), "FF+ F3+ 5A+ FF+ FF+ FF+ FF+ FF+ FF");
    // Type 9 counts as digital; DualShock off drops configuration mode.
    pad_set_type(0, 9, 0x80, 0x80, 0x80, 0x80);
    // Configuration mode was entered again above, so without this drop the next poll would answer
    // F3 instead of 41.
    pad_set_dualshock(0, false);
    EXPECT_EQ(sio_exchange(0, "01 42 00 00 00"), "FF+ 41+ 5A+ BE+ 7F");
}

}  // namespace
