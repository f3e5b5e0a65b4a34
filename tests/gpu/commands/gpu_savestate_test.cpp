// GPU state chunk 7 (layout, round trip, refusals) and the VRAM chunk 8 path.
#include <cstring>
#include <functional>

#include "core/time/vblank.h"
#include "tests/gpu/gpu_test_util.h"

namespace {

std::vector<u8> save() {
    std::vector<u8> buf(gpu_get_state_size());
    gpu_save_state(buf.data());
    return buf;
}

// Patches a 32-bit field in place, lowest byte first, whatever the host's byte order. The caller
// keeps at + 3 inside the buffer.
void put32(std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = (u8)(v >> (8 * i));
}
void put16(std::vector<u8>& b, u32 at, u16 v) {
    b[at] = (u8)v;
    b[at + 1] = (u8)(v >> 8);
}
u32 get32(const std::vector<u8>& b, u32 at) {
    // The top byte is cast before the shift: as a promoted int, a value of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// Offsets of the chunk layout.
constexpr u32 OFF_DRAW_OFFSET_X = 64, OFF_VIDEO_MODE = 84, OFF_GP0_STATE = 140, OFF_FIFO = 144,
              OFF_COLLECTED = 208, OFF_NEEDED = 212, OFF_CMD_SOURCE = 220,
              OFF_POLY_COLOR = 224, OFF_POLY_PREV_X = 226, OFF_POLY_PHASE = 240,
              OFF_WRITE_X = 244, OFF_WRITE_W = 248, OFF_WRITE_H = 250, OFF_WRITE_COL = 252,
              OFF_WRITE_ROW = 254, OFF_WRITE_REMAINING = 256, OFF_READ_ACTIVE = 260,
              OFF_READ_W = 268, OFF_READ_H = 270, OFF_READ_COL = 272, OFF_READ_ROW = 274,
              OFF_LAST_HEIGHT = 284;

}  // namespace

TEST_F(GpuTest, StateChunkLayout) {
    EXPECT_EQ(gpu_get_state_size(), 288u);
    // The offset is an 11-bit signed field, so 0x7FF is -1 and is stored sign-extended as
    // 0xFFFFFFFF.
    gp0({0xE5000000 | 0x7FF});                     // offset x = -1
    gpu_set_gp0_source_addr(0x80001000);
    gp0({0x580000FF, 0x00030002});                 // shaded polyline, first vertex
    // Without this the open polyline would take the transfer command below as polyline data.
    // Because GP1(01) keeps the polyline fields, one chunk can show both a polyline and a
    // transfer.
    gpu_write_gp1(0x01000000);                     // port back to commands, polyline kept
    // 4 x 5 = 20 pixels, or 10 words. The one word sent moves the column to 2 and leaves 9.
    gp0({0xA0000000, 0x00070006, 0x00050004, 0});  // transfer 4 x 5, one word in
    gpu_write_gp1(0x07000000 | 100 << 10 | 20);
    const std::vector<u8> b = save();
    EXPECT_EQ(get32(b, OFF_DRAW_OFFSET_X), 0xFFFFFFFFu);
    EXPECT_EQ(get32(b, OFF_GP0_STATE), (u32)GP0_CPU_TO_VRAM);
    EXPECT_EQ(get32(b, OFF_FIFO), 0xA0000000u);
    EXPECT_EQ(get32(b, OFF_FIFO + 4), 0x00070006u);
    // The command and its two parameters; pixel words are not counted here.
    EXPECT_EQ(get32(b, OFF_COLLECTED), 3u);
    EXPECT_EQ(get32(b, OFF_CMD_SOURCE), 0x80001000u);
    // The red 0xFF of the command word becomes 0x1F in 15-bit colour.
    EXPECT_EQ(b[OFF_POLY_COLOR], 0x1F);                    // low byte of polyline_color
    // The stored vertex already includes the drawing offset.
    EXPECT_EQ(get32(b, OFF_POLY_PREV_X), 1u);              // x 2 - 1
    EXPECT_EQ(b[OFF_WRITE_X], 6);
    EXPECT_EQ(b[OFF_WRITE_W], 4);
    EXPECT_EQ(b[OFF_WRITE_H], 5);
    EXPECT_EQ(b[OFF_WRITE_COL], 2);
    EXPECT_EQ(get32(b, OFF_WRITE_REMAINING), 9u);          // 10 words, one taken
    // The height comes from the vertical range, 100 - 20.
    EXPECT_EQ(get32(b, OFF_LAST_HEIGHT), 80u);
}

TEST_F(GpuTest, StateRoundTripsAndAnOpenTransferContinues) {
    // Draw mode with dithering on, draw area from (1, 2) to (300, 200), and set mask. The mask
    // setting is what later puts bit 15 into the resumed pixels.
    gp0({0xE1000234, 0xE3000000 | 2 << 10 | 1, 0xE4000000 | 200 << 10 | 300, 0xE6000001});
    // Bit 3 of the mode word selects PAL, which the load must pass on to the clock as well.
    gpu_write_gp1(0x0800000B);
    gp0({0xA0000000, 0x00100020, 0x00020002, 0x00020001});   // 2 x 2, one row in
    const std::vector<u8> saved = save();
    gpu_start(&k_recording_full);
    ASSERT_TRUE(gpu_load_state(saved.data(), (u32)saved.size()));
    // Saving straight after the load must give back the same bytes, so no field is lost or altered
    // on the way.
    EXPECT_EQ(save(), saved);
    EXPECT_TRUE(clock_is_pal());
    // The load must tell a freshly started backend what it cannot otherwise know: the draw area,
    // the dither setting, and that an upload is still open.
    const std::vector<std::string> reissued = {"set_draw_area 1 2 300 200", "set_dither 1",
                                               "hd_upload 1"};
    EXPECT_EQ(calls_matching({"set_draw_area", "set_dither", "hd_upload"}), reissued);
    gpu_write_gp0(0x00040003);   // the second row completes the saved transfer
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
    // Row 17 is the second row of the block at y 16. The 3 written gains bit 15 from the restored
    // mask setting.
    EXPECT_EQ(vram(32, 17), 0x8003);
    EXPECT_EQ(vram(33, 17), 0x8004);
    gpu_set_video_standard(false);
}

TEST_F(GpuTest, StateSavedAtRestClosesNoTransfer) {
    const std::vector<u8> saved = save();
    gpu_start(&k_recording_full);
    ASSERT_TRUE(gpu_load_state(saved.data(), (u32)saved.size()));
    // With no transfer open, the load still reports the upload state to the backend, as closed.
    EXPECT_EQ(calls_matching({"hd_upload"}), std::vector<std::string>{"hd_upload 0"});
    EXPECT_FALSE(clock_is_pal());
}

TEST_F(GpuTest, StateSavedMidCommandAndMidPolylineResumes) {
    // A fill takes three words. The saved FIFO holds two, so the next word after the load has to
    // be read as the size and not as a new command.
    gp0({0x020000FF, 0x00000000});   // fill, one parameter still missing
    std::vector<u8> saved = save();
    gpu_start();
    ASSERT_TRUE(gpu_load_state(saved.data(), (u32)saved.size()));
    gpu_write_gp0(0x00010001);
    // The fill is one pixel wide but widens to 16, so column 15 is painted too.
    EXPECT_EQ(vram(15, 0), 0x001F);

    gpu_start(&k_recording_full);
    // A flat polyline with two vertices in. Only the last one, (5,5), matters for the next
    // segment.
    gp0({0x48000000, 0x00000000, 0x00050005});
    saved = save();
    gpu_start(&k_recording_full);
    ASSERT_TRUE(gpu_load_state(saved.data(), (u32)saved.size()));
    // Drops whatever was logged before this point, so only the segment drawn after the load is
    // compared.
    call_log().clear();
    // Vertex (10,10), then the terminator that returns the port to commands.
    gp0({0x000A000A, 0x50005000});
    EXPECT_EQ(calls_matching({"draw_"}),
              std::vector<std::string>{"draw_flat_line 5 5 10 10 0x0000"});
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
}

TEST_F(GpuTest, StateOfTheWrongSizeIsRefusedAndChangesNothing) {
    // A draw mode other than the default, so a refused load that reset the registers would show in
    // the comparison.
    gp0({0xE1000234});
    const std::vector<u8> before = save();
    // One byte longer than the longest size passed, so both wrong sizes stay inside the buffer.
    std::vector<u8> other(289, 0);
    EXPECT_FALSE(gpu_load_state(other.data(), 287));
    EXPECT_FALSE(gpu_load_state(other.data(), 289));
    EXPECT_FALSE(gpu_load_state(nullptr, 288));
    EXPECT_EQ(save(), before);
}

// Indices and sizes the port uses to address its FIFO and VRAM: a state with
// any of them out of range is refused whole.
TEST_F(GpuTest, StateWithUnsoundPortValuesIsRefusedAndChangesNothing) {
    gp0({0xE1000234});
    const std::vector<u8> before = save();
    // Each corruption starts from the same good chunk and sets the neighbouring fields to
    // plausible values, so that as far as possible only the named fault can cause the refusal.
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> corrupt;
    } cases[] = {
        {"port state 5", [](auto& b) { put32(b, OFF_GP0_STATE, 5); }},
        {"collected past the FIFO",
         [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_COLLECTING);
             // Opcode 0x3C really takes 12 words, so needed is right and only the collected count
             // of 40 is wrong.
             put32(b, OFF_FIFO, 0x3C000000);
             put32(b, OFF_COLLECTED, 40);
             put32(b, OFF_NEEDED, 12);
         }},
        {"needed past the longest command",
         [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_COLLECTING);
             put32(b, OFF_COLLECTED, 1);
             put32(b, OFF_NEEDED, 200);
         }},
        {"collecting with nothing collected",
         [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_COLLECTING);
             put32(b, OFF_FIFO, 0x20000000);
             // Collecting means the command word itself is already stored, so the count is at
             // least 1.
             put32(b, OFF_COLLECTED, 0);
             put32(b, OFF_NEEDED, 4);
         }},
        {"needed disagrees with the command",
         [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_COLLECTING);
             put32(b, OFF_FIFO, 0x20000000);
             put32(b, OFF_COLLECTED, 1);
             // Opcode 0x20 takes 4 words. A needed count of 12 is within the FIFO but does not fit
             // the stored command.
             put32(b, OFF_NEEDED, 12);
         }},
        {"collected past needed at rest",
         [](auto& b) {
             // The port state is left at rest here: the two counts must agree even when no command
             // is being collected.
             put32(b, OFF_COLLECTED, 9);
             put32(b, OFF_NEEDED, 4);
         }},
        {"polyline phase 4", [](auto& b) { put32(b, OFF_POLY_PHASE, 4); }},
        {"flat polyline phase 3",
         [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_FLAT_POLYLINE);
             put32(b, OFF_POLY_PHASE, 3);
         }},
        {"transfer width 0", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 0);
             put16(b, OFF_WRITE_H, 4);
             put32(b, OFF_WRITE_REMAINING, 1);
         }},
        {"transfer width 1025", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 1025);
             put16(b, OFF_WRITE_H, 1);
             put32(b, OFF_WRITE_REMAINING, 1);
         }},
        {"transfer height 513", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 1);
             put16(b, OFF_WRITE_H, 513);
             put32(b, OFF_WRITE_REMAINING, 1);
         }},
        {"transfer column past the width", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 4);
             put16(b, OFF_WRITE_H, 4);
             // Columns of a 4-wide block run from 0 to 3, so a column equal to the width is
             // already outside.
             put16(b, OFF_WRITE_COL, 4);
             put32(b, OFF_WRITE_REMAINING, 1);
         }},
        {"transfer row past the height", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 4);
             put16(b, OFF_WRITE_H, 4);
             put16(b, OFF_WRITE_ROW, 4);
             put32(b, OFF_WRITE_REMAINING, 1);
         }},
        {"more words than the rectangle holds", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 4);
             put16(b, OFF_WRITE_H, 4);
             // 4 x 4 = 16 pixels fill 8 words, so 9 is the first count too many.
             put32(b, OFF_WRITE_REMAINING, 9);
         }},
        {"no words left in an open transfer", [](auto& b) {
             put32(b, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
             put16(b, OFF_WRITE_W, 4);
             put16(b, OFF_WRITE_H, 4);
             // The transfer closes with its last word, so an open one has at least one word to
             // come.
             put32(b, OFF_WRITE_REMAINING, 0);
         }},
        {"read flag 2", [](auto& b) { put32(b, OFF_READ_ACTIVE, 2); }},
        {"read width 0", [](auto& b) {
             put32(b, OFF_READ_ACTIVE, 1);
             put16(b, OFF_READ_W, 0);
             put16(b, OFF_READ_H, 1);
         }},
        {"read height 513", [](auto& b) {
             put32(b, OFF_READ_ACTIVE, 1);
             put16(b, OFF_READ_W, 1);
             put16(b, OFF_READ_H, 513);
         }},
        {"read row past the height", [](auto& b) {
             put32(b, OFF_READ_ACTIVE, 1);
             put16(b, OFF_READ_W, 2);
             put16(b, OFF_READ_H, 2);
             // The read side follows the same rule as the write side: a row equal to the height is
             // out.
             put16(b, OFF_READ_ROW, 2);
         }},
        {"read column past the width", [](auto& b) {
             put32(b, OFF_READ_ACTIVE, 1);
             put16(b, OFF_READ_W, 2);
             put16(b, OFF_READ_H, 2);
             put16(b, OFF_READ_COL, 7);
         }},
    };
    for (const Case& c : cases) {
        std::vector<u8> bad = before;
        // This value is valid by itself. If the load copied fields before checking them all, the
        // comparison with the earlier state would reveal it.
        put32(bad, OFF_VIDEO_MODE, 1);   // a change that must not slip through
        c.corrupt(bad);
        EXPECT_FALSE(gpu_load_state(bad.data(), (u32)bad.size())) << c.what;
        EXPECT_EQ(save(), before) << c.what;
    }
    // The same fields with sound values load.
    std::vector<u8> good = before;
    // The largest rectangle, standing on its last column and row with one word to go. Every value
    // is at its upper limit and must be accepted, and the next word closes the transfer.
    put32(good, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
    put16(good, OFF_WRITE_W, 1024);
    put16(good, OFF_WRITE_H, 512);
    put16(good, OFF_WRITE_COL, 1023);
    put16(good, OFF_WRITE_ROW, 511);
    put32(good, OFF_WRITE_REMAINING, 1);
    EXPECT_TRUE(gpu_load_state(good.data(), (u32)good.size()));
    gpu_write_gp0(0x00000001);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
}

