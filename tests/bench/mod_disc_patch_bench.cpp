// The mod session's costs on the hot paths, each against the same work
// without it in the same run, passes alternating and the best pass of each
// compared:
//   ModDiscPatchOverStock: 20,000 sector reads of the demo disc through the
//     drive's disc interface under a plan of 2,000 guarded disc writes and
//     200 overlays, against the same reads without the mod layer. After the
//     timed passes every sector must read as the stock sector with the
//     plan's bytes laid over it by a plain model, and no guard may have
//     failed. The label says whether the plan costs under 1.15 times.
//   ModDispatchOverEmpty: the function-entry trace's call of the mod
//     runtime after the plan's writes were applied, against an empty
//     function called the same way; the session must still hold its plan
//     with the writes applied. The label says whether it costs under 1.2
//     times.
#include "bench_runner.h"

#include "devices/checksum/psx_checksum.h"
#include "devices/disc/iso_interface.h"
#include "devices/disc/iso_reader.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using VelmorantV4::ModPatchTarget;
using VelmorantV4::ModResolution;

constexpr uint32_t kReads = 20000;
constexpr uint32_t kWrites = 2000;
constexpr uint32_t kOverlays = 200;
constexpr uint32_t kUser = 2048;
constexpr double kMostDiscSlowdown = 1.15;
constexpr double kMostDispatchSlowdown = 1.2;
constexpr uint32_t kEntry = 0x80010000u;

const IsoModLayer kPatchLayer = {nullptr, nullptr, nullptr, mod_runtime_patch_disc_sector, nullptr, nullptr, nullptr};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The demo disc's user data, read without any mod layer.
bool stock_sectors(IsoDisc *disc, std::vector<uint8_t> &stock)
{
    iso_set_mod_layer(nullptr);
    const uint32_t sectors = iso_sector_count(disc);
    stock.assign(size_t(sectors) * kUser, 0);
    for (uint32_t s = 0; s < sectors; ++s)
        if (!iso_read_sector(disc, int32_t(s), &stock[size_t(s) * kUser], kUser))
            return false;
    return sectors > 0;
}

// Guarded writes of 4 bytes at distinct places, each guarded by the stock
// bytes it covers, and overlays of 64 bytes, spread over the disc.
ModResolution disc_plan(const std::vector<uint8_t> &stock)
{
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'b');
    const uint64_t size = stock.size();
    for (uint32_t i = 0; i < kWrites; ++i) {
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        w.address = (uint64_t(i) * 7919u * 8u) % (size - 8) & ~uint64_t(7); // 4 bytes, never across a sector
        w.expected.assign(stock.begin() + w.address, stock.begin() + w.address + 4);
        w.bytes = {uint8_t(i), uint8_t(i >> 8), 0xA5, 0x5A};
        plan.writes.push_back(std::move(w));
    }
    for (uint32_t i = 0; i < kOverlays; ++i) {
        ModResolution::Overlay o;
        o.target = ModPatchTarget::disc_user;
        o.offset = (uint64_t(i) * 104729u) % (size - 64);
        o.payload.assign(64, uint8_t(0xC0 + i % 16));
        plan.overlays.push_back(std::move(o));
    }
    return plan;
}

// The plan laid over the stock sectors in plan order: writes, then
// overlays.
std::vector<uint8_t> model(std::vector<uint8_t> image, const ModResolution &plan)
{
    for (const ModResolution::Write &w : plan.writes)
        std::memcpy(&image[w.address], w.bytes.data(), w.bytes.size());
    for (const ModResolution::Overlay &o : plan.overlays)
        std::memcpy(&image[o.offset], o.payload.data(), o.payload.size());
    return image;
}

bool read_pass(IsoDisc *disc, uint32_t sectors, uint8_t *buffer)
{
    for (uint32_t i = 0; i < kReads; ++i)
        if (!iso_read_sector(disc, int32_t((i * 37u) % sectors), buffer, kUser))
            return false;
    benchmark::DoNotOptimize(buffer);
    return true;
}

// A session on an empty mods folder with the plan installed.
bool install(const bench::ScratchFolder &folder, ModResolution plan)
{
    VelmorantV4::mod_runtime_reset_for_tests();
    std::string error;
    return VelmorantV4::mod_runtime_initialize(folder.path() / "mods", "BENCH", kEntry, {}, &error) &&
           VelmorantV4::install_plan(std::move(plan), false, false, &error);
}

