// The translation layer's lifetime: the first load at start-up and a
// reload whenever the language changes, each under the translation lock so
// the hooks never see tables half rebuilt.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "mod_runtime/translations/xlate.h"
#include "mod_runtime/translations/xlate_files.h"
#include "mod_runtime/translations/xlate_internal.h"
#include "platform/env.h"

namespace {

// PSX_LANG when set and not empty.
bool lang_override(std::string* value) { return env_get("PSX_LANG", value) && !value->empty(); }

}  // namespace

void xlate_init(const char* base_dir, const char* language) {
    XlateState& s = xlate_state();
    std::string forced;
    if (lang_override(&forced)) s.lang = forced;
    else if (language && *language) s.lang = language;
    if (base_dir && *base_dir) s.dir = (std::filesystem::path(base_dir) / "translations").string();
    const std::lock_guard<std::mutex> hold(s.lock);
    xlate_load();
}

void xlate_set_language(const char* language) {
    XlateState& s = xlate_state();
    std::string code;
    if (!lang_override(&code)) code = language ? language : "";
    const std::lock_guard<std::mutex> hold(s.lock);
    if (code == s.lang) return;
    s.lang = code;
    try {
        xlate_load();
    } catch (const std::exception& e) {
        // The game goes on with its own text rather than over tables that
        // were cut off halfway.
        s.apply = false;
        std::fprintf(stderr, "[xlate] %s\n", e.what());
    }
}