// Register fields hold only what GP0 and GP1 can set: each row's first
// value is refused whole, its second (the edge of the range) loads.
TEST_F(GpuTest, StateWithRegisterFieldsNoCommandSetsIsRefused) {
    const std::vector<u8> before = save();
    // Signed fields are written as their 32-bit patterns. Draw offsets run from -1024 to 1023. A
    // polyline position is an 11-bit vertex plus such an offset, so it runs from -2048
    // (0xFFFFF800) to 2046. The transfer rows show that size limits hold even while no transfer is
    // open.
    struct Row {
        const char* what;
        u32 offset, width, bad, edge;
    } rows[] = {
        {"draw offset x 0x7FFFFFFF", OFF_DRAW_OFFSET_X, 4, 0x7FFFFFFF, 0xFFFFFC00},   // edge -1024
        {"draw offset x 1024", OFF_DRAW_OFFSET_X, 4, 1024, 1023},
        {"draw offset y -1025", OFF_DRAW_OFFSET_X + 4, 4, 0xFFFFFBFF, 0xFFFFFC00},
        {"texture page x 16", 0, 4, 16, 15},
        {"semi-transparency 4", 8, 4, 4, 3},
        {"texture window past 20 bits", 28, 4, 0x100000, 0xFFFFF},
        {"mask bit flag 2", 32, 4, 2, 1},
        {"draw area left 1024", 48, 4, 0x400, 0x3FF},
        {"draw area bottom 0xFFFFFFFF", 60, 4, 0xFFFFFFFF, 0x3FF},
        {"hres1 4", 72, 4, 4, 3},
        {"video mode 2", OFF_VIDEO_MODE, 4, 2, 1},
        {"DMA direction 4", 104, 4, 4, 3},
        {"display area y 512", 116, 4, 0x200, 0x1FF},
        {"horizontal range past 12 bits", 124, 4, 0x1000, 0xFFF},
        {"vertical range past 10 bits", 132, 4, 0x400, 0x3FF},
        {"polyline colour past 15 bits", OFF_POLY_COLOR, 2, 0x8000, 0x7FFF},
        {"polyline x 0x7FFFFFFF", OFF_POLY_PREV_X, 4, 0x7FFFFFFF, 2046},
        {"polyline y -2049", OFF_POLY_PREV_X + 4, 4, 0xFFFFF7FF, 0xFFFFF800},
        {"resting transfer at x 1024", OFF_WRITE_X, 2, 1024, 1023},
        {"resting transfer 0xFF00 wide", OFF_WRITE_W, 2, 0xFF00, 1024},
        {"resting read 513 high", OFF_READ_H, 2, 513, 512},
        {"24-bit extent past VRAM", 276, 4, 1025, 1024},
        {"24-bit hold -1", 280, 4, 0xFFFFFFFF, 3},
        {"24-bit hold 4", 280, 4, 4, 0},
    };
    // Copies the good chunk and changes a single field. The width matters: a four-byte write to a
    // 16-bit field would also overwrite the field after it.
    auto with = [&](const Row& r, u32 v) {
        std::vector<u8> b = before;
        if (r.width == 4) put32(b, r.offset, v);
        else put16(b, r.offset, (u16)v);
        return b;
    };
    for (const Row& r : rows) {
        std::vector<u8> bad = with(r, r.bad);
        EXPECT_FALSE(gpu_load_state(bad.data(), (u32)bad.size())) << r.what;
        EXPECT_EQ(save(), before) << r.what;
        std::vector<u8> edge = with(r, r.edge);
        EXPECT_TRUE(gpu_load_state(edge.data(), (u32)edge.size())) << r.what;
        // The edge value must come back exactly as loaded, neither clamped nor masked.
        EXPECT_EQ(save(), edge) << r.what;
        // The edge load changed the live state, so it is undone before the next row compares
        // against the original. A failure here would spoil all later rows, hence the assertion
        // that stops the test.
        ASSERT_TRUE(gpu_load_state(before.data(), (u32)before.size()));
    }
    // An open transfer whose sizes multiply past 32 signed bits: refused
    // by the size checks before any product is taken.
    std::vector<u8> open = before;
    put32(open, OFF_GP0_STATE, GP0_CPU_TO_VRAM);
    // 65280 x 65535 is 4278124800, about twice what a signed 32-bit product can hold.
    put16(open, OFF_WRITE_W, 0xFF00);
    put16(open, OFF_WRITE_H, 0xFFFF);
    put32(open, OFF_WRITE_REMAINING, 1);
    EXPECT_FALSE(gpu_load_state(open.data(), (u32)open.size()));
}

