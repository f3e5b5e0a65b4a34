/*
 * Walks the bytes once, one sequence at a time: the lead byte sets how many bytes follow and
 * narrows the range of the second, where overlong forms, surrogates and values above U+10FFFF show
 * themselves.
 */
#include "platform/utf8.h"

bool utf8_is_valid(const char* text, std::size_t size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < size) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned lo = 0x80, hi = 0xBF;   // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;         // overlong
            else if (c == 0xED) hi = 0x9F;    // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;         // overlong
            else if (c == 0xF4) hi = 0x8F;    // above U+10FFFF
        } else {
            return false;   // continuation byte, C0/C1 or F5..FF
        }
        // Subtracting keeps the test free of overflow. With size 6, i = 4 and a three-byte lead, 6
        // - 4 = 2 <= 2 refuses the cut-off sequence before p[i + 1] is read.
        if (size - i <= extra) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += extra + 1;
    }
    return true;
}
