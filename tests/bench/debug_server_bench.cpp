// The debug server's costs to the emulator and to a tool.
//
// Idle poll: the emulator polls the server at every presented frame and in
// every interrupt check, so with nothing posted a poll must cost about as
// much as calling an empty hook (goal: at most twice, counter x_empty_call).
//
// Ping round trip: connect, send a quoted ping, read the I/O thread's answer
// until the server closes, against the same exchange with a plain loopback
// echo server (goal: at most 1.5 times, counter x_echo).
//
// Frame recording: while the server runs, every presented frame is recorded
// (registers, display, pads, a copy of the 1 MiB VRAM, a fingerprint),
// against copying 1 MiB into one of 64 slots as the display ring does
// (goal: at most 1.5 times, counter x_memcpy_1mib).
//
// Resident memory: what starting the server adds to the process's resident
// set, the rings allocated but untouched (goal: a few MiB at most, counter
// rss_growth_mib).
//
// Phase sampler: a headless vblank with a frame's worth of work (a CRC-32
// of 2 MiB) with the phase sampler thread waking every millisecond, against
// the same frames before it started (goal: at most 1.02 times, counter
// x_without_sampler). The thread is never stopped, so this benchmark comes
// first: the others start the server, which starts the sampler.
//
// All check their results: every sampled frame's CRC must be the same, the
// frame count advance by every vblank and the sampler take samples; the idle
// polls must leave a posted request to the next poll, which must answer it;
// every ping and echo must come back whole; every recorded frame must be in
// the history and the fingerprints, its display captured; the started
// server must listen.
#include "bench_runner.h"
#include "core/exec/exec_state.h"
#include "core/exec/host_hooks.h"
#include "core/time/video_timing.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "debug/phase_sampler.h"
#include "devices/checksum/psx_checksum.h"
#include "debug_client.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "present/vblank_presenter.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCallsPerIteration = 1000;
constexpr char kPing[] = "{\"id\":1,\"cmd\":\"ping\"}\n";
constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";

void empty_hook() {}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The server on a free port for the benchmark's length.
class ServerRun {
public:
    ServerRun() : port_(test_debug::free_port())
    {
        debug_server_init(port_);
        debug_server_get_status(&listening_, nullptr, nullptr);
    }
    ~ServerRun() { debug_server_shutdown(); }
    bool listening() const { return listening_ == 1; }
    int port() const { return port_; }

private:
    int port_;
    int listening_ = 0;
};

// A request posted while the benchmark polled must still be served by the
// next poll: the reply comes back once the main thread polls again.
bool posted_request_is_served(int port)
{
    std::string reply;
    std::thread tool([&] { reply = test_debug::round_trip(port, "{\"cmd\":\"frame\",\"id\":3}\n", 5000); });
    for (int i = 0; i < 5000 && reply.empty(); ++i) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tool.join();
    return reply.rfind(bench::expected(std::string("{\"id\":3,\"ok\":true,\"frame\":")), 0) == 0;
}

constexpr size_t kFrameBytes = 2u << 20;
constexpr int kFramesPerRun = 120;

// One frame: the headless vblank and the frame's work; its CRC.
uint32_t frame(const std::vector<uint8_t> &work)
{
    sdl_vblank_present();
    return crc32_compute(work.data(), work.size());
}

// Runs the frames; their seconds, false when a CRC differed.
bool run_frames(const std::vector<uint8_t> &work, uint32_t expected, double *seconds)
{
    bool same = true;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesPerRun; ++i)
        same = frame(work) == expected && same;
    *seconds += seconds_since(start);
    return same;
}

// Seconds per frame without the sampler, measured before the benchmark
// first started it: the sampler runs until the process ends, so later
// repetitions compare with those frames.
double s_frame_s_without_sampler = 0;

// The frames timed with the sampler running, against the same frames
// without it.
void BM_VblankFramePhaseSampler(benchmark::State &state)
{
    const bool baseline_due = s_frame_s_without_sampler == 0;
    if (baseline_due && phase_sampler_started()) {
        state.SkipWithError("the phase sampler already runs: nothing to compare with");
        return;
    }
    PresentSettings settings;
    settings.headless = true;
    present_configure(settings);
    std::vector<uint8_t> work(kFrameBytes);
    for (size_t i = 0; i < work.size(); ++i)
        work[i] = static_cast<uint8_t>(i * 31 + 7);
    const uint32_t expected = crc32_compute(work.data(), work.size());
    const uint64_t frames_before = s_frame_count;
    double without = 0, with = 0;
    bool same = true;
    const int64_t baseline_runs = baseline_due ? state.max_iterations : 0;
    for (int64_t i = 0; i < baseline_runs; ++i)
        same = run_frames(work, expected, &without) && same;
    phase_sampler_start();
    const uint64_t samples_before = phase_sampler().samples_all.load();
    for (auto _ : state)
        same = run_frames(work, expected, &with) && same;
    const uint64_t samples = phase_sampler().samples_all.load() - samples_before;
    const uint64_t frames = s_frame_count - frames_before;
    s_frame_count = frames_before;
    const uint64_t runs = static_cast<uint64_t>(baseline_runs + state.iterations());
    if (!same || frames != bench::expected(runs * kFramesPerRun) || samples == 0) {
        state.SkipWithError("a frame's work differed, a vblank was not counted, or nothing was sampled");
        return;
    }
    if (baseline_due)
        s_frame_s_without_sampler = without / static_cast<double>(baseline_runs * kFramesPerRun);
    const double frame_s = with / static_cast<double>(state.iterations() * kFramesPerRun);
    state.counters["frame_us"] = frame_s * 1e6;
    state.counters["frame_without_sampler_us"] = s_frame_s_without_sampler * 1e6;
    state.counters["x_without_sampler"] = frame_s / s_frame_s_without_sampler;
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_VblankFramePhaseSampler)->Iterations(bench::sized(20))->Unit(benchmark::kMillisecond);

