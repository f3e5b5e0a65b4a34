// The shader loaders and preset files. A path that does not fit the
// 1,024-byte path buffers fails instead of being cut, since a cut path
// names another file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "present/effects/pfx_preset.h"

namespace {
// Loads preset and shader files into heap strings that the receiver frees. pfx_load_file reads a
// preset, works out its directory and passes both to pfx_parse, which calls pfx_file_shader_loader
// back for each shader line; that loader copies a built-in body or reads a file. Failures return
// null or 0 with a message, and no state is kept between calls.
constexpr size_t k_path_size = 1024;
constexpr char k_builtin_prefix[] = "builtin:";
// sizeof counts the closing NUL: 9 - 1 = 8. Comparing 9 characters would match only a bare prefix.
constexpr size_t k_builtin_prefix_len = sizeof k_builtin_prefix - 1;

// The parser releases shaders with std::free, so static text must be copied to the heap first.
char* copy_text(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* out = (char*)std::malloc(n);
    if (out) std::memcpy(out, text, n);
    return out;
}

// A "builtin:" argument's shader, or null with the message.
char* builtin_shader(const char* argument, char* message, size_t message_size) {
    const char* name = argument + k_builtin_prefix_len;
    const char* source = pfx_builtin_shader(name);
    if (!source) {
        std::snprintf(message, message_size, "unknown built-in shader '%s'", name);
        return nullptr;
    }
    char* out = copy_text(source);
    if (!out) std::snprintf(message, message_size, "out of memory");
    return out;
}

bool is_builtin(const char* argument) { return !std::strncmp(argument, k_builtin_prefix, k_builtin_prefix_len); }
}  // namespace

char* pfx_builtin_shader_loader(const char* argument, const char*, char* message, size_t message_size) {
    if (!is_builtin(argument)) {
        std::snprintf(message, message_size, "built-in presets take built-in shaders only: '%s'", argument);
        return nullptr;
    }
    return builtin_shader(argument, message, message_size);
}

char* pfx_file_shader_loader(const char* argument, const char* base_dir, char* message, size_t message_size) {
    if (is_builtin(argument)) return builtin_shader(argument, message, message_size);
    if (!base_dir || !base_dir[0] || argument[0] == '/') return pfx_read_file(argument, message, message_size);
    char path[k_path_size];
    const int n = std::snprintf(path, sizeof path, "%s/%s", base_dir, argument);
    // snprintf returns the length it needed, so 1,024 already means a cut: only 1,023 characters
    // fit beside the NUL.
    if (n < 0 || (size_t)n >= sizeof path) {
        std::snprintf(message, message_size, "shader path too long: '%s'", argument);
        return nullptr;
    }
    return pfx_read_file(path, message, message_size);
}

char* pfx_read_file(const char* path, char* error, size_t error_size) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(error, error_size, "cannot open '%s'", path);
        return nullptr;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0) size = 0;
    if (size > PFX_MAX_FILE_BYTES) {
        std::fclose(f);
        std::snprintf(error, error_size, "'%s' too large", path);
        return nullptr;
    }
    // The extra byte holds the NUL and keeps an empty file from asking for zero bytes, for which
    // malloc may return null.
    char* text = (char*)std::malloc((size_t)size + 1);
    if (!text) {
        std::fclose(f);
        std::snprintf(error, error_size, "out of memory");
        return nullptr;
    }
    const size_t got = std::fread(text, 1, (size_t)size, f);   // a short read keeps what came
    text[got] = '\0';
    std::fclose(f);
    return text;
}

i32 pfx_load_file(const char* path, PostEffectPreset* out, char* error, size_t error_size) {
    // This overwrites shader pointers without freeing them, so a preset in use must go through
    // pfx_free_preset first.
    if (out) std::memset(out, 0, sizeof *out);
    char copy[k_path_size];
    if (!path || std::strlen(path) >= sizeof copy) {
        std::snprintf(error, error_size, "path too long");
        return 0;
    }
    std::memcpy(copy, path, std::strlen(path) + 1);
    char* text = pfx_read_file(copy, error, error_size);
    if (!text) return 0;
    // The base directory: the path up to its last "/" or "\".
    char base[k_path_size] = "";
    const char* slash = std::strrchr(copy, '/');
    const char* back = std::strrchr(copy, '\\');
    // The later separator wins: "a/b\c.pfx" gives the base "a/b".
    if (back && (!slash || back > slash)) slash = back;
    if (slash) {
        std::memcpy(base, copy, (size_t)(slash - copy));
        base[slash - copy] = '\0';
    }
    const i32 ok = pfx_parse(text, copy, pfx_file_shader_loader, base, out, error, error_size);
    // The preset holds its own copies of names, values and shaders, so the text can go.
    std::free(text);
    return ok;
}
