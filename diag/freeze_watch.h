// What the rest of the program tells the freeze watchdog (the application
// runs it): modal loops on the emulation thread (menus, message boxes)
// hold the guest on purpose and pause it for as long as they are open.
#pragma once

// Non-zero pauses the watchdog; zero resumes it. Written by the emulation
// thread around its modal loops, read by the watchdog thread.
void crash_set_freeze_watch_paused(int flag);
bool crash_freeze_watch_paused(void);
