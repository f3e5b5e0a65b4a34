// The derived disc: a legacy package's VCDIFF delta applied to the stock
// disc by the xdelta3 decoder (a child process), built once into
// <mods>/cache/<plan id>.bin, checked for size and digest, published by a
// rename and reused by later launches of the same plan. A stock cue sheet
// also gets <plan id>.cue beside it, so the disc's other files (CD audio
// tracks) stay mounted with the derived data file.
#pragma once
#include <string>

#include "mods/plan/mod_plan.h"

// True with the path to mount in *out_path (empty when the plan has no
// derived disc: the stock disc is mounted), false with the reason in the
// runtime state's error_text. Prints the "building" and "cached" lines.
bool derived_build_disc(const CorvaneV4::ModPlan& plan, std::string* out_path);

// The file the delta was made against: a cue sheet's first FILE, else the
// stock disc itself. Empty with the reason in error_text on failure.
std::string derived_find_cue_source();

// The decoder: CORVANE_XDELTA3 when set and not empty, else "xdelta3" in
// the mods folder's parent (beside the executable); absolute.
std::string derived_decoder_path(const std::string& mods_root);

// Runs `decoder -f -n -d -s source patch output`; false with the reason in
// error_text.
bool derived_run_xdelta3(const std::string& decoder, const std::string& source, const std::string& patch,
                         const std::string& output);

// `path` is a regular file of exactly the disc's output size.
bool derived_output_size_matches(const std::string& path, const CorvaneV4::PlanDerivedDisc& disc);
