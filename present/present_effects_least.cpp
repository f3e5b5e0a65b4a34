// Stand-in until the post-effect chain exists: the values are kept for it.
#include "present/present_setup.h"

#include <string>

namespace {
std::string s_preset;
float s_bloom = 0.0f;
}  // namespace

void post_shader(const char* preset) { s_preset = preset ? preset : ""; }
void set_bloom(float strength) { s_bloom = strength; }
