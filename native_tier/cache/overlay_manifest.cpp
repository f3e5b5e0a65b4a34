// The range manifest reader. Every line is checked (length, bytes), record
// lines are applied, and any fault marks the whole manifest bad while the
// reading goes on to the end; only a manifest without faults, with at least
// one function and whose functions pass their checks is answered.
#include "native_tier/cache/overlay_manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/cache/overlay_manifest_internal.h"
#include "platform/hex_digit.h"

namespace {

constexpr size_t LINE_MAX_BYTES = 159;       // before the LF
constexpr size_t LINE_MAX_BEFORE_CR = 128;
constexpr i32 FIRST_CAPACITY = 1024;
constexpr char PROVENANCE_PREFIX[] = "# corvane overlay provenance ";

bool is_space(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// State of one read. bad is only ever set, never cleared, so a single fault decides the result.
// functions is a malloc block that native_read_provenance frees or hands over; pair_id and
// has_pair point at the caller's outputs and may be null.
struct ManifestReader {
    OverlayManifestFunction* functions = nullptr;
    i32 count = 0, capacity = 0;
    u32 segment = NATIVE_SEG_KSEG0;
    bool seen_segment = false, seen_pair = false, bad = false;
    i32 headers = 0, provenance = NATIVE_PROVENANCE_NONE;
    u64* pair_id = nullptr;
    bool* has_pair = nullptr;
};

// One line without its LF into buf (at most LINE_MAX_BYTES kept); false at
// the end of the file. *too_long: the line ran past the limit.
bool read_line(std::FILE* f, char* buf, size_t* len, bool* too_long) {
    size_t n = 0;
    bool any = false;
    *too_long = false;
    // c is an int so that EOF stays distinct from byte 0xFF. An overlong line is still consumed up
    // to its LF, so the next call starts on a fresh line; a last line without an LF is returned as
    // well.
    for (int c; (c = std::getc(f)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (n < LINE_MAX_BYTES) buf[n++] = (char)c;
        else *too_long = true;
    }
    *len = n;
    return any;
}

bool line_bytes_ok(const char* line, size_t len) {
    const void* cr = std::memchr(line, '\r', len);
    const size_t before_cr = cr ? (size_t)((const char*)cr - line) : len;
    // The tighter limit applies to the text before the first CR, or to the whole line when there
    // is none: 129 plain characters are a fault although they fit the buffer.
    if (before_cr > LINE_MAX_BEFORE_CR) return false;
    for (size_t i = 0; i < len; ++i)
        if (line[i] == 0 || (unsigned char)line[i] >= 0x80) return false;
    return true;
}

// n hexadecimal fields of at most max_digits[i] digits each, separated by
// whitespace, with nothing but whitespace after the last.
bool parse_fields(const char* p, const char* end, int n, const int* max_digits, u64* out) {
    for (int i = 0; i < n; ++i) {
        while (p < end && is_space(*p)) ++p;
        u64 v = 0;
        int digits = 0;
        // Digits beyond the sixteenth shift earlier ones out of v, but the digit count then
        // exceeds every limit in use and the field is refused. Leading zeros count as digits, so
        // "000000001" is too long for an eight-digit field.
        for (; p < end && hex_digit_value(*p) >= 0; ++p, ++digits) v = (v << 4) | (u64)hex_digit_value(*p);
        // The character after the digits must be whitespace or the end, so "0x80" fails at the
        // "x".
        if (digits == 0 || digits > max_digits[i] || (p < end && !is_space(*p))) return false;
        out[i] = v;
    }
    while (p < end && is_space(*p)) ++p;
    return p == end;
}

void note_provenance(ManifestReader& r, const char* line, size_t len) {
    if (len > 0 && line[len - 1] == '\r') --len;
    const size_t prefix = sizeof PROVENANCE_PREFIX - 1;
    if (len < prefix || std::memcmp(line, PROVENANCE_PREFIX, prefix) != 0) return;
    const char* rest = line + prefix;
    const size_t rest_len = len - prefix;
    auto is = [&](const char* word) { return rest_len == std::strlen(word) && std::memcmp(rest, word, rest_len) == 0; };
    // A second provenance line makes the answer OTHER whatever it says, even if it repeats the
    // first. It is not a fault, and the functions are still answered.
    if (++r.headers > 1) r.provenance = NATIVE_PROVENANCE_OTHER;
    else r.provenance = is("hosted-v1") ? NATIVE_PROVENANCE_HOSTED
                        : is("orphan-v1") ? NATIVE_PROVENANCE_ORPHAN
                                          : NATIVE_PROVENANCE_OTHER;
}

bool add_function(ManifestReader& r, u32 entry, u32 crc) {
    if (r.count == r.capacity) {
        const i32 capacity = r.capacity * 2;
        void* grown = std::realloc(r.functions, (size_t)capacity * sizeof(OverlayManifestFunction));
        // A failed realloc leaves the old block allocated and r.functions still pointing at it, so
        // the caller can free it.
        if (!grown) return false;
        r.functions = (OverlayManifestFunction*)grown;
        r.capacity = capacity;
    }
    OverlayManifestFunction& f = r.functions[r.count++];
    // Memory from malloc and realloc is not cleared; range_count must start at 0 for the R records
    // that follow.
    std::memset(&f, 0, sizeof f);
    f.entry = entry;
    f.crc = crc;
    f.valid = 1;
    return true;
}

// Applies one record line (its letter, then the text after it); false
// only when memory ran out.
bool apply_record(ManifestReader& r, char letter, const char* fields, const char* end) {
    static const int k_eight[2] = {8, 8};
    static const int k_sixteen[1] = {16};
    u64 v[2] = {0, 0};
    // F and R take two fields of up to eight digits, S takes one of up to eight and P one of up to
    // sixteen. A malformed record marks the manifest bad but returns true, because false ends the
    // reading.
    if (!parse_fields(fields, end, letter == 'F' || letter == 'R' ? 2 : 1, letter == 'P' ? k_sixteen : k_eight, v)) {
        r.bad = true;
        return true;
    }
    switch (letter) {
    case 'S':
        // The segment must be fixed before the first F record, as each entry is checked against it
        // on arrival. Without an S record, entries must lie in KSEG0.
        if (r.seen_segment || r.count > 0 || (v[0] != NATIVE_SEG_KUSEG && v[0] != NATIVE_SEG_KSEG0 && v[0] != NATIVE_SEG_KSEG1))
            r.bad = true;
        else r.segment = (u32)v[0];
        r.seen_segment = true;
        return true;
    case 'F':
        // With segment 0x80000000, entry 0xA0001000 masks to 0xA0000000 and is a fault. The
        // function is added all the same, so the R records after it have their own function to go
        // to.
        if (((u32)v[0] & NATIVE_SEG_MASK) != r.segment) r.bad = true;
        return add_function(r, (u32)v[0], (u32)v[1]);
    case 'R': {
        if (r.count == 0) return true;   // before any function: ignored
        OverlayManifestFunction& f = r.functions[r.count - 1];
        // A range beyond the capacity is a fault rather than dropped, since the function would
        // otherwise be described by only part of its code.
        if (v[1] == 0 || f.range_count == NATIVE_MAX_RANGES) {
            r.bad = true;
            return true;
        }
        f.range_start[f.range_count] = (u32)v[0];
        f.range_length[f.range_count] = (u32)v[1];
        f.range_count++;
        return true;
    }
    default:   // 'P'
        if (r.seen_pair) {
            r.bad = true;
            return true;
        }
        r.seen_pair = true;
        // Written during the reading, unlike count, segment and provenance, so a manifest refused
        // later can leave a pair id behind. The returned pointer decides whether the outputs mean
        // anything.
        if (r.pair_id) *r.pair_id = v[0];
        if (r.has_pair) *r.has_pair = true;
        return true;
    }
}

// One line: checks, then the record it holds (if any).
bool apply_line(ManifestReader& r, const char* line, size_t len) {
    if (!line_bytes_ok(line, len)) {
        r.bad = true;
        return true;
    }
    note_provenance(r, line, len);
    const char* end = line + len;
    const char* p = line;
    while (p < end && is_space(*p)) ++p;
    // Other lines, such as comments or words like "Final", are passed over without a fault. A lone
    // "F" does count as a record and then fails for want of fields. strchr would also match a NUL,
    // but line_bytes_ok has already refused those.
    if (p == end || !std::strchr("FPRS", *p) || (p + 1 < end && !is_space(p[1]))) return true;
    return apply_record(r, *p, p + 1, end);
}

}  // namespace

OverlayManifestFunction* native_read_provenance(const char* path, i32* count, u64* pair_id, bool* has_pair,
                                                i32* provenance, u32* segment) {
    // The outputs get their defaults before the file is opened, so they are set even when it
    // cannot be.
    if (count) *count = 0;
    if (pair_id) *pair_id = 0;
    if (has_pair) *has_pair = false;
    if (provenance) *provenance = NATIVE_PROVENANCE_NONE;
    if (segment) *segment = NATIVE_SEG_KSEG0;
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    ManifestReader r;
    r.pair_id = pair_id;
    r.has_pair = has_pair;
    r.functions = (OverlayManifestFunction*)std::malloc(FIRST_CAPACITY * sizeof(OverlayManifestFunction));
    r.capacity = FIRST_CAPACITY;
    // Holds exactly the longest line and no terminator; the line functions work by length, so
    // string functions must not be used on it.
    char line[LINE_MAX_BYTES];
    size_t len = 0;
    bool too_long = false;
    bool ok = r.functions != nullptr;
    while (ok && read_line(f, line, &len, &too_long)) {
        if (too_long) r.bad = true;
        else ok = apply_line(r, line, len);
    }
    std::fclose(f);
    // The order matters: count > 0 has to hold before the element at count - 1 is looked at.
    ok = ok && !r.bad && r.count > 0 && native_manifest_function_valid(&r.functions[r.count - 1]) &&
         native_manifest_functions_sound(r.functions, r.count);
    if (!ok) {
        std::free(r.functions);
        return nullptr;
    }
    if (count) *count = r.count;
    if (segment) *segment = r.segment;
    if (provenance) *provenance = r.provenance;
    // The caller now owns the array and releases it with native_manifest_free; it comes from
    // malloc, so delete would be wrong.
    return r.functions;
}

void native_manifest_free(OverlayManifestFunction* functions) { std::free(functions); }
