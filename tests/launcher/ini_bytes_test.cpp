// Every INI file the launcher writes comes out byte for byte as it did
// before the files shared one reader and writer (see ini_bytes_scenarios.h).
#include "ini_bytes_scenarios.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_files::read_text;
using test_files::ScratchDir;

class IniBytes : public ::testing::TestWithParam<ini_bytes::Scenario> {
protected:
    void SetUp() override { ini_bytes::forget_stores(); }
    void TearDown() override { ini_bytes::forget_stores(); }

    ScratchDir dir_;
};

TEST_P(IniBytes, TheWriterLeavesTheKeptBytes)
{
    const ini_bytes::Scenario &s = GetParam();
    const std::string kept = read_text(std::string(VELMORANT_INI_BYTES_DIR) + "/" + s.name);
    ASSERT_FALSE(kept.empty()) << s.name;
    EXPECT_EQ(ini_bytes::run(s, (dir_ / "work.ini").string()), kept) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Files, IniBytes, ::testing::ValuesIn(ini_bytes::kScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
