// ostrand-port.ini: the launcher's display and rendering choices, kept beside
// the executable, and the bridge that turns them into settings variables.
//
// Format: one "key=value" per line, split at the first '=', nothing trimmed;
// lines starting with '#', without '=' or with '=' first are ignored; one
// trailing '\r' is dropped; the last of duplicate keys wins. Bytes are taken
// as they are (a byte-order mark stays part of the first key).
#pragma once
#include <map>
#include <string>

struct PortIniSettings {
    std::string path;                            // stored even when missing
    std::map<std::string, std::string> entries;  // byte-wise key order
};

// The process-wide instance the bridge and the menus work on.
PortIniSettings& host_port_ini();

// Reads `path` into `s` (an unreadable file gives an empty map).
void host_read_port_ini(PortIniSettings* s, const std::string& path);
// The value, or `fallback` when the key is absent (an empty value is a value).
std::string host_port_ini_get(const PortIniSettings& s, const char* key, const char* fallback);
// The value as a whole base-10 integer in -1..32767, else `fallback`.
int host_port_ini_get_int(const PortIniSettings& s, const char* key, int fallback);
// Copies the bridged keys of the process-wide instance into the settings
// store (platform/env.h).
void host_apply_port_ini_env();
// Replaces the file atomically, keeping the old one as "<path>.bak". Every
// entry the reader can produce reads back the same (a value ending in '\r'
// is written with one more).
bool host_write_port_ini(const PortIniSettings& s);
