// Opening, reloading, replacing and closing the texture-pack session, and
// the dump switch.
#include "hd_textures/session/session_internal.h"

#include "hd_textures/packs/yaml_pack.h"
#include "hd_textures/tracking/vram_tracking.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
void destroy_session(TexturePackSession* s) {
    if (!s) return;
    free_hashes_ini_pack(s->hashes_pack);
    s->hashes_pack = nullptr;
    // Still asks for the pending dumps and waits for the worker, so destroying a session can take
    // time.
    free_yaml_texture_pack(s->yaml_pack);
    s->yaml_pack = nullptr;
    delete s;
}

// The one session; one left at exit is destroyed without renderer calls.
struct SessionOwner {
    TexturePackSession* session = nullptr;
    ~SessionOwner() { destroy_session(session); }
} s_owner;

// Rises after each successful open and each close, never after a failed open, so a holder of an
// old number can tell that the session changed.
std::atomic<u64> s_generation{0};
std::atomic<u16*> s_vram{nullptr};
std::atomic<int> s_dumps_suppressed{0};

void put_error(char* error_text, size_t error_size, const char* text) {
    if (error_text && error_size) std::snprintf(error_text, error_size, "%s", text);
}

void advance_generation() { s_generation.fetch_add(1, std::memory_order_release); }

// The path's last component, a trailing separator ignored.
std::string last_component(const fs::path& p) {
    // "/packs/foo/" has an empty filename, so its parent "/packs/foo" is used and gives "foo".
    return (p.filename().empty() ? p.parent_path() : p).filename().string();
}

// Decides whether load_packs treats a failed Hashes.ini load as fatal. The file may lie in the
// folder or its parent; otherwise the folder name must end in the suffix. fs::exists can throw
// here, which open_texture_pack_session catches.
bool names_hashes_pack(const fs::path& p) {
    if (fs::exists(p / "Hashes.ini") || fs::exists(p.parent_path() / "Hashes.ini")) return true;
    static const char k_suffix[] = "-texture-replacements";
    const std::string last = last_component(p);
    // sizeof counts the closing zero, so n is 21. The length test must come first, or the
    // subtraction would wrap for shorter names.
    const size_t n = sizeof k_suffix - 1;
    return last.size() >= n && last.compare(last.size() - n, n, k_suffix) == 0;
}

// Steps that may fail without touching the active session: the packs of
// the new session are loaded, its folders made.
bool load_packs(TexturePackSession* s, char* error_text, size_t error_size) {
    const fs::path p(s->root);
    if (names_hashes_pack(p)) {
        if (!load_hashes_ini_pack(s->root.c_str(), &s->hashes_pack, error_text, error_size)) return false;
    } else {
        // The root does not look like this kind of pack, so failure is expected: the reason goes
        // into a local buffer and never reaches the caller.
        char ignored[256] = {};
        if (!load_hashes_ini_pack(s->root.c_str(), &s->hashes_pack, ignored, sizeof ignored)) s->hashes_pack = nullptr;
    }
    if (!s->hashes_pack) {
        // A path naming the pack's "replacements" folder stands for the pack.
        const fs::path named = p.filename().empty() ? p.parent_path() : p;
        // "/packs/foo/replacements" gives "/packs/foo", so the folders are not made a second time
        // inside "replacements".
        const fs::path root = named.filename() == "replacements" ? named.parent_path() : p;
        fs::create_directories(root / "replacements");
        fs::create_directories(root / "dumps");
    }
    // Loaded beside a Hashes.ini pack as well, so a session that opens has a yaml_pack.
    return load_yaml_texture_pack(s->root.c_str(), &s->yaml_pack, error_text, error_size);
}

// Carries what the old session tracked into the new one of the same root.
bool take_over(TexturePackSession* old, TexturePackSession* s, char* error_text, size_t error_size) {
    char message[256] = {};
    // Comes first because the old pack is destroyed after a successful switch. If it fails, the
    // old session stays active and keeps the reason in last_message.
    if (flush_pending_dumps(old->yaml_pack, message, sizeof message) < 0) {
        old->last_message = message;
        put_error(error_text, error_size, message);
        return false;
    }
    // With both switches off, or another root, there is nothing to carry and that counts as
    // success. Roots are compared as text, so "/packs/foo" and "/packs/foo/" count as different.
    if (!(old->replacements || old->dump == 1) || old->root != s->root) return true;
    if (!carry_tracking(s->yaml_pack, old->yaml_pack)) {
        put_error(error_text, error_size, "Could not preserve texture-upload tracking during reload.");
        return false;
    }
    if (old->hashes_pack && s->hashes_pack) {
        u8* payload = nullptr;
        size_t size = 0;
        if (!hashes_save_tracking(old->hashes_pack, &payload, &size)) {
            put_error(error_text, error_size, "Could not save Beetle texture-upload tracking during reload.");
            return false;
        }
        const int restored = hashes_restore_tracking(s->hashes_pack, payload, size);
        // The payload belongs to this function after the save. It is freed before the result is
        // tested, so both outcomes release it.
        std::free(payload);
        if (!restored) {
            put_error(error_text, error_size, "Could not restore Beetle texture-upload tracking during reload.");
            return false;
        }
    }
    s->upload_rects = old->upload_rects;
    return true;
}

