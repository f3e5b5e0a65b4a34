/*
 * Finds the first source file of a CUE sheet and writes a derived sheet whose first FILE line
 * names another image. Both jobs split FILE lines with derived_cue_file_line. In the derived sheet
 * other lines keep their text, and later file names become absolute so that they still resolve
 * when the sheet lies in a different folder.
 */
#include "mod_runtime/launch/derived_cue.h"

#include "mod_runtime/launch/modrt_fingerprint.h"
#include "platform/atomic_file.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The name joined to the sheet's folder unless it is absolute.
std::string sheet_relative(const std::string& cue, const std::string& name) {
    fs::path p(name);
    if (p.is_absolute()) return p.string();
    return (fs::path(cue).parent_path() / p).string();
}
}  // namespace

// A line reading file "a b.bin" BINARY gives the name a b.bin and a rest that starts with the
// blank before BINARY. On false, neither output has been touched.
bool derived_cue_file_line(const std::string& line, std::string* name, std::string* rest) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (line.size() - i < 5) return false;   // the keyword and at least one more character
    // Clearing bit 0x20 folds lower case to upper: 'f' is 0x66 and becomes 0x46, 'F'.
    for (size_t k = 0; k < 4; ++k)
        if ((line[i + k] & ~0x20) != "FILE"[k]) return false;
    i += 4;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || line[i] == '\r') return false;
    size_t end;
    if (line[i] == '"') {
        end = line.find('"', i + 1);
        if (end == std::string::npos) return false;
        *name = line.substr(i + 1, end - i - 1);
        ++end;
    } else {
        end = i;
        while (end < line.size() && !is_blank(line[end]) && line[end] != '\r') ++end;
        *name = line.substr(i, end - i);
    }
    *rest = line.substr(end);
    return true;
}

bool derived_cue_first_file(const std::string& stock_path, std::string* source, std::string* error) {
    source->clear();
    // Any other image is its own source and is not opened here, so true does not prove that it
    // exists.
    if (!modrt_has_extension(stock_path, ".cue")) {
        *source = stock_path;
        return true;
    }
    std::ifstream in(stock_path, std::ios::binary);
    if (!in) {
        *error = "cannot open disc CUE: " + stock_path;
        return false;
    }
    std::string line, name, rest;
    while (std::getline(in, line)) {
        if (derived_cue_file_line(line, &name, &rest)) {
            *source = sheet_relative(stock_path, name);
            return true;
        }
    }
    *error = "disc CUE has no source file: " + stock_path;
    return false;
}

bool derived_write_cue(const std::string& stock_cue, const std::string& image_path, const std::string& sheet_path,
                       std::string* error) {
    std::ifstream in(stock_cue, std::ios::binary);
    if (!in) {
        *error = "cannot open disc CUE: " + stock_cue;
        return false;
    }
    std::string out, line, name, rest;
    bool first = true;
    while (std::getline(in, line)) {
        if (!derived_cue_file_line(line, &name, &rest)) {
            out += line + "\n";
            continue;
        }
        const std::string path =
            first ? image_path : fs::absolute(sheet_relative(stock_cue, name)).lexically_normal().string();
        first = false;
        // A cue name cannot hold a double quote.
        if (path.find('"') != std::string::npos) {
            *error = "cannot name \"" + path + "\" in the derived disc CUE";
            return false;
        }
        // The binary read leaves a carriage return at the end of rest, so a sheet with CRLF line
        // ends keeps them.
        out += "FILE \"" + path + "\"" + rest + "\n";
    }
    if (first) {
        *error = "disc CUE has no source file: " + stock_cue;
        return false;
    }
    // Nothing is written until the whole text is built, so the earlier failures leave sheet_path
    // as it was.
    return platform_write_file_atomic(sheet_path, out.data(), out.size(), error);
}
