// The "pfx 1" parser. One line at a time; a token ends at blanks, line
// ends, NUL or "#", so "#" starts a comment anywhere and CRLF files read
// like LF ones. Every failure leaves the preset empty and says why, with
// the line number where one applies.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "present/effects/pfx_preset.h"

namespace {

// The cursor within the current line; tokens never cross its end.
struct Line {
    const char* p;
    const char* end;
};

bool ends_token(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == '#'; }

// The next token cut to `size` - 1 characters (the rest of it skipped);
// empty at the end of the line or at a comment.
void next_token(Line* line, char* out, size_t size) {
    while (line->p < line->end && (*line->p == ' ' || *line->p == '\t')) ++line->p;
    size_t n = 0;
    while (line->p < line->end && !ends_token(*line->p)) {
        if (n + 1 < size) out[n++] = *line->p;
        ++line->p;
    }
    out[n] = '\0';
}

// The parser's progress: the line being read and the message of a failure.
struct Parse {
    PostEffectPreset* preset;
    PfxShaderLoader loader;
    const char* base_dir;
    i32 line;
    char message[200];
};

[[gnu::format(printf, 2, 3)]] void fail(Parse* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s->message, sizeof s->message, format, args);
    va_end(args);
}

// A token that is a float as a whole.
bool parse_number(const char* token, float* out) {
    if (!token[0]) return false;
    char* end = nullptr;
    *out = std::strtof(token, &end);
    return end && *end == '\0';
}

// One of two keywords: 0 for the first, 1 for the second, -1 for neither.
i32 choose(const char* token, const char* first, const char* second) {
    if (!std::strcmp(token, first)) return 0;
    if (!std::strcmp(token, second)) return 1;
    return -1;
}

i32 find_pass(const PostEffectPreset* p, const char* name) {
    for (i32 i = 0; i < p->pass_count; ++i)
        if (!std::strcmp(p->passes[i].name, name)) return i;
    return -1;
}

bool open_pass(Parse* s, Line* line) {
    PostEffectPreset* p = s->preset;
    char name[32];
    next_token(line, name, sizeof name);
    if (p->pass_count >= PFX_MAX_PASSES) return fail(s, "more than %d passes", PFX_MAX_PASSES), false;
    if (!name[0]) return fail(s, "pass needs a name"), false;
    if (find_pass(p, name) >= 0) return fail(s, "duplicate pass '%s'", name), false;
    PostEffectPass& pass = p->passes[p->pass_count++];
    std::memset(&pass, 0, sizeof pass);
    std::memcpy(pass.name, name, sizeof name);
    pass.scale = 1.0f;
    return true;
}

bool read_shader(Parse* s, Line* line, PostEffectPass* pass) {
    char argument[512];
    next_token(line, argument, sizeof argument);
    if (!argument[0]) return fail(s, "shader needs an argument"), false;
    char message[160] = "";
    char* source = s->loader(argument, s->base_dir, message, sizeof message);
    if (!source) return fail(s, "%s", message), false;
    std::free(pass->shader);
    pass->shader = source;
    return true;
}

bool read_input(Parse* s, Line* line, PostEffectPass* pass) {
    char sampler[32], source[32];
    next_token(line, sampler, sizeof sampler);
    next_token(line, source, sizeof source);
    if (!sampler[0] || !source[0]) return fail(s, "input <sampler> <source>"), false;
    if (pass->input_count >= PFX_MAX_INPUTS) return fail(s, "more than %d inputs", PFX_MAX_INPUTS), false;
    PostEffectPreset* p = s->preset;
    const i32 index = p->pass_count - 1;   // this pass
    i32 from;
    if (!std::strcmp(source, "source")) {
        from = PFX_SOURCE;
    } else if (!std::strcmp(source, "source_down")) {
        from = PFX_SOURCE_DOWN;
    } else if (!std::strcmp(source, "mask")) {
        from = PFX_MASK;
        p->uses_mask = 1;
    } else if (!std::strcmp(source, "previous")) {
        if (index == 0) return fail(s, "the first pass has no previous"), false;
        from = index - 1;
    } else {
        from = find_pass(p, source);
        if (from < 0 || from >= index)
            return fail(s, "unknown input '%s' (source, mask, previous or an earlier pass)", source), false;
    }
    PostEffectInput& in = pass->inputs[pass->input_count++];
    std::memcpy(in.sampler, sampler, sizeof sampler);
    in.source = from;
    return true;
}

bool read_uniform(Parse* s, Line* line, PostEffectPass* pass) {
    char name[32], token[32];
    next_token(line, name, sizeof name);
    if (pass->uniform_count >= PFX_MAX_UNIFORMS) return fail(s, "more than %d uniforms", PFX_MAX_UNIFORMS), false;
    if (!name[0]) return fail(s, "uniform needs a name"), false;
    PostEffectUniform u{};
    std::memcpy(u.name, name, sizeof name);
    for (; u.count < 4; ++u.count) {
        next_token(line, token, sizeof token);
        if (!token[0]) break;
        if (!parse_number(token, &u.values[u.count])) return fail(s, "bad number '%s'", token), false;
    }
    if (u.count == 0) return fail(s, "uniform '%s' needs 1..4 values", name), false;
    pass->uniforms[pass->uniform_count++] = u;
    return true;
}

