// A freshly reset bus with a synthetic BIOS image loaded.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"

std::string bus_write_bios_file(const std::string& name, size_t bytes, u8 seed);

class BusTest : public ::testing::Test {
protected:
    CpuContext ctx;
    std::string bios_path;
    void SetUp() override;
    void TearDown() override;
    void set_status(u32 v) { ctx.cop0[COP0_STATUS] = v; }
};
