#include "hd_textures/workers/dump_writer.h"

#include "platform/file_publish.h"
#include "present/png_write.h"

#include <atomic>
#include <mutex>
#include <system_error>

namespace {
namespace fs = std::filesystem;

std::atomic<u64> dump_temp_serial{0};   // names temporary files, first is 1
std::mutex png_write_lock;              // one PNG written at a time

bool write_png_file(std::FILE* f, const Image& image) {
    std::lock_guard<std::mutex> hold(png_write_lock);
    if (image.rgba.size() != (size_t)image.width * image.height * 4) return false;
    return png_write_rgba(f, image.rgba.data(), image.width, image.height);
}

// The steps after the temporary name is chosen; `created` tells the caller
// to remove it.
bool write_steps(const DumpJob& job, const std::string& temp, bool* created, std::string* error) {
    std::error_code ec;
    fs::create_directories(job.path.parent_path(), ec);
    if (ec) {
        *error = "cannot create texture dump directory: " + ec.message();
        return false;
    }
    // Anything already at the final name (even a dangling link) stays as it is.
    if (fs::exists(fs::symlink_status(job.path, ec))) return true;
    std::FILE* f = platform_create_exclusive(temp);
    if (!f) {
        *error = "cannot create temporary texture dump PNG";
        return false;
    }
    *created = true;
    const bool written = job.image && write_png_file(f, *job.image);
    if (std::fclose(f) != 0 || !written) {
        *error = "cannot write texture dump PNG";
        return false;
    }
    if (platform_publish_no_replace(temp, job.path.string()) == PUBLISH_FAILED) {
        *error = "cannot publish texture dump PNG";
        return false;
    }
    fs::remove(temp, ec);   // still there when another writer got the name first
    return true;
}
}  // namespace

bool write_texture_dump(const DumpJob& job, std::string* error) {
    bool created = false;
    std::string temp;
    bool ok = false;
    try {
        temp = job.path.string() + ".partial-" + std::to_string(++dump_temp_serial);
        ok = write_steps(job, temp, &created, error);
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "texture dump allocation failed";
    }
    if (!ok && created) {
        std::error_code ec;
        fs::remove(temp, ec);
    }
    return ok;
}
