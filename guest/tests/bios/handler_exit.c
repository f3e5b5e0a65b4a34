/* exit from inside an exception handler (a VBlank event's handler) ends
   the program, not only the handler. */
#include "bios.h"

static volatile int s_calls;

static void on_vblank(void) {
    if (++s_calls == 2) {
        printf("handler: exit 9\n");
        exit(9);
    }
}

int main(void) {
    EnterCriticalSection();
    EnableEvent(OpenEvent(RCNT_EVENT(3), EV_SPEC_INT, EV_MODE_CALLBACK, on_vblank));
    StartRCnt(3);
    ExitCriticalSection();
    printf("main waits\n");
    for (;;) {
    }
}
