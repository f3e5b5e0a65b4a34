/*
 * Wraps the dynamic loader and adds two searches that hand results to a visitor. A DynLib pointer
 * is the raw dlopen handle under another type, so it goes straight back to dlsym, dlinfo and
 * dlclose. Walking exports takes the library's path and load offset from its link map, reads the
 * symbol table from the file on disk, then filters, sorts and reports the names. The folder search
 * streams matches as the directory yields them, without sorting.
 */
#include "platform/dynlib.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

DynLib* dynlib_open(const char* path, char* error, size_t error_size) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error && error_size > 0) {
        const char* text = dlerror();
        std::snprintf(error, error_size, "%s", text ? text : "unknown dlopen failure");
    }
    return static_cast<DynLib*>(handle);
}

void* dynlib_symbol(DynLib* lib, const char* name) {
    if (!lib) return nullptr;
    // Clears any earlier loader error, so a dlerror call after this lookup cannot report an old
    // one.
    dlerror();
    return dlsym(lib, name);
}

void dynlib_close(DynLib* lib) {
    if (lib) dlclose(lib);
}

namespace {

bool read_at(int fd, void* out, size_t size, u64 offset) {
    u8* p = static_cast<u8*>(out);
    // pread may return fewer bytes than asked, so the loop continues until the range is filled.
    // End of file counts as failure, which is how a table reaching past the file's end is
    // rejected.
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, (off_t)offset);
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
        offset += (u64)n;
    }
    return true;
}

struct ExportName {
    u32 name;   // offset into the string table
    u64 value;
};

// The file's dynamic symbol table and its strings, read through the section
// headers. False when the file is not a 64-bit little-endian ELF object or
// a table lies outside it.
bool read_dynsym(int fd, std::vector<Elf64_Sym>* symbols, std::vector<char>* strings) {
    Elf64_Ehdr eh;
    if (!read_at(fd, &eh, sizeof eh, 0)) return false;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!read_at(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff)) return false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM) continue;
        if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= sections.size()) return false;
        const Elf64_Shdr& str = sections[s.sh_link];
        // The sizes come from the file, so both are capped at 64 MiB before they decide an
        // allocation.
        if (s.sh_size > (64u << 20) || str.sh_size > (64u << 20)) return false;
        symbols->resize(s.sh_size / sizeof(Elf64_Sym));
        // The extra byte guarantees a terminator even if the table lacks one. A 100-byte table
        // gives 101 chars, so any offset up to 100 yields a bounded string.
        strings->resize(str.sh_size + 1);
        if (!read_at(fd, symbols->data(), symbols->size() * sizeof(Elf64_Sym), s.sh_offset)) return false;
        if (!read_at(fd, strings->data(), str.sh_size, str.sh_offset)) return false;
        strings->back() = '\0';
        return true;
    }
    symbols->clear();   // no dynamic symbols: nothing exported
    strings->assign(1, '\0');
    return true;
}

}  // namespace

i32 dynlib_walk_exports(DynLib* lib, DynLibExportVisitor visit, void* user) {
    if (!lib) return -1;
    link_map* map = nullptr;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !map->l_name[0]) return -1;
    const int fd = open(map->l_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<Elf64_Sym> symbols;
    std::vector<char> strings;
    const bool ok = read_dynsym(fd, &symbols, &strings);
    close(fd);
    if (!ok) return -1;

    std::vector<ExportName> exports;
    for (const Elf64_Sym& sym : symbols) {
        const unsigned bind = ELF64_ST_BIND(sym.st_info), type = ELF64_ST_TYPE(sym.st_info);
        // Undefined symbols are imports from other libraries. The offset check keeps the strcmp
        // calls in the sort inside the string buffer.
        if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0 || sym.st_name >= strings.size()) continue;
        if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
        if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
        if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
        exports.push_back({sym.st_name, sym.st_value});
    }
    const char* names = strings.data();
    std::sort(exports.begin(), exports.end(),
              [names](const ExportName& a, const ExportName& b) { return std::strcmp(names + a.name, names + b.name) < 0; });
    i32 visited = 0;
    for (const ExportName& e : exports) {
        // Counted before the call, so the export at which the visitor stops is included: stopping
        // at the third answers 3.
        ++visited;
        void* address = reinterpret_cast<void*>(map->l_addr + e.value);
        if (!visit(user, names + e.name, address)) break;
    }
    return visited;
}

bool platform_dir_search(const char* folder, const char* pattern, DirSearchVisitor visit, void* user) {
    DIR* dir = opendir(folder);
    if (!dir) return false;
    const int dfd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (fnmatch(pattern, e->d_name, FNM_PERIOD) != 0) continue;
        struct stat st;
        // With flags 0 symbolic links are followed, so a link to a regular file is accepted, with
        // its target's time.
        if (fstatat(dfd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        const u64 time_ns = (u64)st.st_mtim.tv_sec * 1000000000u + (u64)st.st_mtim.tv_nsec;
        if (!visit(user, e->d_name, time_ns)) break;
    }
    closedir(dir);
    return true;
}
