/* Booted with an argument and kernel sizes from SYSTEM.CNF: prints them,
   checks LoadTest and Load, then starts the second program with LoadExec,
   which does not come back here. */
#include "bios.h"

int main(void) {
    int local;
    printf("first: argument '%s'\n", (const char*)0x80000180u);
    u32 events, threads, stack;
    GetConf(&events, &threads, &stack);
    printf("first: %d events, %d threads, stack %08x, sp below it: %d\n", events, threads, stack,
           (u32)&local < stack && (u32)&local > stack - 0x1000);
    struct ExecInfo info;
    printf("LoadTest: entry %08x\n", LoadTest("cdrom:\\SECOND.EXE;1", &info));
    printf("LoadTest of a text file: %08x\n", LoadTest("cdrom:\\SYSTEM.CNF;1", &info));
    printf("Load of a missing file: %d\n", Load("cdrom:\\THIRD.EXE;1", &info));
    RESULTS[0] = events;
    RESULTS[1] = threads;
    RESULTS[2] = stack;
    LoadExec("cdrom:\\SECOND.EXE;1", 0x801F0000u, 0x800);
    printf("LoadExec came back\n");
    return 1;
}
