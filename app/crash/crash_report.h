// The last-run report, psx_last_run_report.json in the working directory:
// why the run ended, which control asked for the end, the guest CPU, a few
// windows of guest memory, the native overlay loader, the tails of the
// guest core's dispatch records and a scan of the host stack. Every exit
// path rewrites it; the last writer wins.
//
// The text is built in one static 8 MiB buffer (no allocation, so a fault
// handler can write it) and written twice: once before the host stack is
// scanned, with "native_stack": null, so a scan that faults still leaves a
// complete report, and once at the end. Each write goes to a temporary
// name first and then replaces the file.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct DiagWriters;
struct PlatformFault;

constexpr size_t CRASH_REPORT_CAPACITY = 8 * 1024 * 1024;
extern const char CRASH_REPORT_FILE[];   // "psx_last_run_report.json"

// Does once, at start-up, what a report written in a fault handler should
// not have to do first (section producers read their settings).
void crash_report_prepare(void);
// Builds and writes the report; fault is the signal context of a fault
// (null for every other exit).
void crash_report_write(const char* reason, const PlatformFault* fault);
// Appends to the report being built: a formatted text only when all of it
// fits (the length advances only then).
void crash_report_append(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends `,"key":{"addr":"0x..","len":N,"hex":".."}` (the comma only with
// leading_comma) for up to length bytes of guest RAM or scratchpad.
void crash_report_hex_peek(const char* key, u32 address, int length, bool leading_comma);
// Guest bytes at address from RAM or the scratchpad, at most want and cut
// at the end of either (*got); null when the address is neither.
const u8* crash_guest_bytes(u32 address, u32 want, u32* got);
// The guest memory windows the reports show around the registered
// context's registers: "ra" (64 bytes around it), "s0" (48), "jal_target"
// (64 at the target of a J or JAL just before ra; address 0 and length 0
// when there is none) and "overlay_80165000" (64).
constexpr int CRASH_PEEK_WINDOWS = 4;
struct CrashPeekWindow {
    const char* key;
    u32 address;
    int length;
};
void crash_peek_windows(CrashPeekWindow out[CRASH_PEEK_WINDOWS]);
// The text of the last report built.
const char* crash_report_text(void);
size_t crash_report_length(void);

// Copies text into out as the body of a JSON string: at most keep bytes,
// control characters dropped (or every byte at or below 32 made a blank),
// double quotes and backslashes escaped, bytes that are not UTF-8 replaced
// by '?'; an escape or a character is never cut in half. Returns the
// length written.
size_t crash_escape_text(const char* text, char* out, size_t out_size, size_t keep, bool blank_low_bytes);

void crash_report_fill_writers(DiagWriters* w);
