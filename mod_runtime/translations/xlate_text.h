// The game's text encoding: UTF-8 translations become the 16-bit full-width
// Shift-JIS codes the game's font has (it has no half-width Latin), plus
// its two-byte control codes. One output form per use: strings handed to
// functions (redirect), messages written where they lie (in-place) and
// fixed-width labels (glyph).
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// The end mark written after a translated text.
enum class XlateTerminator : u8 { none = 0, nul = 1, ffff = 2 };

enum class XlateForm : u8 { redirect, inplace, glyph };

// The full-width code of an ASCII character; 0x8140 (the full-width space)
// for everything the font lacks.
u16 xlate_ascii_to_sjis(u32 ch);
// Full-width ASCII forms and the ideographic space to ASCII; anything from
// 0x7F on to a space.
u32 xlate_fold_char(u32 code_point);
// Always an even number of bytes. The redirect form writes high byte first
// unless PSX_XLATE_LE starts with '1' (the switch record, read once); the
// other two forms write low byte first. `term` matters to the redirect
// form only (a line feed survives only before a 0xFFFF end mark).
std::vector<u8> xlate_encode_text(const std::string& utf8, XlateForm form, XlateTerminator term);
