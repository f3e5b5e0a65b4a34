// Which BIOS image the run uses. A BIOS image can run only when a backend
// translated from exactly that image exists: the built-in one, one compiled
// in, a cached module, or one the native tier builds now from the player's
// image. The choice makes the matching backend active.
//
// The image is read once: the bytes that were identified are the bytes the
// guest ROM receives, so a file replaced in between cannot run against a
// backend translated from other code.
#pragma once
#include "platform/types.h"

#include <string>
#include <vector>

struct BiosBackend;

struct BiosImage {
    std::string path;
    std::vector<u8> bytes;
    bool opened = false;   // the file opened
    bool whole = false;    // read to its end (then crc is set)
    u32 crc = 0;           // CRC-32 of the whole contents
};

// Reads the file whole; false when it cannot be opened or read.
bool host_read_bios_image(const std::string& path, BiosImage* out);
// The first registered backend whose image size and CRC-32 are the image's
// (none for an empty or partly read image).
const BiosBackend* host_identify_bios_image(const BiosImage& image);
// The same for a file. *size is set whenever the file opens, *crc only when
// it was read whole.
const BiosBackend* host_identify_bios_file(const std::string& path, u32* crc, u64* size);
// The images this build accepts, as shown to the player.
std::string host_describe_accepted_bios();
// True when a backend for the image is active afterwards; tells the player
// why not otherwise.
bool host_prepare_bios_image(const BiosImage& image);
bool host_prepare_bios(const std::string& path);
// A configured or remembered BIOS value turned into the file to use.
std::string host_resolve_bios_path(const std::string& value, const char* program);
// A file of the same console model under another name ("SCPH-1001.bin" for
// "scph-1001.BIN"), searched beside the path and in its "bios" folder; the
// path unchanged when none.
std::string host_find_bios_variant(const std::string& path);

struct BiosChoiceInput {
    bool given = false;           // the command line or the settings named a BIOS
    std::string value;            // what they named
    bool prefer_builtin = false;  // the game configuration's openbios switch
    std::string display_title;
    const char* program = nullptr;
};
// The chosen image (path and the bytes read) with its backend active;
// false when there is no choice.
bool host_choose_bios(const BiosChoiceInput& in, BiosImage* chosen);
