/*
 * Reads a cue sheet line by line into lists of files and tracks. A FILE line adds a file and
 * resets the parse state, TRACK starts a track, PREGAP and INDEX 00 are held in that state, and
 * INDEX 01 turns it all into a CueTrack tied to the latest file. POSTGAP then amends the track
 * just added. Lines that fit none of this are skipped, while passing a limit stops the reading
 * with an error.
 */
#include "disc_audio/disc/cue_sheet.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "disc_audio/disc/disc_paths.h"

namespace fs = std::filesystem;

namespace {

// Cue positions beyond this many sectors (about 300 GB of raw data) are
// nonsense; such lines are ignored so later arithmetic cannot overflow.
constexpr long long kMaxCueSectors = 0x7FFFFFF;

// Changes ASCII letters only and keeps the length, so an offset found in the copy also fits the
// original line.
std::string upper_copy(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return u;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The next whitespace-separated word of `s` from `*pos`, advancing `*pos`.
std::string next_word(const std::string& s, size_t* pos) {
    size_t i = *pos;
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    *pos = i;
    return s.substr(start, i - start);
}

bool msf_length(int m, int s, int f, u32* out) {
    if (m < 0 || s < 0 || f < 0) return false;
    // 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150. Seconds above 59 and frames above 74 are
    // accepted, and 64-bit arithmetic holds even the largest int inputs.
    long long v = ((long long)m * 60 + s) * 75 + f;
    if (v > kMaxCueSectors) return false;
    *out = (u32)v;
    return true;
}

// Reads one line (without its newline) of at most 64 KiB; longer lines are
// cut there, so a binary file handed over as a cue cannot exhaust memory.
bool read_line(std::FILE* f, std::string* line) {
    line->clear();
    int c;
    // Tells a last line without a newline, which is still returned, from the end of the file.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (line->size() < 65536) line->push_back((char)c);
    }
    return any;
}

// What is remembered between lines, with -1 for no track. INDEX 01 moves the number from waiting
// to completed, which is what lets a later POSTGAP find its track.
struct ParseState {
    int waiting = -1;      // TRACK number waiting for its INDEX 01
    int completed = -1;    // number of the last completed track
    u32 index0 = 0;
    u8 has_index0 = 0;
    u32 pregap = 0;
    u8 audio = 0;
    u32 sector_size = 0;
};

void parse_file_line(const std::string& line, size_t after_keyword, const std::string& folder, CueSheet* sheet) {
    std::string name, type;
    size_t pos = after_keyword;
    size_t quote = line.find('"', pos);
    if (quote != std::string::npos) {
        size_t close = line.find('"', quote + 1);
        // A name with no closing quote drops the line; no file is added.
        if (close == std::string::npos) return;
        name = line.substr(quote + 1, close - quote - 1);
        pos = close + 1;
    } else {
        name = next_word(line, &pos);
    }
    if (name.empty()) return;
    type = next_word(line, &pos);
    CueFile file;
    file.name = name;
    file.binary = text_equal_nocase(type, "BINARY") ? 1 : 0;
    file.resolved_path = cue_resolve_file_path(name, folder);
    std::error_code ec;
    // Resolving returns a path even when nothing is there, so existence is tested separately; the
    // error_code overloads report failures without throwing.
    file.exists = (fs::exists(file.resolved_path, ec) && !fs::is_directory(file.resolved_path, ec)) ? 1 : 0;
    sheet->files.push_back(file);
}

}  // namespace

std::string cue_resolve_file_path(const std::string& name, const std::string& cue_folder) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    fs::path p(n);
    if (!p.is_absolute()) p = fs::path(cue_folder) / p;
    std::error_code ec;
    // An exact match wins. The folder is scanned only when there is none, and only the last path
    // component is compared without case.
    if (fs::exists(p, ec)) return p.string();
    fs::path parent = p.parent_path();
    // A bare name has no parent, so the current folder is listed and the match is returned without
    // a folder prefix.
    fs::path listed = parent.empty() ? fs::path(".") : parent;
    if (fs::is_directory(listed, ec)) {
        std::string wanted = p.filename().string();
        for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
            if (text_equal_nocase(it->path().filename().string(), wanted))
                return parent.empty() ? it->path().filename().string() : it->path().string();
        }
    }
    return p.string();
}

