// The diagnostics' switches and numbers, read through the settings store
// once, when start-up arms the traces.
#pragma once
#include "platform/types.h"

// Set, and its first character is neither the end of the text nor '0'.
bool trace_setting_on(const char* name);
// Set and not empty: its value as an unsigned number whose base follows the
// C prefix (0x hexadecimal, 0 octal, else decimal), read up to the first
// character that does not fit; otherwise fallback.
u32 trace_setting_uint(const char* name, u32 fallback);
u32 trace_parse_uint(const char* text);
