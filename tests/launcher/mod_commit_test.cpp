// The mod commit job and the background preparation against the test
// provider: the failure table, the return codes, the progress channel and
// cancel, no retry after a failure, a worker that cannot start, and the
// synchronous commit with its BIOS check.
#include "fake_mod_provider.h"
#include "mod_commit.h"
#include "model_fixture.h"
#include "mods/mod_runtime.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

namespace launcher_test {
namespace {

using fake_mod::Throw;

// The fake provider keeps its settings and counters in one global, fake_mod::g, so they are reset
// on both sides of every test. provider_ is filled afresh each time, so a test may null out
// callbacks in it without touching the next test.
class ModCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_mod::reset();
        provider_ = fake_mod::table();
    }
    void TearDown() override
    {
        // A test that stops early on a failed assertion may leave a commit waiting at the latch,
        // so the latch is opened before the state is reset.
        fake_mod::release_latch();
        // Takes out refuse_thread, which would otherwise make later tests fail to start their
        // workers.
        mod_commit_set_thread_maker(nullptr);
        fake_mod::reset();
    }
    // Starts the queued job and waits for its worker, as the main loop does.
    static void finish(LauncherModCommitJob &job)
    {
        job.start();
        // Waits in 5000 steps of at least 1 ms, so a stuck worker fails the test after some five
        // seconds instead of hanging it. The worker is joined before the caller reads the results.
        for (int i = 0; i < 5000 && !job.done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(job.done);
        if (job.worker.joinable())
            job.worker.join();
        // The job does not clear running itself when it is done; that is the main loop's part,
        // played here by hand.
        job.running = false;
    }

    KestalLauncherCModProvider provider_{};
};

// Each row sets what the commit returns or throws and what the provider's error callback gives,
// then names the text the job must end with. An empty or null provider text falls back to the
// generic message, and so does an exception with an empty what().
TEST_F(ModCommit, TheWorkerReportsEveryFailureOfTheCommit)
{
    struct Case {
        int result;
        Throw throws;
        const char *error;
        bool null_error;
        const char *text;
    };
    const Case kCases[] = {
        {0, Throw::None, "", false, "The mod operation failed."},
        {0, Throw::None, "", true, "The mod operation failed."},
        {0, Throw::None, "Package X conflicts with Y.", false, "Package X conflicts with Y."},
        {1, Throw::Other, "", false, "The mod operation raised an exception."},
        {1, Throw::Standard, "", false, "the provider broke"},
        {1, Throw::StandardEmpty, "", false, "The mod operation failed."},
        {1, Throw::None, "ignored", false, ""},
    };
    for (const Case &c : kCases) {
        fake_mod::reset();
        fake_mod::g.commit_result = c.result;
        fake_mod::g.commit_throws = c.throws;
        fake_mod::g.error = c.error;
        fake_mod::g.null_error_text = c.null_error;
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(provider_.commit, provider_.error, nullptr, nullptr, "/game.cue"));
        EXPECT_TRUE(job.running && job.start_pending);
        finish(job);
        // The expected text doubles as the expected outcome: the row with an empty text is the one
        // that succeeds. Its provider error is "ignored", which shows that a successful commit
        // does not pick up the provider's text.
        EXPECT_EQ(job.succeeded, c.text[0] == '\0') << c.text;
        EXPECT_STREQ(job.error_text, c.text);
        EXPECT_EQ(fake_mod::g.committed_path, "/game.cue");
    }
}

// A refused queue leaves the job as it was: without a commit it stays idle, and while "/a"-style
// work is pending a second request is dropped, so the commit runs once. A null path is stored as
// an empty string.
TEST_F(ModCommit, QueueRefusesWithoutACommitOrWhileAJobRuns)
{
    LauncherModCommitJob job;
    EXPECT_FALSE(job.queue(nullptr, provider_.error, nullptr, nullptr, "/a"));
    EXPECT_FALSE(job.running);
    ASSERT_TRUE(job.queue(provider_.commit, provider_.error, nullptr, nullptr, nullptr));
    EXPECT_EQ(job.path, "");
    EXPECT_FALSE(job.queue(provider_.commit, provider_.error, nullptr, nullptr, "/b"));
    finish(job);
    EXPECT_EQ(fake_mod::g.commit_calls, 1);
}

