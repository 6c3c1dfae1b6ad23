// The bundled demo's headless run against real time: the program runs as a
// player would start it (PSX_HEADLESS, the build's game.toml, whose frame
// limit ends the run), and the run's wall time is taken from its start to
// the line that says after how many frames it ended, as it arrives on the
// program's standard output. Frames come at NTSC timing (564,480 cycles
// each), so the run's guest time is its frames / 60 seconds: the BIOS's
// boot from the disc, then the demo's frame loop.
//
// The card the demo writes is flushed to disk inside the guest's write,
// so the wall time includes the disk's latency; the program's CPU time
// (user and system, to its exit) is reported beside it.
//
// Reports x_realtime: guest seconds per wall second, and x_realtime_cpu:
// guest seconds per second of the program's CPU time.
#include "bench_runner.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

constexpr const char *kRunEnd = "velmorant: headless run ended after %u frames";

// Starts the program headless in folder, which also holds its memory
// cards, its stdout into *out_fd; its process id, or -1.
pid_t spawn_program(const char *folder, const char *extra_env, int *out_fd)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder); // the files the run leaves go there
    std::string headless = "PSX_HEADLESS=1";
    // The line that says when the run ended is a developer diagnostic.
    std::string verbose = "PSX_VERBOSE=1";
    std::string extra = extra_env ? extra_env : "";
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(headless.data());
    env.push_back(verbose.data());
    if (!extra.empty())
        env.push_back(extra.data());
    env.push_back(nullptr);
    char program[] = VELMORANT_PROGRAM;
    char no_launcher[] = "--no-launcher";
    // The memory cards in the run's folder, not beside the program.
    char memcard_dir[] = "--memcard-dir";
    std::string cards = folder;
    char *argv[] = {program, no_launcher, memcard_dir, cards.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid < 0)
        close(out[0]);
    else
        *out_fd = out[0];
    return pid;
}

// One headless run: its wall seconds, the program's CPU seconds and the
// guest frames, none when it did not say how it ended.
struct Run {
    double seconds = -1;
    double cpu_seconds = 0;
    unsigned frames = 0;
};

double seconds_of(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// One headless run of the program in a scratch folder.
Run run_demo(const char *extra_env)
{
    std::string folder = (std::filesystem::temp_directory_path() / "velmorant_demo_bench_XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return {};
    int out = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn_program(folder.c_str(), extra_env, &out);
    Run run;
    if (pid >= 0) {
        FILE *lines = fdopen(out, "r");
        char line[512];
        while (std::fgets(line, sizeof line, lines))
            if (run.frames == 0 && std::sscanf(line, kRunEnd, &run.frames) == 1)
                run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fclose(lines);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

void report_run(benchmark::State &state, const char *extra_env)
{
    double wall = 0, cpu = 0, guest = 0;
    for (auto _ : state) {
        const Run run = run_demo(extra_env);
        if (!bench::succeeded(run.frames != 0)) {
            state.SkipWithError("the demo's headless run did not end at its frame limit");
            return;
        }
        wall += run.seconds;
        cpu += run.cpu_seconds;
        guest += run.frames / 60.0;
    }
    state.counters["run_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["x_realtime"] = benchmark::Counter(guest / wall);
    state.counters["x_realtime_cpu"] = benchmark::Counter(guest / cpu);
}

// As configured: the demo's game.toml turns idle skip on.
void BM_DemoHeadless(benchmark::State &state)
{
    report_run(state, nullptr);
}

// Every polling iteration of the vertical-blank wait run as guest code.
void BM_DemoHeadlessNoIdleSkip(benchmark::State &state)
{
    report_run(state, "PSX_IDLE_SKIP=0");
}

BENCHMARK(BM_DemoHeadless)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3));
BENCHMARK(BM_DemoHeadlessNoIdleSkip)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3));

} // namespace
