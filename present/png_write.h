// The program's own minimal PNG writer: 8-bit RGB or RGBA, one IDAT chunk of
// stored (uncompressed) deflate blocks. Screenshots and frame dumps use the
// RGB form, texture dumps the RGBA form.
#pragma once
#include "platform/types.h"

#include <cstdio>

// Writes width x height pixels (3 bytes each for RGB, 4 for RGBA, top row
// first, rows tightly packed) to an open binary file; true when nothing
// failed (a failed allocation of the working buffers is a failure).
bool png_write_rgb(FILE* file, const u8* pixels, u32 width, u32 height);
bool png_write_rgba(FILE* file, const u8* pixels, u32 width, u32 height);

// Writes an RGB PNG to `path` through a temporary file that replaces the
// target only when every byte was written: a failed write leaves an older
// file of that name as it was and no partial file behind.
bool png_write_rgb_file(const char* path, const u8* pixels, u32 width, u32 height);
