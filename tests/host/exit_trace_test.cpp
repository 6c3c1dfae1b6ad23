// The exit trace: its fixed JSON layout, parsed back.
#include "host/startup/exit_trace.h"

#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

uint32_t fake_read32(uint32_t address)
{
    return address ^ 0xA5A5A5A5u;
}

TEST(ExitTrace, RegistersTailAndFortyStackWords)
{
    CPUState cpu{};
    cpu.pc = 0;
    cpu.gpr[31] = 0x80010234u;
    cpu.gpr[29] = 0x801FFF12u; // not word-aligned: the window starts from sp & ~3
    cpu.read32 = fake_read32;
    test_files::ScratchDir dir;
    const std::string path = (dir / "psx_cps_exit_trace.json").string();
    write_exit_trace(path.c_str(), cpu);

    std::ifstream in(path);
    const nlohmann::json trace = nlohmann::json::parse(in);
    EXPECT_EQ(trace["final_pc"], "0x00000000");
    EXPECT_EQ(trace["final_ra"], "0x80010234");
    EXPECT_EQ(trace["final_sp"], "0x801FFF12");
    EXPECT_EQ(trace["fntrace_seq"], 0u);
    EXPECT_LE(trace["tail"].size(), 128u);
    ASSERT_EQ(trace["stack"].size(), 40u);
    EXPECT_EQ(trace["stack"][0]["addr"], "0x801FFED0");
    EXPECT_EQ(trace["stack"][39]["addr"], "0x801FFF6C") << "from sp - 64 to sp + 92";
    char expected[11];
    std::snprintf(expected, sizeof expected, "0x%08X", fake_read32(0x801FFED0u));
    EXPECT_EQ(trace["stack"][0]["val"], expected);
}

TEST(ExitTrace, AFolderThatCannotBeWrittenIsTolerated)
{
    CPUState cpu{};
    write_exit_trace("/nonexistent-folder/psx_cps_exit_trace.json", cpu);
    SUCCEED();
}

} // namespace
