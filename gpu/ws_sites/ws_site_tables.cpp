// The plain site tables (sorted physical addresses, searched by binary
// search), the short address lists, the screen-size immediates and the
// automatic-mode switches, with their setters and membership tests.
#include <algorithm>
#include <cstdio>

#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"
#include "gpu/ws_sites/ws_sites_internal.h"

namespace {

// Setters copy the caller's lists into fixed static storage, so no pointer is kept, and the tests
// later read that storage without allocating or locking. Addresses are masked the same way on
// loading and on lookup, which makes the mirrored forms of one address match. Each load of an
// address table or list then recomputes one shared "anything loaded" bit, and the function at the
// end folds the bits of all groups into the flag that arms the interpreter's rules. A test
// therefore counts only once its setter has run, except for the screen sizes, which start out
// filled.
struct WsSiteTable {
    u32 address[WS_SITE_TABLE_CAP];
    i32 count;
};

// K_PLAIN_KINDS is the number of kinds and sizes s_tables, so a new kind goes before it.
enum PlainKind {
    K_BIAS, K_BIAS_LOWER, K_SLTI, K_SLTI_LOWER, K_RANGE, K_VXRANGE, K_DEPTH, K_NEGSUB, K_PLANE_NX, K_XCLIP_LOAD,
    K_BLTZ, K_BGEZ, K_BRANCH_KEEP, K_CLIP_EDGE, K_PLAIN_KINDS
};

WsSiteTable s_tables[K_PLAIN_KINDS];
i32 s_clip_edge_width = 320;

struct WsSiteList {
    u32 address[WS_SITE_LIST_CAP];
    i32 count;
};
WsSiteList s_backdrop_x, s_local_viewport_width;

const u32 k_default_widths[] = {320, 321};
const u32 k_default_heights[] = {224, 241};
// Starts with the defaults, so the width test works before any setter call. The unused slots are
// zero, but the count keeps them out of the search, so an immediate of 0 does not match them.
u32 s_screen_w[WS_SCREEN_IMM_CAP] = {320, 321};
i32 s_screen_w_count = 2;
u32 s_screen_h[WS_SCREEN_IMM_CAP] = {224, 241};
i32 s_screen_h_count = 2;

bool s_auto_screen_x = false;
bool s_auto_backdrop = false;

// Folds a null list and a zero or negative count into 0, so the loaders need no further check
// before they read the list.
i32 usable_count(const u32* list, i32 count) { return list && count > 0 ? count : 0; }

// All plain tables and both lists share one group bit, so every one is scanned: emptying one table
// must not clear the bit while another still holds entries.
void note_plain_loaded() {
    bool any = s_backdrop_x.count > 0 || s_local_viewport_width.count > 0;
    for (const WsSiteTable& t : s_tables) any = any || t.count > 0;
    ws_sites_note_loaded(WS_GROUP_PLAIN, any);
}

// Masks, sorts and de-duplicates the first 256 addresses. `key` names the
// list in the notice about a longer one; null cuts it silently.
void load_table(PlainKind kind, const u32* list, i32 count, const char* key) {
    WsSiteTable& t = s_tables[kind];
    count = usable_count(list, count);
    if (count > WS_SITE_TABLE_CAP) {
        // Reported before the cut, so the notice shows the length that was asked for.
        if (key)
            std::fprintf(stderr,
                         "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                         "vanilla in interpreted code\n",
                         key, count, WS_SITE_TABLE_CAP);
        count = WS_SITE_TABLE_CAP;
    }
    // Masking comes before the sort because it can change the order, and the binary search needs
    // the masked values ascending. It also exposes duplicates: 0x80012340 and 0xA0012340 both
    // become 0x00012340, and std::unique leaves one entry.
    for (i32 i = 0; i < count; ++i) t.address[i] = list[i] & WS_PHYS_MASK;
    std::sort(t.address, t.address + count);
    t.count = (i32)(std::unique(t.address, t.address + count) - t.address);
    note_plain_loaded();
}

bool in_table(PlainKind kind, u32 address) {
    const WsSiteTable& t = s_tables[kind];
    const u32 a = address & WS_PHYS_MASK;
    const u32* end = t.address + t.count;
    // Finds the first entry not below a. That is end when the table is empty or every entry is
    // smaller, so end is ruled out before the entry is read.
    const u32* at = std::lower_bound(t.address, end, a);
    return at != end && *at == a;
}

// Entries stay in the caller's order, duplicates included, because in_list scans them one by one.
// Entries past the cap of 16 are dropped without a notice.
void load_list(WsSiteList& l, const u32* list, i32 count) {
    count = std::min(usable_count(list, count), WS_SITE_LIST_CAP);
    for (i32 i = 0; i < count; ++i) l.address[i] = list[i] & WS_PHYS_MASK;
    l.count = count;
    note_plain_loaded();
}

bool in_list(const WsSiteList& l, u32 address) {
    const u32 a = address & WS_PHYS_MASK;
    for (i32 i = 0; i < l.count; ++i)
        if (l.address[i] == a) return true;
    return false;
}

// Values are copied unmasked, since they are immediates and not addresses. The result is never
// empty with the defaults given here, and loading it leaves the armed state alone.
void load_imms(u32* out, i32* out_count, const u32* list, i32 count, const u32* defaults, i32 default_count) {
    count = usable_count(list, count);
    if (count == 0) list = defaults, count = default_count;
    count = std::min(count, WS_SCREEN_IMM_CAP);
    std::copy(list, list + count, out);
    *out_count = count;
}

}  // namespace

