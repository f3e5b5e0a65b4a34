/*
 * Turns a plan's delta patch into a disc image the launch can mount. The build checks the patch
 * digest, reuses a cached image of the right size or runs the decoder into a temporary file, and
 * renames that file into place only after its size and digest match. Image and cue sheet are named
 * after the plan id, so each plan keeps its own pair in the cache folder. Failures leave their
 * text in the shared runtime state, where the plan commit picks it up.
 */
#include "mod_runtime/launch/derived_disc.h"

#include "mod_runtime/launch/derived_cue.h"
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "mod_runtime/launch/modrt_state.h"
#include "platform/env.h"
#include "platform/process.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {
// Resolves against the working directory and folds "." and ".." by text alone, so the file need
// not exist. If the working directory cannot be read, the path comes back unchanged.
std::string absolute_text(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The digest check of the patch and of the built image: a file that cannot
// be fingerprinted fails like a wrong digest, except when no digest was
// declared, where the fingerprint's own reason is more useful.
bool digest_matches(const std::string& path, const std::string& expected, std::string* reason) {
    // The comparison is exact text against lower-case hex, so a digest declared in capitals does
    // not match. An unreadable file with a declared digest leaves *reason alone, and the caller
    // then supplies its own checksum message.
    std::string hex, error;
    if (modrt_fingerprint_disc(path, &hex, &error)) return hex == expected;
    if (expected.empty()) *reason = error;
    return false;
}

bool fail(std::string text) { return modrt_fail(modrt_state(), std::move(text), nullptr); }
}  // namespace

std::string derived_decoder_path(const std::string& mods_root) {
    std::string value;
    if (env_get("CORVANE_XDELTA3", &value) && !value.empty()) return absolute_text(value);
    fs::path mods = fs::path(absolute_text(mods_root));
    // A trailing slash leaves an empty last component, and one parent_path() only removes that.
    // "/opt/app/mods/" becomes "/opt/app/mods" here, and the next step gives "/opt/app/xdelta3";
    // without this line the decoder would be looked for inside the mods folder.
    if (!mods.has_filename()) mods = mods.parent_path();   // "…/mods/"
    return (mods.parent_path() / "xdelta3").string();
}

bool derived_output_size_matches(const std::string& path, const PlanDerivedDisc& disc) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == disc.output_size;
}

// Decodes in a child process and waits for its result. -f lets it overwrite an existing output and
// -n turns off xdelta3's own checksums, so the size and digest checks in derived_build_disc decide
// whether the result is accepted. A failed run may leave a partial output, which the caller
// removes.
bool derived_run_xdelta3(const std::string& decoder, const std::string& source, const std::string& patch,
                         const std::string& output) {
    ProcessRequest req;
    // Absolute paths, so none can be read as an option.
    req.argv = {decoder, "-f", "-n", "-d", "-s", absolute_text(source), absolute_text(patch), absolute_text(output)};
    // xdelta3 takes extra options from XDELTA: the child never sees it.
    for (std::string& entry : env_block())
        if (entry.compare(0, 7, "XDELTA=") != 0) req.env.push_back(std::move(entry));
    req.err = ProcessStderr::inherit;
    ProcessResult r = platform_process_run(req);
    if (!r.started)
        return fail("cannot start trusted xdelta3 decoder (system error " + std::to_string(r.error_number) + ")");
    if (r.signal != 0)
        return fail("trusted xdelta3 decoder was killed by signal " + std::to_string(r.signal));
    if (r.exit_code != 0)
        return fail("trusted xdelta3 decoder failed with exit code " + std::to_string(r.exit_code));
    return true;
}

// The empty string is the failure signal; the reason is already in error_text, so a caller returns
// without setting another.
std::string derived_find_cue_source() {
    ModRuntimeState& s = modrt_state();
    std::string source, error;
    if (!derived_cue_first_file(s.stock_disc_path, &source, &error)) {
        modrt_fail(s, error, nullptr);
        return std::string();
    }
    return source;
}

bool derived_build_disc(const ModPlan& plan, std::string* out_path) {
    out_path->clear();
    if (plan.derived_discs.empty()) return true;
    ModRuntimeState& s = modrt_state();
    const PlanDerivedDisc& d = plan.derived_discs.front();

    std::string reason;
    // Runs before the cache lookup, so the patch must be present and intact even when the image is
    // already built.
    if (!digest_matches(d.patch.string(), d.patch_sha256, &reason))
        return fail(reason.empty() ? d.package_id + ": derived-disc patch checksum failed" : reason);

    const fs::path cache = fs::absolute(fs::path(s.manager.mods_root) / "cache").lexically_normal();
    const std::string image = (cache / (plan.id + ".bin")).string();
    const bool is_cue = modrt_has_extension(s.stock_disc_path, ".cue");

    if (!derived_output_size_matches(image, d)) {
        std::error_code ec;
        fs::create_directories(cache, ec);
        if (ec) return fail("cannot create derived-disc cache: " + ec.message());
        const std::string decoder = derived_decoder_path(s.manager.mods_root);
        if (!is_regular_file(decoder)) return fail("this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder);
        const std::string source = derived_find_cue_source();
        if (source.empty()) return false;
        // The temporary file sits in the cache folder itself, which keeps the final rename within
        // one directory, and the process id keeps two running instances from writing the same
        // file.
        const std::string tmp = (cache / (plan.id + ".tmp." + std::to_string((long)getpid()))).string();
        remove_quietly(tmp);
        std::printf("corvane: building derived disc for %s...\n", d.package_id.c_str());
        // Flushed before the child starts, so the line shows while the decoding runs and not after
        // it.
        std::fflush(stdout);
        if (!derived_run_xdelta3(decoder, source, d.patch.string(), tmp)) {
            remove_quietly(tmp);
            return false;
        }
        if (!derived_output_size_matches(tmp, d)) {
            remove_quietly(tmp);
            return fail(d.package_id + ": derived disc has the wrong output size");
        }
        reason.clear();
        if (!digest_matches(tmp, d.output_sha256, &reason)) {
            remove_quietly(tmp);
            return fail(reason.empty() ? d.package_id + ": derived disc checksum failed" : reason);
        }
        fs::rename(tmp, image, ec);
        // A rename can be refused because of what already stands at the target, such as an image
        // of the wrong size. Removing it and trying once more covers that case; a second failure
        // is final.
        if (ec) {
            remove_quietly(image);
            ec.clear();
            fs::rename(tmp, image, ec);
        }
        if (ec) {
            remove_quietly(tmp);
            return fail("cannot publish derived-disc cache: " + ec.message());
        }
        std::printf("corvane: cached derived disc %s\n", image.c_str());
    }
    // A multi-file cue sheet mounts the derived data file with the stock
    // sheet's other files; the image alone would lose them.
    if (is_cue) {
        // Written on each launch from a cue sheet, also when the image came from the cache, so the
        // sheet follows the present location of the stock files.
        const std::string sheet = (cache / (plan.id + ".cue")).string();
        std::string error;
        if (!derived_write_cue(s.stock_disc_path, image, sheet, &error)) return fail(error);
        *out_path = sheet;
        return true;
    }
    *out_path = image;
    return true;
}
