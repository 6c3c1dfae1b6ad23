// A guest program that jumps into code nobody translated: the dispatcher
// records the miss (the interpreter runs the code), and "ping" counts it.
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "dispatch_fixture.h"

#include "debug/debug_rings.h"
#include "core/bus/code_tracking.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace {

using Json = nlohmann::json;

class DispatchMiss : public test_support::DispatchTest {
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        test_debug::reset_debug_state();
    }
    void TearDown() override
    {
        test_debug::reset_debug_state();
        DispatchTest::TearDown();
    }
};

TEST_F(DispatchMiss, AJumpIntoUntranslatedCodeIsCounted)
{
    // At 0x80010000, run by the interpreter: t0 = 0xBFC0FFF0 (BIOS ROM the
    // test BIOS has no code for), jr t0; there the interpreter runs
    // v0 = 1, jr ra.
    const uint32_t program[] = {0x3C08BFC1, 0x2508FFF0, 0x01000008, 0x00000000};
    for (uint32_t i = 0; i < 4; ++i)
        psx_host_write_word(0x80010000u + 4 * i, program[i]);
    const uint32_t back[3] = {0x24020001, 0x03E00008, 0x00000000};
    std::memcpy(g_memory.bios_rom + 0xFFF0, back, sizeof back);
    dirty_ram_mark_executable_range(0x10000, sizeof program);
    EXPECT_EQ(Json::parse(test_debug::run_command("ping"))["dispatch_miss_total"], 0);
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.gpr[2], 1u) << "the interpreter ran the untranslated code";
    const Json ping = Json::parse(test_debug::run_command("ping"));
    EXPECT_EQ(ping["dispatch_miss_total"], 1);
    EXPECT_EQ(ping["dispatch_miss_unique"], 1);
    PsxUnknownDispatchDiag miss{};
    debug_unknown_dispatch_get(0, &miss);
    EXPECT_EQ(miss.addr, 0xBFC0FFF0u);
    EXPECT_EQ(miss.phys, 0x1FC0FFF0u);
}

} // namespace
