// SYSTEM.CNF as a disc carries it: the boot executable's name the text
// guard reads, and the boot serial the disc inspection reads.
#include <string>

#include "app/media/text_guard.h"
#include "disc_audio/disc/disc_inspect.h"
#include "fuzz/fuzz_support.h"

int fuzz_system_cnf(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (host_boot_name_from_system_cnf(text).size() > 65) fuzz_fail("a boot name longer than 65 characters");
    (void)disc_parse_boot_serial(data, size);
    return 0;
}
