// Which BIOS image the run uses. A BIOS image can run only when a backend
// translated from exactly that image exists: the built-in one, one compiled
// in, a cached module, or one the native tier builds now from the player's
// image. The choice makes the matching backend active.
#pragma once
#include "platform/types.h"

#include <string>

struct BiosBackend;

// The first registered backend whose image size and CRC-32 are the file's.
// *size is set whenever the file opens, *crc only when it was read whole.
const BiosBackend* host_identify_bios_file(const std::string& path, u32* crc, u64* size);
// The images this build accepts, as shown to the player.
std::string host_describe_accepted_bios();
// True when a backend for the image is active afterwards; tells the player
// why not otherwise.
bool host_prepare_bios(const std::string& path);
// A configured or remembered BIOS value turned into the file to use.
std::string host_resolve_bios_path(const std::string& value, const char* program);
// A file of the same console model under another name ("SCPH-1001.bin" for
// "scph-1001.BIN"), searched beside the path and in its "bios" folder; the
// path unchanged when none.
std::string host_find_bios_variant(const std::string& path);

struct BiosChoiceInput {
    bool given = false;           // the command line named a BIOS
    std::string value;            // what it named
    bool prefer_builtin = false;  // the game configuration's openbios switch
    std::string display_title;
    const char* program = nullptr;
};
// The chosen image with its backend active, or empty.
std::string host_choose_bios(const BiosChoiceInput& in);
