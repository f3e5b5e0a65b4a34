/* VBlank events in both modes: marked and waited for, and a handler
   called at each VBlank. */
#include "bios.h"

/* Two events watch the same VBlank counter: mark is polled or waited for, while call runs
   on_vblank, which counts into s_calls. They are enabled one after the other, so each can be seen
   working or staying silent alone. A user event then repeats the marking without hardware, and
   closing and refilling the table shows how slots are reused. */
static volatile int s_calls;

static void on_vblank(void) { s_calls++; }

int main(void) {
    /* The events are opened and the counter started inside the critical section, so no VBlank
       interrupt can come between the steps. */
    EnterCriticalSection();
    const u32 mark = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_MARK, NULL);
    const u32 call = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_CALLBACK, on_vblank);
    printf("handles: %08x %08x\n", mark, call);
    printf("test before enable: %d\n", TestEvent(mark));
    printf("wait on a disabled event: %d\n", WaitEvent(mark));
    EnableEvent(mark);
    StartRCnt(3);
    ExitCriticalSection();

    int waits = 0;
    for (int i = 0; i < 3; ++i) waits += WaitEvent(mark);
    printf("waited for 3 VBlanks: %d\n", waits);
    printf("no handler calls while disabled: %d\n", s_calls);
    printf("wait on a handler event: %d\n", WaitEvent(call));

    EnableEvent(call);
    while (s_calls < 4) {
    }
    DisableEvent(call);
    /* The count is taken after the disable; two more VBlanks then pass, and any further handler
       call would make the comparison fail. */
    const int calls = s_calls;
    WaitEvent(mark);
    WaitEvent(mark);
    printf("handler ran 4 times, then stopped: %d\n", s_calls == calls && calls >= 4);

    /* Marking by hand, and taking a mark back. */
    DisableEvent(mark);
    const u32 user = OpenEvent(0xF4000010u, 0x40u, EV_MODE_MARK, NULL);
    EnableEvent(user);
    printf("user event before delivery: %d\n", TestEvent(user));
    DeliverEvent(0xF4000010u, 0x40u);
    /* Same class but another spec, 0x80, so it should not mark user, which was opened for 0x40. */
    DeliverEvent(0xF4000010u, 0x80u);
    UnDeliverEvent(0xF4000010u, 0x40u);
    printf("taken back: %d\n", TestEvent(user));
    DeliverEvent(0xF4000010u, 0x40u);
    printf("delivered: %d, once: %d\n", TestEvent(user), TestEvent(user));

    printf("close: %d %d %d\n", CloseEvent(mark), CloseEvent(call), CloseEvent(user));
    const u32 again = OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_MARK, NULL);
    printf("slot reused: %d\n", again == mark);
    /* Starts at 1 because the event held in again already occupies a slot. */
    int opened = 1;
    while (OpenEvent(0xF4000011u, 1, EV_MODE_MARK, NULL) != 0xFFFFFFFFu) ++opened;
    printf("table full after %d events\n", opened);
    StopRCnt(3);
    printf("VBlank masked: %d\n", (REG32(I_MASK) & 1) == 0);

    RESULTS[0] = mark;
    RESULTS[1] = call;
    RESULTS[2] = (u32)waits;
    RESULTS[3] = (u32)opened;
    return 0;
}