// All three tables are replaced together, so a null list here empties its table instead of keeping
// the earlier entries.
void ws_set_cull_sites(const u32* bias, i32 bias_count, const u32* slti, i32 slti_count, const u32* range,
                       i32 range_count) {
    load_table(K_BIAS, bias, bias_count, "bias_sites");
    load_table(K_SLTI, slti, slti_count, "slti_sites");
    load_table(K_RANGE, range, range_count, "range_sites");
}

void ws_set_bias_lower_sites(const u32* list, i32 count) { load_table(K_BIAS_LOWER, list, count, nullptr); }
void ws_set_slti_lower_sites(const u32* list, i32 count) {
    load_table(K_SLTI_LOWER, list, count, "slti_lower_sites");
}
void ws_set_negsub_sites(const u32* list, i32 count) { load_table(K_NEGSUB, list, count, "negsub_sites"); }
void ws_set_vxrange_sites(const u32* list, i32 count) { load_table(K_VXRANGE, list, count, "vxrange_sites"); }
void ws_set_depth_sites(const u32* list, i32 count) { load_table(K_DEPTH, list, count, "depth_sites"); }
void ws_set_plane_nx_sites(const u32* list, i32 count) { load_table(K_PLANE_NX, list, count, "plane_nx_sites"); }
void ws_set_xclip_load_sites(const u32* list, i32 count) {
    load_table(K_XCLIP_LOAD, list, count, "xclip_load_sites");
}

void ws_set_branch_sites(const u32* bltz, i32 bltz_count, const u32* bgez, i32 bgez_count, const u32* keep,
                         i32 keep_count) {
    load_table(K_BLTZ, bltz, bltz_count, "bltz_sites");
    load_table(K_BGEZ, bgez, bgez_count, "bgez_sites");
    load_table(K_BRANCH_KEEP, keep, keep_count, "branch_keep_sites");
}

void ws_set_clip_edge_sites(const u32* list, i32 count, u32 width) {
    load_table(K_CLIP_EDGE, list, count, "clip_edge_x_load_sites");
    // The width is set anew on each call, even with an empty list; an earlier custom width does
    // not survive a call with 0.
    s_clip_edge_width = width == 0 ? 320 : (i32)width;
}

