// Compile jobs with fake compile children: the shell commands below stand
// in for the toolkit, printing what a compile run prints.
#include "autocompile_fixture.h"

#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using test_support::AutocompileTest;
namespace fs = std::filesystem;

// The fake clock in milliseconds and the hooks' counters. The hook lambdas capture nothing and can
// reach only statics. They are atomic so that a hook may count from whichever thread calls it.
std::atomic<uint64_t> s_now{1000};
std::atomic<int> s_prepared{0}, s_committed{0}, s_discarded{0}, s_rescanned{0}, s_prepare_fails_left{0};

// A prepared handle is never looked into: any non-null pointer will do.
PsxOverlayPrepared *fake_prepare(const char *)
{
    // Counts down the failures a test ordered: with 3, the first three calls return null and a
    // fourth would succeed. s_prepared counts successes only.
    if (s_prepare_fails_left > 0) {
        --s_prepare_fails_left;
        return nullptr;
    }
    ++s_prepared;
    return reinterpret_cast<PsxOverlayPrepared *>(uintptr_t{0x1000});
}

int fake_commit(PsxOverlayPrepared *)
{
    // The comma counts the commit and then returns 1, the value for success.
    return ++s_committed, 1;
}

void fake_discard(PsxOverlayPrepared *p)
{
    if (p)
        ++s_discarded;
}

// Runs real shell children against fake loader hooks and a clock that moves only when a test moves
// it, so back-off times can be checked to the millisecond without waiting.
class JobsTest : public AutocompileTest {
protected:
    void SetUp() override
    {
        // Must come before the hooks are set, because its autocompile_reset clears them. For the
        // same reason, tests that reset halfway set the hooks they need again.
        AutocompileTest::SetUp();
        s_now = 1000;
        s_prepared = s_committed = s_discarded = s_rescanned = s_prepare_fails_left = 0;
        g_autocompile.hooks = {fake_prepare, fake_commit, fake_discard, [] { ++s_rescanned; },
                               [] { return s_now.load(); }};
    }

    // One whole run of command; false when it did not start or end.
    bool run(const std::string &command)
    {
        configure(command);
        if (!autocompile_request())
            return false;
        return poll_until_idle();
    }
};

// What a child prints and exits with, and how the run is then judged. result_seen tells whether a
// valid result line was read, which is separate from failed: a run can have its counts read and
// still fail.
struct ResultCase {
    const char *output;
    int exit_code;
    bool failed;
    int shard_ok;
    int result_seen;
};

