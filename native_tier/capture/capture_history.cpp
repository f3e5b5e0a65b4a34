// The durable history of captures: for each new capture one line in the
// addendum file, naming the capture's immutable snapshot copy (v2) or,
// without one, holding the capture itself compacted (v1).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "native_tier/capture/capture_internal.h"
#include "platform/atomic_file.h"
#include "platform/file_replace.h"

namespace {

std::string line_head(const char* version, const CaptureStoreState& s, u32 n, const char* reason, u64 hash) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"schema\":\"corvane overlay capture addendum %s\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,"
                  "\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                  version, s.game_name, s.session_id, n, reason, (unsigned long long)hash);
    return text;
}

// A path as a JSON string: control bytes as \u00XX, quote and backslash
// escaped, every other byte as it is.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += (char)c;
        }
    }
    return out + "\"";
}

// The capture file without the white space outside its strings; false on
// a read error or a file that ends inside a string.
bool compact(const std::string& path, std::string* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool in_string = false, escaped = false;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (in_string) {
                *out += c;
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') in_string = false;
            } else if (!std::isspace((unsigned char)c)) {
                *out += c;
                if (c == '"') in_string = true;
            }
        }
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return !bad && !in_string;
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// One line at the end of the addendum, after a line break when the last
// line lacks one; written in one piece and committed.
bool append_line(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string bytes;
    struct stat st;
    char last = '\n';
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        const int rd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (rd < 0 || pread(rd, &last, 1, st.st_size - 1) != 1) last = 0;
        if (rd >= 0) close(rd);
        if (last == 0) {
            close(fd);
            return false;
        }
    }
    if (last != '\n') bytes = "\n";
    bytes += line;
    bool ok = write_all(fd, bytes);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok;
}

}  // namespace

void capture_record_history(u64 hash, const char* reason, const std::string& history_file) {
    CaptureStoreState& s = capture_state();
    if (s.last_hash_valid && s.last_hash == hash) return;
    const u32 n = ++s.history_lines;
    if (!reason) reason = "snapshot";
    std::string line;
    bool remember = true;
    if (s.immutable_dir[0]) {
        char snapshot[1024];
        std::snprintf(snapshot, sizeof snapshot, "%s/%s_%s_%04u_%016llX.json", s.immutable_dir, s.game_name, s.session_id,
                      n, (unsigned long long)hash);
        if (platform_copy_file(history_file, snapshot)) {
            line = line_head("v2", s, n, reason, hash) + "\"snapshot\":" + json_string(snapshot) + "}\n";
        } else {
            std::fprintf(stderr, "corvane: failed to persist overlay capture snapshot %s\n", snapshot);
            remember = false;   // an identical later capture tries the snapshot again
        }
    }
    if (line.empty()) {
        std::string body;
        if (!compact(history_file, &body)) {
            std::fprintf(stderr, "corvane: failed to append overlay capture history %s\n", s.addendum_path);
            return;
        }
        line = line_head("v1", s, n, reason, hash) + "\"captures\":" + body + "}\n";
    }
    if (!append_line(s.addendum_path, line)) {
        std::fprintf(stderr, "corvane: failed to append overlay capture history %s\n", s.addendum_path);
        return;
    }
    if (remember) {
        s.last_hash = hash;
        s.last_hash_valid = true;
    }
}
