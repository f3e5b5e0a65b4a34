// What the bios.cfg and disc.cfg harnesses share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Input: the length of the .cfg file (16 bits, cut to what follows), its
// text, then the bytes of `file_name` beside it. The pick is read, handed
// to `inspect` when it names a file of the harness's own folder, and
// written back: the path read again must be the same.
void fuzz_remembered_pick(const uint8_t* data, size_t size, const char* cfg_name, const char* file_name,
                          void (*inspect)(const std::string& path));
