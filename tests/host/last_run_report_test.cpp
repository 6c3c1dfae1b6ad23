// The program as a process leaves "psx_last_run_report.json" in its working
// folder however the run ends: asked to stop by SIGTERM (exit code 0, the
// origin recorded), or at the end of the demo.
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using test_files::read_text;

class LastRunReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, dir_ / "velmorant");
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
    }

    // Runs the program headless in the scratch folder; once its output
    // shows until (when given) it is sent SIGTERM. Its exit code.
    int run(const std::string &until)
    {
        return test_process::run(dir_ / "velmorant", {}, dir_.path(), {"PSX_HEADLESS=1", "PSX_VERBOSE=1"}, until).code;
    }

    nlohmann::json report() const
    {
        std::ifstream in(dir_ / "psx_last_run_report.json");
        return nlohmann::json::parse(in);
    }

    test_files::ScratchDir dir_;
};

TEST_F(LastRunReport, ARunStoppedBySigtermLeavesAnAtExitReport)
{
    ASSERT_EQ(run("velmorant runtime: executing from PC=0xBFC00000\n"), 0) << read_text(dir_ / "err.txt");
    const nlohmann::json r = report();
    EXPECT_EQ(r["reason"], "atexit");
    EXPECT_EQ(r["exit_origin"], "signal_sigterm");
    EXPECT_FALSE(fs::exists(dir_ / "psx_crash.txt")) << "no fatal stop";
}

} // namespace