TEST_F(ModCommit, ReportKeepsFractionsInRangeAndStopsAfterCancel)
{
    struct Case {
        float fraction;
        const char *message;
        float progress;
        const char *text;
    };
    // A fraction outside 0 to 1, or NaN, is stored as -1, while both ends of the range are kept.
    // The row with the null message follows one that left "none" behind, so the empty text shows
    // that null clears the old message.
    const Case kCases[] = {
        {1.5f, "over", -1.0f, "over"},
        {std::nanf(""), "nan", -1.0f, "nan"},
        {-0.25f, "none", -1.0f, "none"},
        {0.5f, nullptr, 0.5f, ""},
        {0.0f, "start", 0.0f, "start"},
        {1.0f, "end", 1.0f, "end"},
    };
    LauncherModCommitJob job;
    for (const Case &c : kCases) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.fraction, c.message), 1);
        EXPECT_EQ(job.progress, c.progress) << c.text;
        EXPECT_STREQ(job.progress_text, c.text);
    }
    LauncherModCommitJob::report(&job, 0.25f, "halfway");
    // From here report answers 0, which tells the commit to stop, and drops what it was given:
    // 0.75 and "later" do not replace 0.25 and "halfway".
    job.cancel_requested = true;
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "later"), 0);
    EXPECT_EQ(job.progress, 0.25f);
    EXPECT_STREQ(job.progress_text, "halfway");
}

TEST_F(ModCommit, AHeldProgressCommitSeesTheCancelAndKeepsItsText)
{
    // Holds the commit inside the provider until the latch opens, so the test can look at the job
    // while its worker is really running. wait_entered returns once the commit has got that far.
    fake_mod::g.hold = true;
    fake_mod::g.reports = {{0.25f, "Copying textures"}};
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&provider_, false, "/game.cue"), MOD_PREP_BUSY);
    EXPECT_TRUE(prep.for_launch);
    prep.start();
    ASSERT_TRUE(fake_mod::wait_entered());
    {
        // The worker is still alive here, so its progress is read under the mutex.
        std::lock_guard<std::mutex> lock(prep.progress_mutex);
        EXPECT_EQ(prep.progress, 0.25f);
        EXPECT_STREQ(prep.progress_text, "Copying textures");
    }
    // Busy: PLAY again changes nothing.
    lm_copy(prep.prep_error_text, "kept");
    // The flag and the text above are planted by hand: a launch that started over instead of
    // returning early would wipe them. The later check for "/game.cue" shows that "/other.cue" did
    // not replace the path either.
    prep.failed = true;
    EXPECT_EQ(prep.launch(&provider_, false, "/other.cue"), MOD_PREP_BUSY);
    EXPECT_STREQ(prep.prep_error_text, "kept");
    EXPECT_TRUE(prep.failed);
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/other.cue"), MOD_PREP_NOTHING);
    // Set before the latch opens, so the report the commit makes after its release is already
    // answered with 0.
    prep.cancel_requested = true;
    fake_mod::release_latch();
    finish(prep);
    EXPECT_FALSE(prep.succeeded);
    EXPECT_EQ(fake_mod::g.report_answers.back(), 0);
    EXPECT_STREQ(prep.progress_text, "Copying textures");
    EXPECT_EQ(fake_mod::g.commit_calls, 1);
    EXPECT_EQ(fake_mod::g.committed_path, "/game.cue");
}

// A callback that throws sets failed, and later frames then do not even ask for the stamp. A
// prepare result of 5 is also returned as MOD_PREP_FAILED, with the provider's own text, but
// leaves failed unset, so the stamp count is not checked for that row.
TEST_F(ModCommit, ThePreparationCallbacksFailuresAreReportedAndNotRetried)
{
    struct Case {
        bool stamp;
        Throw throws;
        int prepare_result;
        const char *text;
        bool failed;
    };
    const Case kCases[] = {
        {true, Throw::Other, 0, "The mod preparation callback raised an exception.", true},
        {true, Throw::StandardEmpty, 0, "The mod operation failed.", true},
        {true, Throw::Standard, 0, "the provider broke", true},
        {false, Throw::Other, 0, "The mod preparation callback raised an exception.", true},
        {false, Throw::None, 5, "The plan is broken.", false},
    };
    for (const Case &c : kCases) {
        fake_mod::reset();
        // The conditional picks which of the two fields is assigned; the other keeps its value
        // from the reset.
        fake_mod::g.error = "The plan is broken.";
        (c.stamp ? fake_mod::g.stamp_throws : fake_mod::g.prepare_throws) = c.throws;
        fake_mod::g.prepare_result = c.prepare_result;
        LauncherModPreparation prep;
        EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_FAILED) << c.text;
        EXPECT_STREQ(prep.prep_error_text, c.text);
        EXPECT_EQ(prep.failed, c.failed);
        // The plan is remembered even though it failed. Without the stored provider and path, the
        // main loop would repeat the failing callback on every frame.
        EXPECT_TRUE(prep.has_plan);
        EXPECT_EQ(prep.plan_path, "/a.cue");
        EXPECT_EQ(prep.provider, &provider_);
        EXPECT_FALSE(prep.running);
        const int stamps = fake_mod::g.stamp_calls, prepares = fake_mod::g.prepare_calls;
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_NOTHING);
        EXPECT_EQ(fake_mod::g.prepare_calls, prepares) << "no retry for the same provider and path";
        if (c.failed)
            EXPECT_EQ(fake_mod::g.stamp_calls, stamps);
    }
}

