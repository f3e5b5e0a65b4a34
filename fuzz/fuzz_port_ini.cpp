// The port ini: reading, and a write that must read back the same entries.
#include "fuzz/fuzz_support.h"
#include "platform/port_ini.h"

int fuzz_port_ini(const uint8_t* data, size_t size) {
    PortIniSettings read;
    host_read_port_ini(&read, fuzz_write_file("ostrand-port.ini", data, size));
    (void)host_port_ini_get_int(read, "width", -1);
    read.path = fuzz_temp_dir() + "written.ini";
    if (!host_write_port_ini(read)) fuzz_fail("the port ini could not be written");
    PortIniSettings back;
    host_read_port_ini(&back, read.path);
    if (back.entries != read.entries) fuzz_fail("the port ini did not read back what was written");
    return 0;
}
