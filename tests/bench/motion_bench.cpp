// In-between frame helpers on a booted bus. Preparing and applying a motion
// set of 4,096 entries of every kind (sorting, merging, pairing within the
// limits with the previous frame, prepared in its own frame, blending and
// writing back to RAM) is timed against sorting the same entries with
// std::sort in the same iteration (goal: under 3x); the
// blends written must be the expected ones. An RTPT with a projection
// capture session's hook installed is timed against one without (goal:
// under 1.3x); the session must have recorded every command.
#include "bench_runner.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "gte/gte.h"
#include "mods/guest_memory.h"
#include "mods/motion.h"
#include "mods/projection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The entries fill 4,096 x 32 bytes, 128 KiB from 0x80100000 up to 0x80120000, which lies inside
// the 2 MiB of RAM that Console insists on.
constexpr uint32_t kEntries = 4096;
constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kStride = 32; // one matrix per entry
constexpr uint32_t kRtpt = 0x00280030u;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bus keeps a pointer into cpu, so a Console must outlive all use of guest memory. The
// destructor body clears that pointer before the members are destroyed.
struct Console {
    bench::ScratchFolder folder{"motion_bench"};
    CPUState cpu{};
    bool ok = false;

    Console()
    {
        const std::filesystem::path bios = folder.path() / "bios.bin";
        const bool written = bench::write_file(bios, std::string(512 * 1024, '\0'));
        memory_init(bios.c_str());
        psx_cpu_init_state(&cpu);
        // Cleared after the init call, so whatever that leaves here does not matter. With the
        // cache isolation bit (16) at 0, stores go to RAM.
        cpu.cop0[PSX_COP0_SR] = 0;
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        ok = written && memory_get_ram_ptr() && memory_get_ram_bytes() >= 2u << 20;
    }
    ~Console() { memory_set_sr_ptr(nullptr); }
};

// Kinds run from 1 to 7 in turn, so the kind follows from the index alone and the writer and the
// checker agree without a table.
uint32_t entry_kind(uint32_t i)
{
    return 1 + i % 7;
}

// Entry i's guest values in frame f (0 or 1): rotations turn by 0.1 rad
// about z, everything else moves by 64 per frame; word 6 goes 0 -> 64.
void write_frame(uint32_t i, int f)
{
    const uint32_t a = kBase + kStride * i;
    const double turn = 0.1 * f + 0.001 * (i % 100);
    // Signed 4.12 fixed point in 16 bits: 1.0 becomes 4096, and -sin(0.1) becomes -409, stored as
    // 0xFE67.
    const auto q = [](double v) { return static_cast<uint32_t>(std::lround(v * 4096.0)) & 0xFFFFu; };
    switch (entry_kind(i)) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_MATRIX_TRANSLATE:
    case PSX_MOTION_ROTATION: {
        const uint32_t r[9] = {q(std::cos(turn)), q(-std::sin(turn)), 0, q(std::sin(turn)), q(std::cos(turn)),
                               0, 0, 0, 4096};
        for (int k = 0; k < 9; ++k)
            psx_mod_write_half(a + 2 * k, r[k]);
        // The nine halves end at byte 18. The three words start at the next word boundary, 20, and
        // end at 32, exactly the stride. A pure rotation gets them too, but its check looks at the
        // matrix only.
        for (int k = 0; k < 3; ++k)
            psx_mod_write_word(a + 20 + 4 * k, i + 64u * f);
        break;
    }
    case PSX_MOTION_HALVES3:
        for (int k = 0; k < 3; ++k)
            psx_mod_write_half(a + 2 * k, i + 64u * f);
        break;
    case PSX_MOTION_ANGLES3:
        // Angles are kept to 12 bits, so from i = 4032 up the second frame's value wraps: 4040 +
        // 64 is stored as 8.
        for (int k = 0; k < 3; ++k)
            psx_mod_write_half(a + 2 * k, (i + 64u * f) & 0xFFFu);
        break;
    default:
        for (int k = 0; k < 3; ++k)
            psx_mod_write_word(a + 4 * k, i + 64u * f);
        break;
    }
}

