// Translation patches: the game's Shift-JIS text and text pictures replaced
// while it runs, from the TOML files of the "translations" folder in the
// base directory, chosen by language. The game's text keeps being read from
// the disc; the patches act at three points: the function-entry hook points
// argument registers at translated copies of known strings (and now and
// then lays resident patches over RAM), and the hook after each CPU-to-VRAM
// upload replaces known pictures.
//
// Language codes are free text; "", "off" and "jp" keep the game's own
// text. PSX_LANG, when set and not empty, overrides every language given.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Start-up, after the game configuration has been read: the folder
// `base_dir`/translations and the configured language, then the first load.
// Either may be null (or empty): the current value stays. Raises the TOML
// library's error for a file element that is not a table.
void xlate_init(const char* base_dir, const char* language);
// The language finally chosen (null: the empty code). A different code
// reloads every file; an error while loading is printed as "[xlate] <text>"
// and turns applying off.
void xlate_set_language(const char* language);

// The hook entries the mod runtime installs in the machine's and the GPU's
// port tables: before every dispatched guest call, and after every
// completed CPU-to-VRAM transfer with its destination rectangle.
void xlate_hook_function_entry(CpuContext* ctx, u32 target);
void xlate_hook_vram_upload(i32 x, i32 y, i32 w, i32 h);
