/*
 * Plays the part of the guest: it talks to the drive through its four ports, moves the clock by
 * hand and writes the disc images the tests mount. Call reset first, since clock, interrupt, DMA
 * and drive state are global and outlive a harness object. A command then goes out through the
 * ports, step moves time from event to event until the interrupt line rises, and next reads the
 * interrupt and acknowledges it. Every wait and run is built on step. The disc builders write a
 * .bin with its .cue and return the cue's path for reset.
 */
#include "tests/disc_audio/cdrom/cdrom_harness.h"

#include <algorithm>

#include "core/time/clock.h"
#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "devices/dma.h"
#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_disc.h"
#include "tests/support/clock_fixture.h"

namespace {
constexpr u32 PORT = 0x1F801800;
constexpr u32 LINE2 = 1u << IRQ_CDROM;
}  // namespace

// The plan and speed settings are put back before the mount so that nothing a previous test set is
// in force when the disc goes in. A test that wants its own must set them after this call.
void CdHarness::reset(const char* image_path) {
    clock_fixture_reset();
    dma_reset();
    cdrom_set_disc_plan(nullptr);
    cdrom_set_speed_divisor(1);
    cdrom_set_instant_budget(32);
    cdrom_set_region("SCEA");
    cdrom_mount_disc(image_path ? image_path : "");   // "" never opens: no disc
}

// The register behind a port depends on the index last written to port 0, so the index is selected
// on every access and no caller depends on an earlier one.
void CdHarness::write(u32 port, u32 index, u8 value) {
    cdrom_write_register(PORT, index);
    cdrom_write_register(PORT + port, value);
}

u8 CdHarness::read(u32 port, u32 index) {
    cdrom_write_register(PORT, index);
    return (u8)cdrom_read_register(PORT + port);
}

void CdHarness::push_params(const Bytes& params) {
    for (u8 p : params) write(2, 0, p);
}

void CdHarness::command(u8 cmd, const Bytes& params) {
    push_params(params);
    write(1, 0, cmd);
}

u8 CdHarness::flags() { return read(3, 1) & 0x1F; }

// Bit 0x20 of the status port stays set while response bytes remain, so the loop returns exactly
// what the drive queued, or nothing. Reading consumes the bytes: a second call comes back empty.
Bytes CdHarness::response() {
    Bytes out;
    cdrom_write_register(PORT, 0);
    while (cdrom_read_register(PORT) & 0x20) out.push_back((u8)cdrom_read_register(PORT + 1));
    return out;
}

// Both ends are cleared: the drive's flags, so it can raise its next interrupt, and the line's bit
// in irq_stat, without which wait_signal would return at once for the old interrupt.
void CdHarness::ack(u8 bits) {
    write(3, 1, bits);
    irq_stat &= ~LINE2;
}

void CdHarness::step(u64 max_step) {
    const u32 drive = cdrom_cycles_to_next_event(0xFFFFFFFFu);
    const u32 dma = dma_cycles_to_next_event();
    // Stops at the nearest event so that none is passed over, and never beyond max_step. The floor
    // of 1 keeps the loops moving when an event is due at once.
    const u64 step = std::max<u64>(std::min<u64>({drive, dma, max_step, CLOCK_MAX_STEP}), 1);
    cycle_counter += step;
    cdrom_advance((u32)step);
    dma_advance((u32)step);
}

bool CdHarness::wait_signal(u64 limit) {
    const u64 end = cycle_counter + limit;
    while (!(irq_stat & LINE2)) {
        if (cycle_counter >= end) return false;
        step(end - cycle_counter);
    }
    return true;
}

// A timeout returns number 0 with an empty response. Flags and response are read before the
// acknowledge, which lets the drive go on to its next interrupt.
CdInterrupt CdHarness::next(u64 limit) {
    CdInterrupt r;
    if (!wait_signal(limit)) return r;
    r.cycle = cycle_counter;
    r.number = flags();
    r.response = response();
    ack();
    return r;
}

void CdHarness::run(u64 cycles) {
    const u64 end = cycle_counter + cycles;
    while (cycle_counter < end) step(end - cycle_counter);
}

std::vector<CdInterrupt> CdHarness::collect(u64 cycles) {
    std::vector<CdInterrupt> out;
    const u64 end = cycle_counter + cycles;
    while (cycle_counter < end) {
        CdInterrupt i = next(end - cycle_counter);
        if (i.number == 0) break;
        out.push_back(i);
    }
    return out;
}

// Takes whichever interrupt comes first, so nothing may be pending when it is called, or that
// would pass for the answer.
CdInterrupt CdHarness::first(u8 cmd, const Bytes& params) {
    command(cmd, params);
    return next();
}

void CdHarness::setloc(i32 lba) {
    // Disc time starts 150 frames before LBA 0. LBA 16 is frame 166, which is 0 minutes, 2 seconds
    // and 16 frames, sent as 0x00, 0x02, 0x16.
    const u32 a = (u32)(lba + 150);
    auto bcd = [](u32 v) { return (u8)((v / 10) * 16 + v % 10); };
    const CdInterrupt r = first(0x02, {bcd(a / 4500), bcd(a % 4500 / 75), bcd(a % 75)});
    (void)r;
}

// Sectors are joined as they come. Each must be 2352 bytes long, or the later ones no longer start
// at LBA * 2352.
std::string cd_write_sectors(const std::string& dir, const std::string& name, const std::vector<Bytes>& sectors) {
    Bytes bin;
    for (const Bytes& s : sectors) bin.insert(bin.end(), s.begin(), s.end());
    write_bytes(dir + "/" + name + ".bin", bin);
    const std::string cue = dir + "/" + name + ".cue";
    write_text(cue, "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return cue;
}

std::string cd_write_data_disc(const std::string& dir, const std::string& name, u32 sectors, u32 first_tag) {
    write_bytes(dir + "/" + name + ".bin", fixture_raw_track(0, sectors, first_tag));
    const std::string cue = dir + "/" + name + ".cue";
    write_text(cue, "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return cue;
}

std::string cd_write_two_track_disc(const std::string& dir, u32 data_sectors, u32 audio_sectors) {
    Bytes bin = fixture_raw_track(0, data_sectors, 0);
    const Bytes audio = fixture_audio_track(audio_sectors, 1000);
    bin.insert(bin.end(), audio.begin(), audio.end());
    write_bytes(dir + "/two.bin", bin);
    // Index times count from the start of the file, so no 150 is added here: 40 data sectors put
    // track 2 at 00:00:40.
    const u32 a = data_sectors;
    auto two = [](u32 v) { return std::string(1, (char)('0' + v / 10)) + (char)('0' + v % 10); };
    const std::string msf = two(a / 4500) + ":" + two(a % 4500 / 75) + ":" + two(a % 75);
    const std::string cue = dir + "/two.cue";
    write_text(cue, "FILE \"two.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 01 " + msf + "\n");
    return cue;
}

Bytes cd_xa_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding) {
    Bytes s(2352);
    Bytes body(2324);
    // The pattern shifts with the LBA, so neighbouring sectors have different bodies.
    for (size_t i = 0; i < body.size(); ++i) body[i] = (u8)(i * 5 + lba);
    const u8 sub[4] = {file, channel, submode, coding};
    cd_sector_build_mode2_form2(s.data(), lba, sub, body.data());
    return s;
}
