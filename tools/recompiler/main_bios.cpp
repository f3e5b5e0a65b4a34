// corvane-bios: translates a 512 KiB BIOS ROM image.
#include "tools/recompiler/recomp_main.h"

int main(int argc, char** argv) { return recomp::recomp_main(argc, argv, recomp::ModuleKind::Bios); }
