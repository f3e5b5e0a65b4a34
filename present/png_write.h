// The program's own minimal PNG writer: 8-bit RGB, one IDAT chunk of stored
// (uncompressed) deflate blocks. Screenshots and frame dumps use it.
#pragma once
#include "platform/types.h"

#include <cstdio>

// Writes width x height RGB pixels (3 bytes each, top row first, rows
// tightly packed) to an open binary file; true when nothing failed.
bool png_write_rgb(FILE* file, const u8* pixels, u32 width, u32 height);
