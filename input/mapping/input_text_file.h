// Reading the small text files of the input settings.
#pragma once
#include <string>

enum class InputFileState {
    Missing,      // nothing exists at the path
    Read,         // the whole file is in the text
    Unreadable,   // something exists but could not be read: never overwrite it
};

InputFileState input_read_text_file(const std::string& path, std::string* text);
// Calls `fn` with each LF-separated line (without the LF); a last line
// without LF counts too.
template <typename Fn>
void input_for_each_line(const std::string& text, Fn fn) {
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}
