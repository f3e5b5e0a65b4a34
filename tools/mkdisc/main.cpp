// mkdisc: builds a PlayStation-style disc image from a folder.
//
//   mkdisc [--volume-id ID] [--audio FILE] [--xa NAME]... FOLDER OUT.cue
//
// Writes OUT.bin (track 1: the folder as ISO9660 on raw Mode 2 Form 1
// sectors with EDC and ECC; names are upper-cased and must be ISO9660
// names: A-Z, 0-9, _ and one dot) and OUT.cue. Each --xa NAME (a path in
// FOLDER, any case, e.g. MUSIC.XA or SOUND/MUSIC.XA) is a file of whole
// 2336-byte Mode 2 sector bodies (subheader twice, then the data): it is
// written one sector per body with its own subheader, Form 2 (XA audio)
// or Form 1 as the submode says. With --audio, FILE (a 16-bit
// stereo 44.1 kHz WAV, or the same samples raw little-endian) becomes CD
// audio track 2 in OUT-audio.bin, after a two-second pregap stored in the
// file (INDEX 00 / INDEX 01). Every output is written under a temporary
// name and renamed into place.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tools/mkdisc/iso_writer.h"
#include "platform/le_bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRaw = 2352;
constexpr u32 kAudioPregap = 150;

int usage() {
    std::fprintf(stderr, "usage: mkdisc [--volume-id ID] [--audio FILE] [--xa NAME]... FOLDER OUT.cue\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "mkdisc: %s\n", why.c_str());
    return 1;
}

u32 le32(const u8* p) { return le_get_u32(p); }
u16 le16(const u8* p) { return le_get_u16(p); }

// The samples of a WAV file (16-bit stereo 44.1 kHz PCM only) or of a raw
// sample file.
bool load_audio(const std::string& path, std::vector<u8>* samples, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::vector<u8> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        *samples = std::move(data);
        return true;
    }
    bool format_ok = false;
    for (size_t pos = 12; pos + 8 <= data.size();) {
        u32 size = le32(data.data() + pos + 4);
        size_t body = pos + 8;
        if (size > data.size() - body) size = (u32)(data.size() - body);
        if (std::memcmp(data.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            const u8* f = data.data() + body;
            format_ok = le16(f) == 1 && le16(f + 2) == 2 && le32(f + 4) == 44100 && le16(f + 14) == 16;
            if (!format_ok) {
                *error = path + ": CD audio needs 16-bit stereo 44100 Hz PCM";
                return false;
            }
        } else if (std::memcmp(data.data() + pos, "data", 4) == 0) {
            if (!format_ok) break;
            samples->assign(data.begin() + (long)body, data.begin() + (long)(body + size));
            return true;
        }
        pos = body + size + (size & 1);
    }
    *error = path + ": WAV file without a usable fmt and data chunk";
    return false;
}

// Writes `fill` to `path` through a temporary file and a rename.
template <typename Fill>
bool write_atomically(const std::string& path, Fill fill, std::string* error) {
    AtomicFile out;
    if (!atomic_file_open(&out, path, error)) return false;
    if (!fill(out.f)) {   // fill says why
        atomic_file_discard(&out);
        return false;
    }
    return atomic_file_commit(&out, error);
}

}  // namespace

int main(int argc, char** argv) {
    IsoWriteOptions options;
    std::string audio_path;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--volume-id" || a == "--audio") && i + 1 < argc) {
            (a == "--audio" ? audio_path : options.volume_id) = argv[++i];
        } else if (a == "--xa" && i + 1 < argc) {
            options.xa_files.push_back(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usage();
    const std::string folder = args[0];
    const fs::path cue_path = args[1];
    if (cue_path.extension() != ".cue") return fail("the output name must end in .cue: " + cue_path.string());
    fs::path data_path = cue_path;
    data_path.replace_extension(".bin");
    fs::path audio_out = cue_path.parent_path() / (cue_path.stem().string() + "-audio.bin");

    std::string error;
    std::vector<u8> samples;
    if (!audio_path.empty() && !load_audio(audio_path, &samples, &error)) return fail(error);
    if (!audio_path.empty() && samples.empty()) return fail(audio_path + " holds no samples");

    if (!write_atomically(data_path.string(), [&](std::FILE* f) { return iso_write_track(folder, options, f, &error) > 0; },
                          &error))
        return fail(error);
    std::string cue = "FILE \"" + data_path.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    if (!audio_path.empty()) {
        samples.resize((samples.size() + kRaw - 1) / kRaw * kRaw, 0);
        bool ok = write_atomically(
            audio_out.string(),
            [&](std::FILE* f) {
                std::vector<u8> silence(kAudioPregap * kRaw, 0);
                return std::fwrite(silence.data(), 1, silence.size(), f) == silence.size() &&
                       std::fwrite(samples.data(), 1, samples.size(), f) == samples.size();
            },
            &error);
        if (!ok) return fail(error);
        cue += "FILE \"" + audio_out.filename().string() +
               "\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
    }
    if (!write_atomically(cue_path.string(), [&](std::FILE* f) { return std::fputs(cue.c_str(), f) >= 0; }, &error))
        return fail(error);
    return 0;
}
