// Post-effect presets in the "pfx 1" language: up to 16 passes, each a
// fragment shader (built in or from a file) with up to 4 inputs, a target
// size and format and up to 8 numeric uniforms. The parser, the shader
// loaders, the file reader and the built-in preset texts. Pure code: no
// OpenGL here (the chain in present/effects/post_effects.h runs presets).
#pragma once
#include <cstddef>

#include "platform/types.h"

enum : i32 { PFX_MAX_PASSES = 16, PFX_MAX_INPUTS = 4, PFX_MAX_UNIFORMS = 8 };
// Input sources other than an earlier pass's index (0..15).
enum : i32 { PFX_SOURCE = -1, PFX_MASK = -2, PFX_SOURCE_DOWN = -3 };
// The largest preset file read, in bytes.
constexpr long PFX_MAX_FILE_BYTES = 1048576;

struct PostEffectInput {
    char sampler[32];   // the sampler uniform's name in the shader
    i32 source;         // PFX_SOURCE, PFX_MASK, PFX_SOURCE_DOWN or a pass index
};

struct PostEffectUniform {
    char name[32];
    i32 count;          // 1..4
    float values[4];
};

struct PostEffectPass {
    char name[32];
    char* shader;       // fragment body, malloc'd and owned (null: none yet)
    float scale;        // target size as a fraction of the image rectangle, (0, 4]
    i32 format;         // 0 rgba8, 1 rgba16f
    i32 filter;         // 0 linear, 1 nearest (how later passes sample this target)
    i32 generated;      // 1 reuse on generated frames, 0 run
    i32 blend;          // 0 replace, 1 screen
    i32 input_count;
    PostEffectInput inputs[PFX_MAX_INPUTS];
    PostEffectUniform uniforms[PFX_MAX_UNIFORMS];
    i32 uniform_count;
};

struct PostEffectPreset {
    char name[32];      // name or path as passed in (first 31 characters)
    i32 pass_count;
    i32 uses_mask;      // 1 when any input names the mask
    PostEffectPass passes[PFX_MAX_PASSES];
};

// A shader loader: the "shader" argument and the preset's base directory
// give a malloc'd source, or null with a message in `message`.
using PfxShaderLoader = char* (*)(const char* argument, const char* base_dir, char* message, size_t message_size);

// Parses `text` into `out` (cleared first, named `name`). 1 on success;
// 0 with the message in `error` and the preset empty (no passes, no
// shader strings). The loader defaults to pfx_builtin_shader_loader.
i32 pfx_parse(const char* text, const char* name, PfxShaderLoader loader, const char* base_dir,
              PostEffectPreset* out, char* error, size_t error_size);
// "builtin:" followed by fxaa, bloom_bright, blur or bloom_composite only.
char* pfx_builtin_shader_loader(const char* argument, const char* base_dir, char* message, size_t message_size);
// "builtin:" references as above; anything else is a file, relative to
// the base directory unless it begins with "/".
char* pfx_file_shader_loader(const char* argument, const char* base_dir, char* message, size_t message_size);
// The whole file, NUL-terminated and malloc'd; null with a message when it
// cannot be opened, is larger than PFX_MAX_FILE_BYTES or cannot be held.
char* pfx_read_file(const char* path, char* error, size_t error_size);
// Reads and parses a preset file; its shader files are found beside it.
i32 pfx_load_file(const char* path, PostEffectPreset* out, char* error, size_t error_size);
// Frees every pass's shader string; pass_count becomes 0.
void pfx_free_preset(PostEffectPreset* preset);

// The built-in preset texts ("bloom", "fxaa", "fxaa_hq"); null for others.
const char* pfx_builtin_preset(const char* name);
// The fixed source of a built-in shader; null for an unknown name.
const char* pfx_builtin_shader(const char* name);
