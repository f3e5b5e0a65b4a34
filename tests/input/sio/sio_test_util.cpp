#include "tests/input/sio_test_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/time/irq.h"
#include "input/sio/sio.h"
#include "platform/env.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/test_paths.h"
#include "platform/switches.h"

std::vector<u8> hex_bytes(const std::string& text) {
    std::istringstream in(text);
    std::vector<u8> out;
    std::string tok;
    while (in >> tok) out.push_back((u8)std::stoul(tok, nullptr, 16));
    return out;
}

std::string sio_exchange(u32 port, const std::vector<u8>& bytes) {
    const u32 ctrl = CTRL_EXCHANGE | (port ? CTRL_PORT2_BIT : 0);
    sio_register_write(SIO_CTRL, ctrl);
    std::string out;
    for (u8 b : bytes) {
        sio_register_write(SIO_DATA, b);
        sio_advance_cycles(1088);
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X", sio_register_read(SIO_DATA) & 0xFF);
        sio_advance_cycles(170);
        if (!out.empty()) out += ' ';
        out += buf;
        if (irq_stat & (1u << IRQ_SIO0)) {
            out += '+';
            irq_acknowledge(~(1u << IRQ_SIO0));
            sio_register_write(SIO_CTRL, ctrl | 0x10);
        }
    }
    sio_register_write(SIO_CTRL, 0);
    return out;
}

std::string sio_exchange(u32 port, const std::string& bytes) { return sio_exchange(port, hex_bytes(bytes)); }

void sio_test_reset(void) {
    clock_fixture_reset();
    env_unset("PSX_SIO_PAD_SYNC_RX");
    runtime_switches_read();
    sio_reset();
}

std::string sio_temp_dir(const std::string& tag) { return test_temp_dir("sio_" + tag); }

std::vector<u8> read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