CueSheet cue_parse(const std::string& cue_path) {
    CueSheet sheet;
    std::error_code ec;
    // On POSIX systems fopen can open a folder for reading, so folders are turned away first and
    // ok stays 0.
    if (fs::is_directory(cue_path, ec)) return sheet;
    std::FILE* f = std::fopen(cue_path.c_str(), "rb");
    if (!f) return sheet;
    sheet.ok = 1;
    const std::string folder = fs::path(cue_path).parent_path().string();
    ParseState st;
    std::string line;
    while (read_line(f, &line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string u = upper_copy(line);
        size_t file_kw = u.find("FILE");
        if (file_kw != std::string::npos) {
            parse_file_line(line, file_kw + 4, folder, &sheet);
            // The 100th file is already in the list when this trips, so callers must look at error
            // before using the sheet.
            if (sheet.files.size() > CUE_MAX_FILES) {
                sheet.error = "more than " + std::to_string(CUE_MAX_FILES) + " FILE lines";
                break;
            }
            st.waiting = -1;
            st.completed = -1;
            st.index0 = 0;
            st.has_index0 = 0;
            st.pregap = 0;
            continue;
        }
        int a = 0, m = 0, s = 0, fr = 0;
        char mode[32] = {};
        // Matching runs on the uppercase copy, so keywords fit in either case; %31s leaves room
        // for the terminator in mode. "TRACK 01 MODE1/2048" gives a = 1 and sector size 2048.
        if (std::sscanf(u.c_str(), " TRACK %d %31s", &a, mode) == 2) {
            st.waiting = a;
            st.audio = std::strstr(mode, "AUDIO") ? 1 : 0;
            st.sector_size = 0;
            if (st.audio) {
                st.sector_size = 2352;
            } else if (const char* slash = std::strchr(mode, '/')) {
                int size = std::atoi(slash + 1);
                if (size == 2048 || size == 2336 || size == 2352) st.sector_size = (u32)size;
            }
            st.completed = -1;
            st.index0 = 0;
            st.has_index0 = 0;
            st.pregap = 0;
        } else if (std::sscanf(u.c_str(), " PREGAP %d:%d:%d", &m, &s, &fr) == 3) {
            u32 len;
            if (st.waiting > 0 && msf_length(m, s, fr, &len)) st.pregap = len;
        } else if (std::sscanf(u.c_str(), " POSTGAP %d:%d:%d", &m, &s, &fr) == 3) {
            u32 len;
            if (st.completed >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == (u32)st.completed &&
                msf_length(m, s, fr, &len))
                sheet.tracks.back().postgap = len;
        } else if (std::sscanf(u.c_str(), " INDEX %d %d:%d:%d", &a, &m, &s, &fr) == 4) {
            u32 posn;
            // Tracks numbered zero or less get no entry, and an INDEX after INDEX 01 is ignored
            // because waiting is then -1.
            if (st.waiting <= 0 || sheet.files.empty() || !msf_length(m, s, fr, &posn)) continue;
            if (a == 0) {
                st.index0 = posn;
                st.has_index0 = 1;
            } else if (a == 1) {
                if (sheet.tracks.size() >= CUE_MAX_TRACKS) {
                    sheet.error = "more than " + std::to_string(CUE_MAX_TRACKS) + " tracks (a CD holds at most " +
                                  std::to_string(CUE_MAX_TRACKS) + ")";
                    break;
                }
                CueTrack t;
                t.number = (u32)st.waiting;
                t.audio = st.audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = posn;
                t.index0 = st.index0;
                t.has_index0 = st.has_index0;
                t.pregap = st.pregap;
                t.sector_size = st.sector_size;
                sheet.tracks.push_back(t);
                st.completed = st.waiting;
                st.waiting = -1;
            }
        }
    }
    std::fclose(f);
    return sheet;
}

// clear keeps the capacity, so shrink_to_fit asks for its release; ok and error keep their values.
void cue_sheet_free(CueSheet* sheet) {
    sheet->files.clear();
    sheet->files.shrink_to_fit();
    sheet->tracks.clear();
    sheet->tracks.shrink_to_fit();
}

bool cue_all_files_usable(const CueSheet& sheet) {
    if (!sheet.ok || !sheet.error.empty() || sheet.files.empty()) return false;
    for (const CueFile& f : sheet.files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool cue_has_non_binary_file(const CueSheet& sheet) {
    for (const CueFile& f : sheet.files)
        if (!f.binary) return true;
    return false;
}

// 0 is also the index of a real first file, so the result alone does not show that a data track
// exists.
size_t cue_first_data_file(const CueSheet& sheet) {
    for (const CueTrack& t : sheet.tracks)
        if (!t.audio && t.file_index < sheet.files.size()) return (size_t)t.file_index;
    return 0;
}
