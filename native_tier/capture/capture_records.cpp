// The capture records of a page window: each run of marked pages becomes
// one record of its RAM (plus the word after it as a guard) with the words
// executed and entered in it, unless none of them is.
#include <cstring>

#include "core/cpu/interp.h"
#include "native_tier/capture/capture_files.h"

namespace {

constexpr u32 PAGE = 4096;

// Buffered output straight to the stream: records reach megabytes of
// base64 and millions of list elements.
struct Out {
    std::FILE* f;
    bool ok = true;
    size_t n = 0;
    char buf[1 << 16];

    void flush() {
        if (n && std::fwrite(buf, 1, n, f) != n) ok = false;
        n = 0;
    }
    void put(const char* s, size_t len) {
        if (n + len > sizeof buf) flush();
        if (len > sizeof buf) {
            if (std::fwrite(s, 1, len, f) != len) ok = false;
            return;
        }
        std::memcpy(buf + n, s, len);
        n += len;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put_u32(u32 v) {
        char t[12];
        int k = 0;
        do t[k++] = (char)('0' + v % 10);
        while ((v /= 10) != 0);
        char r[12];
        for (int i = 0; i < k; ++i) r[i] = t[k - 1 - i];
        put(r, (size_t)k);
    }
    // "0x%08X" in double quotes.
    void put_address(u32 v) {
        static const char hex[] = "0123456789ABCDEF";
        char t[12] = {'"', '0', 'x'};
        for (int i = 0; i < 8; ++i) t[3 + i] = hex[(v >> (28 - 4 * i)) & 15];
        t[11] = '"';
        put(t, sizeof t);
    }
};

void put_base64(Out& o, const u8* p, size_t n) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char chunk[4096];
    size_t c = 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const u32 v = (u32)p[i] << 16 | (u32)p[i + 1] << 8 | p[i + 2];
        chunk[c++] = k[v >> 18];
        chunk[c++] = k[(v >> 12) & 63];
        chunk[c++] = k[(v >> 6) & 63];
        chunk[c++] = k[v & 63];
        if (c == sizeof chunk) {
            o.put(chunk, c);
            c = 0;
        }
    }
    if (i < n) {
        const u32 v = (u32)p[i] << 16 | (i + 1 < n ? (u32)p[i + 1] << 8 : 0);
        chunk[c++] = k[v >> 18];
        chunk[c++] = k[(v >> 12) & 63];
        chunk[c++] = i + 1 < n ? k[(v >> 6) & 63] : '=';
        chunk[c++] = '=';
    }
    o.put(chunk, c);
}

// The bits of map word w that qualify: a's, and b's too when given.
inline u32 qualifying(const u32* a, const u32* b, u32 w) { return b ? a[w] & b[w] : a[w]; }

// Bits of the words [first, end) (RAM offsets, word aligned), in order.
template <typename F>
void for_each_marked(const u32* a, const u32* b, u32 first, u32 end, F f) {
    for (u32 o = first; o < end;) {
        const u32 w = o >> 7;
        u32 bits = qualifying(a, b, w) >> ((o >> 2) & 31);
        if (!bits) {
            o = (o | 127) + 1;
            continue;
        }
        const u32 skip = (u32)__builtin_ctz(bits);
        o += 4 * skip;
        if (o >= end) break;
        f(o);
        o += 4;
    }
}

// Whether any word of [first, end) is marked: whole map words at a time.
bool any_marked(const u32* a, u32 first, u32 end) {
    for (u32 o = first; o < end;) {
        u32 bits = a[o >> 7] >> ((o >> 2) & 31);
        const u32 left = (end - o) >> 2;
        if (left < 32) bits &= (1u << left) - 1;
        if (bits) return true;
        o = (o | 127) + 1;
    }
    return false;
}

void put_list(Out& o, const u32* a, const u32* b, u32 first, u32 end, u32 segment_bits) {
    bool sep = false;
    for_each_marked(a, b, first, end, [&](u32 at) {
        if (sep) o.put(", ", 2);
        sep = true;
        o.put_address(at | segment_bits);
    });
}

void put_record(Out& o, u32 start, u32 size, u32 guard, const u32* entry, const u32* segments, const u32* executed,
                const u8* ram, u32 ram_mask) {
    const u32 end = start + size + guard;
    o.put("  {\n    \"schema\": \"corvane overlay capture v3\",\n    \"load_addr\": ");
    o.put_address((start & ram_mask & 0x7FF000u) | 0x80000000u);
    o.put(",\n    \"size\": ");
    o.put_u32(size + guard);
    o.put(",\n    \"guard_bytes\": ");
    o.put_u32(guard);
    o.put(",\n    \"bytes_b64\": \"");
    put_base64(o, ram + start, size + guard);
    o.put("\",\n    \"executed_pcs\": [");
    put_list(o, executed, nullptr, start, end, 0x80000000u);
    o.put("],\n    \"dispatch_entry_pcs\": [");
    put_list(o, entry, nullptr, start, end, 0x80000000u);
    o.put("],\n    \"dispatch_entry_segments\": {");
    static const char* const names[3] = {"kuseg", "kseg0", "kseg1"};
    static const u32 bits[3] = {0, 0x80000000u, 0xA0000000u};
    for (u32 s = 0; s < 3; ++s) {
        o.put(s ? ", \"" : "\"");
        o.put(names[s]);
        o.put("\": [");
        put_list(o, entry, segments + s * INTERP_EXEC_WORD_COUNT, start, end, bits[s]);
        o.put("]");
    }
    o.put("},\n    \"function_entry_pcs\": [],\n    \"seeds\": [");
    put_list(o, entry, nullptr, start, end, 0x80000000u);
    o.put("]\n  }");
}

inline bool page_marked(const u32* pages, u32 p) { return (pages[p >> 5] >> (p & 31)) & 1; }

}  // namespace

bool capture_format_record(std::FILE* f, u32 first_page, u32 end_page, bool* first, const u32* pages,
                           const u32* dispatch_entry, const u32* segments, const u32* executed, const u8* ram,
                           u32 ram_size) {
    static thread_local Out o;
    o.f = f;
    o.ok = true;
    o.n = 0;
    const u32 ram_pages = ram_size / PAGE;
    for (u32 p = first_page; p < end_page;) {
        if (!page_marked(pages, p)) {
            ++p;
            continue;
        }
        u32 e = p + 1;
        while (e < end_page && page_marked(pages, e)) ++e;
        const u32 start = p * PAGE, size = (e - p) * PAGE;
        p = e;
        // The page map never marks pages past RAM; a run that would reach
        // past it is left out rather than read beyond the copy.
        if (e > ram_pages) continue;
        const u32 guard = (u64)start + size + 4 <= ram_size ? 4 : 0;
        const u32 end = start + size + guard;
        if (!any_marked(executed, start, end) && !any_marked(dispatch_entry, start, end)) continue;
        if (!*first) o.put(",\n", 2);
        *first = false;
        put_record(o, start, size, guard, dispatch_entry, segments, executed, ram, ram_size - 1);
    }
    o.flush();
    return o.ok;
}

u64 capture_fnv1a64(u64 hash, const u8* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        hash ^= bytes[i];
        hash *= CAPTURE_FNV_PRIME;
    }
    return hash;
}
