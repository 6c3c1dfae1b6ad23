// The bundled demo's main loop, headless, against real time: the program
// runs as a player would start it (PSX_HEADLESS, the build's game.toml), and
// the loop's wall time is taken between the guest's TTY lines that open and
// close it, as they arrive on the program's stderr. The loop waits for
// DEMO_RUN_FRAMES vertical blanks of NTSC timing (564,480 cycles each), so
// its guest time is DEMO_RUN_FRAMES / 60 seconds.
//
// Reports x_realtime: guest seconds per wall second.
#include "demo.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kLoopStart = "tty: demo: memory card 1 read and written";
constexpr const char *kLoopEnd = "tty: demo: done after";

bool starts_with(const char *line, const char *prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Starts the program headless in folder, its stderr into *err; its process
// id, or -1.
pid_t spawn_program(const char *folder, const char *extra_env, int *err)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder); // the files the run leaves go there
    std::string headless = "PSX_HEADLESS=1";
    std::string extra = extra_env ? extra_env : "";
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(headless.data());
    if (!extra.empty())
        env.push_back(extra.data());
    env.push_back(nullptr);
    char program[] = VELMORANT_PROGRAM;
    char no_launcher[] = "--no-launcher";
    char *argv[] = {program, no_launcher, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid < 0)
        close(out[0]);
    else
        *err = out[0];
    return pid;
}

// One headless run of the program in a scratch folder; the wall seconds of
// the demo's main loop, or a negative value when the run did not show both
// lines.
double run_demo_loop(const char *extra_env)
{
    char folder[] = "/tmp/velmorant_demo_bench_XXXXXX";
    if (!mkdtemp(folder))
        return -1;
    int err = -1;
    const pid_t pid = spawn_program(folder, extra_env, &err);
    Clock::time_point start{}, end{};
    bool started = false, ended = false;
    if (pid >= 0) {
        FILE *lines = fdopen(err, "r");
        char line[512];
        while (std::fgets(line, sizeof line, lines)) {
            const Clock::time_point now = Clock::now();
            if (!started && starts_with(line, kLoopStart)) {
                start = now;
                started = true;
            } else if (started && !ended && starts_with(line, kLoopEnd)) {
                end = now;
                ended = true;
            }
        }
        std::fclose(lines);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!started || !ended)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

void report_loop(benchmark::State &state, const char *extra_env)
{
    double wall = 0;
    for (auto _ : state) {
        const double seconds = run_demo_loop(extra_env);
        if (seconds < 0) {
            state.SkipWithError("the demo did not run its main loop to the end");
            return;
        }
        wall += seconds;
    }
    const double guest = DEMO_RUN_FRAMES / 60.0 * static_cast<double>(state.iterations());
    state.counters["loop_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
    state.counters["x_realtime"] = benchmark::Counter(guest / wall);
}

// As configured: the demo's game.toml turns idle skip on.
void BM_DemoMainLoopHeadless(benchmark::State &state)
{
    report_loop(state, nullptr);
}

// Every polling iteration of the vertical-blank wait run as guest code.
void BM_DemoMainLoopHeadlessNoIdleSkip(benchmark::State &state)
{
    report_loop(state, "PSX_IDLE_SKIP=0");
}

BENCHMARK(BM_DemoMainLoopHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoMainLoopHeadlessNoIdleSkip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