void ws_set_screen_imms(const u32* widths, i32 width_count, const u32* heights, i32 height_count) {
    load_imms(s_screen_w, &s_screen_w_count, widths, width_count, k_default_widths, 2);
    load_imms(s_screen_h, &s_screen_h_count, heights, height_count, k_default_heights, 2);
}

void ws_set_auto_screen(bool auto_screen_x, bool auto_backdrop) {
    s_auto_screen_x = auto_screen_x;
    s_auto_backdrop = auto_backdrop;
    // Both switches share one bit, so it is worked out from the two together: turning one off
    // keeps the group loaded while the other is on.
    ws_sites_note_loaded(WS_GROUP_AUTO, auto_screen_x || auto_backdrop);
}

void ws_set_backdrop_x_sites(const u32* list, i32 count) { load_list(s_backdrop_x, list, count); }
void ws_set_local_viewport_width_sites(const u32* list, i32 count) {
    load_list(s_local_viewport_width, list, count);
}

bool ws_is_bias_site(u32 address) { return in_table(K_BIAS, address); }
bool ws_is_bias_lower_site(u32 address) { return in_table(K_BIAS_LOWER, address); }
bool ws_is_slti_site(u32 address) { return in_table(K_SLTI, address); }
bool ws_is_slti_lower_site(u32 address) { return in_table(K_SLTI_LOWER, address); }
bool ws_is_range_site(u32 address) { return in_table(K_RANGE, address); }
bool ws_is_vxrange_site(u32 address) { return in_table(K_VXRANGE, address); }
bool ws_is_depth_site(u32 address) { return in_table(K_DEPTH, address); }
bool ws_is_negsub_site(u32 address) { return in_table(K_NEGSUB, address); }
bool ws_is_plane_nx_site(u32 address) { return in_table(K_PLANE_NX, address); }
bool ws_is_xclip_load_site(u32 address) { return in_table(K_XCLIP_LOAD, address); }
bool ws_is_bltz_site(u32 address) { return in_table(K_BLTZ, address); }
bool ws_is_bgez_site(u32 address) { return in_table(K_BGEZ, address); }
bool ws_is_branch_keep_site(u32 address) { return in_table(K_BRANCH_KEEP, address); }
bool ws_is_clip_edge_x_load_site(u32 address) { return in_table(K_CLIP_EDGE, address); }
bool ws_is_local_viewport_width_site(u32 address) { return in_list(s_local_viewport_width, address); }
bool ws_is_backdrop_x_site(u32 address) { return in_list(s_backdrop_x, address); }

bool ws_is_screen_w_imm(u32 imm) {
    for (i32 i = 0; i < s_screen_w_count; ++i)
        if (s_screen_w[i] == imm) return true;
    return false;
}

bool ws_is_screen_h_imm(u32 imm) {
    for (i32 i = 0; i < s_screen_h_count; ++i)
        if (s_screen_h[i] == imm) return true;
    return false;
}

bool ws_is_auto_screen_x() { return s_auto_screen_x; }
// The switch alone is not enough: the frame state is asked on each call, so the answer can change
// between frames without a setter call.
bool ws_is_auto_backdrop_active() { return s_auto_backdrop && ws_is_native_wide_frame(); }
i32 ws_get_clip_edge_width() { return s_clip_edge_width; }

// --- Whether the interpreter's rules are armed.

static u32 s_loaded_groups = 0;

// Touches only the caller's own bits, so groups load and unload independently. With plain (1) and
// automatic (2) loaded the mask is 3; unloading plain leaves 2 and the rules stay armed, and
// unloading automatic as well gives 0 and disarms them.
void ws_sites_note_loaded(u32 group, bool loaded) {
    s_loaded_groups = loaded ? (s_loaded_groups | group) : (s_loaded_groups & ~group);
    ws_interp_rules_armed = s_loaded_groups != 0;
}
