// The verdict caches of the widescreen code-pattern analyses and the code
// window they examine. A verdict stands while the PC, the code-map
// generation and the word at the PC are those it was worked out for: a
// lookup costs one entry compare and one RAM read.
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/cpu/ws_analysis.h"
#include "core/cpu/ws_analysis_internal.h"

namespace {

constexpr u32 CACHE_ENTRIES = 8192;
constexpr u32 PHYS_MASK = 0x1FFFFFFF;
constexpr u32 RAM_MIRROR_END = 0x800000;   // addresses below fold onto RAM
constexpr u32 WINDOW_BEFORE = 512;
constexpr u32 BACKDROP_AFTER = 516;
constexpr u32 SCREEN_X_AFTER = 512;

struct BackdropVerdict {
    u32 pc, generation, word;
    u8 kind;
    s16 step;
};
struct ScreenXVerdict {
    u32 pc, generation, word;
    u8 result;
};

BackdropVerdict s_backdrop[CACHE_ENTRIES];
ScreenXVerdict s_bltz[CACHE_ENTRIES];
ScreenXVerdict s_bound[CACHE_ENTRIES];

const CpuWsWindowTests* s_tests = nullptr;

inline u32 slot_of(u32 pc) { return (pc >> 2) & (CACHE_ENTRIES - 1); }

// The RAM offset of pc's word, or ram_size when it is not in RAM.
inline u32 ram_offset(u32 pc, u32 ram_size) {
    u32 p = pc & PHYS_MASK & ~3u;
    if (p >= RAM_MIRROR_END) return ram_size;
    return p & (ram_size - 1);
}

inline u32 ram_word(const u8* ram, u32 offset) {
    u32 v;
    std::memcpy(&v, ram + offset, 4);
    return v;
}

// The word at pc as the caches key it (0 outside RAM), read through the
// runtime's RAM view.
inline u32 word_at(u32 pc) {
    const u32 size = ram_mask + 1;
    const u32 off = ram_offset(pc, size);
    return off < size ? ram_word(ram, off) : 0;
}

template <typename Entry>
inline bool still_valid(const Entry& e, u32 pc, u32 generation, u32 word) {
    return e.pc == pc && e.generation == generation && e.word == word;
}

}  // namespace

void ws_build_code_window(u32 pc, u32 after, WsCodeWindow* w) {
    const u32 size = ram_mask + 1;
    const u32 p = ram_offset(pc, size);
    w->start = 0;
    w->n = 0;
    w->at = -1;
    if (p >= size) return;
    const u32 start = p > WINDOW_BEFORE ? p - WINDOW_BEFORE : 0;
    const u32 end = p + after < size ? p + after : size;
    w->start = start;
    w->n = (i32)((end - start) / 4);
    if (w->n > WS_WINDOW_MAX_WORDS) w->n = WS_WINDOW_MAX_WORDS;
    std::memcpy(w->words, ram + start, (size_t)w->n * 4);
    w->at = (i32)((p - start) / 4);
    if (w->at >= w->n) w->at = -1;
}

void cpu_install_ws_window_tests(const CpuWsWindowTests* tests) { s_tests = tests; }

void cpu_ws_backdrop_site(u32 pc, u8* kind, s16* step) {
    const u32 generation = mem_code_map_generation(), word = word_at(pc);
    BackdropVerdict& e = s_backdrop[slot_of(pc)];
    if (!still_valid(e, pc, generation, word)) {
        static WsCodeWindow window;
        ws_build_code_window(pc, BACKDROP_AFTER, &window);
        u8 k = 0;
        s16 s = 0;
        if (window.at >= 0) ws_analyse_backdrop(&window, window.at, &k, &s);
        e = BackdropVerdict{pc, generation, word, k, s};
    }
    *kind = e.kind;
    *step = e.kind ? e.step : 0;
}

namespace {

// A screen-x verdict: the screen-bounds test of the window, and with
// `bltz` also the BLTZ test at pc's word.
bool screen_x_verdict(ScreenXVerdict* cache, u32 pc, bool bltz) {
    const u32 generation = mem_code_map_generation(), word = word_at(pc);
    ScreenXVerdict& e = cache[slot_of(pc)];
    if (still_valid(e, pc, generation, word)) return e.result != 0;
    static WsCodeWindow window;
    ws_build_code_window(pc, SCREEN_X_AFTER, &window);
    bool result = false;
    if (s_tests && window.n > 0) {
        result = s_tests->screen_bounds_function(window.words, window.n);
        if (bltz) result = result && s_tests->screen_x_bltz(window.words, window.n, window.at);
    }
    e = ScreenXVerdict{pc, generation, word, (u8)result};
    return result;
}

}  // namespace

bool cpu_ws_auto_bltz_site(u32 pc) { return screen_x_verdict(s_bltz, pc, true); }
bool cpu_ws_auto_bound_site(u32 pc) { return screen_x_verdict(s_bound, pc, false); }
