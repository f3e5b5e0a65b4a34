#include "tools/recompiler/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <unistd.h>

namespace recomp {
namespace {

bool write_one(const std::string& path, const std::string& content, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = fmt::format("{}: cannot create: {}", path, std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fflush(f) == 0;
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) {
        *error = fmt::format("{}: write failed: {}", path, std::strerror(err));
        return false;
    }
    return true;
}

}  // namespace

bool write_outputs(const std::string& dir, const std::vector<OutputFile>& files, std::string* error) {
    std::vector<std::pair<std::string, std::string>> moves;   // temporary, target
    bool ok = true;
    for (const OutputFile& f : files) {
        const std::string target = (std::filesystem::path(dir) / f.name).string();
        const std::string temp = fmt::format("{}.tmp{}", target, (long)getpid());
        if (!write_one(temp, f.content, error)) {
            std::remove(temp.c_str());
            ok = false;
            break;
        }
        moves.push_back({temp, target});
    }
    for (size_t i = 0; ok && i < moves.size(); ++i) {
        if (std::rename(moves[i].first.c_str(), moves[i].second.c_str()) != 0) {
            *error = fmt::format("{}: cannot replace: {}", moves[i].second, std::strerror(errno));
            ok = false;
        } else {
            moves[i].first.clear();
        }
    }
    for (const auto& [temp, target] : moves)
        if (!temp.empty()) std::remove(temp.c_str());
    return ok;
}

}  // namespace recomp