TEST_F(ModCommit, AFailedPreparationIsRetriedForANewPathProviderOrPlay)
{
    fake_mod::g.stamp_throws = Throw::Other;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_FAILED);
    fake_mod::g.stamp_throws = Throw::None;
    fake_mod::g.prepare_result = 1;
    // The provider would succeed by now, so MOD_PREP_NOTHING comes from the remembered failure;
    // the stamp count still at 1 confirms that no callback ran.
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_NOTHING);
    EXPECT_EQ(fake_mod::g.stamp_calls, 1);
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/b.cue"), MOD_PREP_DONE) << "a new path";
    EXPECT_FALSE(prep.failed);

    fake_mod::g.stamp_throws = Throw::Other;
    ASSERT_EQ(prep.prepare_if_changed(&provider_, false, "/c.cue"), MOD_PREP_FAILED);
    fake_mod::g.stamp_throws = Throw::None;
    // A copy with the same contents but another address: the preparation tells providers apart by
    // pointer, so this counts as a new one.
    KestalLauncherCModProvider other = provider_;
    EXPECT_EQ(prep.prepare_if_changed(&other, false, "/c.cue"), MOD_PREP_DONE) << "a new provider";

    fake_mod::g.stamp_throws = Throw::Other;
    ASSERT_EQ(prep.prepare_if_changed(&provider_, false, "/d.cue"), MOD_PREP_FAILED);
    fake_mod::g.stamp_throws = Throw::None;
    // PLAY asks again for the very provider and path that failed, since the user has requested it,
    // and clears failed on success.
    EXPECT_EQ(prep.launch(&provider_, false, "/d.cue"), MOD_PREP_DONE) << "PLAY";
    EXPECT_FALSE(prep.failed);
    EXPECT_TRUE(prep.has_plan);
}

TEST_F(ModCommit, AnUnchangedPlanIsPreparedOnce)
{
    fake_mod::g.prepare_result = 1;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_DONE);
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_NOTHING);
    EXPECT_EQ(fake_mod::g.prepare_calls, 1);
    // The stamp is read on both calls, and finding it unchanged is what saves the second prepare.
    EXPECT_EQ(fake_mod::g.stamp_calls, 2);
    // A pointer value that serves just to differ from the earlier stamp; provider and path stay
    // the same, so the stamp alone causes the new prepare.
    fake_mod::g.stamp = reinterpret_cast<void *>(2);
    EXPECT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_DONE) << "a new stamp";
    EXPECT_EQ(fake_mod::g.prepare_calls, 2);
}

TEST_F(ModCommit, BackgroundWorkQueuesACommitThatIsNotForLaunch)
{
    // Without the progress variant the job falls back to the plain commit callback.
    provider_.commit_with_progress = nullptr;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.prepare_if_changed(&provider_, false, "/a.cue"), MOD_PREP_BUSY);
    // for_launch tells this commit apart from one queued by PLAY, which the launch tests expect to
    // have it set.
    EXPECT_FALSE(prep.for_launch);
    EXPECT_TRUE(prep.start_pending);
    finish(prep);
    EXPECT_TRUE(prep.succeeded);
    EXPECT_EQ(fake_mod::g.committed_path, "/a.cue");
}

