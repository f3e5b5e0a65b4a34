/*
 * Turns a text script into one 16-bit pad word per line, so a line's position is its frame number.
 * Buttons are active low: a line starts at 0xFFFF and each name clears its bit.
 */
#include "tools/exe_runner/pad_script.h"

#include <algorithm>
#include <fstream>

namespace {

struct ButtonName {
    const char* name;
    u16 bit;
};
const ButtonName k_buttons[] = {
    {"up", 0x0010},     {"down", 0x0040},   {"left", 0x0080},     {"right", 0x0020},
    {"cross", 0x4000},  {"circle", 0x2000}, {"square", 0x8000},   {"triangle", 0x1000},
    {"l1", 0x0400},     {"r1", 0x0800},     {"l2", 0x0100},       {"r2", 0x0200},
    {"l3", 0x0002},     {"r3", 0x0004},     {"start", 0x0008},    {"select", 0x0001},
};

// Takes the line by value because it cuts the comment and turns separators into spaces in place.
// "up,cross" clears 0x0010 and 0x4000, giving 0xBFEF.
bool parse_line(std::string line, u16* word, std::string* bad) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    for (char& c : line)
        if (c == ',' || c == '\t' || c == '\r') c = ' ';
    *word = 0xFFFF;
    size_t pos = 0;
    while ((pos = line.find_first_not_of(' ', pos)) != std::string::npos) {
        // The last token has no space after it, so find returns npos and min clamps that to the
        // line's length.
        const size_t end = std::min(line.find(' ', pos), line.size());
        const std::string token = line.substr(pos, end - pos);
        pos = end;
        const ButtonName* hit = nullptr;
        for (const ButtonName& b : k_buttons)
            if (token == b.name) hit = &b;
        if (!hit) {
            *bad = token;
            return false;
        }
        *word &= (u16)~hit->bit;
    }
    return true;
}

}  // namespace

bool pad_script_load(const std::string& path, std::vector<u16>* frames, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    // A bad line later on leaves the frames before it in the vector.
    frames->clear();
    std::string line, bad;
    for (int n = 1; std::getline(in, line); ++n) {
        u16 word;
        if (!parse_line(line, &word, &bad)) {
            *error = path + ":" + std::to_string(n) + ": unknown button '" + bad + "'";
            return false;
        }
        // Blank and comment-only lines also add a frame, with nothing pressed.
        frames->push_back(word);
    }
    return true;
}
