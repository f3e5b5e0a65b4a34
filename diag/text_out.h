// Appending formatted text to a caller's fixed buffer, for the JSON blocks
// the diagnostics hand to the run report. Output past the end is dropped;
// the buffer always stays NUL-terminated.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdio>

struct TextOut {
    char* buffer;
    size_t size;   // capacity, including the terminator
    size_t len;    // characters written so far
};

inline TextOut text_out_begin(char* buffer, size_t size) {
    if (buffer && size) buffer[0] = 0;
    return TextOut{buffer, size, 0};
}

template <typename... Args>
inline void text_out_put(TextOut* out, const char* fmt, Args... args) {
    if (!out->buffer || out->len >= out->size) return;
    const int n = std::snprintf(out->buffer + out->len, out->size - out->len, fmt, args...);
    if (n > 0) out->len = std::min(out->size - 1, out->len + (size_t)n);
}
