// Loading a BIOS module: a shared object with the translated code of one
// BIOS image and its backend descriptor. The loader checks that it was
// built for this host interface and code generator before it runs any of
// its code, hands it the service table and the BIOS callbacks (the latter
// only for its initialisation call), and registers its descriptor as a
// BIOS backend; start-up decides whether it becomes the active one. A
// module that passes stays loaded for the run; one that fails any step is
// unloaded at once. Start-up thread only.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct BiosBackend;

// The registered descriptor, or null with the reason in error (cut to
// error_size - 1 characters; nothing is written for a null buffer or size
// 0). Logs nothing on failure.
const BiosBackend* biosmod_load_module(const char* path, char* error, size_t error_size);
// path is not empty and names an existing regular file.
bool biosmod_file_exists(const char* path);
// "psx_bios_module: <message>\n" on standard output, flushed; the message
// is cut to 511 characters.
void biosmod_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
