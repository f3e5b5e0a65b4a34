/* Root counters: a timer interrupting at its target, its events in both
   modes, reading and restarting it, and the acknowledge switch. */
#include "bios.h"

static volatile int s_ticks;

static void on_timer(void) { s_ticks++; }

int main(void) {
    EnterCriticalSection();
    /* Timer 2 at the CPU clock, interrupting each time it reaches 2000. */
    printf("SetRCnt: %d, bad counter: %d\n", SetRCnt(RCNT_EVENT(2), 2000, 0x1001), SetRCnt(7, 1, 0));
    const u32 mark = OpenEvent(RCNT_EVENT(2), EV_SPEC_INT, EV_MODE_MARK, NULL);
    const u32 call = OpenEvent(RCNT_EVENT(2), EV_SPEC_INT, EV_MODE_CALLBACK, on_timer);
    EnableEvent(mark);
    EnableEvent(call);
    StartRCnt(RCNT_EVENT(2));
    printf("timer 2 line enabled: %d\n", (REG32(I_MASK) >> 6) & 1);
    ExitCriticalSection();

    int waits = 0;
    for (int i = 0; i < 5; ++i) waits += WaitEvent(mark);
    printf("five timer events: %d, handler calls: %d\n", waits, s_ticks >= 5);

    ResetRCnt(2);
    const u32 now = GetRCnt(2);
    printf("restart: counter small: %d\n", now < 2000);
    printf("GetRCnt of the VBlank: %d\n", (int)GetRCnt(3));

    /* Without the kernel's acknowledge the program's own element does it. */
    printf("ChangeClearRCnt: old %d\n", ChangeClearRCnt(2, 0));
    printf("ChangeClearRCnt: now %d\n", ChangeClearRCnt(2, 1));

    EnterCriticalSection();
    StopRCnt(2);
    DisableEvent(mark);
    DisableEvent(call);
    ExitCriticalSection();
    printf("stopped: line masked: %d\n", ((REG32(I_MASK) >> 6) & 1) == 0);
    RESULTS[0] = (u32)waits;
    return 0;
}
