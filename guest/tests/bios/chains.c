/* Interrupt chains: an element of the program's own at priority 0, its
   removal, and the custom exit from the exception handler. */
#include "bios.h"

static volatile int s_first, s_second, s_handled;

static u32 vblank_seen(void) {
    if (!(REG32(I_STAT) & REG32(I_MASK) & 1)) return 0;
    s_first++;
    return 0x55;
}

static u32 vblank_handle(u32 value) {
    if (value == 0x55) s_second++;
    return 0;
}

static struct IntrElement s_element = {NULL, vblank_handle, vblank_seen, 0};

static jmp_buf s_exit;
static volatile int s_exits;
static u32 s_exit_stack[256];

/* Where the custom exit leaves the exception handler to, on a stack of its
   own: it counts, and ends the exception itself. */
static void custom_exit(void) {
    s_exits++;
    if (s_exits == 3) SetDefaultExitFromException();
    ReturnFromException();
}

static void wait_for(volatile int* counter, int n) {
    while (*counter < n) {
    }
}

int main(void) {
    EnterCriticalSection();
    printf("enqueue: %d\n", SysEnqIntRP(0, &s_element));
    StartRCnt(3);
    ExitCriticalSection();
    wait_for(&s_second, 3);
    printf("func1 and func2 ran: %d\n", s_first >= 3 && s_second >= 3);
    EnterCriticalSection();
    printf("dequeue: %d, again: %d\n", SysDeqIntRP(0, &s_element), SysDeqIntRP(0, &s_element));
    printf("bad priority: %d\n", SysEnqIntRP(4, &s_element));
    const int before = s_second;
    ExitCriticalSection();

    /* The custom exit: after the chains, the handler leaves through the
       buffer (ra, sp, fp, s0-s7, gp). */
    u32 gp;
    __asm__("move %0, $28" : "=r"(gp));
    s_exit[0] = (u32)custom_exit;
    s_exit[1] = (u32)&s_exit_stack[248];
    s_exit[2] = s_exit[1];
    s_exit[11] = gp;
    EnterCriticalSection();
    SetCustomExitFromException(s_exit);
    ExitCriticalSection();
    wait_for(&s_exits, 3);
    const u32 event = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_MARK, NULL);
    EnableEvent(event);
    WaitEvent(event);
    WaitEvent(event);
    printf("custom exit taken 3 times, then the default: %d\n", s_exits == 3);
    printf("removed element stayed quiet: %d\n", s_second == before);

    EnterCriticalSection();
    StopRCnt(3);
    ExitCriticalSection();
    RESULTS[0] = (u32)s_exits;
    return 0;
}
