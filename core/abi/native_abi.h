/* The module interface of natively compiled code: what an overlay module or
 * a BIOS module built by the toolchain beside the executable shares with
 * this runtime. One C header, compiled by the modules as C (gcc -std=c11 or
 * tcc) and by the runtime as C++, so there is one definition of every record:
 * the guest CPU context, the service table handed to every module, the
 * callbacks a BIOS module receives during its initialisation, the export
 * names and the tags a module must answer. Every offset and size is fixed;
 * the assertions below hold them in both languages. x86-64 only: every
 * pointer and function pointer is 8 bytes. */
#ifndef CORVANE_CORE_ABI_NATIVE_ABI_H
#define CORVANE_CORE_ABI_NATIVE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define NATIVE_ABI_ASSERT(cond, what) static_assert(cond, what)
#define NATIVE_ABI_BOOL bool
extern "C" {
#else
#define NATIVE_ABI_ASSERT(cond, what) _Static_assert(cond, what)
#define NATIVE_ABI_BOOL _Bool
#endif

NATIVE_ABI_ASSERT(sizeof(void*) == 8, "the module interface is laid out for 8-byte pointers");

/* Tags a module must answer, and the numbers that name its cache folders. */
#define NATIVE_OVERLAY_ABI_TAG 0x2001Eu        /* overlay_abi(): interface and flavour */
#define NATIVE_BIOS_MODULE_ABI_TAG 0x20002u    /* psx_bios_module_abi() */
#define NATIVE_TRANSLATOR_HASH 0x0BEA7895u     /* the code generator's hash */
#define NATIVE_CODEGEN_GENERATION 18
#define NATIVE_FLAVOUR 2
#define NATIVE_BIOS_MODULE_LAYOUT 2

/* ---- Guest CPU context: the first argument of every translated and native
 * function. 632 bytes. */
typedef struct CpuContext CpuContext;

/* Bus entry points stored in the context (no context argument). */
typedef uint32_t (*BusRead32Fn)(uint32_t address);
typedef void (*BusWrite32Fn)(uint32_t address, uint32_t value);
typedef uint32_t (*BusRead16Fn)(uint32_t address);
typedef void (*BusWrite16Fn)(uint32_t address, uint32_t value);
typedef uint32_t (*BusRead8Fn)(uint32_t address);
typedef void (*BusWrite8Fn)(uint32_t address, uint32_t value);

struct CpuContext {
    uint32_t gpr[32];            /*   0 r0..r31 (sp 116, ra 124) */
    uint32_t pc;                 /* 128 resume PC on entry, next PC on return (0 = stop) */
    uint32_t hi;                 /* 132 a 64-bit product is one 8-byte write here: HI low, LO high */
    uint32_t lo;                 /* 136 */
    uint32_t cop0[32];           /* 140 status 188, cause 192, EPC 196 */
    uint32_t gte_data[32];       /* 268 */
    uint32_t gte_ctrl[32];       /* 396 */
    uint32_t reserved;           /* 524 zero */
    BusRead32Fn read32;          /* 528 */
    BusWrite32Fn write32;        /* 536 */
    BusRead16Fn read16;          /* 544 */
    BusWrite16Fn write16;        /* 552 */
    BusRead8Fn read8;            /* 560 */
    BusWrite8Fn write8;          /* 568 */
    uint64_t hilo_ready_cycle;   /* 576 cycle at which HI/LO are delivered */
    uint64_t gte_ready_cycle;    /* 584 cycle at which the running GTE command ends */
    uint8_t countdown[33];       /* 592 per-register load-overlap countdown; [32] absorbs "no register" */
    uint8_t consume_index;       /* 625 register whose countdown the next instruction consumes */
    uint8_t last_load_reg;       /* 626 32 = the previous instruction was not a load */
    uint8_t pending_load_reg;    /* 627 32 = none */
    uint32_t load_latency;       /* 628 low byte is copied into countdown */
};

NATIVE_ABI_ASSERT(sizeof(CpuContext) == 632, "CpuContext is a 632-byte interface format");
NATIVE_ABI_ASSERT(offsetof(CpuContext, gpr) == 0, "gpr");
NATIVE_ABI_ASSERT(offsetof(CpuContext, gpr) + 29 * 4 == 116 && offsetof(CpuContext, gpr) + 31 * 4 == 124, "sp, ra");
NATIVE_ABI_ASSERT(offsetof(CpuContext, pc) == 128, "pc");
NATIVE_ABI_ASSERT(offsetof(CpuContext, hi) == 132, "hi");
NATIVE_ABI_ASSERT(offsetof(CpuContext, lo) == 136, "lo");
NATIVE_ABI_ASSERT(offsetof(CpuContext, cop0) == 140, "cop0");
NATIVE_ABI_ASSERT(offsetof(CpuContext, cop0) + 12 * 4 == 188 && offsetof(CpuContext, cop0) + 13 * 4 == 192 &&
                      offsetof(CpuContext, cop0) + 14 * 4 == 196,
                  "status, cause, EPC");
NATIVE_ABI_ASSERT(offsetof(CpuContext, gte_data) == 268, "gte_data");
NATIVE_ABI_ASSERT(offsetof(CpuContext, gte_ctrl) == 396, "gte_ctrl");
NATIVE_ABI_ASSERT(offsetof(CpuContext, reserved) == 524, "reserved");
NATIVE_ABI_ASSERT(offsetof(CpuContext, read32) == 528, "read32");
NATIVE_ABI_ASSERT(offsetof(CpuContext, write32) == 536, "write32");
NATIVE_ABI_ASSERT(offsetof(CpuContext, read16) == 544, "read16");
NATIVE_ABI_ASSERT(offsetof(CpuContext, write16) == 552, "write16");
NATIVE_ABI_ASSERT(offsetof(CpuContext, read8) == 560, "read8");
NATIVE_ABI_ASSERT(offsetof(CpuContext, write8) == 568, "write8");
NATIVE_ABI_ASSERT(offsetof(CpuContext, hilo_ready_cycle) == 576, "hilo_ready_cycle");
NATIVE_ABI_ASSERT(offsetof(CpuContext, gte_ready_cycle) == 584, "gte_ready_cycle");
NATIVE_ABI_ASSERT(offsetof(CpuContext, countdown) == 592, "countdown");
NATIVE_ABI_ASSERT(offsetof(CpuContext, consume_index) == 625, "consume_index");
NATIVE_ABI_ASSERT(offsetof(CpuContext, last_load_reg) == 626, "last_load_reg");
NATIVE_ABI_ASSERT(offsetof(CpuContext, pending_load_reg) == 627, "pending_load_reg");
NATIVE_ABI_ASSERT(offsetof(CpuContext, load_latency) == 628, "load_latency");

/* ---- Precision hooks, in the order slot 43 hands them out. */
typedef struct PgxpHookTable {
    void (*on_load)(CpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
    void (*on_store)(CpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
    void (*on_alu)(CpuContext* ctx, uint32_t insn, uint32_t result, uint32_t operand1, uint32_t operand2);
    void (*on_muldiv)(CpuContext* ctx, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value,
                      uint32_t rt_value);
    void (*on_cop2_move)(CpuContext* ctx, uint32_t insn, uint32_t value, uint32_t address);
} PgxpHookTable;
NATIVE_ABI_ASSERT(sizeof(PgxpHookTable) == 40, "five precision hooks");

/* ---- The service table: every runtime call a module makes goes through it.
 * The runtime hands every module the address of one table, the same for the
 * whole run; modules index it by slot. The slot order never changes. Values
 * are guest addresses and register values; "signed" where a slot says so. */
enum NativeServiceSlot {
    NATIVE_SVC_CALL_GUEST = 0,           /* (ctx, pc, stop) -> 0 unless a boundary probe trips */
    NATIVE_SVC_IRQ_CHECK = 1,            /* (ctx): may deliver an interrupt */
    NATIVE_SVC_SAFE_POINT = 2,           /* (ctx, resume pc) */
    NATIVE_SVC_ADD_CYCLES = 3,           /* (cycles), scaled by the clock ratio */
    NATIVE_SVC_GTE_COMMAND = 4,          /* (ctx, command word, 0) */
    NATIVE_SVC_SYSCALL = 5,              /* (ctx, ignored) -> nonzero when control left */
    NATIVE_SVC_DISPATCH_MISS = 6,        /* (ctx, target, detail) */
    NATIVE_SVC_RESERVED_7 = 7,           /* always null */
    NATIVE_SVC_RETURN_TO_DELIVERY = 8,   /* () does not return */
    NATIVE_SVC_BAIL_FLAG = 9,            /* data: int32_t guest bail flag */
    NATIVE_SVC_BAILS_RAISED = 10,        /* data: uint64_t */
    NATIVE_SVC_BAILS_RESOLVED = 11,      /* data: uint64_t */
    NATIVE_SVC_WS_ADJUST_BACKDROP_X = 12,
    NATIVE_SVC_WS_GET_MARGIN = 13,
    NATIVE_SVC_WS_NOTE_BACKDROP_OBJECT = 14,
    NATIVE_SVC_WS_EXTEND_BACKDROP_X = 15,
    NATIVE_SVC_REQUEST_FALLBACK = 16,    /* the running native call reports "not handled" */
    NATIVE_SVC_LOAD32_SLOW = 17,
    NATIVE_SVC_LOAD16_SLOW = 18,
    NATIVE_SVC_LOAD8 = 19,
    NATIVE_SVC_LOAD_COP2_WORD = 20,
    NATIVE_SVC_IFETCH_ENTRY = 21,
    NATIVE_SVC_ISSUE_MULDIV = 22,
    NATIVE_SVC_WAIT_HILO = 23,
    NATIVE_SVC_MULT_LATENCY = 24,
    NATIVE_SVC_MULTU_LATENCY = 25,
    NATIVE_SVC_WAIT_GTE = 26,
    NATIVE_SVC_WAIT_GTE_READ = 27,
    NATIVE_SVC_PRECISE_SLICE_CHECK = 28, /* nonzero: return at once */
    NATIVE_SVC_GTE_READ_DATA = 29,
    NATIVE_SVC_GTE_READ_CONTROL = 30,
    NATIVE_SVC_GTE_WRITE_DATA = 31,
    NATIVE_SVC_GTE_WRITE_CONTROL = 32,
    NATIVE_SVC_NOTE_RFE = 33,
    NATIVE_SVC_WS_WIDEN_X_SCALE = 34,
    NATIVE_SVC_PGXP_STORE_SXY = 35,
    NATIVE_SVC_WS_SCALE_DEPTH_IMMEDIATE = 36,
    NATIVE_SVC_WS_SCALE_PLANE_NX = 37,
    NATIVE_SVC_WS_WIDEN_XCLIP_LOAD = 38,
    NATIVE_SVC_WS_APPLY_KEEP_SITE = 39,
    NATIVE_SVC_WS_APPLY_ASPECT_CONE_SITE = 40,
    NATIVE_SVC_WS_APPLY_ANGLE_SITE = 41,
    NATIVE_SVC_GAME_ENTRY_VALID = 42,
    NATIVE_SVC_PGXP_HOOKS = 43,          /* data: PgxpHookTable */
    NATIVE_SVC_WS_WIDEN_SIGNED_X_BOUND = 44,
    NATIVE_SVC_FUNCTION_HOOKS = 45,      /* nonzero when a replacement handled the call */
    NATIVE_SVC_LAST_STORE_PC = 46,       /* data: uint32_t, written before each store */
    NATIVE_SVC_WS_APPLY_MASKED_REJECT_SITE = 47,
    NATIVE_SVC_WS_EVAL_NCLIP_BRANCH = 48,
    NATIVE_SVC_WS_APPLY_SCALE_SITE = 49,
    NATIVE_SVC_PGXP_NCLIP_SIGN = 50,
    NATIVE_SVC_OVERLAY_HOOKS = 51,
    NATIVE_SVC_SLOT_COUNT = 52
};

typedef struct NativeServiceTable {
    int32_t (*call_guest)(CpuContext* ctx, uint32_t pc, uint32_t stop_pc);
    void (*irq_check)(CpuContext* ctx);
    void (*safe_point)(CpuContext* ctx, uint32_t resume_pc);
    void (*add_cycles)(uint32_t cycles);
    void (*gte_command)(CpuContext* ctx, uint32_t command, uint32_t zero);
    int32_t (*syscall)(CpuContext* ctx, uint32_t ignored);
    void (*dispatch_miss)(CpuContext* ctx, uint32_t target, uint32_t detail);
    void* reserved_7;
    void (*return_to_delivery)(void);
    int32_t* bail_flag;
    uint64_t* bails_raised;
    uint64_t* bails_resolved;
    int32_t (*ws_adjust_backdrop_x)(int32_t x);
    int32_t (*ws_get_margin)(void);
    void (*ws_note_backdrop_object)(CpuContext* ctx);
    int32_t (*ws_extend_backdrop_x)(int32_t x, int32_t flag, int32_t step);
    void (*request_fallback)(void* unused, int32_t a, int32_t b);
    uint32_t (*load32_slow)(CpuContext* ctx, uint32_t address, uint32_t dest, uint32_t reg_mask);
    uint32_t (*load16_slow)(CpuContext* ctx, uint32_t address, uint32_t dest, uint32_t reg_mask);
    uint32_t (*load8)(CpuContext* ctx, uint32_t address, uint32_t dest, uint32_t reg_mask);
    uint32_t (*load_cop2_word)(CpuContext* ctx, uint32_t address);
    void (*ifetch_entry)(CpuContext* ctx, uint32_t pc);
    void (*issue_muldiv)(CpuContext* ctx, uint32_t latency);
    void (*wait_hilo)(CpuContext* ctx);
    uint32_t (*mult_latency)(int32_t operand);
    uint32_t (*multu_latency)(uint32_t operand);
    void (*wait_gte)(CpuContext* ctx);
    void (*wait_gte_read)(CpuContext* ctx, uint32_t reg);
    int32_t (*precise_slice_check)(CpuContext* ctx, uint32_t block_pc, uint32_t instruction_count, int32_t zero);
    uint32_t (*gte_read_data)(CpuContext* ctx, uint32_t reg);
    uint32_t (*gte_read_control)(CpuContext* ctx, uint32_t reg);
    void (*gte_write_data)(CpuContext* ctx, uint32_t reg, uint32_t value);
    void (*gte_write_control)(CpuContext* ctx, uint32_t reg, uint32_t value);
    void (*note_rfe)(void);
    int32_t (*ws_widen_x_scale)(int32_t x);
    void (*pgxp_store_sxy)(uint32_t address, uint32_t gte_register);
    int32_t (*ws_scale_depth_immediate)(int32_t imm);
    int32_t (*ws_scale_plane_nx)(int32_t value);
    int32_t (*ws_widen_xclip_load)(int32_t value);
    int32_t (*ws_apply_keep_site)(int32_t value, int32_t result);
    int32_t (*ws_apply_aspect_cone_site)(uint32_t site_pc, int32_t status, uint32_t value, int32_t x, int32_t z,
                                         int32_t y);
    int32_t (*ws_apply_angle_site)(int32_t angle);
    int32_t (*game_entry_valid)(uint32_t pc);
    const PgxpHookTable* pgxp_hooks;
    int32_t (*ws_widen_signed_x_bound)(int32_t imm);
    int32_t (*function_hooks)(CpuContext* ctx, uint32_t pc);
    uint32_t* last_store_pc;
    int32_t (*ws_apply_masked_reject_site)(uint32_t test, uint32_t mask);
    int32_t (*ws_eval_nclip_branch)(uint32_t site_pc, uint32_t insn, int32_t value, int32_t taken);
    int32_t (*ws_apply_scale_site)(int32_t value, int32_t half_extent);
    int32_t (*pgxp_nclip_sign)(int32_t value, uint32_t site_pc);
    void (*overlay_hooks)(CpuContext* ctx, uint32_t pc, uint32_t insn);
} NativeServiceTable;

#define NATIVE_SVC_AT(field, slot) \
    NATIVE_ABI_ASSERT(offsetof(NativeServiceTable, field) == (slot) * 8, "service slot " #slot)
NATIVE_ABI_ASSERT(sizeof(NativeServiceTable) == 416, "52 pointer-sized slots");
NATIVE_SVC_AT(call_guest, 0);
NATIVE_SVC_AT(irq_check, 1);
NATIVE_SVC_AT(safe_point, 2);
NATIVE_SVC_AT(add_cycles, 3);
NATIVE_SVC_AT(gte_command, 4);
NATIVE_SVC_AT(syscall, 5);
NATIVE_SVC_AT(dispatch_miss, 6);
NATIVE_SVC_AT(reserved_7, 7);
NATIVE_SVC_AT(return_to_delivery, 8);
NATIVE_SVC_AT(bail_flag, 9);
NATIVE_SVC_AT(bails_raised, 10);
NATIVE_SVC_AT(bails_resolved, 11);
NATIVE_SVC_AT(ws_adjust_backdrop_x, 12);
NATIVE_SVC_AT(ws_get_margin, 13);
NATIVE_SVC_AT(ws_note_backdrop_object, 14);
NATIVE_SVC_AT(ws_extend_backdrop_x, 15);
NATIVE_SVC_AT(request_fallback, 16);
NATIVE_SVC_AT(load32_slow, 17);
NATIVE_SVC_AT(load16_slow, 18);
NATIVE_SVC_AT(load8, 19);
NATIVE_SVC_AT(load_cop2_word, 20);
NATIVE_SVC_AT(ifetch_entry, 21);
NATIVE_SVC_AT(issue_muldiv, 22);
NATIVE_SVC_AT(wait_hilo, 23);
NATIVE_SVC_AT(mult_latency, 24);
NATIVE_SVC_AT(multu_latency, 25);
NATIVE_SVC_AT(wait_gte, 26);
NATIVE_SVC_AT(wait_gte_read, 27);
NATIVE_SVC_AT(precise_slice_check, 28);
NATIVE_SVC_AT(gte_read_data, 29);
NATIVE_SVC_AT(gte_read_control, 30);
NATIVE_SVC_AT(gte_write_data, 31);
NATIVE_SVC_AT(gte_write_control, 32);
NATIVE_SVC_AT(note_rfe, 33);
NATIVE_SVC_AT(ws_widen_x_scale, 34);
NATIVE_SVC_AT(pgxp_store_sxy, 35);
NATIVE_SVC_AT(ws_scale_depth_immediate, 36);
NATIVE_SVC_AT(ws_scale_plane_nx, 37);
NATIVE_SVC_AT(ws_widen_xclip_load, 38);
NATIVE_SVC_AT(ws_apply_keep_site, 39);
NATIVE_SVC_AT(ws_apply_aspect_cone_site, 40);
NATIVE_SVC_AT(ws_apply_angle_site, 41);
NATIVE_SVC_AT(game_entry_valid, 42);
NATIVE_SVC_AT(pgxp_hooks, 43);
NATIVE_SVC_AT(ws_widen_signed_x_bound, 44);
NATIVE_SVC_AT(function_hooks, 45);
NATIVE_SVC_AT(last_store_pc, 46);
NATIVE_SVC_AT(ws_apply_masked_reject_site, 47);
NATIVE_SVC_AT(ws_eval_nclip_branch, 48);
NATIVE_SVC_AT(ws_apply_scale_site, 49);
NATIVE_SVC_AT(pgxp_nclip_sign, 50);
NATIVE_SVC_AT(overlay_hooks, 51);

/* ---- What a BIOS module receives beside the service table, only for the
 * duration of its initialisation call: it copies what it needs. 192 bytes;
 * the slots from offset 8 on are 8 bytes wide. */
typedef int32_t (*BiosCallHookFn)(CpuContext* ctx, uint32_t physical_pc);

typedef struct BiosModuleCallbacks {
    uint32_t struct_size;   /* 192 */
    uint32_t reserved;      /* 0 */
    void (*on_overflow)(CpuContext* ctx);
    void (*on_break)(CpuContext* ctx, uint32_t code, uint32_t pc);
    void (*on_address_error)(CpuContext* ctx, uint32_t address, uint32_t pc);
    void (*after_dispatch)(CpuContext* ctx);
    NATIVE_ABI_BOOL (*dispatch)(CpuContext* ctx, uint32_t pc, uint32_t stop);
    NATIVE_ABI_BOOL (*must_interpret)(uint32_t address);
    NATIVE_ABI_BOOL (*shell_code_pristine)(uint32_t address);
    NATIVE_ABI_BOOL (*kernel_bless_check)(uint32_t address);
    NATIVE_ABI_BOOL (*game_code_in_range)(uint32_t address);
    NATIVE_ABI_BOOL (*boot_point_reached)(void);
    void (*function_entry_hook)(CpuContext* ctx, uint32_t pc);
    void (*trace_dispatch_step)(uint32_t address);
    void (*trace_hook)(void);
    void (*segment_event)(uint32_t pc, uint32_t target, uint32_t ra, uint32_t sp, uint32_t frame, int32_t kind);
    BiosCallHookFn* bios_call_hook;   /* the cell; it may hold null */
    int32_t* dispatch_depth;
    uint64_t* static_hits;
    uint32_t* current_function;
    uint64_t* bail_flattened;
    uint32_t* ram_mask;
    uint32_t* frame_counter;
    uint32_t* bios_hook_count;
    NATIVE_ABI_BOOL (*bios_exec_hooks)(CpuContext* ctx, uint32_t pc);
} BiosModuleCallbacks;

NATIVE_ABI_ASSERT(sizeof(BiosModuleCallbacks) == 192, "BiosModuleCallbacks is 192 bytes");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, struct_size) == 0, "struct_size");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, reserved) == 4, "reserved");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, on_overflow) == 8, "on_overflow");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, on_break) == 16, "on_break");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, on_address_error) == 24, "on_address_error");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, after_dispatch) == 32, "after_dispatch");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, dispatch) == 40, "dispatch");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, must_interpret) == 48, "must_interpret");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, shell_code_pristine) == 56, "shell_code_pristine");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, kernel_bless_check) == 64, "kernel_bless_check");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, game_code_in_range) == 72, "game_code_in_range");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, boot_point_reached) == 80, "boot_point_reached");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, function_entry_hook) == 88, "function_entry_hook");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, trace_dispatch_step) == 96, "trace_dispatch_step");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, trace_hook) == 104, "trace_hook");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, segment_event) == 112, "segment_event");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, bios_call_hook) == 120, "bios_call_hook");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, dispatch_depth) == 128, "dispatch_depth");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, static_hits) == 136, "static_hits");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, current_function) == 144, "current_function");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, bail_flattened) == 152, "bail_flattened");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, ram_mask) == 160, "ram_mask");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, frame_counter) == 168, "frame_counter");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, bios_hook_count) == 176, "bios_hook_count");
NATIVE_ABI_ASSERT(offsetof(BiosModuleCallbacks, bios_exec_hooks) == 184, "bios_exec_hooks");

