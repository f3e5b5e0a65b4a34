// corvane-game: translates game and overlay code from a PS-X EXE.
#include "tools/recompiler/recomp_main.h"

int main(int argc, char** argv) { return recomp::recomp_main(argc, argv, recomp::ModuleKind::Game); }
