// Every test program runs on a console wired the way start-up wires it:
// devices behind the register window and on the time line, the overlay
// subsystem and the host services behind the core's hook tables. Each test
// starts on that wiring and the host's reset settings afresh, whatever the
// test before it installed, and
// in a scratch folder of its own that is the working and the temporary
// folder: what the test writes there, its death tests and child processes
// included, is removed when it ends. The suites' own set-up writes into a
// scratch folder of the program's run, removed when the run ends.
#include "scratch_files.h"
#include "host/common/host_settings.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/startup/console_wiring.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Also in a death test's child process, which runs no test events: its
// folder is then made in the folder of the test that started it.
class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        psx_console_wire();
        folder_ = std::make_unique<test_files::OutputFolder>();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<test_files::OutputFolder> folder_;
};

class TestFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        psx_console_wire();
        // The host's settings and title tables as a run without game.toml
        // has them, whatever the test before changed.
        host_settings_reset();
        disc_checks_reset();
        bios_location_reset();
        folder_ = std::make_unique<test_files::OutputFolder>();
    }
    void OnTestEnd(const ::testing::TestInfo &) override { folder_.reset(); }

    std::unique_ptr<test_files::OutputFolder> folder_;
};

const ::testing::Environment *const s_console_environment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

const bool s_test_folders = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
    return true;
}();

} // namespace
