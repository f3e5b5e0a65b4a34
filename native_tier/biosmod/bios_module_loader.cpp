// The BIOS module loader's steps and the callbacks table it hands over.
#include "native_tier/biosmod/bios_module_loader.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

#include "core/abi/bios_backend.h"
#include "core/abi/cpu_context.h"
#include "core/abi/game_lookup.h"
#include "core/abi/native_abi.h"
#include "core/bus/code_validity.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/dispatch/modrt_port.h"
#include "core/exc/exc.h"
#include "core/exc/scheduler.h"
#include "diag/trace.h"
#include "native_tier/abi/native_services.h"
#include "platform/dynlib.h"

namespace {

// No plug-in of this system installs BIOS-side exec hooks.
u32 s_bios_hook_count = 0;

// The host's log takes kind unsigned while the callback has it signed. The cast keeps the bits, so
// a kind of -1 is logged as 0xFFFFFFFF.
void segment_event(u32 pc, u32 target, u32 ra, u32 sp, u32 frame, i32 kind) {
    cpu_log_segment_event(pc, target, ra, sp, frame, (u32)kind);
}

// The whole table is value-initialised before the assignments, so a member that gets no value here
// reads as null or 0 instead of stack garbage.
void fill_callbacks(BiosModuleCallbacks* t) {
    *t = BiosModuleCallbacks{};
    t->struct_size = sizeof(BiosModuleCallbacks);
    t->reserved = 0;
    t->on_overflow = exc_overflow;
    t->on_break = exc_break;
    t->on_address_error = exc_address_error;
    t->after_dispatch = exc_check_rfe_unwind;
    t->dispatch = cpu_dispatch;
    t->must_interpret = mem_must_interpret;
    t->shell_code_pristine = mem_text_image_intact;
    t->kernel_bless_check = mem_kernel_bless_check;
    t->game_code_in_range = cpu_game_code_in_range;
    t->boot_point_reached = cpu_boot_point_reached;
    t->function_entry_hook = cpu_function_entry_hook;
    t->trace_dispatch_step = trace_bios_dispatch_step;
    t->trace_hook = trace_empty_hook;
    t->segment_event = segment_event;
    t->bios_call_hook = &bios_event_callback;
    t->dispatch_depth = &bios_dispatch_depth;
    t->static_hits = &bios_static_hits;
    t->current_function = &current_function_pc;
    // This and the entries around it are addresses of host variables, not copies, so a module that
    // keeps the pointer sees later changes. The variables outlive the table itself, which is gone
    // once the load returns.
    t->bail_flattened = &bios_stop_counts[2];
    t->ram_mask = &ram_mask;
    t->frame_counter = &clock_frame_count_cell;
    t->bios_hook_count = &s_bios_hook_count;
    t->bios_exec_hooks = modrt_dispatch_bios_hooks;
}

// The message goes through "%s" because it can carry system text or a path, and a percent sign in
// it must not be read as a format.
void put_error(char* error, size_t size, const char* message) {
    if (error && size > 0) std::snprintf(error, size, "%s", message);
}

// Unloads the library and reports message: always null.
const BiosBackend* refuse(DynLib* lib, char* error, size_t size, const char* message) {
    // The library is closed before message is copied, so message must not point into the module's
    // memory. The callers pass literals or buffers of their own. lib is null when the file was
    // missing or did not open.
    dynlib_close(lib);
    put_error(error, size, message);
    return nullptr;
}

}  // namespace

bool biosmod_file_exists(const char* path) {
    // The order of the tests matters: stat needs a non-null path, and st holds values only after
    // stat returned 0. stat follows symbolic links, so a link to a regular file passes and a
    // directory does not.
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void biosmod_log(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::printf("psx_bios_module: %s\n", message);
    // Without the flush a redirected standard output could hold the line back, and an abrupt end
    // of the process would lose it.
    std::fflush(stdout);
}

// Each failure leaves through refuse, so the error text and the unloading stay in one place. A
// step added after dynlib_open must pass lib to it, or the library stays mapped.
const BiosBackend* biosmod_load_module(const char* path, char* error, size_t error_size) {
    if (!biosmod_file_exists(path)) return refuse(nullptr, error, error_size, "module file missing");
    char reason[256];
    // Starts empty so that the message below is still well formed if the open call writes no
    // reason.
    char why[200] = "";
    DynLib* lib = dynlib_open(path, why, sizeof why);
    if (!lib) {
        // The fixed text takes 16 characters and why at most 199, so the longest result is 215
        // characters and fits in reason uncut.
        std::snprintf(reason, sizeof reason, "dlopen failed (%s)", why);
        return refuse(nullptr, error, error_size, reason);
    }
    // The casts check nothing: a symbol is only found by name, and its signature is taken on trust
    // until the tag comparison below. All four must exist before the first one is called.
    auto abi = reinterpret_cast<NativeBiosAbiFn>(dynlib_symbol(lib, NATIVE_EXPORT_BIOS_ABI));
    auto hash = reinterpret_cast<NativeBiosCodegenHashFn>(dynlib_symbol(lib, NATIVE_EXPORT_BIOS_CODEGEN_HASH));
    auto init = reinterpret_cast<NativeBiosInitFn>(dynlib_symbol(lib, NATIVE_EXPORT_BIOS_INIT));
    auto backend = reinterpret_cast<NativeBiosBackendFn>(dynlib_symbol(lib, NATIVE_EXPORT_BIOS_BACKEND));
    if (!abi || !hash || !init || !backend)
        return refuse(lib, error, error_size, "not a BIOS module (exports missing)");
    char version[160];
    // The tag and then the hash are compared before init, so a module built for another interface
    // never receives the tables. Each mismatch returns at once, which is why both can format into
    // the same buffer.
    if (const u32 tag = abi(); tag != NATIVE_BIOS_MODULE_ABI_TAG) {
        std::snprintf(version, sizeof version, "ABI tag %08x != host %08x", tag, NATIVE_BIOS_MODULE_ABI_TAG);
        return refuse(lib, error, error_size, version);
    }
    if (const u32 h = hash(); h != NATIVE_TRANSLATOR_HASH) {
        std::snprintf(version, sizeof version, "codegen hash %08x != host %08x", h, NATIVE_TRANSLATOR_HASH);
        return refuse(lib, error, error_size, version);
    }
    // The table lives in this frame for the call only: the module copies
    // what it needs.
    BiosModuleCallbacks callbacks;
    fill_callbacks(&callbacks);
    // A result of 0 means that the module refused; other values count as success. The descriptor
    // is requested only afterwards, when the module has its tables.
    if (init(native_refresh_service_table(), &callbacks) == 0)
        return refuse(lib, error, error_size, "module init refused the callback tables");
    const BiosBackend* desc = backend();
    // info is read by the log line below, so it must be non-null here. A null name inside it is
    // allowed and prints as "?".
    if (!desc || !desc->info || !desc->entry || !desc->entry_until)
        return refuse(lib, error, error_size, "module descriptor incomplete");
    // Registration comes last because no later step can fail: the registry never keeps a
    // descriptor whose library was then unloaded. On success lib stays open, since the entry
    // functions are the module's code.
    if (!backend_register(desc)) return refuse(lib, error, error_size, "backend registry full");
    biosmod_log("loaded %s (%s, CRC %08X)", path, desc->info->name ? desc->info->name : "?", desc->info->image_crc32);
    return desc;
}
