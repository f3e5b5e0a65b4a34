// UTF-8 well-formedness of outside text (configuration files) before any
// parser sees it.
#pragma once
#include <cstddef>

// True when the `size` bytes are well-formed UTF-8: no stray continuation
// bytes, no cut-off or overlong sequences, no surrogates, nothing past
// U+10FFFF. NUL bytes count as text.
bool utf8_is_valid(const char* text, std::size_t size);
