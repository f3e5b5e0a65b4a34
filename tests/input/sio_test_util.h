// Helpers of the SIO0 tests: register access, whole exchanges driven by
// the port's own cycle stepping, and answer sequences written as text
// ("FF+ 41+ 5A": the answered bytes, '+' where the device acknowledged).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types.h"

constexpr u32 SIO_DATA = 0x1F801040, SIO_STAT = 0x1F801044, SIO_MODE = 0x1F801048, SIO_CTRL = 0x1F80104A,
              SIO_BAUD = 0x1F80104E;
constexpr u32 CTRL_EXCHANGE = 0x1003;   // TX enable, select, ACK interrupt enable
constexpr u32 CTRL_PORT2_BIT = 0x2000;

std::vector<u8> hex_bytes(const std::string& text);   // "01 42 00"

// Sends the bytes on a port (0 or 1) in one select period and returns the
// answers as "FF+ 41+ 5A ..."; each byte is given its 1,088 cycles and
// the 170 of a possible ACK, which is then acknowledged.
std::string sio_exchange(u32 port, const std::vector<u8>& bytes);
std::string sio_exchange(u32 port, const std::string& bytes);

// A fresh port: clock, interrupts and SIO reset, synchronous mode off.
void sio_test_reset(void);

// A fresh temporary folder for card files.
std::string sio_temp_dir(const std::string& tag);
std::vector<u8> read_file_bytes(const std::string& path);