// Two frames tracked in a shuffled order, the first prepared as it would
// have been in its own frame.
void track_two_frames(PSXMotionSet *set, const std::vector<uint32_t> &order)
{
    for (int f = 0; f < 2; ++f) {
        psx_motion_begin(set, f + 1);
        for (uint32_t i : order) {
            // The values must be in RAM before the entry is tracked. The second pass overwrites
            // the first one's, so afterwards the earlier frame lives only in the set.
            write_frame(i, f);
            psx_motion_track(set, entry_kind(i), kBase + kStride * i, i);
        }
        // Only the first frame is prepared here; the second is left for the timed call.
        if (f == 0)
            psx_motion_prepare(set, nullptr, nullptr);
    }
}

// A strict order by address, then kind, then sequence. Here the addresses all differ, so the first
// comparison settles it.
bool by_slot(const PSXMotionEntry &a, const PSXMotionEntry &b)
{
    if (a.address != b.address)
        return a.address < b.address;
    if (a.kind != b.kind)
        return a.kind < b.kind;
    return a.sequence < b.sequence;
}

// Halfway values: every translation and word moved by 32 from frame 0.
bool blends_written()
{
    bool ok = true;
    // 97 leaves 6 when divided by 7, so seven samples in a row meet all seven kinds: 0 is kind 1,
    // 97 is kind 7, 194 is kind 6.
    for (uint32_t i = 0; i < kEntries; i += 97) {
        const uint32_t a = kBase + kStride * i;
        switch (entry_kind(i)) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_MATRIX_TRANSLATE:
            ok &= psx_mod_read_word(a + 20) == bench::expected(i + 32);
            break;
        case PSX_MOTION_ROTATION:
            // The half at byte 2 holds -sin, so adding the sine of the halfway angle should cancel
            // it, give or take one unit of rounding. For i = 0 that sine is 205, and -206 to -204
            // pass.
            ok &= std::abs(static_cast<int16_t>(psx_mod_read_half(a + 2)) +
                           std::lround(std::sin(0.05 + 0.001 * (i % 100)) * 4096)) <= 1;
            break;
        case PSX_MOTION_HALVES3:
            ok &= psx_mod_read_half(a) == i + 32;
            break;
        case PSX_MOTION_ANGLES3:
            ok &= psx_mod_read_half(a) == ((i + 32) & 0xFFFu);
            break;
        default:
            ok &= psx_mod_read_word(a) == i + 32;
            break;
        }
    }
    return ok;
}

void BM_MotionPrepareAndApplyAgainstSort(benchmark::State &state)
{
    Console console;
    PSXMotionSet *set = psx_motion_set_create(kEntries);
    if (!console.ok || !set) {
        psx_motion_set_destroy(set);
        return state.SkipWithError("no bus or no motion set");
    }
    std::vector<uint32_t> order(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        order[i] = i;
    // The fixed seed gives the same sequence of shuffles in each run of the program.
    std::mt19937 rng(7);
    bench::RatioSamples ratios;
    bool ok = true;
    std::vector<PSXMotionEntry> copy(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(order.begin(), order.end(), rng);
        track_two_frames(set, order);
        // Copied before the set is prepared, so that std::sort starts from the shuffled order of
        // tracking.
        std::copy(set->entries[set->current], set->entries[set->current] + kEntries, copy.begin());
        state.ResumeTiming();
        // The ratio uses its own clock readings. The benchmark's reported time also covers the
        // sort and the check of the blends.
        auto t = std::chrono::steady_clock::now();
        PSXMotionStats stats{};
        const uint32_t pairs = psx_motion_prepare(set, nullptr, &stats);
        psx_motion_apply(set, 0.5);
        const double motion = since(t);
        t = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end(), by_slot);
        const double sorted = since(t);
        benchmark::DoNotOptimize(copy.data());
        ratios.add(motion, sorted);
        // Checked now because the next iteration writes its frames over the blends. One failure
        // keeps ok false to the end.
        ok &= pairs == kEntries && stats.rejected == 0 && blends_written();
    }
    psx_motion_set_destroy(set);
    if (!bench::succeeded(ok))
        return state.SkipWithError("the motion set did not pair and blend every entry");
    ratios.report(state, "motion/sort");
    state.SetLabel("goal: motion/sort_median under 3");
}
BENCHMARK(BM_MotionPrepareAndApplyAgainstSort)->Unit(benchmark::kMicrosecond)->Iterations(bench::sized(200, 2));

