/* Started by the first program through LoadExec: the boot argument is
   still there, and the stack is the one LoadExec named. */
#include "bios.h"

int main(void) {
    int local;
    printf("second: argument '%s'\n", (const char*)0x80000180u);
    printf("second: sp below 801f0800: %d\n", (u32)&local < 0x801F0800u && (u32)&local > 0x801EF000u);
    RESULTS[3] = 0x5EC0D;
    return 5;
}