void print_summary(const TexturePackSession& s) {
    YamlPackStats yaml{};
    yaml_pack_stats(s.yaml_pack, &yaml);
    u64 replacements = yaml.replacements, ambiguous = yaml.ambiguous;
    if (s.hashes_pack) {
        HashesIniStats h{};
        hashes_pack_stats(s.hashes_pack, &h);
        // With a Hashes.ini pack its counts replace those of the YAML pack, while the ignored
        // count and the messages still come from the YAML pack.
        replacements = h.replacements;
        ambiguous = h.ambiguous;
    }
    std::printf("corvane: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(),
                (size_t)replacements, (size_t)ambiguous, (size_t)yaml.ignored);
    std::fflush(stdout);
    if (yaml.diag_text && !yaml.diag_text->empty())
        std::fprintf(stderr, "corvane: texture pack: %s\n", yaml.diag_text->c_str());
}
}  // namespace

TexturePackSession* hd_active_session() { return s_owner.session; }

// Takes ownership of `session`. The new one is in place before the old is destroyed, so
// hd_active_session never returns a freed session; passing the active one again changes nothing.
void hd_replace_session(TexturePackSession* session) {
    TexturePackSession* old = s_owner.session;
    s_owner.session = session;
    if (old != session) destroy_session(old);
}

u64 hd_generation() { return s_generation.load(std::memory_order_acquire); }

const u16* hd_vram() { return s_vram.load(std::memory_order_acquire); }
void hd_set_vram(u16* vram) { s_vram.store(vram, std::memory_order_release); }

bool hd_dumps_suppressed() { return s_dumps_suppressed.load(std::memory_order_acquire) != 0; }
void hd_suppress_dumps(int on) { s_dumps_suppressed.store(on ? 1 : 0, std::memory_order_release); }

int open_texture_pack_session(const char* path, int replacements, int dump, char* error_text, size_t error_size) {
    put_error(error_text, error_size, "");
    if (!path || !*path) {
        // An empty path with both switches off is a request to close and succeeds. With either
        // switch on, a folder is required.
        if (!replacements && !dump) {
            hd_close_session();
            return 1;
        }
        put_error(error_text, error_size, "Select an external texture-pack directory.");
        return 0;
    }
    auto* s = new TexturePackSession;
    s->root = path;
    s->replacements = replacements ? 1 : 0;
    s->dump = dump ? 1 : 0;
    try {
        // Everything that can fail in loading happens before the active session is touched, so a
        // bad folder leaves the old session running. Exceptions from the folder calls become error
        // text here.
        if (!load_packs(s, error_text, error_size)) {
            destroy_session(s);
            return 0;
        }
    } catch (const std::exception& e) {
        put_error(error_text, error_size, e.what());
        destroy_session(s);
        return 0;
    }
    const HdRendererServices& gl = hd_renderer();
    if (TexturePackSession* old = hd_active_session()) {
        gl.clear_hd_texture_cache();
        if (!take_over(old, s, error_text, error_size)) {
            destroy_session(s);
            return 0;
        }
    }
    // Mode 1 is set when either switch is on, and 0 when both are off.
    gl.set_hd_texture_mode(s->replacements ? 1 : s->dump);
    gl.clear_hd_texture_cache();
    // The cache is emptied before this destroys the old session, and the generation rises only
    // once the new one is active.
    hd_replace_session(s);
    advance_generation();
    print_summary(*s);
    return 1;
}

// Works with no session open as well; the generation then rises all the same.
void hd_close_session() {
    const HdRendererServices& gl = hd_renderer();
    gl.set_hd_texture_mode(0);
    gl.clear_hd_texture_cache();
    hd_replace_session(nullptr);
    advance_generation();
}

int hd_reload_session(char* error_text, size_t error_size) {
    const TexturePackSession* s = hd_active_session();
    if (!s) {
        put_error(error_text, error_size, "No texture-pack session is active.");
        return 0;
    }
    // A copy is needed: open_texture_pack_session destroys the session that owns s->root while the
    // path is still in use.
    const std::string root = s->root;
    return open_texture_pack_session(root.c_str(), s->replacements, s->dump, error_text, error_size);
}

void hd_set_dump(int on) {
    TexturePackSession* s = hd_active_session();
    const u8 want = on ? 1 : 0;
    if (!s || s->dump == want) return;
    const HdRendererServices& gl = hd_renderer();
    gl.gl_full_sync("hd_set_dump");
    if (!want) {
        char message[256] = {};
        // A failed flush leaves dumping switched on and the mode unchanged, with dump_failed and
        // last_message recording it. A later call can try again.
        if (flush_pending_dumps(s->yaml_pack, message, sizeof message) < 0) {
            s->last_message = message;
            s->dump_failed = 1;
            return;
        }
    } else if (!s->replacements) {
        // Tracking starts afresh only if neither switch was on before. With replacements on it is
        // already in use and must be kept.
        hd_reset_tracking(s);
    }
    // Reads as (want || replacements) ? 1 : 0, so switching dumps off keeps mode 1 while
    // replacements are on.
    gl.set_hd_texture_mode(want || s->replacements ? 1 : 0);
    s->dump = want;
    s->dump_failed = 0;
}

void hd_count_gl_cache_hit() {
    if (TexturePackSession* s = hd_active_session()) ++s->diag.gl_cache_hits;
}

// Nonzero `evicted` counts an eviction, zero an upload. Without a session the event is not
// counted.
void hd_count_gl_texture_change(int evicted) {
    if (TexturePackSession* s = hd_active_session()) ++(evicted ? s->diag.gl_evictions : s->diag.gl_uploads);
}