/* ---- Exports, looked up by name. An overlay module: */
#define NATIVE_EXPORT_OVERLAY_ABI "overlay_abi"                   /* answers NATIVE_OVERLAY_ABI_TAG */
#define NATIVE_EXPORT_OVERLAY_PAIR_ID "overlay_pair_id"           /* exactly when its manifest has a P line */
#define NATIVE_EXPORT_OVERLAY_INIT "overlay_init"                 /* once, before any function is used */
#define NATIVE_EXPORT_OVERLAY_FLUSH_CYCLES "overlay_flush_cycles" /* flushes the cycles it batched */
#define NATIVE_EXPORT_FUNCTION_FORMAT "func_%08X"                 /* full entry address, upper case */
#define NATIVE_EXPORT_FUNCTION_NAME_LENGTH 13
typedef uint32_t (*NativeOverlayAbiFn)(void);
typedef uint64_t (*NativeOverlayPairIdFn)(void);
typedef void (*NativeOverlayInitFn)(NativeServiceTable* services);
typedef void (*NativeOverlayFlushCyclesFn)(void);
typedef void (*NativeFunctionFn)(CpuContext* ctx);

/* A BIOS module: its backend descriptor (the BIOS backend registry's
 * record; core/abi/bios_backend.h) and the records it points to. */
