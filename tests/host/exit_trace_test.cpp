// The exit trace: its fixed JSON layout, parsed back.
#include "host/startup/exit_trace.h"

#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A trace that cannot be written is reported and leaves the folder as it
// was: where its folder is missing, and where a folder stands in its place.
TEST(ExitTrace, AFailedWriteIsReportedAndLeavesTheFolderAsItWas)
{
    namespace fs = std::filesystem;
    test_files::ScratchDir dir;
    test_files::write_text(dir / "taken" / "kept.txt", "kept");
    const fs::path cases[] = {dir / "missing" / "psx_cps_exit_trace.json", dir / "taken"};
    for (const fs::path &path : cases) {
        CPUState cpu{};
        cpu.read32 = fake_read32;
        testing::internal::CaptureStderr();
        write_exit_trace(path.c_str(), cpu);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("velmorant: exit trace " + path.string() + " not written: "), std::string::npos) << err;
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"taken"}) << path;
        EXPECT_EQ(test_files::read_text(dir / "taken" / "kept.txt"), "kept") << path;
    }
}

} // namespace