// A keyword value: `field` = 0 for the first word, 1 for the second (the
// other way round with `swap`), else the message "<what> must be ...".
bool read_choice(Parse* s, Line* line, const char* first, const char* second, const char* what, i32* field,
                 bool swap = false) {
    char token[16];
    next_token(line, token, sizeof token);
    const i32 v = choose(token, first, second);
    if (v < 0) return fail(s, "%s must be %s or %s", what, first, second), false;
    *field = swap ? 1 - v : v;
    return true;
}

// One directive inside the preset body.
bool read_directive(Parse* s, Line* line, const char* directive) {
    PostEffectPreset* p = s->preset;
    if (!std::strcmp(directive, "pass")) return open_pass(s, line);
    if (p->pass_count == 0) return fail(s, "'%s' outside a pass", directive), false;
    PostEffectPass* pass = &p->passes[p->pass_count - 1];
    if (!std::strcmp(directive, "shader")) return read_shader(s, line, pass);
    if (!std::strcmp(directive, "input")) return read_input(s, line, pass);
    if (!std::strcmp(directive, "uniform")) return read_uniform(s, line, pass);
    if (!std::strcmp(directive, "scale")) {
        char token[32];
        next_token(line, token, sizeof token);
        const float v = token[0] ? std::strtof(token, nullptr) : 0.0f;
        if (!(v > 0.0f && v <= 4.0f)) return fail(s, "scale must be in (0, 4]"), false;
        pass->scale = v;
        return true;
    }
    if (!std::strcmp(directive, "format")) return read_choice(s, line, "rgba8", "rgba16f", "format", &pass->format);
    if (!std::strcmp(directive, "filter")) return read_choice(s, line, "linear", "nearest", "filter", &pass->filter);
    if (!std::strcmp(directive, "blend")) return read_choice(s, line, "replace", "screen", "blend", &pass->blend);
    if (!std::strcmp(directive, "generated"))   // reuse 1, run 0
        return read_choice(s, line, "reuse", "run", "generated", &pass->generated, true);
    return fail(s, "unknown directive '%s'", directive), false;
}

// Every line; false at the first failure (the message set).
bool read_lines(Parse* s, const char* text, bool* header) {
    const char* p = text;
    while (*p) {
        ++s->line;
        const char* end = p;
        while (*end && *end != '\n') ++end;
        Line line = {p, end};
        p = *end ? end + 1 : end;
        char first[32];
        next_token(&line, first, sizeof first);
        if (!first[0]) continue;
        if (!*header) {
            char version[32];
            next_token(&line, version, sizeof version);
            if (std::strcmp(first, "pfx") || std::strcmp(version, "1")) return fail(s, "expected 'pfx 1' first"), false;
            *header = true;
            continue;
        }
        if (!read_directive(s, &line, first)) return false;
    }
    return true;
}

// The checks after the last line; a message with the line prefix sets
// `numbered`.
bool check_end(Parse* s, bool header, bool* numbered) {
    PostEffectPreset* p = s->preset;
    *numbered = true;
    if (!header) return fail(s, "empty preset"), false;
    if (p->pass_count == 0) return fail(s, "no passes"), false;
    *numbered = false;
    for (i32 i = 0; i < p->pass_count; ++i)
        if (!p->passes[i].shader) return fail(s, "pass '%s' has no shader", p->passes[i].name), false;
    PostEffectPass& last = p->passes[p->pass_count - 1];
    last.scale = 1.0f;
    last.generated = 0;
    for (i32 i = 0; i + 1 < p->pass_count; ++i)
        if (p->passes[i].blend == 1) return fail(s, "pass '%s': only the last pass may blend", p->passes[i].name), false;
    return true;
}

}  // namespace

void pfx_free_preset(PostEffectPreset* preset) {
    if (!preset) return;
    for (PostEffectPass& pass : preset->passes) {
        std::free(pass.shader);
        pass.shader = nullptr;
    }
    preset->pass_count = 0;
}

i32 pfx_parse(const char* text, const char* name, PfxShaderLoader loader, const char* base_dir,
              PostEffectPreset* out, char* error, size_t error_size) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->name, sizeof out->name, "%s", name ? name : "");
    Parse s{out, loader ? loader : pfx_builtin_shader_loader, base_dir ? base_dir : "", 0, ""};
    bool header = false, numbered = true;
    const bool ok = read_lines(&s, text ? text : "", &header) && check_end(&s, header, &numbered);
    if (ok) return 1;
    if (error && error_size) {
        if (numbered) std::snprintf(error, error_size, "line %d: %s", s.line, s.message);
        else std::snprintf(error, error_size, "%s", s.message);
    }
    // Every shader read so far, also those of passes the counter no longer covers.
    out->pass_count = PFX_MAX_PASSES;
    pfx_free_preset(out);
    out->uses_mask = 0;
    return 0;
}