typedef struct BiosBackendInfo {
    uint32_t kernel_start;        /* first RAM offset of the kernel window */
    uint32_t kernel_end;          /* end of the kernel window */
    uint32_t kernel_rom_offset;   /* ROM offset of the image copied to the window */
    uint32_t shell_entry;         /* 0 = none */
    uint32_t deliver_event_ret;   /* 0 = the event fast path stays off */
    uint32_t rom_size;
    uint32_t image_crc32;
    uint32_t image_check2;
    const char* image_sha256;
    const char* name;
    uint64_t builtin;
} BiosBackendInfo;
NATIVE_ABI_ASSERT(sizeof(BiosBackendInfo) == 56 && offsetof(BiosBackendInfo, image_sha256) == 32 &&
                      offsetof(BiosBackendInfo, builtin) == 48,
                  "BiosBackendInfo");

/* A kernel function by RAM offsets, sorted by entry. */
typedef struct BiosFunctionRange {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
} BiosFunctionRange;
NATIVE_ABI_ASSERT(sizeof(BiosFunctionRange) == 12, "BiosFunctionRange");

/* RAM the BIOS itself patches after copying the kernel: sorted, disjoint. */
typedef struct BiosPatchRange {
    uint32_t start;
    uint32_t end;
} BiosPatchRange;
NATIVE_ABI_ASSERT(sizeof(BiosPatchRange) == 8, "BiosPatchRange");