// Every row spoils one condition of a table that otherwise works, so a row that fails names the
// missing check. has_plan must stay false as well: a remembered plan could keep a later, permitted
// call from doing its work.
TEST_F(ModCommit, PrepareIfChangedDoesNothingWhereItMayNot)
{
    struct Case {
        const char *name;
        void (*change)(KestalLauncherCModProvider &);
        bool in_game;
        const char *path;
    };
    const Case kCases[] = {
        {"in game", [](KestalLauncherCModProvider &) {}, true, "/a.cue"},
        {"no background", [](KestalLauncherCModProvider &p) { p.prepare_before_commit = 0; }, false, "/a.cue"},
        {"no commit", [](KestalLauncherCModProvider &p) { p.commit = nullptr; }, false, "/a.cue"},
        {"no prepare", [](KestalLauncherCModProvider &p) { p.prepare_needed = nullptr; }, false, "/a.cue"},
        {"no stamp", [](KestalLauncherCModProvider &p) { p.selection_generation = nullptr; }, false, "/a.cue"},
        {"no path", [](KestalLauncherCModProvider &) {}, false, nullptr},
        {"empty path", [](KestalLauncherCModProvider &) {}, false, ""},
    };
    for (const Case &c : kCases) {
        KestalLauncherCModProvider p = fake_mod::table();
        c.change(p);
        LauncherModPreparation prep;
        EXPECT_EQ(prep.prepare_if_changed(&p, c.in_game, c.path), MOD_PREP_NOTHING) << c.name;
        EXPECT_FALSE(prep.has_plan) << c.name;
    }
    LauncherModPreparation prep;
    EXPECT_EQ(prep.prepare_if_changed(nullptr, false, "/a.cue"), MOD_PREP_NOTHING);
    // The counters are not reset between the rows, so this one sum covers the whole table and the
    // null provider.
    EXPECT_EQ(fake_mod::g.stamp_calls + fake_mod::g.prepare_calls + fake_mod::g.commit_calls, 0);
}

// In game, or with prepare_before_commit at 0, launch runs the commit within the call and returns
// its outcome, with no worker and no prepare. The provider's error is set for the successful rows
// too, so their empty text shows it is not copied on success.
TEST_F(ModCommit, LaunchCommitsSynchronouslyInGameOrWithoutBackgroundPreparation)
{
    struct Case {
        bool in_game;
        int background;
        int result;
        int code;
        const char *text;
    };
    const Case kCases[] = {
        {true, 1, 1, MOD_PREP_DONE, ""},
        {false, 0, 1, MOD_PREP_DONE, ""},
        {false, 0, 0, MOD_PREP_FAILED, "Commit refused."},
        {true, 1, 0, MOD_PREP_FAILED, "Commit refused."},
    };
    for (const Case &c : kCases) {
        fake_mod::reset();
        fake_mod::g.commit_result = c.result;
        fake_mod::g.error = "Commit refused.";
        KestalLauncherCModProvider p = fake_mod::table();
        p.prepare_before_commit = c.background;
        LauncherModPreparation prep;
        EXPECT_EQ(prep.launch(&p, c.in_game, nullptr), c.code);
        EXPECT_FALSE(prep.running);
        EXPECT_STREQ(prep.prep_error_text, c.text);
        EXPECT_EQ(fake_mod::g.commit_calls, 1);
        // launch was given a null path, which reaches the provider as an empty string.
        EXPECT_EQ(fake_mod::g.committed_path, "");
        EXPECT_EQ(fake_mod::g.prepare_calls, 0);
    }
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(nullptr, false, "/a"), MOD_PREP_DONE) << "no provider: nothing to commit";
    KestalLauncherCModProvider none = fake_mod::table();
    none.commit = nullptr;
    EXPECT_EQ(prep.launch(&none, false, "/a"), MOD_PREP_DONE);
}

// With no prepare callback there is no way to learn whether the commit can be skipped, so PLAY
// queues it directly, asks for no stamp and records no plan.
TEST_F(ModCommit, LaunchWithoutPreparationHooksQueuesTheCommitForLaunch)
{
    provider_.prepare_needed = nullptr;
    provider_.commit_with_progress = nullptr;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&provider_, false, "/a.cue"), MOD_PREP_BUSY);
    EXPECT_TRUE(prep.for_launch);
    EXPECT_FALSE(prep.has_plan);
    EXPECT_EQ(fake_mod::g.stamp_calls, 0);
    finish(prep);
    EXPECT_TRUE(prep.succeeded);
}

TEST_F(ModCommit, LaunchWithACurrentPlanIsDone)
{
    // A prepare result of 1 means nothing is left to commit, so PLAY may go on at once. The stamp
    // is kept for prepare_if_changed to compare against.
    fake_mod::g.prepare_result = 1;
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(&provider_, false, "/a.cue"), MOD_PREP_DONE);
    EXPECT_EQ(fake_mod::g.commit_calls, 0);
    EXPECT_EQ(prep.plan_stamp, fake_mod::g.stamp);
}

// Takes the place of the thread maker and throws the kind of error std::thread throws when the
// system has no thread to give.
std::thread refuse_thread(void (*)(LauncherModCommitJob *), LauncherModCommitJob *)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
}