void BM_ModDiscPatchOverStock(benchmark::State &state)
{
    IsoDisc *disc = iso_open(VELMORANT_DEMO_CUE);
    std::vector<uint8_t> stock;
    if (!disc || !stock_sectors(disc, stock)) {
        iso_close(disc);
        state.SkipWithError("the demo disc does not read");
        return;
    }
    const uint32_t sectors = uint32_t(stock.size() / kUser);
    const ModResolution plan = disc_plan(stock);
    const bench::ScratchFolder folder("mod-disc-patch");
    if (!install(folder, plan)) {
        iso_close(disc);
        state.SkipWithError("the plan does not install");
        return;
    }
    mod_runtime_enable_disc_patches();
    uint8_t buffer[PS1::kSectorRawBytes];
    double stock_best = 1e30, plan_best = 1e30;
    bool read = true;
    for (auto _ : state) {
        iso_set_mod_layer(nullptr);
        auto t = Clock::now();
        read = read_pass(disc, sectors, buffer) && read;
        stock_best = std::min(stock_best, seconds_since(t));
        iso_set_mod_layer(&kPatchLayer);
        t = Clock::now();
        read = read_pass(disc, sectors, buffer) && read;
        plan_best = std::min(plan_best, seconds_since(t));
    }
    const std::vector<uint8_t> expected = model(stock, plan);
    uint32_t wrong = 0;
    for (uint32_t s = 0; s < sectors; ++s)
        wrong += !iso_read_sector(disc, int32_t(s), buffer, kUser) ||
                 std::memcmp(buffer, &expected[size_t(s) * kUser], kUser) != 0;
    const bool disabled = VelmorantV4::state().disc_overlay_disabled;
    iso_set_mod_layer(nullptr);
    iso_close(disc);
    VelmorantV4::mod_runtime_reset_for_tests();
    if (!read || wrong != bench::expected(0u) || disabled) {
        state.SkipWithError((std::to_string(wrong) + " sectors read unlike the model" +
                             (disabled ? ", a guard failed" : "") + (read ? "" : ", a read failed"))
                                .c_str());
        return;
    }
    const double ratio = plan_best / stock_best;
    state.counters["plan/stock"] = ratio;
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()) * kReads * 2, benchmark::Counter::kIsRate);
    state.SetLabel(ratio < kMostDiscSlowdown ? "best passes: under 1.15x" : "best passes: 1.15x OR MORE");
}
BENCHMARK(BM_ModDiscPatchOverStock)->Unit(benchmark::kMillisecond)->UseRealTime();

void empty_entry(uint32_t) {}

// Calls through a pointer the compiler cannot see through.
double call_pass(void (*entry)(uint32_t), uint32_t calls)
{
    void (*volatile fn)(uint32_t) = entry;
    const auto t = Clock::now();
    for (uint32_t i = 0; i < calls; ++i)
        fn(kEntry + (i & 0xFFu) * 4u);
    return seconds_since(t);
}

void BM_ModDispatchOverEmpty(benchmark::State &state)
{
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'e');
    for (uint32_t i = 0; i < kWrites; ++i) {
        ModResolution::Write w;
        w.address = kEntry + 0x1000u + i * 4u;
        w.expected = {0, 0, 0, 0};
        w.bytes = {1, 2, 3, 4};
        plan.writes.push_back(std::move(w));
    }
    const bench::ScratchFolder folder("mod-dispatch");
    if (!install(folder, plan)) {
        state.SkipWithError("the plan does not install");
        return;
    }
    VelmorantV4::state().writes_applied = true; // as the first dispatch of the entry leaves it
    const uint32_t calls = uint32_t(bench::sized(1000000, 1000));
    double empty_best = 1e30, mod_best = 1e30;
    for (auto _ : state) {
        empty_best = std::min(empty_best, call_pass(empty_entry, calls));
        mod_best = std::min(mod_best, call_pass(mod_runtime_on_dispatch, calls));
    }
    const bool kept = VelmorantV4::state().writes_applied && VelmorantV4::state().plan.writes.size() == kWrites;
    VelmorantV4::mod_runtime_reset_for_tests();
    if (kept != bench::expected(true)) {
        state.SkipWithError("the session lost its applied plan");
        return;
    }
    const double ratio = mod_best / empty_best;
    state.counters["mod/empty"] = ratio;
    state.SetLabel(ratio < kMostDispatchSlowdown ? "best passes: under 1.2x" : "best passes: 1.2x OR MORE");
}
BENCHMARK(BM_ModDispatchOverEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
