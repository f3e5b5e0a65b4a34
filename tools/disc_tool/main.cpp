// disc_tool: looks into disc images for tests and checks.
//
//   disc_tool toc IMAGE        tracks, lead-out, and per track its type,
//                              start (INDEX 01) and pregap LBA
//   disc_tool inspect IMAGE    the launch-time inspection fields
//   disc_tool ls IMAGE PATH    a directory ("" or "/" for the root); each
//                              line: d|f, extent LBA, size, name
//   disc_tool sha256 IMAGE     SHA-256 of every raw sector, 0 to lead-out
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_inspect.h"
#include "platform/hash_sha256.h"

namespace {

// Exit status 2 is for a bad command line; a command that fails gives 1.
int usage() {
    std::fprintf(stderr,
                 "usage: disc_tool toc IMAGE\n"
                 "       disc_tool inspect IMAGE\n"
                 "       disc_tool ls IMAGE PATH\n"
                 "       disc_tool sha256 IMAGE\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "disc_tool: %s\n", why.c_str());
    return 1;
}

// Prints the reason itself, so a caller only has to return 1; the image's own error text is added
// when it has one.
bool open_image(DiscImage* image, const std::string& path) {
    if (disc_image_open(image, path)) return true;
    fail("cannot open " + path + (image->error.empty() ? "" : ": " + image->error));
    return false;
}

int cmd_toc(const std::string& path) {
    DiscImage image;
    if (!open_image(&image, path)) return 1;
    std::printf("tracks %u\nleadout %u\n", disc_image_track_count(&image), disc_image_leadout_lba(&image));
    for (const DiscTrack& t : image.tracks)
        std::printf("track %u %s start %u pregap %u\n", t.number, t.audio ? "audio" : "data", t.start_lba, t.pregap_lba);
    return 0;
}

// The exit status is 0 even for an image that cannot be opened; a caller reads the opened and
// message fields for the outcome.
int cmd_inspect(const std::string& path) {
    DiscInspection in;
    disc_inspect_image(&in, path, "", 0, false, false, nullptr);
    std::printf("opened=%d\niso_found=%d\nvolume_id=%s\nserial=%s\nregion=%s\n", in.opened, in.iso_found,
                in.volume_id.c_str(), in.serial.c_str(), in.region.c_str());
    std::printf("is_cue=%d\nfallback=%d\nredirected=%d\ntoc_mounted=%d\n", in.is_cue, in.fallback, in.redirected,
                in.toc_mounted);
    std::printf("tracks=%d\nleadout=%u\ntoc_fingerprint=%s\nmessage=%s\n", in.tracks, in.leadout,
                in.toc_fingerprint.c_str(), in.message.c_str());
    return 0;
}

// Walks PATH one folder at a time from the root (any depth).
int cmd_ls(const std::string& path, const std::string& dir_path) {
    DiscImage image;
    if (!open_image(&image, path)) return 1;
    // A root LBA of 0 stands for no file system found.
    if (!image.root_directory_lba) return fail(path + " has no ISO9660 file system");
    // entries is the listing of the folder reached so far; each path part replaces it with that of
    // the next folder.
    std::vector<IsoDirEntry> entries = iso_read_directory(&image, image.root_directory_lba, image.root_directory_size);
    size_t pos = 0;
    while (pos < dir_path.size()) {
        size_t next = dir_path.find_first_of("/\\", pos);
        // The last part may have no separator after it and then runs to the end of the text; pos
        // passes the size and the loop stops.
        if (next == std::string::npos) next = dir_path.size();
        std::string part = dir_path.substr(pos, next - pos);
        pos = next + 1;
        // Skips the empty parts that a leading, doubled or trailing slash makes: "/A//B/" walks A,
        // then B.
        if (part.empty()) continue;
        // Names compare without case, files are passed over, and with several matches the last one
        // wins.
        const IsoDirEntry* found = nullptr;
        for (const IsoDirEntry& e : entries)
            if (e.is_directory && strcasecmp(e.name.c_str(), part.c_str()) == 0) found = &e;
        if (!found) return fail("no folder " + dir_path + " in " + path);
        // A copy, because found points into entries, which the next line overwrites.
        IsoDirEntry dir = *found;
        // A folder with a recorded size of 0 is read as 2048 bytes, one sector of data.
        entries = iso_read_directory(&image, dir.extent_lba, dir.size ? dir.size : 2048);
    }
    for (const IsoDirEntry& e : entries)
        std::printf("%c %u %u %s\n", e.is_directory ? 'd' : 'f', e.extent_lba, e.size, e.name.c_str());
    return 0;
}

int cmd_sha256(const std::string& path) {
    DiscImage image;
    if (!open_image(&image, path)) return 1;
    Sha256Context ctx;
    sha256_init(&ctx);
    u8 sector[2352];
    const u32 leadout = disc_image_leadout_lba(&image);
    for (u32 lba = 0; lba < leadout; ++lba) {
        // One unreadable sector ends the command before a digest is printed, so a printed digest
        // covers the whole range.
        if (!disc_image_read_raw_sector(&image, lba, sector))
            return fail("cannot read raw sector " + std::to_string(lba) + " of " + path +
                        (image.files.size() && !image.files[0].raw ? " (a cooked image has no raw sectors)" : ""));
        sha256_update(&ctx, sector, sizeof sector);
    }
    u8 digest[32];
    sha256_final(&ctx, digest);
    std::printf("%s\n", sha256_hex(digest).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "toc" && argc == 3) return cmd_toc(argv[2]);
    if (cmd == "inspect" && argc == 3) return cmd_inspect(argv[2]);
    // Without PATH the empty string lists the root.
    if (cmd == "ls" && (argc == 3 || argc == 4)) return cmd_ls(argv[2], argc == 4 ? argv[3] : "");
    if (cmd == "sha256" && argc == 3) return cmd_sha256(argv[2]);
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return usage();
}
