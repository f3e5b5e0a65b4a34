/* Two overlays read from the disc to one place and run one after the
   other: BLOB1.BIN is read and called, then BLOB2.BIN is read over it and
   called, so the overlay capture must keep the first one's executed code
   before the transfer overwrites it. Each blob is a function whose result
   is printed; a blob is one whole sector, which the BIOS reads by DMA
   straight into place. */
#include "bios.h"

#define BLOB_ADDR 0x80140000u   /* above the program (fixture.ld), below its results */
#define BLOB_SIZE 2048

static void load_and_call(const char* name) {
    const int fd = open(name, 1);
    const int got = fd >= 0 ? read(fd, (void*)BLOB_ADDR, BLOB_SIZE) : -1;
    if (fd >= 0) close(fd);
    FlushCache();
    int (*volatile blob)(void) = (int (*)(void))BLOB_ADDR;
    const int result = got == BLOB_SIZE ? blob() : -1;
    printf("%s: %d bytes, returned %x\n", name, got, result);
}

int main(void) {
    load_and_call("cdrom:\\BLOB1.BIN;1");
    load_and_call("cdrom:\\BLOB2.BIN;1");
    return 0;
}