typedef struct BiosBackend {
    const BiosBackendInfo* info;
    void (*entry)(CpuContext* ctx, uint32_t pc);
    void (*entry_until)(CpuContext* ctx, uint32_t pc, uint32_t stop);
    const BiosFunctionRange* function_ranges;
    uint64_t function_range_count;
    const BiosPatchRange* patch_ranges;
    uint64_t patch_range_count;
} BiosBackend;
NATIVE_ABI_ASSERT(sizeof(BiosBackend) == 56 && offsetof(BiosBackend, function_range_count) == 32 &&
                      offsetof(BiosBackend, patch_ranges) == 40,
                  "BiosBackend");

#define NATIVE_EXPORT_BIOS_ABI "psx_bios_module_abi"                     /* answers NATIVE_BIOS_MODULE_ABI_TAG */
#define NATIVE_EXPORT_BIOS_CODEGEN_HASH "psx_bios_module_codegen_hash"   /* answers NATIVE_TRANSLATOR_HASH */
#define NATIVE_EXPORT_BIOS_INIT "psx_bios_module_init"                   /* nonzero: the tables are accepted */
#define NATIVE_EXPORT_BIOS_BACKEND "psx_bios_module_backend"             /* the backend descriptor */
typedef uint32_t (*NativeBiosAbiFn)(void);
typedef uint32_t (*NativeBiosCodegenHashFn)(void);
typedef int32_t (*NativeBiosInitFn)(NativeServiceTable* services, BiosModuleCallbacks* callbacks);
typedef struct BiosBackend* (*NativeBiosBackendFn)(void);

#undef NATIVE_SVC_AT

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVANE_CORE_ABI_NATIVE_ABI_H */