// Expects a zeroed CPU state, as the registers not set here, such as the x and y translation, must
// be 0. The matrix is the identity (4096 is 1.0), the depth offset 2048, the screen centre (160,
// 120) and the projection distance 256. The third vertex (74, 106, 22) has depth 2070, so it lands
// at 160 + 74 x 256 / 2070 = 169 and 120 + 106 x 256 / 2070 = 133.
void load_scene(CPUState &cpu)
{
    cpu.gte_ctrl[0] = 0x00001000;
    cpu.gte_ctrl[2] = 0x00001000;
    cpu.gte_ctrl[4] = 0x00001000;
    cpu.gte_ctrl[7] = 0x800;
    cpu.gte_ctrl[24] = 160u << 16;
    cpu.gte_ctrl[25] = 120u << 16;
    cpu.gte_ctrl[26] = 0x100;
    const int v[3][3] = {{0, 0, 0}, {37, 53, 11}, {74, 106, 22}};
    for (int i = 0; i < 3; ++i) {
        cpu.gte_data[2 * i] = static_cast<uint32_t>(v[i][0]) | static_cast<uint32_t>(v[i][1]) << 16;
        cpu.gte_data[2 * i + 1] = static_cast<uint32_t>(v[i][2]);
    }
    cpu.gpr[31] = 0x80012340u;
}

// RTPT leaves its vertices and control registers alone, so the repeats do equal work and the scene
// needs loading only once. Register 14 holds the last vertex's screen position.
double rtpt_pass(CPUState &cpu, uint32_t commands)
{
    const auto t = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < commands; ++i)
        psx_hle_gte_execute(&cpu, kRtpt);
    benchmark::DoNotOptimize(cpu.gte_data[14]);
    return since(t);
}

void BM_RtptWithTheCaptureHookAgainstWithout(benchmark::State &state)
{
    const uint32_t commands = static_cast<uint32_t>(bench::sized(100000, 100));
    PSXProjectionSession *session = psx_projection_create(commands);
    if (!session)
        return state.SkipWithError("no projection session");
    CPUState cpu{};
    load_scene(cpu);
    bench::RatioSamples ratios;
    bool ok = true;
    for (auto _ : state) {
        // Cleared in each iteration so that the plain pass cannot run with a hook left installed.
        g_psx_projection_command = nullptr;
        const double plain = rtpt_pass(cpu, commands);
        // Saved before the hooked pass overwrites it; the comparison below proves that the hook
        // does not change the projection.
        const uint32_t plain_sxy = cpu.gte_data[14];
        psx_projection_capture_begin(session);
        const double hooked = rtpt_pass(cpu, commands);
        psx_projection_capture_end(session, 1, 1e9);
        PSXProjectionStats stats{};
        psx_projection_stats(session, &stats);
        // The session has room for exactly one pass, and the count is compared with a single pass
        // each time, so a capture must start from empty. A command counts once, not once per
        // vertex.
        ok &= stats.captured == bench::expected(commands) && stats.overflow == 0 && cpu.gte_data[14] == plain_sxy;
        ratios.add(hooked, plain);
    }
    psx_projection_destroy(session);
    if (!bench::succeeded(ok))
        return state.SkipWithError("the capture did not record every command");
    ratios.report(state, "hooked/plain");
    state.SetLabel("goal: hooked/plain_median under 1.3");
}
BENCHMARK(BM_RtptWithTheCaptureHookAgainstWithout)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(20, 1));

} // namespace
