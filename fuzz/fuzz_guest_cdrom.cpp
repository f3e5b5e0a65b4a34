// The CD-ROM drive as a guest drives it: its four registers at every index,
// DMA channel 3 and the interrupt registers, time passing between. A small
// disc (a data track with XA audio sectors, then an audio track) is in the
// drive, so reads, seeks, XA and CD audio all have something to play.
#include <cstdio>
#include <string>
#include <vector>

#include "disc_audio/cdrom/cdrom.h"
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr u32 SECTOR = 2352, DATA_SECTORS = 300, AUDIO_SECTORS = 150;

u8 bcd(u32 v) { return (u8)((v / 10) << 4 | (v % 10)); }

// Raw Mode 2 sectors (every fourth an XA audio sector), then CD audio.
std::vector<u8> disc_bytes(void) {
    std::vector<u8> disc((DATA_SECTORS + AUDIO_SECTORS) * SECTOR);
    u32 noise = 0x12345678u;
    for (u8& b : disc) {
        noise = noise * 1103515245u + 12345u;
        b = (u8)(noise >> 24);
    }
    for (u32 lba = 0; lba < DATA_SECTORS; ++lba) {
        u8* s = disc.data() + lba * SECTOR;
        s[0] = 0;
        for (int i = 1; i < 11; ++i) s[i] = 0xFF;
        s[11] = 0;
        const u32 at = lba + 150;
        s[12] = bcd(at / 4500);
        s[13] = bcd(at / 75 % 60);
        s[14] = bcd(at % 75);
        s[15] = 2;
        const bool audio = lba % 4 == 0 && lba >= 16;
        const u8 sub[4] = {1, 0, (u8)(audio ? 0x64 : 0x08), (u8)(audio ? 0x01 : 0x00)};
        for (int copy = 0; copy < 2; ++copy)
            for (int i = 0; i < 4; ++i) s[16 + 4 * copy + i] = sub[i];
    }
    return disc;
}

void mount_once(void) {
    static const bool mounted = [] {
        const std::vector<u8> bin = disc_bytes();
        fuzz_write_file("disc.bin", bin.data(), bin.size());
        const std::string cue = "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n";
        const std::string path = fuzz_write_file("disc.cue", (const uint8_t*)cue.data(), cue.size());
        cdrom_mount_disc(path.c_str());
        if (!cdrom_has_disc()) fuzz_fail("the harness's disc does not mount");
        return true;
    }();
    (void)mounted;
}

const FuzzWindow k_windows[] = {{0x1F801800u, 4}, {0x1F801800u, 4}, fuzz_dma_window(3), k_fuzz_dma_control,
                                k_fuzz_irq_registers};

}  // namespace

int fuzz_guest_cdrom(const uint8_t* data, size_t size) {
    fuzz_guest_machine();
    mount_once();   // a reset keeps the disc in
    fuzz_guest_drive(data, size, k_windows, sizeof k_windows / sizeof k_windows[0], 4096, 33868 * 50);
    return 0;
}
