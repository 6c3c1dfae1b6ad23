// Every test program runs on a console wired the way start-up wires it:
// devices behind the register window and on the time line, the overlay
// subsystem and the host services behind the core's hook tables. Each test
// starts on that wiring, the host's reset settings and start-up flags and
// the presenter's reset configuration afresh, whatever the test before it
// installed, and
// in a scratch folder of its own that is the working and the temporary
// folder: what the test writes there, its death tests and child processes
// included, is removed when it ends. The suites' own set-up writes into a
// scratch folder of the program's run, removed when the run ends. A test,
// or a suite's set-up or tear-down, that writes into the program's folder
// or the folder the run started in fails, naming what it wrote.
#include "scratch_files.h"
#include "core/base/program_folder.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/options/startup_options.h"
#include "host/startup/console_wiring.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Also in a death test's child process, which runs no test events: its
// folder is then made in the folder of the test that started it.
class ConsoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // No program a test starts, in a window on whatever display, may
        // stop at a modal message box: its messages go to standard error.
        ::setenv("VELMORANT_NO_MESSAGE_BOXES", "1", 1);
        psx_console_wire();
        folder_ = std::make_unique<test_files::OutputFolder>();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<test_files::OutputFolder> folder_;
};

// The folders no test may write into: the program's own, where the build
// puts the test programs, and the one the run started in (under CTest the
// same folder). Their entries are looked at before and after every suite
// and test; what changed in between fails the test or suite that ran.
class UntouchedFolders {
public:
    // Before the run's environment is set up, which makes another folder
    // the working one.
    void name_folders()
    {
        add(psx_program_folder(), "the program's folder");
        std::error_code ec;
        add(fs::current_path(ec), "the working folder");
    }

    // Once the run's environment is set up: its scratch folder, which is
    // the temporary folder and may be made in the working folder, is the
    // run's own. Takes the folders' entries as they are now.
    void look()
    {
        std::error_code ec;
        run_folder_ = fs::temp_directory_path(ec);
        for (Watched &w : watched_)
            w.entries = test_files::FolderEntries(w.path, run_folder_);
    }

    // Fails the current test or suite for each entry that changed since
    // the last look, and looks again.
    void check(const char *who)
    {
        for (Watched &w : watched_) {
            test_files::FolderEntries now(w.path, run_folder_);
            for (const std::string &change : now.changes_since(w.entries))
                ADD_FAILURE() << who << " wrote into " << w.role << " " << w.path << ": " << change
                              << ". Tests write only inside scratch folders of their own (scratch_files.h).";
            w.entries = std::move(now);
        }
    }

private:
    struct Watched {
        fs::path path;
        const char *role;
        test_files::FolderEntries entries;
    };

    // A folder within the temporary folder is a scratch folder of the
    // test that started this program, which hands it over.
    void add(const fs::path &path, const char *role)
    {
        std::error_code ec;
        if (path.empty() || within_temporary_folder(path))
            return;
        for (const Watched &w : watched_)
            if (fs::equivalent(w.path, path, ec))
                return;
        watched_.push_back({path, role, {}});
    }

    static bool within_temporary_folder(const fs::path &path)
    {
        std::error_code ec;
        const fs::path folder = fs::weakly_canonical(path, ec);
        const fs::path temporary = fs::weakly_canonical(fs::temp_directory_path(ec), ec);
        const auto [t, f] = std::mismatch(temporary.begin(), temporary.end(), folder.begin(), folder.end());
        return t == temporary.end() && f != folder.end();
    }

    std::vector<Watched> watched_;
    fs::path run_folder_;
};

class TestFolders : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override { untouched_.name_folders(); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &) override { untouched_.look(); }
    void OnTestSuiteStart(const ::testing::TestSuite &) override { untouched_.check("What ran before the suite"); }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { untouched_.check("The suite's tear-down"); }

    void OnTestStart(const ::testing::TestInfo &) override
    {
        untouched_.check("The suite's set-up");
        psx_console_wire();
        // The host's settings and title tables as a run without game.toml
        // has them, and its start-up flags and the presenter's
        // configuration as a run without options, whatever the test before
        // changed.
        host_settings_reset();
        g_headless = g_hidden_window = g_headless_opengl = false;
        present_configure(PresentSettings{});
        disc_checks_reset();
        bios_location_reset();
        folder_ = std::make_unique<test_files::OutputFolder>();
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        folder_.reset();
        untouched_.check("The test");
    }

    std::unique_ptr<test_files::OutputFolder> folder_;
    UntouchedFolders untouched_;
};

const ::testing::Environment *const s_console_environment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

const bool s_test_folders = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
    return true;
}();

} // namespace
