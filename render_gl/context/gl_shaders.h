// GLSL 330 sources of the renderer's programs, one stage each.
#pragma once
#include <string>

extern const char k_vs_fullscreen[];        // one triangle over the viewport from the vertex index
extern const char k_vs_fullscreen_uv[];     // ... with v_uv across u_uv_rect
extern const char k_vs_native[];            // a position in VRAM pixels
extern const char k_vs_wide[];              // a position in VRAM pixels on a wide surface
// Present resolve: filters, chroma, scanlines, gamma. With PRESENT_FILTER
// defined (0 plain, 1 sharp bilinear, 2 bicubic, 3 area) only that filter
// is compiled in; without it u_sharp chooses at run time. With PRESENT_BARE
// defined the chroma, scanline and gamma stages are left out: the filtered
// sample is the output.
extern const char k_fs_present[];
// k_fs_present with PRESENT_FILTER defined as `filter`, and PRESENT_BARE
// when `bare`.
std::string gl_present_fragment_source(int filter, bool bare = false);
extern const char k_fs_blend[];             // two-frame blend
extern const char k_fs_texel_copy[];        // exact texel copy with the mask-bit passes
extern const char k_fs_pack15[];            // the high-resolution surface to console pixels
extern const char k_fs_stencil_tile[];      // mask-bit stencil tile
extern const char k_vs_color[], k_fs_color[];         // colour draws
extern const char k_vs_textured[], k_fs_textured[];   // textured draws (dual-source)