void BM_DebugPollIdle(benchmark::State &state)
{
    ServerRun server;
    if (!server.listening()) {
        state.SkipWithError("the debug server does not listen");
        return;
    }
    void (*volatile empty)(void) = empty_hook;
    double poll_seconds = 0;
    double empty_seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kCallsPerIteration; ++i)
            g_psx_host.debug_poll();
        poll_seconds += seconds_since(start);
        start = Clock::now();
        for (int i = 0; i < kCallsPerIteration; ++i)
            empty();
        empty_seconds += seconds_since(start);
    }
    if (!posted_request_is_served(server.port())) {
        state.SkipWithError("a request posted after the idle polls was not served");
        return;
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerIteration;
    state.counters["poll_ns"] = poll_seconds / calls * 1e9;
    state.counters["empty_call_ns"] = empty_seconds / calls * 1e9;
    state.counters["x_empty_call"] = poll_seconds / empty_seconds;
}
BENCHMARK(BM_DebugPollIdle);

// Answers every connection with its first line and closes, as plainly as a
// loopback server can.
class EchoServer {
public:
    EchoServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        stopping_.store(true);
        if (thread_.joinable()) {
            ::close(test_debug::connect_to(port_)); // wakes the accept
            thread_.join();
        }
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void serve()
    {
        while (!stopping_.load()) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char line[8192];
            size_t n = 0;
            while (n < sizeof line) {
                const ssize_t got = ::recv(c, line + n, sizeof line - n, 0);
                if (got <= 0)
                    break;
                n += static_cast<size_t>(got);
                if (line[n - 1] == '\n')
                    break;
            }
            if (n > 0)
                ::send(c, line, n, MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void BM_PingRoundTrip(benchmark::State &state)
{
    ServerRun server;
    EchoServer echo;
    if (!server.listening() || echo.port() < 0) {
        state.SkipWithError("no loopback server");
        return;
    }
    double ping_seconds = 0;
    double echo_seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const std::string pong = test_debug::round_trip(server.port(), kPing, 5000);
        ping_seconds += seconds_since(start);
        start = Clock::now();
        const std::string echoed = test_debug::round_trip(echo.port(), kPing, 5000);
        echo_seconds += seconds_since(start);
        if (pong != bench::expected(std::string(kPong)) || echoed != kPing) {
            state.SkipWithError("a ping or an echo did not come back whole");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ping_us"] = ping_seconds / n * 1e6;
    state.counters["echo_us"] = echo_seconds / n * 1e6;
    state.counters["x_echo"] = ping_seconds / echo_seconds;
}
BENCHMARK(BM_PingRoundTrip)->Iterations(bench::sized(2000))->Unit(benchmark::kMicrosecond);

// The process's resident set in bytes.
size_t resident_bytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void BM_DebugRecordFrame(benchmark::State &state)
{
    constexpr size_t kMiB = 1u << 20;
    constexpr size_t kSlots = 64;
    CPUState cpu{};
    gr_set_backend(GR_SOFTWARE);
    gpu_init();
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x03000000); // a 320 x 240 display, shown
    debug_rings_reset();
    debug_rings_start();
    debug_server_set_cpu(&cpu);
    s_frame_count = 0;
    const std::unique_ptr<uint8_t[]> source(new uint8_t[kMiB]);
    const std::unique_ptr<uint8_t[]> slots(new uint8_t[kSlots * kMiB]);
    std::memset(source.get(), 0x5A, kMiB);
    std::memset(slots.get(), 0, kSlots * kMiB);
    double record_seconds = 0;
    double copy_seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        debug_server_record_frame();
        record_seconds += seconds_since(start);
        start = Clock::now();
        std::memcpy(slots.get() + (frames % kSlots) * kMiB, source.get(), kMiB);
        benchmark::ClobberMemory();
        copy_seconds += seconds_since(start);
        ++frames;
    }
    const uint64_t last = frames - 1;
    const bool recorded = s_frame_count == bench::expected(frames) && debug_frame_history_count() == frames &&
                          debug_frame_history_get(last) && debug_fingerprints().total == frames &&
                          debug_display_capture(static_cast<uint32_t>(last)).valid &&
                          debug_display_capture(static_cast<uint32_t>(last)).frame == last;
    debug_server_set_cpu(nullptr);
    debug_rings_reset();
    s_frame_count = 0;
    if (!recorded) {
        state.SkipWithError("a frame was not recorded whole");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["record_us"] = record_seconds / n * 1e6;
    state.counters["memcpy_1mib_us"] = copy_seconds / n * 1e6;
    state.counters["x_memcpy_1mib"] = record_seconds / copy_seconds;
}
BENCHMARK(BM_DebugRecordFrame)->Iterations(bench::sized(2000))->Unit(benchmark::kMicrosecond);

void BM_DebugServerResidentMemory(benchmark::State &state)
{
    debug_rings_reset();
    double growth = 0;
    for (auto _ : state) {
        const size_t before = resident_bytes();
        ServerRun server;
        const size_t after = resident_bytes();
        if (!bench::succeeded(server.listening())) {
            state.SkipWithError("the debug server does not listen");
            return;
        }
        growth = after > before ? static_cast<double>(after - before) : 0.0;
    }
    debug_rings_reset();
    state.counters["rss_growth_mib"] = growth / (1024.0 * 1024.0);
}
BENCHMARK(BM_DebugServerResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
