// The render-pass VRAM journal against plain copies. Journaling 64
// rectangles of 128 x 64 pixels (the whole 1024 x 512 VRAM) and rolling
// them back is timed against copying the same rows out and back with
// memcpy in the same iteration; both must give back the VRAM as it was
// before it was overwritten. The write policy with a full journal is timed
// against a plain containment test over the same 64 rectangles, for 1,024
// writes that no entry covers; both must find none covered. Speed goals
// (journal at most 1.3 times the copies, policy at most 2 times the
// containment test) are counters.
#include "bench_runner.h"

#include "mods/pass/render_pass_journal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t kVramW = 1024, kVramH = RENDER_PASS_VRAM_ROWS;
constexpr int32_t kTileW = 128, kTileH = 64, kTilesX = kVramW / kTileW;
constexpr int kQueries = 1024;

struct Rect {
    int32_t x, y, w, h;
};

Rect tile(int i)
{
    return Rect{(i % kTilesX) * kTileW, (i / kTilesX) * kTileH, kTileW, kTileH};
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint16_t> random_vram()
{
    std::vector<uint16_t> vram(static_cast<size_t>(kVramW) * kVramH);
    std::mt19937 rng(7);
    for (uint16_t &p : vram)
        p = static_cast<uint16_t>(rng());
    return vram;
}

void scribble(std::vector<uint16_t> &vram, uint16_t value)
{
    std::fill(vram.begin(), vram.end(), value);
}

double journal_round(RenderPassJournal &journal, std::vector<uint16_t> &vram, bool &ok)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i) {
        const Rect r = tile(i);
        ok = ok && render_pass_journal_add(&journal, vram.data(), kVramW, r.x, r.y, r.w, r.h) == i;
    }
    double seconds = since(start);
    scribble(vram, 0x1234);
    start = std::chrono::steady_clock::now();
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    return seconds + since(start);
}

// The same rows copied out and back with memcpy.
double copy_round(std::vector<uint16_t> &saved, std::vector<uint16_t> &vram)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i) {
        const Rect r = tile(i);
        uint16_t *out = saved.data() + static_cast<size_t>(i) * kTileW * kTileH;
        for (int32_t row = 0; row < r.h; ++row)
            std::memcpy(out + row * r.w, vram.data() + (r.y + row) * kVramW + r.x, r.w * sizeof(uint16_t));
    }
    double seconds = since(start);
    scribble(vram, 0x4321);
    start = std::chrono::steady_clock::now();
    for (int i = RENDER_PASS_JOURNAL_ENTRIES - 1; i >= 0; --i) {
        const Rect r = tile(i);
        const uint16_t *in = saved.data() + static_cast<size_t>(i) * kTileW * kTileH;
        for (int32_t row = 0; row < r.h; ++row)
            std::memcpy(vram.data() + (r.y + row) * kVramW + r.x, in + row * r.w, r.w * sizeof(uint16_t));
    }
    return seconds + since(start);
}

void RenderPassJournalRollback(benchmark::State &state)
{
    const std::vector<uint16_t> original = random_vram();
    std::vector<uint16_t> vram = original, saved(vram.size());
    RenderPassJournal journal{};
    bool ok = true;
    journal_round(journal, vram, ok); // the buffers, kept from here on
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const double journaled = journal_round(journal, vram, ok);
        const bool journal_restored = vram == original;
        const double copied = copy_round(saved, vram);
        if (!bench::succeeded(ok && journal_restored && journal.count == 0)) {
            state.SkipWithError("the journal did not give back the VRAM");
            break;
        }
        if (vram != original) {
            state.SkipWithError("the copies did not give back the VRAM");
            break;
        }
        ratios.add(journaled, copied);
        state.SetIterationTime(journaled);
    }
    render_pass_journal_free(&journal);
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{kVramW} * kVramH * 2);
    ratios.report(state, "journal/memcpy");
    state.SetLabel("goal: journal/memcpy at most 1.3");
}

// The plain test: whether any of the rectangles holds q.
bool contained(const std::vector<Rect> &rects, const Rect &q)
{
    for (const Rect &r : rects)
        if (q.x >= r.x && q.y >= r.y && q.x + q.w <= r.x + r.w && q.y + q.h <= r.y + r.h)
            return true;
    return false;
}

void RenderPassVramPolicy(benchmark::State &state)
{
    // A full journal of an 8 x 8 corner of every tile; writes elsewhere in
    // the tiles, none inside the pass rectangle.
    RenderPassJournal journal{};
    std::vector<Rect> entries;
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i) {
        const Rect t = tile(i);
        entries.push_back({t.x, t.y, 8, 8});
        journal.x[i] = t.x;
        journal.y[i] = t.y;
        journal.w[i] = 8;
        journal.h[i] = 8;
    }
    journal.count = RENDER_PASS_JOURNAL_ENTRIES;
    const Rect pass{0, 0, 4, 4};
    std::mt19937 rng(11);
    std::vector<Rect> queries;
    for (int i = 0; i < kQueries; ++i) {
        const Rect t = tile(static_cast<int>(rng() % RENDER_PASS_JOURNAL_ENTRIES));
        queries.push_back({t.x + 16 + static_cast<int32_t>(rng() % 64), t.y + 8 + static_cast<int32_t>(rng() % 32),
                           1 + static_cast<int32_t>(rng() % 40), 1 + static_cast<int32_t>(rng() % 20)});
    }
    bench::RatioSamples ratios;
    for (auto _ : state) {
        int refused = 0, covered = 0;
        auto start = std::chrono::steady_clock::now();
        for (const Rect &q : queries) {
            Rect r = q;
            refused += render_pass_vram_policy(&journal, pass.x, pass.y, pass.w, pass.h, kVramW, kVramH, 1, &r.x,
                                               &r.y, &r.w, &r.h) == RENDER_PASS_VRAM_REFUSE;
        }
        const double policy = since(start);
        start = std::chrono::steady_clock::now();
        for (const Rect &q : queries)
            covered += contained(entries, q);
        benchmark::DoNotOptimize(covered);
        const double plain = since(start);
        if (refused != bench::expected(kQueries) || covered != 0) {
            state.SkipWithError("a write was not refused as the containment test says");
            break;
        }
        ratios.add(policy, plain);
        state.SetIterationTime(policy);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
    ratios.report(state, "policy/contain");
    state.SetLabel("goal: policy/contain at most 2");
}

} // namespace

BENCHMARK(RenderPassJournalRollback)->UseManualTime()->Iterations(bench::sized(200, 1));
BENCHMARK(RenderPassVramPolicy)->UseManualTime()->Iterations(bench::sized(2000, 1));
