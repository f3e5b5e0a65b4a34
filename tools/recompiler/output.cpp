#include "tools/recompiler/output.h"

#include <filesystem>

#include "platform/atomic_file.h"

namespace recomp {

// Every file is written whole under a temporary name first; only when all
// of them are complete are they renamed over their targets, so a failure
// leaves the previous outputs in place.
bool write_outputs(const std::string& dir, const std::vector<OutputFile>& files, std::string* error) {
    std::vector<AtomicFile> outs(files.size());
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const OutputFile& f = files[i];
        const std::string target = (std::filesystem::path(dir) / f.name).string();
        ok = atomic_file_open(&outs[i], target, error);
        if (ok && std::fwrite(f.content.data(), 1, f.content.size(), outs[i].f) != f.content.size()) {
            if (error) *error = target + ": write failed";
            ok = false;
        }
        if (ok) ok = atomic_file_close(&outs[i], error);
    }
    for (size_t i = 0; ok && i < outs.size(); ++i) ok = atomic_file_commit(&outs[i], error);
    for (AtomicFile& a : outs) atomic_file_discard(&a);
    return ok;
}

bool write_output(const std::string& path, const std::string& content, std::string* error) {
    const std::filesystem::path out(path);
    const std::string dir = out.parent_path().empty() ? "." : out.parent_path().string();
    return write_outputs(dir, {{out.filename().string(), content}}, error);
}

}  // namespace recomp
