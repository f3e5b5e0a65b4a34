/* setjmp and longjmp. */
#include "bios.h"

/* dive records each depth from 1 to 5, then jumps past its nested frames into main's setjmp, which
   returns a second time with 0x1234. */
static jmp_buf s_buf;
static volatile int s_depth;

static void dive(int n) {
    s_depth = n;
    if (n == 5) longjmp(s_buf, 0x1234);
    if (n > 5) return;
    dive(n + 1);
}

int main(void) {
    /* Volatile, because standard C leaves a plain local changed after setjmp with an indeterminate
       value once longjmp comes back. */
    volatile int kept = 77;
    const int r = setjmp(s_buf);
    if (r == 0) {
        printf("setjmp returned 0\n");
        kept = 78;
        dive(1);
        printf("not reached\n");
    }
    printf("longjmp came back with %x from depth %d, kept %d\n", r, s_depth, kept);
    RESULTS[0] = (u32)r;
    return 0;
}