// A run succeeds only with exit code 0, a valid result line, no failed shards and no parse
// failure. Further name=number fields, a tab, a trailing carriage return and text before the
// marker are accepted. A bare word such as "done" or a field without its number voids the whole
// line, so nothing is seen. A last line without its newline still delivers ok=3, yet the run
// fails.
const ResultCase kResults[] = {
    {"compiling\nPSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=420\n", 0, false, 3, 1},
    {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1\tbuild_2=7 \r\n", 0, false, 3, 1},
    {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=420 done\n", 0, true, 0, 0},
    {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=\n", 0, true, 0, 0},
    {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 0, true, 3, 1},
    {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1\n", 1, true, 3, 1},
    {"PSX_SHARD_RESULT ok=1 failed=2 skipped=0\n", 0, true, 1, 1},
    {"note: PSX_SHARD_RESULT ok=2 failed=0 skipped=0\n", 0, false, 2, 1},
    {"nothing useful\n", 0, true, 0, 0},
};

// A count is a 32-bit number as written: one past it is refused however
// many digits it takes, never read modulo a power of two.
TEST(ShardResultLine, CountsAreTakenAsWrittenOrRefused)
{
    // Wrapped to 32 bits, 4294967296 would read as 0, and wrapped to 64 bits, 18446744073709551619
    // would read as 3, both believable counts. Leading zeros do not count against the size.
    const struct {
        const char *line;
        int valid;
        uint32_t ok;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=4294967295 failed=0 skipped=0", 1, 4294967295u},
        {"PSX_SHARD_RESULT ok=0004294967295 failed=0 skipped=0", 1, 4294967295u},
        {"PSX_SHARD_RESULT ok=4294967296 failed=0 skipped=0", 0, 0},
        {"PSX_SHARD_RESULT ok=18446744073709551619 failed=0 skipped=0", 0, 0}, // 2^64 + 3
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=36893488147419103232", 0, 0}, // 2^65
    };
    for (const auto &c : cases) {
        ShardResult r{};
        EXPECT_EQ(shard_result_line(c.line, std::strlen(c.line), &r), c.valid) << c.line;
        // In the last case ok=3 is fine by itself and only skipped is too large, yet ok stays 0: a
        // refused line hands over none of its counts.
        EXPECT_EQ(r.ok, c.ok) << c.line;
    }
}

TEST_F(JobsTest, RunIsJudgedByExitCodeResultLineAndParseFailures)
{
    for (const ResultCase &c : kResults) {
        // Starts each case from zero, so that fails is 0 or 1 and runs is 1 for this case alone.
        // It also ends the back-off that a failed case leaves behind.
        autocompile_reset();
        g_autocompile.hooks.now_ms = [] { return s_now.load(); };
        const std::string command = printing(c.output) + "; exit " + std::to_string(c.exit_code);
        ASSERT_TRUE(run(command)) << c.output;
        const std::string s = status();
        EXPECT_EQ(g_autocompile.fails, c.failed ? 1u : 0u) << c.output << s;
        EXPECT_EQ(g_autocompile.run.shard_ok, static_cast<uint32_t>(c.shard_ok)) << c.output;
        EXPECT_NE(s.find("\"shard_result_seen\":" + std::to_string(c.result_seen)), std::string::npos) << s;
        EXPECT_NE(s.find("\"last_exit\":" + std::to_string(c.exit_code)), std::string::npos) << s;
        EXPECT_NE(s.find("\"state\":\"idle\",\"runs\":1"), std::string::npos) << s;
    }
}

TEST_F(JobsTest, FailedShardsAddUp)
{
    ASSERT_TRUE(run(printing("PSX_SHARD_RESULT ok=1 failed=2 skipped=0\n")));
    // Steps past the 1000 ms back-off of the first failure, without which the second request would
    // be refused.
    s_now += 10000;
    ASSERT_TRUE(run(printing("PSX_SHARD_RESULT ok=0 failed=3 skipped=0\n")));
    // shard_fail belongs to the last run (3), while the total keeps adding across runs: 2 + 3 = 5.
    EXPECT_NE(status().find("\"shard_fail\":3,\"shard_skipped\":0,\"shard_fail_total\":5"), std::string::npos)
        << status();
}

TEST_F(JobsTest, ThirdFailureInARowIsReportedOnce)
{
    configure(printing("the compiler said no\n") + "; exit 2");
    for (int run = 1; run <= 4; ++run) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(autocompile_request(), 1) << run;
        ASSERT_TRUE(poll_until_idle());
        const std::string out = testing::internal::GetCapturedStdout();
        // The failure was noted when the poll took in the finished run, so a request at the same
        // clock reading falls inside the waiting time.
        EXPECT_EQ(autocompile_request(), 0) << "backing off after run " << run;
        // Twice the longest back-off, so the next round's request is let through however many
        // failures came before.
        s_now += 600000;
        if (run != 3) {
            EXPECT_EQ(out.find("WARNING"), std::string::npos) << run << out;
            // Runs 1 and 2 leave no reason. After run 4 the reason from run 3 still stands,
            // although nothing is printed again.
            EXPECT_EQ(autocompile_degraded_reason() != nullptr, run > 3);
            continue;
        }
        EXPECT_NE(out.find("velmorant: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2).\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("  Last compiler output:\nthe compiler said no\n"), std::string::npos) << out;
        ASSERT_NE(autocompile_degraded_reason(), nullptr);
        // rfind with position 0 matches only at the start, so this tests how the reason begins.
        EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile failed 3 consecutive runs "
                                                                   "(last exit 2);",
                                                                   0),
                  0u);
    }
    EXPECT_EQ(g_autocompile.fails, 4u);
}

TEST_F(JobsTest, BackOffDoublesUpToFiveMinutes)
{
    // The wait is 1000 ms doubled for each further failure: the ninth gives 256000, and the tenth
    // would give 512000 but is held at 300000.
    const uint64_t waits[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    // The third failure in a row prints its warning, which is kept out of the test's output.
    testing::internal::CaptureStdout();
    for (uint64_t wait : waits) {
        autocompile_note_failure();
        EXPECT_EQ(g_autocompile.retry_not_before_ms - s_now, wait) << g_autocompile.consecutive_fails;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NE(status().find("\"consecutive_fails\":11,\"retry_ms\":300000"), std::string::npos) << status();
    for (int i = 0; i < 40; ++i)
        autocompile_note_failure();
    // 51 failures were noted, but the counter stops at 31, so the doubling has a bounded exponent
    // however long the failures go on.
    EXPECT_EQ(g_autocompile.consecutive_fails, 31u);
}

TEST_F(JobsTest, SuccessEndsTheBackOff)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run("exit 3"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_autocompile.consecutive_fails, 1u);
    // Exactly the wait after one failure: a request is accepted at the very millisecond the
    // back-off ends, not only after it.
    s_now += 1000;
    // A run that had no shards to build counts as a success and clears both the counter and the
    // retry time.
    ASSERT_TRUE(run(printing("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")));
    EXPECT_EQ(g_autocompile.consecutive_fails, 0u);
    EXPECT_EQ(g_autocompile.retry_not_before_ms, 0u);
}

TEST_F(JobsTest, RequestIsRefusedUntilTheDoneRunIsPolled)
{
    configure(printing("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n"));
    ASSERT_EQ(autocompile_request(), 1);
    // The job reaches done without any poll, but only a poll takes it back to idle. Until then it
    // counts as busy and blocks the next request.
    ASSERT_TRUE(wait_for_state(kJobDone));
    EXPECT_NE(status().find("\"state\":\"done\""), std::string::npos);
    EXPECT_NE(autocompile_busy(), 0);
    EXPECT_EQ(autocompile_request(), 0);
    ASSERT_TRUE(poll_until_idle());
    EXPECT_EQ(autocompile_request(), 1) << "idle again";
    ASSERT_TRUE(poll_until_idle());
    // The request refused in the done state was not counted as a run.
    EXPECT_EQ(g_autocompile.runs, 2u);
}

TEST_F(JobsTest, UnconfiguredRequestIsRefused)
{
    EXPECT_EQ(autocompile_request(), 0);
    // Polling and shutting down without a command or a job must do nothing and return.
    autocompile_poll_main();
    autocompile_shutdown();
    EXPECT_EQ(g_autocompile.runs, 0u);
}

TEST_F(JobsTest, ChildSeesTheJobEnvironmentAndTheCachesTemporaryFolder)
{
    // The names differ in case on purpose: the child must get none of these values, whatever the
    // spelling, since a leftover "tmp" could still be picked up by a tool.
    env.set("Temp", "/elsewhere").set("tmp", "/elsewhere").set("TMPDIR", "/elsewhere").set("TEMP", "/elsewhere");
    ASSERT_TRUE(run("env > env.txt; pwd > pwd.txt; " + printing("PSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")));
    const std::string text = test_files::read_text(dir / "env.txt");
    const std::string tmp = (dir / "cache" / "tmp").string();
    EXPECT_TRUE(fs::is_directory(tmp));
    // The leading newline ties the name to the start of a line, so "TMP=" cannot match the end of
    // a longer name.
    for (const char *name : {"TEMP=", "TMP=", "TMPDIR="})
        EXPECT_NE(text.find(std::string("\n") + name + tmp + "\n"), std::string::npos) << name << text;
    EXPECT_EQ(text.find("/elsewhere"), std::string::npos) << text;
    for (const std::string &entry :
         {"PSX_OVERLAY_CACHE_DIR=" + (dir / "cache").string(),
          "PSX_OVERLAY_CAPTURES=" + (dir / "overlay_captures.json").string(), std::string("PSX_OVERLAY_FLAVOR=0"),
          std::string("PSX_OVERLAY_LIVE_AUTOCOMPILE=1"), std::string("PSX_OVERLAY_ARCH_ABI=")})
        EXPECT_NE(text.find("\n" + entry), std::string::npos) << entry;
    // The scratch path may lead through symbolic links, while the child's shell reports the folder
    // with the links resolved.
    EXPECT_EQ(test_files::read_text(dir / "pwd.txt"), fs::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(std::getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr) << "only the child's environment has them";
}

TEST_F(JobsTest, AnnouncedShardsAreCommittedOnePerPoll)
{
    configure(printing("PSX_SHARD_PUBLISHED /cache/a.so\nPSX_SHARD_PUBLISHED /cache/b.so\n"
                       "PSX_SHARD_PUBLISHED \nPSX_SHARD_RESULT ok=2 failed=0 skipped=0\n"));
    ASSERT_EQ(autocompile_request(), 1);
    int polls = 0;
    while (autocompile_busy() && polls < 20000) {
        const int before = s_committed;
        autocompile_poll_main();
        // At most one commit per poll spreads the loading of several shards over several frames,
        // because the presenter polls once per frame.
        ASSERT_LE(s_committed - before, 1);
        ++polls;
        usleep(1000);
    }
    ASSERT_FALSE(autocompile_busy());
    EXPECT_EQ(s_prepared, 2) << "an announcement without a path is no shard";
    EXPECT_EQ(s_committed, 2);
    EXPECT_EQ(s_rescanned, 1);
    EXPECT_EQ(g_autocompile.fails, 0u);
    const std::string s = status();
    // Adds up to the two commits and the one call of the rescan hook. The high-water mark of 1
    // below shows that no second prepared shard was waiting beside the first.
    EXPECT_NE(s.find("\"rescans\":3"), std::string::npos) << s;
    EXPECT_NE(s.find("\"publish_ready\":0,\"publish_ready_highwater\":1,\"publish_preparing\":0,"
                     "\"publish_prepare_count\":2,\"publish_prepare_fail\":0"),
              std::string::npos)
        << s;
}

TEST_F(JobsTest, PreparationIsTriedThreeTimesThenGivenUp)
{
    // Exactly as many failures as there are tries. A fourth try would succeed and show up as a
    // commit.
    s_prepare_fails_left = 3;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run(printing("PSX_SHARD_PUBLISHED /cache/a.so\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n")));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_committed, 0);
    EXPECT_EQ(g_autocompile.fails, 1u) << "a shard that could not be loaded fails the run";
    // The count is per shard and not per try: one shard, one first try and two retries, then one
    // give-up.
    EXPECT_NE(status().find("\"publish_prepare_count\":1,\"publish_prepare_fail\":1,\"publish_prepare_retry\":2,"
                            "\"publish_prepare_giveup\":1"),
              std::string::npos)
        << status();
}

TEST_F(JobsTest, OverlongLinesAndAnnouncementsFailTheRun)
{
    // With its slash the announced path has 801 characters, too long to be kept, though its line
    // is still below the line limit.
    const std::string long_path(800, 'p');
    for (const std::string &output :
         {std::string(1024, 'x') + "\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0\n",
          "PSX_SHARD_PUBLISHED /" + long_path + "\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0\n"}) {
        autocompile_reset();
        g_autocompile.hooks = {fake_prepare, fake_commit, fake_discard, [] {}, [] { return s_now.load(); }};
        ASSERT_TRUE(run(printing(output)));
        EXPECT_EQ(g_autocompile.fails, 1u) << output.substr(0, 40);
        // The child exits with 0 and prints a good result line in both cases, so the parse failure
        // alone fails the run.
        EXPECT_EQ(g_autocompile.run.parse_fail, 1u);
        EXPECT_EQ(s_prepared, 0);
    }
    autocompile_reset();
    g_autocompile.hooks.now_ms = [] { return s_now.load(); };
    ASSERT_TRUE(run(printing(std::string(1023, 'x') + "\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0\n")));
    EXPECT_EQ(g_autocompile.fails, 0u) << "a line of 1,023 characters fits";
}

TEST_F(JobsTest, FloodingChildKeepsTheLastEightKilobytes)
{
    // The flood is one line of 100,000 characters, followed by a short line that must survive as
    // the newest output.
    ASSERT_TRUE(run("head -c 100000 /dev/zero | tr '\\0' 'y'; echo; echo tail-end; exit 1"));
    EXPECT_EQ(g_autocompile.out_len, kOutputBytes);
    EXPECT_EQ(std::string(g_autocompile.out + kOutputBytes - 9, 9), "tail-end\n");
    const std::string s = status();
    const size_t tail = s.find("\"output_tail\":\"");
    ASSERT_NE(tail, std::string::npos);
    // The status shows less than the buffer holds, its last 900 characters: 890 times 'y', a
    // newline, and the 9 of "tail-end" with its newline.
    EXPECT_EQ(s.substr(tail), "\"output_tail\":\"" + std::string(890, 'y') + "\\ntail-end\\n\"}");
}

TEST_F(JobsTest, MissingProgramFailsWithItsMessage)
{
    ASSERT_TRUE(run("./no-such-compiler --all"));
    EXPECT_EQ(g_autocompile.fails, 1u);
    // The shell's exit code for a command it cannot find. Its message goes to stderr, so finding
    // the name in the status shows that stderr is collected as well.
    EXPECT_NE(status().find("\"last_exit\":127"), std::string::npos) << status();
    EXPECT_NE(status().find("no-such-compiler"), std::string::npos) << status();
}

// A folder of 510 characters made in the scratch folder: a longer path
// within it is cut at 511 characters to the folder itself.
fs::path folder_of_510_characters(const fs::path &scratch)
{
    // Takes off the two separators and splits the rest over two names, since one name of that
    // length would exceed the usual limit of 255. With a scratch path of 30 characters the rest is
    // 478, so two names of 239: 30 + 1 + 239 + 1 + 239 = 510.
    const size_t rest = 510 - scratch.string().size() - 2;
    const fs::path folder = scratch / std::string(rest / 2, 'a') / std::string(rest - rest / 2, 'b');
    fs::create_directories(folder);
    return folder;
}

// A working folder, a cache folder or a capture path too long to be kept
// whole refuses the job: cut, it would name another folder, the job would
// run there and its temporary folder would be made there.
TEST_F(JobsTest, PathsTooLongToKeepWholeStartNoJob)
{
    const fs::path folder = folder_of_510_characters(dir.path());
    ASSERT_EQ(folder.string().size(), 510u);
    const std::string inner = (folder / "inner").string();
    const std::string cache = (dir / "cache").string(), captures = (dir / "overlay_captures.json").string();
    struct Case {
        const char *what;
        std::string cwd, cache, captures;
    };
    // Each case has one path of 516 characters and two that fit, so a refusal can only come from
    // the long one.
    const Case cases[] = {{"working folder", inner, cache, captures},
                          {"cache folder", dir.path().string(), inner, captures},
                          {"capture path", dir.path().string(), cache, inner}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        autocompile_reset();
        g_autocompile.hooks.now_ms = [] { return s_now.load(); };
        autocompile_set_cache_paths(c.cache.c_str(), c.captures.c_str());
        // Leaves a file in whatever folder it runs in, which would give away a job started in the
        // cut folder.
        autocompile_configure("pwd > ran-in.txt; echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'", c.cwd.c_str());
        EXPECT_EQ(autocompile_request(), 0);
        // Unlike a request without any command, this refusal counts as a failure.
        EXPECT_EQ(g_autocompile.fails, 1u);
        // The result does not matter: if a job did start, it is run to its end here, so that its
        // traces exist before they are looked for.
        poll_until_idle();
        EXPECT_FALSE(fs::exists(folder / "ran-in.txt")) << "the job ran in the folder its working folder was cut to";
        EXPECT_FALSE(fs::exists(folder / "tmp")) << "the temporary folder was made where the cache folder was cut to";
    }
}

// Signal 0 only asks whether the process exists. A killed process stays in the table as a zombie
// until its parent collects it, so state Z, found after the name's closing bracket in its stat
// file, counts as gone too.
bool process_gone(pid_t pid)
{
    for (int i = 0; i < 20000; ++i) {
        if (::kill(pid, 0) != 0)
            return true;
        const std::string stat = test_files::read_text("/proc/" + std::to_string(pid) + "/stat");
        if (stat.find(") Z ") != std::string::npos)
            return true;
        usleep(1000);
    }
    return false;
}

TEST_F(JobsTest, ShutdownKillsAHangingChildWithItsProcesses)
{
    // The sleeper is a child of the shell, and wait keeps the shell alive. Killing the shell alone
    // would leave the sleeper running.
    configure("sleep 600 & echo $! > sleeper.pid; echo started; wait");
    ASSERT_EQ(autocompile_request(), 1);
    pid_t sleeper = 0;
    for (int i = 0; i < 20000 && !sleeper; ++i) {
        // Until the shell has written the file the text reads as 0, which keeps the loop going.
        sleeper = static_cast<pid_t>(std::atoi(test_files::read_text(dir / "sleeper.pid").c_str()));
        usleep(1000);
    }
    ASSERT_GT(sleeper, 0);
    // Taken before the shutdown, while the job still holds it.
    const pid_t child = g_autocompile.job.pid;
    ASSERT_GT(child, 0);
    autocompile_shutdown();
    EXPECT_FALSE(autocompile_busy());
    EXPECT_TRUE(process_gone(sleeper));
    EXPECT_TRUE(process_gone(child));
    EXPECT_EQ(g_autocompile.fails, 0u) << "a run stopped by shutdown is not judged";
}

// The program may end by exit() with a job running (a fatal error, a quit
// without the orderly shutdown): the exit must complete, and the job's
// processes must die with the program.
TEST_F(JobsTest, ExitWithAJobRunningEndsTheProgramAndTheJob)
{
    // Carries the job's process number from the forked program to the test, which has to check
    // that process after the program has ended.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        // With exec the sleep takes the shell's place, so the number reported is that of the
        // sleeping process itself.
        configure("echo started; exec sleep 600");
        if (autocompile_request() != 1)
            ::_exit(2);
        const std::string pid = std::to_string(g_autocompile.job.pid) + "\n";
        if (::write(report[1], pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
            ::_exit(2);
        // exit() runs the handlers and static destructors, which is the path under test. The error
        // paths above use _exit() to skip them.
        std::exit(0);
    }
    ::close(report[1]);
    char text[32] = {};
    const ssize_t n = ::read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    // Stays 0 when the program ended without reporting. That is asserted only after the wait
    // below, so the program is collected in either case.
    const pid_t child = n > 0 ? static_cast<pid_t>(std::atoi(text)) : 0;
    int code = -1;
    // The bound only keeps a hanging exit from hanging the test: the
    // program is killed after it.
    EXPECT_TRUE(psx::process_wait(program, 20000, &code)) << "exit() hung with a job running";
    EXPECT_EQ(code, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(process_gone(child));
}

TEST_F(JobsTest, EscapingForTheStatus)
{
    char out[64];
    const char text[] = "a\tb\nc\r\"d\\\x01\xe9";
    json_escape_into(out, sizeof out, text, sizeof text - 1);
    EXPECT_STREQ(out, "a\\tb\\nc\\\"d\\\\\\u0001\\u00e9");
    // 12 - 8 = 4 characters are copied. The margin leaves room for a whole six-character escape
    // and the terminating zero, so no escape is cut in the middle.
    json_escape_into(out, 12, "abcdefghijkl", 12);
    EXPECT_STREQ(out, "abcd") << "copying stops 8 bytes before the end";
}

} // namespace
