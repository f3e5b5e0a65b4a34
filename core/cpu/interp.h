// Interpreter step: executes one guest instruction (and the delay slot of a
// branch or jump) against the context, for code that has no translated
// function or must not run translated. Its callers own the loops. It keeps
// the translated code's cycle and load-overlap model, emulates the load
// delay slot only in the kernel area and the BIOS ROM, traps no overflow,
// and refuses (aborts on) instructions it does not implement.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The last instruction the interpreter refused; its caller clears `aborted`.
struct InterpAbort {
    u8 aborted;
    u64 abort_count;
    u32 abort_pc;
    u32 abort_insn;
    const char* abort_reason;   // "REGIMM rt", "COP0 op", "COP2 op", "primary opcode",
                                // "control-transfer in delay slot"
};
extern InterpAbort interp_abort;

// The interpreter's own load-delay slot.
struct InterpDelayedLoad {
    u32 active, slot_done, reg, value;
};
extern InterpDelayedLoad interp_delayed_load;

// Executed code of the 8 MiB RAM window: one bit per word (index p >> 7,
// bit (p >> 2) & 31) and one per 4 KiB page (index p >> 17, bit
// (p >> 12) & 31), p physical.
constexpr u32 INTERP_EXEC_WORD_COUNT = 65536;
constexpr u32 INTERP_EXEC_PAGE_COUNT = 64;
extern u32 executed_word_bitmap[INTERP_EXEC_WORD_COUNT];
extern u32 executed_page_bitmap[INTERP_EXEC_PAGE_COUNT];
// Where the general dispatch entered guest code in RAM outside the
// translated game code, in the word layout above: the entered words, then
// the segment each was entered through (the kuseg, kseg0 and kseg1 maps one
// after the other). The overlay capture reads them beside the executed
// words; a store into an executed page forgets the page in all five.
extern u32 dispatch_entry_bitmap[INTERP_EXEC_WORD_COUNT];
extern u32 segment_bitmaps[3 * INTERP_EXEC_WORD_COUNT];
enum : u32 { EXEC_SEGMENT_KUSEG = 0, EXEC_SEGMENT_KSEG0 = 1, EXEC_SEGMENT_KSEG1 = 2 };
inline bool interp_page_executed(u32 page) {
    return page < 32 * INTERP_EXEC_PAGE_COUNT && ((executed_page_bitmap[page >> 5] >> (page & 31)) & 1);
}
// Clears one 4 KiB page's bits in the executed-word, dispatch-entry and
// segment maps and its executed-page bit; or every bit of them.
void interp_clear_exec_page(u32 page);
void interp_clear_exec_tracking(void);
// Instructions the interpreter ran from RAM at or above the overlay region
// floor (only grows): the overlay code no translated module holds.
extern u64 interpreted_overlay_instruction_count;

// Instruction fetches from the scratchpad and the I/O ports (physical
// 0x1F800000-0x1F802FFF, through any segment) fail on the console with an
// instruction bus error.
inline bool cpu_fetch_is_bus_error(u32 pc) { return (pc & 0x1FFFFFFFu) - 0x1F800000u < 0x3000u; }
// Raises that bus error for a fetch at pc: Cause code 6, EPC = pc, the
// status stack pushed; ctx->pc becomes the exception vector.
void cpu_raise_fetch_bus_error(CpuContext* ctx, u32 pc);

// 0: continue at *next_pc. 1: the next PC is in ctx->pc, or the
// instruction was refused (interp_abort.aborted).
u32 cpu_interpret_step(CpuContext* ctx, u32 pc, u32 insn, u32* next_pc);
// A run of instructions that continue at the next word (ALU, loads,
// stores, coprocessor 2), the dispatcher's stretch in one loop: the same
// steps and counts, with the stretch's tests of each next address narrowed
// to where they could only go on. The run starts at `pc` (the caller made
// its tests) and goes on at the next word while that is in the same page,
// below `until`, short of `stop` and outside the kernel area. A branch or
// jump that is no call also runs, and ends the run.
struct InterpRun {
    u32 pc;
    u32 until;
    u32 stop;
    u64 budget;                // instructions the run may take at most (> 0)
    u64* interpreted;          // bumped after every instruction
    u64* entry_instructions;
    // After: how many ran; when the result is true, the last one (at pc)
    // is for the caller to finish as after any step (insn, its result and
    // next PC); when false, pc is the next instruction, not run because it
    // is none of these or not in main RAM.
    u64 ran;
    u32 insn, result, next;
};
bool cpu_interpret_run(CpuContext* ctx, InterpRun* run);

// Runs the delay-slot instruction at addr (JR and JALR). ctx->pc is 0
// afterwards unless the slot redirected control (then the new PC).
void cpu_interp_delay_slot(CpuContext* ctx, u32 addr);
void cpu_clear_interp_load_delay(void);
