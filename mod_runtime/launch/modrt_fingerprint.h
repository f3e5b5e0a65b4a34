// The SHA-256 fingerprint of a disc image (or of any file): a CHD counts
// as its raw 2352-byte sectors up to the lead-out, anything else as the
// bytes of its data file (a cue sheet's first file).
#pragma once
#include <string>

// 64 lower-case hex digits in *hex_out; an empty path succeeds with an
// empty fingerprint. False with the reason in *error_out (when given) and
// *hex_out empty.
bool modrt_fingerprint_disc(const std::string& path, std::string* hex_out, std::string* error_out);

// Whether the extension of `path`, in any letter case, is `ext` (".chd").
bool modrt_has_extension(const std::string& path, const char* ext);
