/* SystemError prints and stops the program. */
#include "bios.h"

void SystemError(u32 type, u32 code);

int main(void) {
    printf("before\n");
    SystemError(0x12, 0x345);
    printf("not reached\n");
    return 1;
}
