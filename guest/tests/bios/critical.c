/* Critical sections: EnterCriticalSection reports whether interrupts were
   on, and no interrupt is taken inside one. */
#include "bios.h"

static volatile int s_vblanks;

static void on_vblank(void) { s_vblanks++; }

int main(void) {
    const int first = EnterCriticalSection();
    const int second = EnterCriticalSection();
    printf("enter: %d then %d\n", first, second);
    const u32 event = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_CALLBACK, on_vblank);
    EnableEvent(event);
    StartRCnt(3);
    /* Two VBlank periods pass inside the section: nothing is delivered. */
    for (volatile int i = 0; i < 150000; ++i) {
    }
    printf("inside: %d VBlank handler calls\n", s_vblanks);
    ExitCriticalSection();
    while (s_vblanks == 0) {
    }
    printf("after: the pending VBlank was delivered\n");
    printf("enter again: %d\n", EnterCriticalSection());
    ExitCriticalSection();
    StopRCnt(3);
    CloseEvent(event);
    RESULTS[0] = (u32)first;
    RESULTS[1] = (u32)second;
    return 0;
}
