// Modified-code pages, the executable text guard and the native tier's page
// watches. A page is 4 KiB; the maps cover the 8 MiB RAM buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/abi/game_lookup.h"
#include "core/bus/mem_internal.h"
#include "core/dispatch/native_port.h"
#include "platform/switches.h"

// Until the first reset only the kernel area is watched.
u8 mem_cv_store_watch[MEM_PAGES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// RAM from this physical address up is treated as overlay code, which mem_must_interpret sends to
// the interpreter.
u32 overlay_region_floor = 0x98000;

namespace {
// The bitmaps hold one bit per page and answer different questions. code_dirty marks code that
// must be interpreted, image_store_dirty marks pages where RAM may differ from the text, and
// image_diverged remembers pages where mem_text_image_intact found a difference. diverged_count is
// the number of bits set in the last one and must change with it.
struct CodeValidity {
    u32 code_dirty[MEM_PAGE_WORDS];
    u32 image_store_dirty[MEM_PAGE_WORDS];
    u32 image_diverged[MEM_PAGE_WORDS];
    u32 diverged_count;
    u32 native_watch[MEM_PAGE_WORDS];
    u32 page_store_counts[MEM_PAGES];
    u32 generation;
    u32 text_image_lo = 0x10000;
    std::vector<u8> image;   // the text the game module was translated from
    u32 image_start, image_end;
    bool has_image;
};
CodeValidity s_cv;

// 16 pages, the same ones that mem_cv_store_watch starts out watching.
constexpr u32 LOW_PAGES = 0x10000 >> MEM_PAGE_SHIFT;   // the kernel area: every store is noted
constexpr u8 WATCH_LOW = 1, WATCH_IMAGE = 2, WATCH_NATIVE = 4;

// Page 37 is bit 5 of word 1.
bool test_bit(const u32* map, u32 page) { return (map[page >> 5] >> (page & 31)) & 1; }
// Returns true only if the bit was clear, which lets callers act on the first change alone.
bool set_bit(u32* map, u32 page) {
    u32 m = 1u << (page & 31);
    bool was = map[page >> 5] & m;
    map[page >> 5] |= m;
    return !was;
}
void clear_bit(u32* map, u32 page) { map[page >> 5] &= ~(1u << (page & 31)); }

bool force_interp(void) { return runtime_switches.force_interp; }
bool shellwin_interp(void) { return runtime_switches.shellwin_interp; }

// Drops the segment bits, then wraps addresses within the first 8 MiB by ram_mask; with a mask of
// 0x1FFFFF, 0x80210000 becomes 0x10000. Higher addresses keep their value and so fail the callers'
// RAM size test.
u32 fold(u32 address) {
    u32 p = address & 0x1FFFFFFFu;
    return p & (p > 0x7FFFFFu ? 0x1FFFFFFFu : ram_mask);
}

// The whole range must lie inside the image; callers clip or check it first.
bool ram_equals_image(u32 p, u32 length) {
    return std::memcmp(ram + p, s_cv.image.data() + (p - s_cv.image_start), length) == 0;
}

// Why stores into a page must reach mem_cv_note_ram_store and the native
// watch: the kernel area, text pages whose store-dirty bit is still clear
// (a store may set it), pages holding native code.
void refresh_store_watch(u32 page) {
    // The byte is rebuilt from the maps rather than adjusted, so this must run after a change to
    // image_store_dirty or native_watch.
    u8 w = page < LOW_PAGES ? WATCH_LOW : 0;
    if (s_cv.has_image && page >= s_cv.image_start >> MEM_PAGE_SHIFT &&
        page <= (s_cv.image_end - 1) >> MEM_PAGE_SHIFT && !test_bit(s_cv.image_store_dirty, page))
        w |= WATCH_IMAGE;
    if (test_bit(s_cv.native_watch, page)) w |= WATCH_NATIVE;
    mem_cv_store_watch[page] = w;
}

void refresh_all_store_watches(void) {
    for (u32 page = 0; page < MEM_PAGES; ++page) refresh_store_watch(page);
}

void clear_image_maps(void) {
    std::memset(s_cv.image_store_dirty, 0, sizeof s_cv.image_store_dirty);
    std::memset(s_cv.image_diverged, 0, sizeof s_cv.image_diverged);
    s_cv.diverged_count = 0;
    refresh_all_store_watches();
}

// Pages of [p, p + length) clipped to the RAM size; false when empty.
bool page_span(u32 p, u32 length, u32* first, u32* last) {
    u32 size = mem_get_ram_size();
    if (length == 0 || p >= size) return false;
    // Computed in 64 bits so that a large length cannot wrap. With p 0x1FFF and length 2 the end
    // is 0x2001, which gives pages 1 and 2.
    u64 end = (u64)p + length;
    *first = p >> MEM_PAGE_SHIFT;
    *last = (u32)((end > size ? size : end) - 1) >> MEM_PAGE_SHIFT;
    return true;
}

// Marks the text pages where RAM differs from the text: a page left unmarked
// holds the text exactly, and a store that changes it marks it.
void scan_image_pages(void) {
    clear_image_maps();
    if (!s_cv.has_image) return;
    u32 end = std::min(s_cv.image_end, mem_get_ram_size());
    for (u32 p = s_cv.image_start; p < end;) {
        // Stops at the next page boundary, so an image starting at 0x10800 has its first
        // comparison cover 0x800 bytes.
        u32 next = std::min(end, ((p >> MEM_PAGE_SHIFT) + 1) << MEM_PAGE_SHIFT);
        if (!ram_equals_image(p, next - p)) set_bit(s_cv.image_store_dirty, p >> MEM_PAGE_SHIFT);
        p = next;
    }
    // The refresh in clear_image_maps ran before the differing pages were marked. This one takes
    // the image watch off them, since a store there has no bit left to set.
    refresh_all_store_watches();
}

// The text the game module was translated from, as the module records it;
// none when it records none.
void arm_module_source(void) {
    const GameSourceImage* src = cpu_game_module.source_image ? cpu_game_module.source_image() : nullptr;
    if (!src || !src->bytes || src->length == 0) return;
    mem_set_exe_image(src->start, src->bytes, src->length);
}

bool ranges_unchanged(const CodeRange* ranges, u32 count) {
    // An empty list proves nothing and therefore counts as changed.
    if (!ranges || count == 0 || !s_cv.has_image || force_interp()) return false;
    for (u32 i = 0; i < count; ++i) {
        u32 len = ranges[i].length;
        u32 p = ranges[i].address & 0x1FFFFFFFu;
        // Subtracting from image_end avoids the overflow that p + len could have.
        if (len == 0 || p < s_cv.image_start || p >= s_cv.image_end || s_cv.image_end - p < len) return false;
        for (u32 page = p >> MEM_PAGE_SHIFT; page <= (p + len - 1) >> MEM_PAGE_SHIFT; ++page) {
            // The first page is tested at p itself, because the limits in mem_must_interpret need
            // not fall on page boundaries: a range at 0x12340 is tested there and then at 0x13000.
            u32 at = std::max(p, page << MEM_PAGE_SHIFT);
            if (test_bit(s_cv.image_store_dirty, page) || mem_must_interpret(at)) {
                // One doubtful page leads to a comparison of the entire range, which settles the
                // question, so the remaining pages are skipped.
                if (!ram_equals_image(p, len)) return false;
                break;
            }
        }
    }
    return true;
}
}  // namespace

bool mem_must_interpret(u32 address) {
    u32 b = fold(address);
    // Addresses outside RAM, such as ROM, are never forced to the interpreter here.
    if (b >= mem_get_ram_size()) return false;
    if (force_interp() && b > 0xFFFF) return true;
    if (shellwin_interp() && b >= 0x30000 && b < 0x5B000) return true;
    if (b >= overlay_region_floor) return true;
    // The gap between the kernel area and the start of the translated text has no text to match.
    if (b >= 0x10000 && b < s_cv.text_image_lo) return true;
    return test_bit(s_cv.code_dirty, b >> MEM_PAGE_SHIFT);
}

bool mem_text_image_intact(u32 p) {
    if (force_interp() && p > 0xFFFF) return false;
    if (!s_cv.has_image || p < s_cv.image_start || p >= s_cv.image_end) return !mem_must_interpret(p);
    u32 page = p >> MEM_PAGE_SHIFT;
    // A recorded difference is final until the maps are cleared or mem_update_exe_image changes
    // that page's text.
    if (test_bit(s_cv.image_diverged, page)) return false;
    if (!test_bit(s_cv.image_store_dirty, page) && !mem_must_interpret(p)) return true;
    // Compares at most 256 bytes from p, fewer near the end of the image, so a changed variable
    // elsewhere on the page does not condemn this code.
    if (ram_equals_image(p, std::min(s_cv.image_end - p, 256u))) return true;
    set_bit(s_cv.image_diverged, page);
    // The bit was seen clear above, so each page is counted once.
    s_cv.diverged_count++;
    return false;
}

bool mem_code_ranges_unchanged(const CodeRange* ranges, u32 count) { return ranges_unchanged(ranges, count); }
bool mem_code_ranges_unchanged_native(const CodeRange* ranges, u32 count) { return ranges_unchanged(ranges, count); }

void mem_mark_code_dirty(u32 p, u32 length) {
    u32 first, last;
    if (!page_span(p, length, &first, &last)) return;
    mem_kbless_drop_if_overlaps(p, length);
    for (u32 page = first; page <= last; ++page) set_bit(s_cv.code_dirty, page);
    s_cv.generation++;
}

u32 mem_get_dirty_code_word(u32 index) { return index < MEM_PAGE_WORDS ? s_cv.code_dirty[index] : 0; }
// Rounds up to whole words: 2 MiB of RAM has 512 pages and needs 16 words.
u32 mem_dirty_code_word_count(void) { return ((mem_get_ram_size() >> MEM_PAGE_SHIFT) + 31) >> 5; }

// The map is cleared first, so null words or a short list leave the remaining pages clean; words
// beyond the RAM size are ignored.
void mem_restore_dirty_code_pages(const u32* words, u32 count) {
    std::memset(s_cv.code_dirty, 0, sizeof s_cv.code_dirty);
    u32 n = std::min(count, mem_dirty_code_word_count());
    if (words) std::memcpy(s_cv.code_dirty, words, n * sizeof(u32));
    s_cv.generation++;
}

u32 mem_code_map_generation(void) { return s_cv.generation; }

void mem_set_exe_image(u32 start, const u8* bytes, u32 length) {
    u32 size = mem_get_ram_size();
    if (!bytes || length == 0 || start >= size) return;
    // Clipping to RAM keeps image_end within it, so ram_equals_image cannot run past the RAM size
    // for a range inside the image.
    u32 kept = std::min(length, size - start);
    s_cv.image.assign(bytes, bytes + kept);
    s_cv.image_start = start;
    s_cv.image_end = start + kept;
    s_cv.has_image = true;
    scan_image_pages();
}

bool mem_has_exe_image(void) { return s_cv.has_image; }

// Changes the reference copy, not RAM. Only the part that overlaps the image is taken.
void mem_update_exe_image(u32 p, const u8* bytes, u32 length) {
    if (!s_cv.has_image || !bytes || length == 0) return;
    u64 lo = std::max<u64>(p, s_cv.image_start);
    u64 hi = std::min<u64>((u64)p + length, s_cv.image_end);
    if (lo >= hi) return;
    u8* dst = s_cv.image.data() + (lo - s_cv.image_start);
    const u8* src = bytes + (lo - p);
    if (std::memcmp(dst, src, hi - lo) == 0) return;
    std::memcpy(dst, src, hi - lo);
    for (u32 page = (u32)lo >> MEM_PAGE_SHIFT; page <= (u32)(hi - 1) >> MEM_PAGE_SHIFT; ++page) {
        // Forgetting the recorded difference makes mem_text_image_intact compare the page afresh
        // against the new text.
        if (test_bit(s_cv.image_diverged, page)) {
            clear_bit(s_cv.image_diverged, page);
            s_cv.diverged_count--;
        }
    }
}

u32 mem_get_dirty_image_page_count(void) { return s_cv.diverged_count; }

void mem_rescan_after_state_load(void) {
    // Counts a write on every page, so sums taken earlier with mem_sum_page_writes no longer
    // match.
    for (u32& c : s_cv.page_store_counts) c++;
    native_bump_write_generation();
    scan_image_pages();
    mem_kbless_drop_all();
    native_invalidate_all_candidates();
}

void mem_set_text_image_lo(u32 physical) { s_cv.text_image_lo = physical; }
void mem_set_overlay_region_floor(u32 physical) { overlay_region_floor = physical; }
u32 mem_get_text_image_lo(void) { return s_cv.text_image_lo; }
u32 mem_get_overlay_region_floor(void) { return overlay_region_floor; }

// Pages of the kernel area and the overlay region keep their marks. With a lower limit of 0x10000
// and a floor of 0x98000, pages 0x10 to 0x97 are cleared.
void mem_clear_text_image_dirty(void) {
    if (overlay_region_floor <= 0x10000) return;
    u32 lo = std::max(s_cv.text_image_lo, 0x10000u);
    u32 hi = std::min(overlay_region_floor, mem_get_ram_size());
    if (lo >= hi) return;
    for (u32 page = lo >> MEM_PAGE_SHIFT; page <= (hi - 1) >> MEM_PAGE_SHIFT; ++page) clear_bit(s_cv.code_dirty, page);
}

void mem_clear_low_words(void) { std::memset(ram, 0, 16); }

void mem_rescan_text_image(void) { scan_image_pages(); }

void mem_note_host_ram_copy(u32 p, u32 length) {
    u32 first, last;
    if (!s_cv.has_image || !page_span(p, length, &first, &last)) return;
    // The pages are marked without comparing any bytes; later checks then compare the contents
    // instead of relying on a clear bit.
    for (u32 page = first; page <= last; ++page) {
        set_bit(s_cv.image_store_dirty, page);
        refresh_store_watch(page);
    }
}

// Watches accumulate: a page stays watched until mem_cv_reset.
void mem_watch_native_code_pages(u32 p, u32 length) {
    u32 first, last;
    if (!page_span(p, length, &first, &last)) return;
    for (u32 page = first; page <= last; ++page) {
        set_bit(s_cv.native_watch, page);
        refresh_store_watch(page);
    }
}

const u32* mem_page_store_counts(void) { return s_cv.page_store_counts; }

// Useful only for comparison with an earlier sum of the same range. Counts are per page, so a
// store beside the range but on the same page also changes the result.
u32 mem_sum_page_writes(u32 p, u32 length) {
    u32 first, last, sum = 0;
    if (!page_span(p, length, &first, &last)) return 0;
    for (u32 page = first; page <= last; ++page) sum += s_cv.page_store_counts[page];
    return sum;
}

// Bus side.

void mem_cv_note_ram_store(u32 b, u32 width, u32 value) {
    if (b < 0x10000) {
        // Only the first store into a clean page raises the generation; repeated stores leave it
        // alone.
        if (b < mem_get_ram_size() && set_bit(s_cv.code_dirty, b >> MEM_PAGE_SHIFT)) s_cv.generation++;
        mem_kbless_note_store(b);
    }
    if (s_cv.has_image && b >= s_cv.image_start && (u64)b + width <= s_cv.image_end) {
        u8 bytes[4];
        std::memcpy(bytes, &value, 4);
        // Compares the stored value itself, low byte first, so rewriting the text with identical
        // bytes leaves the page clean. The first real difference marks the page and lifts its
        // image watch.
        if (std::memcmp(bytes, s_cv.image.data() + (b - s_cv.image_start), width) != 0 &&
            set_bit(s_cv.image_store_dirty, b >> MEM_PAGE_SHIFT))
            refresh_store_watch(b >> MEM_PAGE_SHIFT);
    }
}

bool mem_cv_native_watched(u32 page) { return page < MEM_PAGES && test_bit(s_cv.native_watch, page); }
void mem_cv_count_native_store(u32 page) {
    if (page < MEM_PAGES) s_cv.page_store_counts[page]++;
}

// Order matters: native_watch is cleared before clear_image_maps, which rebuilds the store watches
// from it, and the module's text is armed last so that its scan results survive. The generation is
// raised rather than zeroed, so a value remembered from before the reset does not match.
void mem_cv_reset(void) {
    std::memset(s_cv.code_dirty, 0, sizeof s_cv.code_dirty);
    std::memset(s_cv.native_watch, 0, sizeof s_cv.native_watch);
    clear_image_maps();
    std::memset(s_cv.page_store_counts, 0, sizeof s_cv.page_store_counts);
    s_cv.generation++;
    mem_kbless_reset();
    arm_module_source();
}
