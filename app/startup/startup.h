// The program's main routine: the start-up phases in order, then the single
// call into the guest. Returns the process exit code (0, or 1 on a start-up
// failure or a failing plug-in audit).
#pragma once

int app_main(int argc, char** argv);
