// The game configuration's widescreen patch-site lists, handed to the site
// tables as plain arrays.
#include <vector>

#include "app/options/handover_internal.h"
#include "config/game_config.h"
#include "gpu/ws_sites/ws_sites.h"

namespace {

i32 count_of(const std::vector<u32>& v) { return (i32)v.size(); }

// The columns of a list of keyed entries.
template <typename Site>
std::vector<u32> column(const std::vector<Site>& sites, u32 Site::*field) {
    // Keeps the order of the sites, so entry i of every column taken from one list belongs to the
    // same site.
    std::vector<u32> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back(s.*field);
    return out;
}

}  // namespace

// Hands each list over without a test, so an empty one reaches its table too, with a count of 0.
// Plain lists go as pairs of pointer and count, each with its own length; lists of keyed entries
// are split into columns that share one count. The pointers into g hold only while its vectors are
// neither changed nor destroyed.
void host_hand_over_ws_sites(const GameConfig& g) {
    ws_set_cull_sites(g.cull_bias.data(), count_of(g.cull_bias), g.cull_slti.data(), count_of(g.cull_slti),
                      g.cull_range.data(), count_of(g.cull_range));
    ws_set_bias_lower_sites(g.cull_bias_lower.data(), count_of(g.cull_bias_lower));
    ws_set_slti_lower_sites(g.cull_slti_lower.data(), count_of(g.cull_slti_lower));
    ws_set_negsub_sites(g.cull_negsub.data(), count_of(g.cull_negsub));
    ws_set_vxrange_sites(g.cull_vxrange.data(), count_of(g.cull_vxrange));
    ws_set_depth_sites(g.cull_depth.data(), count_of(g.cull_depth));
    ws_set_plane_nx_sites(g.cull_plane_nx.data(), count_of(g.cull_plane_nx));
    ws_set_xclip_load_sites(g.cull_xclip_load.data(), count_of(g.cull_xclip_load));
    ws_set_branch_sites(g.cull_bltz.data(), count_of(g.cull_bltz), g.cull_bgez.data(), count_of(g.cull_bgez),
                        g.cull_branch_keep.data(), count_of(g.cull_branch_keep));
    // The width is a single value for the whole list, not one per site.
    ws_set_clip_edge_sites(g.cull_clip_edge_x_load.data(), count_of(g.cull_clip_edge_x_load), g.cull_clip_edge_width);

    // Each column() result is a temporary that lives to the end of the statement, so its pointer
    // is good only during the call. Two sites go over as two addresses, two expected words and two
    // masks in the same order, with a count of 2.
    const auto& mr = g.cull_masked_reject;
    ws_set_masked_reject_sites(column(mr, &CullMaskedRejectSite::address).data(),
                               column(mr, &CullMaskedRejectSite::expected).data(),
                               column(mr, &CullMaskedRejectSite::reject_mask).data(), (i32)mr.size());
    const auto& keep = g.cull_keep;
    ws_set_keep_sites(column(keep, &CullKeepSite::address).data(), column(keep, &CullKeepSite::expected).data(),
                      column(keep, &CullKeepSite::result).data(), (i32)keep.size());
    const auto& scale = g.cull_scale;
    ws_set_scale_sites(column(scale, &CullScaleSite::address).data(), column(scale, &CullScaleSite::expected).data(),
                       column(scale, &CullScaleSite::operand).data(),
                       column(scale, &CullScaleSite::half_extent).data(), (i32)scale.size());
    const auto& angle = g.cull_angle;
    ws_set_angle_sites(column(angle, &CullAngleSite::address).data(), column(angle, &CullAngleSite::expected).data(),
                       (i32)angle.size());
    const auto& sx = g.signed_x_bounds;
    ws_set_signed_x_bounds(column(sx, &SignedXBoundSite::address).data(),
                           column(sx, &SignedXBoundSite::expected).data(), (i32)sx.size());

    const AspectConeConfig& ac = g.aspect_cone;
    // column() handles u32 fields only, so the flag is turned into bytes by hand. A vector of bool
    // would not do, because it packs its bits and has no data() to pass.
    std::vector<u8> guards;
    for (const AspectConeSite& site : ac.sites) guards.push_back(site.queue_guard ? 1 : 0);
    // The site columns and the guards share one count. The three queue arrays at the end go
    // without a length of their own, so both sides have to agree on their size.
    ws_set_aspect_cone(column(ac.sites, &AspectConeSite::address).data(),
                       column(ac.sites, &AspectConeSite::expected).data(),
                       column(ac.sites, &AspectConeSite::cosine_threshold).data(),
                       column(ac.sites, &AspectConeSite::object_reg).data(),
                       column(ac.sites, &AspectConeSite::x_reg).data(), column(ac.sites, &AspectConeSite::z_reg).data(),
                       column(ac.sites, &AspectConeSite::y_reg).data(), guards.data(), (i32)ac.sites.size(),
                       ac.forward_addr, ac.object_type_offset, ac.hysteresis_pixels, ac.queue_reserve,
                       ac.queue_count_addrs, ac.queue_capacities, ac.queue_type_masks);

    ws_set_screen_imms(g.cull_w_imms.data(), count_of(g.cull_w_imms), g.cull_h_imms.data(), count_of(g.cull_h_imms));
    ws_set_auto_screen(g.cull_auto_screen_x, g.cull_auto_backdrop);
    ws_set_backdrop_x_sites(g.backdrop_x.data(), count_of(g.backdrop_x));
    ws_set_local_viewport_width_sites(g.local_viewport_width_sites.data(), count_of(g.local_viewport_width_sites));
}
