// Dynamic libraries: loading a shared object, looking up its exports by
// name, walking its exported names in sorted order, and the folder search
// that finds modules by a wildcard pattern with their file times. Loading a
// library runs its constructors, so callers load only modules they chose to
// trust (the module cache beside the executable, or a folder a test names).
#pragma once
#include <cstddef>

#include "platform/types.h"

struct DynLib;

// dlopen with RTLD_NOW | RTLD_LOCAL. Null on failure, with the loader's
// text copied into error (cut to its size) when error is not null.
DynLib* dynlib_open(const char* path, char* error, size_t error_size);
// The address of an exported symbol, or null.
void* dynlib_symbol(DynLib* lib, const char* name);
// Releases the reference; null is ignored.
void dynlib_close(DynLib* lib);

// The library's own defined exports (functions and data from its dynamic
// symbol table), names sorted by byte value as an export name table is,
// each with its address in the loaded image. Answers the number of exports
// visited, or -1 when the library's file cannot be read as ELF. The
// visitor may stop the walk by answering false.
using DynLibExportVisitor = bool (*)(void* user, const char* name, void* address);
i32 dynlib_walk_exports(DynLib* lib, DynLibExportVisitor visit, void* user);

// Every regular file directly in folder whose name matches the fnmatch
// pattern, in the order the directory lists them. The write time is the
// file's st_mtim in nanoseconds. False when the folder cannot be opened;
// the visitor may stop the search by answering false.
using DirSearchVisitor = bool (*)(void* user, const char* name, u64 write_time_ns);
bool platform_dir_search(const char* folder, const char* pattern, DirSearchVisitor visit, void* user);
