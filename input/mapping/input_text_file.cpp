/*
 * Reads a whole file in binary and tells a missing path from one that exists but cannot be read.
 */
#include "input/mapping/input_text_file.h"

#include <cstdio>
#include <filesystem>

InputFileState input_read_text_file(const std::string& path, std::string* text) {
    namespace fs = std::filesystem;
    text->clear();
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return InputFileState::Missing;
    // A type of none means the status query itself failed, which does not prove the file absent.
    if (st.type() == fs::file_type::none || st.type() == fs::file_type::directory) return InputFileState::Unreadable;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return InputFileState::Unreadable;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    // Drops the bytes gathered before a read error.
    if (!ok) text->clear();
    return ok ? InputFileState::Read : InputFileState::Unreadable;
}
