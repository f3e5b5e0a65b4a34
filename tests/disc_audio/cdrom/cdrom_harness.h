// A guest's view of the CD-ROM drive for the drive tests: the ports, the
// interrupt line, and time stepped the way the event clock steps it (the
// drive and DMA advanced to each event the drive announces), so interrupt
// times come out to the cycle. Also small disc images built on disk.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/disc_audio/disc_fixtures.h"

struct CdInterrupt {
    u64 cycle = 0;       // when the guest's line 2 went up
    u8 number = 0;       // INT number read back from the flag register
    Bytes response;
};

class CdHarness {
public:
    // Clock, interrupts, DMA and the drive back to start-up at cycle 0; the
    // speed settings at real speed; the mod runtime's disc plan; then the
    // image mounted (null or a bad path: no disc).
    void reset(const char* image_path);

    void command(u8 cmd, const Bytes& params = {});
    void push_params(const Bytes& params);
    void write(u32 port, u32 index, u8 value);
    u8 read(u32 port, u32 index);
    u8 flags();                       // pending INT number
    Bytes response();                 // the unread response bytes
    void ack(u8 bits = 0x1F);

    // Steps until the guest's line 2 goes up or `limit` cycles pass.
    bool wait_signal(u64 limit);
    // The next signalled interrupt with its response, acknowledged.
    CdInterrupt next(u64 limit = 100000000);
    // Steps `cycles` without looking at interrupts.
    void run(u64 cycles);
    // Steps with an immediate acknowledge of everything until `cycles`
    // passed, collecting what arrived.
    std::vector<CdInterrupt> collect(u64 cycles);

    // Sends a command and takes its first response.
    CdInterrupt first(u8 cmd, const Bytes& params = {});
    void setloc(i32 lba);

private:
    void step(u64 max_step);
};

// Disc images on disk. Raw sectors of a single data track; one data track
// plus an audio track; or a list of raw sectors as a track.
std::string cd_write_data_disc(const std::string& dir, const std::string& name, u32 sectors, u32 first_tag);
std::string cd_write_two_track_disc(const std::string& dir, u32 data_sectors, u32 audio_sectors);
std::string cd_write_sectors(const std::string& dir, const std::string& name, const std::vector<Bytes>& sectors);
// A Mode 2 Form 2 real-time audio sector (XA) at lba.
Bytes cd_xa_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding);
