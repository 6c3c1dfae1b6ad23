// The test programs' own guard (console_environment.cpp): a test that writes
// into the program's folder or the folder the run started in fails, naming
// what it wrote. Shown on a private copy of this program, run in folders of
// this test's own that are outside the copy's temporary folder.
#include "core/base/program_folder.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;

constexpr const char *kWriteIntoVar = "VELMORANT_TEST_WRITE_INTO";

TEST(UntouchedFolders, ATestThatWritesIntoTheProgramsOrTheWorkingFolderFails)
{
    if (const char *working = std::getenv(kWriteIntoVar)) {
        // The copy: writes beside itself and into the folder it started in.
        test_files::write_text(fs::path(psx_program_folder()) / "beside.txt", "x");
        test_files::write_text(fs::path(working) / "here.txt", "x");
        return;
    }
    const ScratchDir dir;
    const fs::path program = test_files::copy_of_this_program(dir / "bin"), work = dir / "work", tmp = dir / "tmp";
    fs::create_directories(work);
    fs::create_directories(tmp);
    const ::testing::TestInfo *self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    const test_process::Outcome run = test_process::run(
        program, {filter}, work, {std::string(kWriteIntoVar) + "=" + work.string(), "TMPDIR=" + tmp.string()});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    const auto named = [](const fs::path &folder) {
        std::ostringstream name;
        name << folder;
        return name.str();
    };
    for (const std::string &report :
         {"The test wrote into the program's folder " + named(program.parent_path()) + ": beside.txt (made)",
          "The test wrote into the working folder " + named(work) + ": here.txt (made)"})
        EXPECT_NE(run.out.find(report), std::string::npos) << report << "\n" << run.out;
}

} // namespace
