// What the menu image's drawing and its font share.
#pragma once
#include "platform/types.h"

// The 8 rows of a character's glyph (lower case as capitals, anything
// outside the font as "?").
const u8* menu_glyph(char c);
