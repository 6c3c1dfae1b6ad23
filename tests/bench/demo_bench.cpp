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
//
// BM_DemoHeadlessPreciseSlice runs the demo as configured, then with precise
// slicing on (PSX_PRECISE_SLICE=1), whose run is the iteration's; the
// *Always one slices every block (PSX_PRECISE_ALWAYS=1) and must have
// sliced, as its exit report's slice line says. Both runs must end at the
// same frame. x_slice_off is the sliced run's wall time against the plain
// run's (the goal is at most 2); slices_fired its slices.
//
// BM_DemoHeadlessBesideCompileJob runs the demo as configured while a
// compile job keeps a core busy (started as the background compiler starts
// its jobs: its own process group, below normal priority) and while none
// runs, the two taking turns going first; job_x_idle is the busy run's
// time per presented frame against the idle run's (the goal is at most
// 1.05). Both must end at the same frame.
#include "bench_runner.h"
#include "platform/child_job.h"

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
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kRunEnd = "velmorant: headless run ended after %u frames";
constexpr const char *kSliceDiag = "velmorant runtime: [slice diag] slice_fired=%llu";

// Variables added to the program's environment ("NAME=value" each).
using ExtraEnv = std::vector<std::string>;

// Starts the program headless in folder, which also holds its memory
// cards, its stdout into *out_fd; its process id, or -1.
pid_t spawn_program(const char *folder, ExtraEnv extra_env, int *out_fd)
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
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(headless.data());
    env.push_back(verbose.data());
    for (std::string &extra : extra_env)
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
    unsigned long long slices = 0; // slices fired, from the exit report
};

double seconds_of(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// One headless run of the program in a scratch folder.
Run run_demo(const ExtraEnv &extra_env)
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
            else
                std::sscanf(line, kSliceDiag, &run.slices);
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

void report_run(benchmark::State &state, const ExtraEnv &extra_env)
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
    report_run(state, {});
}

// Every polling iteration of the vertical-blank wait run as guest code.
void BM_DemoHeadlessNoIdleSkip(benchmark::State &state)
{
    report_run(state, {"PSX_IDLE_SKIP=0"});
}

// Each iteration: the demo as configured, then with slicing switched on by
// sliced_env, whose wall time alone is the iteration's. Both must end at
// the same frame, the plain run slicing nothing and, when must_slice, the
// sliced run slicing. Reports the sliced run's slices (slices_fired).
void run_sliced(benchmark::State &state, const ExtraEnv &sliced_env, bool must_slice)
{
    bench::RatioSamples x_off;
    unsigned long long slices = 0;
    for (auto _ : state) {
        const Run off = run_demo({});
        const Run on = run_demo(sliced_env);
        if (!bench::succeeded(off.frames != 0 && on.frames == off.frames)) {
            state.SkipWithError("the sliced and plain headless runs did not end at the same frame limit");
            return;
        }
        if (off.slices != 0 || (must_slice && on.slices == 0)) {
            state.SkipWithError(off.slices ? "the plain run sliced" : "the sliced run sliced no block");
            return;
        }
        state.SetIterationTime(on.seconds);
        x_off.add(on.seconds, off.seconds);
        slices = on.slices;
    }
    x_off.report(state, "x_slice_off");
    state.counters["slices_fired"] = static_cast<double>(slices);
}

// Slicing on, blocks sliced where an event falls within them and the margin.
void BM_DemoHeadlessPreciseSlice(benchmark::State &state)
{
    run_sliced(state, {"PSX_PRECISE_SLICE=1"}, false);
}

// Every block sliced: the most slicing costs.
void BM_DemoHeadlessPreciseSliceAlways(benchmark::State &state)
{
    run_sliced(state, {"PSX_PRECISE_SLICE=1", "PSX_PRECISE_ALWAYS=1"}, true);
}

// A compile job's child that keeps one core busy until it is closed.
bool start_busy_job(psx::ChildJob *job)
{
    psx::ChildJobStart how;
    how.nice = psx::kChildJobBelowNormal;
    return psx::child_job_start(psx::process_shell_argv("while :; do :; done"), how, job);
}

// One run beside a busy compile job, started before the run and given a
// moment to take its core, so that the run meets a job at work rather than
// one starting up; false when the job did not start.
bool run_beside_job(Run *busy)
{
    psx::ChildJob job;
    if (!start_busy_job(&job))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    *busy = run_demo({});
    psx::child_job_kill(job);
    psx::child_job_wait(&job);
    psx::child_job_close(&job);
    return true;
}

// The runs beside a job and without one take turns going first, so that
// neither always meets the caches and the disc as the other left them.
void BM_DemoHeadlessBesideCompileJob(benchmark::State &state)
{
    bench::RatioSamples job_x_idle;
    bool busy_first = true;
    for (auto _ : state) {
        Run busy, idle;
        if (!busy_first)
            idle = run_demo({});
        if (!bench::succeeded(run_beside_job(&busy))) {
            state.SkipWithError("the compile job did not start");
            return;
        }
        if (busy_first)
            idle = run_demo({});
        busy_first = !busy_first;
        if (!bench::succeeded(idle.frames != 0 && busy.frames == idle.frames)) {
            state.SkipWithError("the runs beside a job and without one did not end at the same frame limit");
            return;
        }
        state.SetIterationTime(busy.seconds);
        job_x_idle.add(busy.seconds / busy.frames, idle.seconds / idle.frames);
    }
    job_x_idle.report(state, "job_x_idle");
}

BENCHMARK(BM_DemoHeadless)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3));
BENCHMARK(BM_DemoHeadlessNoIdleSkip)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3));
BENCHMARK(BM_DemoHeadlessPreciseSlice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10));
BENCHMARK(BM_DemoHeadlessBesideCompileJob)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(10));
BENCHMARK(BM_DemoHeadlessPreciseSliceAlways)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::sized(10));

} // namespace