TEST_F(ModCommit, AWorkerThatCannotStartEndsTheJobWithItsReason)
{
    mod_commit_set_thread_maker(refuse_thread);
    provider_.commit_with_progress = nullptr;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&provider_, false, "/a.cue"), MOD_PREP_BUSY);
    prep.start();
    // start() has to absorb the exception and finish the job itself, as no worker will ever set
    // done. running stays true so that the main loop handles this ending like that of an ordinary
    // job.
    EXPECT_TRUE(prep.done);
    EXPECT_TRUE(prep.running) << "the main loop reports it on its next frame";
    EXPECT_FALSE(prep.start_pending);
    EXPECT_FALSE(prep.succeeded);
    // Searched for rather than compared, because what() of a system_error also carries the
    // platform's wording for the error code.
    EXPECT_NE(std::string(prep.error_text).find("no thread"), std::string::npos) << prep.error_text;
    EXPECT_STREQ(mod_commit_error(prep), prep.error_text);
    EXPECT_EQ(fake_mod::g.commit_calls, 0);
}

TEST_F(ModCommit, DroppingAPreparationStopsItsProgressCommit)
{
    fake_mod::g.hold = true;
    {
        LauncherModPreparation prep;
        ASSERT_EQ(prep.launch(&provider_, false, "/a.cue"), MOD_PREP_BUSY);
        prep.start();
        ASSERT_TRUE(fake_mod::wait_entered());
        // Leaving the scope destroys the preparation while its commit is still held, so another
        // thread has to open the latch. The 50 ms give the destructor time to request the cancel
        // first; opened earlier, the commit could finish without seeing it.
        std::thread release([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fake_mod::release_latch();
        });
        // It may be detached because it captures nothing and uses no local of this test.
        release.detach();
    }
    EXPECT_EQ(fake_mod::g.report_answers.back(), 0) << "the commit was asked to stop";
}

class ModCommitLaunch : public ModelTest {
protected:
    void SetUp() override { fake_mod::reset(); }
    void TearDown() override { fake_mod::reset(); }
};

// Returns 1 although the BIOS is refused: the verdict travels in ok and message, not in the return
// value.
int bios_refused(const char *, KestalLauncherCBiosVerify *v)
{
    v->ok = 0;
    std::snprintf(v->message, sizeof v->message, "%s", "This BIOS does not boot the game.");
    return 1;
}

TEST_F(ModCommitLaunch, CommitsThenChecksTheBios)
{
    // With no model there is nothing to commit, and the launch may proceed.
    EXPECT_TRUE(mod_commit_launch(nullptr));
    // Static because info_ keeps a pointer to it beyond the end of the test body.
    static KestalLauncherCModProvider provider = fake_mod::table();
    psx_game();
    info_.mod_provider = &provider;
    start();
    EXPECT_TRUE(mod_commit_launch(&m()));
    EXPECT_EQ(fake_mod::g.committed_path, launcher_model_effective_rom_path(&m()));
    fake_mod::g.commit_result = 0;
    EXPECT_FALSE(mod_commit_launch(&m()));
    EXPECT_STREQ(m().status_text, "The mod operation failed.");
    fake_mod::g.commit_result = 1;
    m().offers.bios_choice = 1;
    m().bios_verify = bios_refused;
    // Cleared so that the text checked below can come from the last call alone. The commit
    // succeeds again by then, which leaves the BIOS check as the reason for the refusal.
    m().status_text[0] = '\0';
    EXPECT_FALSE(mod_commit_launch(&m()));
    EXPECT_STREQ(m().status_text, "This BIOS does not boot the game.");
}

// The mod runtime's own provider refuses a selection that targets another
// disc; PLAY then shows the provider's text.
TEST_F(ModCommitLaunch, ARefusedProviderCommitShowsTheProvidersText)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "mods" / "installed" / "p" / "1.0.0" / "manifest.toml",
                           "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n[[target]]\n"
                           "game_id = \"*\"\ndisc_sha256 = \"" + std::string(64, 'd') +
                               "\"\n[[feature]]\nid = \"f\"\nname = \"f\"\ndefault_enabled = true\n");
    // The mod runtime's state outlives a single test, so it is reset before use and again at the
    // end.
    VelmorantV4::mod_runtime_reset_for_tests();
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(dir / "mods", "GAME-1", 0, {}, &error)) << error;
    psx_game();
    info_.mod_provider = VelmorantV4::mod_runtime_launcher_provider();
    start();
    EXPECT_FALSE(mod_commit_launch(&m()));
    const char *text = info_.mod_provider->error(nullptr);
    // Checked first, since two empty strings would also satisfy the comparison that follows.
    EXPECT_STRNE(text, "");
    EXPECT_STREQ(m().status_text, text);
    VelmorantV4::mod_runtime_reset_for_tests();
}

} // namespace
} // namespace launcher_test