// The offsets at their extremes still draw a line of the right length: the
// set-up and the walk stay within their arithmetic.
TEST_F(GpuTest, LineAtTheFarthestOffsetsDraws) {
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023});   // whole VRAM
    gp0({0xE5000000 | 0x3FF});                        // x +1023
    // The x fields are 11-bit signed: 0x401 is -1023 and 0x40B is -1013. Adding the offset of 1023
    // puts the line on columns 0 to 10.
    gp0({0x40FFFFFF, 0x401, 0x40B});                  // x -1023 .. -1013 on row 0
    int drawn = 0;
    // Looks at 20 columns so that a line running too far is counted too. Bit 15 is masked off, as
    // it is not part of the colour.
    for (u32 x = 0; x < 20; ++x) drawn += (vram(x, 0) & 0x7FFF) == 0x7FFF;
    // Both end points are drawn, which makes 11 pixels and not 10.
    EXPECT_EQ(drawn, 11);
}

TEST_F(GpuTest, VramChunkRoundTripsThroughTheThunks) {
    // Takes the upper half of a wrapping 32-bit product, giving neighbouring pixels unlike values
    // (0, 0x9E37, 0x3C6E, ...), so a shifted row or column would not compare equal.
    for (u32 i = 0; i < 1024 * 512; ++i) gpu_get_vram()[i] = (u16)(i * 2654435761u >> 16);
    std::vector<u16> chunk(1024 * 512);
    renderer_vram_transfer_out(0, 0, 1024, 512, chunk.data());
    // memcmp counts bytes, and each pixel has two.
    EXPECT_EQ(std::memcmp(chunk.data(), gpu_get_vram(), chunk.size() * 2), 0);
    gpu_start();
    renderer_upload_rect(0, 0, 1024, 512, chunk.data());
    EXPECT_EQ(std::memcmp(chunk.data(), gpu_get_vram(), chunk.size() * 2), 0);
}
