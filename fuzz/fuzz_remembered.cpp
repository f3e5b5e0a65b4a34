// The remembered picks (bios.cfg, disc.cfg): read, the pick inspected when
// it names a file of the harness's own folder, written back and read again.
#include "fuzz/fuzz_remembered.h"

#include <filesystem>

#include "app/options/paths.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// The file keeps a pick in its plain form ("a/../b" as "b", "d/" as "d").
bool same_place(const fs::path& a, const fs::path& b) {
    auto plain = [](const fs::path& p) {
        std::error_code ec;
        std::string s = fs::weakly_canonical(p, ec).string();
        if (ec) s = p.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    return plain(a) == plain(b);
}

}  // namespace

void fuzz_remembered_pick(const uint8_t* data, size_t size, const char* cfg_name, const char* file_name,
                          void (*inspect)(const std::string& path)) {
    if (size < 2) return;
    const size_t given = (size_t)(data[0] | data[1] << 8);
    const size_t length = given < size - 2 ? given : size - 2;
    host_override_executable_dir(fuzz_temp_dir());
    const char* program = "corvane";
    fuzz_write_file(cfg_name, data + 2, length);
    fuzz_write_file(file_name, data + 2 + length, size - 2 - length);
    const fs::path picked = host_read_remembered_path(program, cfg_name);
    if (picked.empty()) return;
    std::error_code ec;
    // Only the harness's own files are read: a pick may name anything.
    if (picked.parent_path() == fs::path(fuzz_temp_dir()).parent_path() && fs::is_regular_file(picked, ec))
        inspect(picked.string());
    host_write_remembered_path(program, cfg_name, picked);
    if (!same_place(host_read_remembered_path(program, cfg_name), picked))
        fuzz_fail("a remembered pick does not read back");
}
