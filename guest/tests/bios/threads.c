/* Threads: opening, switching back and forth (each side goes on after its
   ChangeTh with v0 = 1 and its own registers), refused handles, closing. */
#include "bios.h"

/* main and worker pass control back and forth: worker loops for ever, so each of main's three
   switches buys one round and s_rounds ends at 3. second is entered once and never resumed,
   because its handle is closed next. After that, handles are tried that should be refused, and the
   table is filled. */
#define MAIN_THREAD 0xFF000000u

static u32 s_stack[2][512];
static u32 s_worker, s_second;
static volatile int s_rounds;

static void worker(void) {
    /* Values in callee-saved registers that must survive the switches. */
    register u32 keep asm("s3") = 0x5EED0000;
    for (;;) {
        s_rounds++;
        keep += 1;
        /* The empty asm claims to read and change keep, so the compiler must hold the real value
           in the register instead of folding it to a constant. */
        __asm__ volatile("" : "+r"(keep));
        printf("worker round %d (s3 %08x)\n", s_rounds, keep);
        const int r = ChangeTh(MAIN_THREAD);
        if (r != 1) printf("worker: ChangeTh gave %d\n", r);
    }
}

static void second(void) {
    printf("second thread runs once\n");
    ChangeTh(MAIN_THREAD);
}

int main(void) {
    u32 gp;
    __asm__("move %0, $28" : "=r"(gp));
    /* The stack grows down from word 508 of 512, leaving four words above it: the 16 bytes where a
       MIPS o32 callee may store its register arguments. */
    s_worker = OpenTh(worker, (u32)&s_stack[0][508], gp);
    s_second = OpenTh(second, (u32)&s_stack[1][508], gp);
    printf("handles: %08x %08x\n", s_worker, s_second);

    /* Three switches with one increment each should leave 0xC0FFEE03. */
    register u32 mine asm("s5") = 0xC0FFEE00;
    for (int i = 0; i < 3; ++i) {
        const int r = ChangeTh(s_worker);
        mine += 1;
        __asm__ volatile("" : "+r"(mine));
        printf("main after switch %d: v0 %d, s5 %08x\n", i, r, mine);
    }
    printf("second: %d\n", ChangeTh(s_second));
    printf("to itself: %d\n", ChangeTh(MAIN_THREAD));
    printf("closed: %d\n", CloseTh(s_second));
    printf("to a closed thread: %d\n", ChangeTh(s_second));
    printf("out of range: %d\n", ChangeTh(0xFF000040u));
    const u32 third = OpenTh(second, (u32)&s_stack[1][508], gp);
    printf("slot reused: %d\n", third == s_second);
    int more = 0;
    while (OpenTh(second, (u32)&s_stack[1][508], gp) != 0xFFFFFFFFu) ++more;
    printf("free slots left: %d\n", more);
    RESULTS[0] = (u32)s_rounds;
    RESULTS[1] = mine;
    return 0;
}
