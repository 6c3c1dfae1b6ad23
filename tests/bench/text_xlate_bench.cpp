// Text translation on the calls of the guest's recursive Fibonacci
// (demo/tests/bench: fib(24) makes 150,049 calls): each iteration runs it
// with the layer absent from the function-entry trace, then with the layer
// wired, once with no tables and capture off (the hook's first gate) and
// once with tables loaded whose entries nothing matches (every call
// dispatched and its argument registers looked at). Reported as the times
// relative to the absent run of the same iteration (x_absent), median and
// minimum. With tables loaded every call goes through the dispatcher, in
// the absent run too; x_direct_calls relates the time to a run in which
// translated code calls directly, as it does while the layer is off. Every
// run's answer is checked, and with tables loaded the hook must have looked
// at every call of the recursion.
#include "text_xlate_bench.h"

#include "content/text_xlate.h"
#include "core/exec/host_hooks.h"
#include "savestate/savestate_hooks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A translations folder of entries that no string of the guest matches,
// removed with the object.
class TablesFolder {
public:
    TablesFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "velmorant-xlate-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        root_ = pattern;
        fs::create_directories(root_ / "translations");
        std::ofstream out(root_ / "translations" / "bench.toml");
        for (int i = 0; i < 64; ++i)
            out << "[[entry]]\nsrc_hex = \"82a082a2" << std::hex << 0x4000 + i << "\"\nen = \"Entry\"\n";
    }
    ~TablesFolder()
    {
        std::error_code ec;
        if (!root_.empty())
            fs::remove_all(root_, ec);
    }
    const fs::path &root() const { return root_; }

private:
    fs::path root_;
};

void layer_absent()
{
    savestate_host_hooks_install(nullptr);
}

void layer_wired()
{
    SavestateHostHooks hooks = {};
    hooks.text_on_dispatch = text_xlate_on_dispatch;
    savestate_host_hooks_install(&hooks);
}

uint64_t hook_calls()
{
    char stats[1024];
    text_xlate_debug_json("stats", stats, sizeof stats);
    const char *calls = std::strstr(stats, "\"calls\":");
    return calls ? std::strtoull(calls + 8, nullptr, 10) : 0;
}

// Each iteration: the absent run, then the layer's; the layer's time alone
// is the iteration's.
void BM_FibTextXlate(benchmark::State &state, const bench::TextXlateRun *run, bool tables)
{
    TablesFolder folder;
    if (tables && folder.root().empty()) {
        state.SkipWithError("cannot make the translations folder");
        return;
    }
    text_xlate_reset();
    text_xlate_init(tables ? folder.root().string().c_str() : nullptr, "en");
    bench::RatioSamples x_absent, x_direct;
    for (auto _ : state) {
        uint32_t absent = 0, layer = 0, direct = 0;
        layer_absent();
        double direct_seconds = 0;
        if (tables) {
            psx_entry_watch_set(0);
            direct_seconds = bench::seconds_of([&] { direct = run->fib(); });
            psx_entry_watch_set(1);
            if (!bench::answer_ok(state, "the run with direct calls", direct, run->answer))
                break;
        }
        const double absent_seconds = bench::seconds_of([&] { absent = run->fib(); });
        layer_wired();
        const uint64_t calls_before = hook_calls();
        const double seconds = bench::seconds_of([&] { layer = run->fib(); });
        const uint64_t seen = hook_calls() - calls_before;
        state.SetIterationTime(seconds);
        if (!bench::answer_ok(state, "the run without the layer", absent, run->answer) ||
            !bench::answer_ok(state, "the run with the layer", layer, run->answer))
            break;
        if (tables && seen < run->calls) {
            state.SkipWithError(("the hook looked at " + std::to_string(seen) + " calls, not every one of the " +
                                 std::to_string(run->calls))
                                    .c_str());
            break;
        }
        x_absent.add(seconds, absent_seconds);
        if (tables)
            x_direct.add(seconds, direct_seconds);
    }
    text_xlate_reset();
    if (state.error_occurred())
        return;
    x_absent.report(state, "x_absent");
    x_direct.report(state, "x_direct_calls");
}

} // namespace

namespace bench {

void register_text_xlate_benchmarks(const TextXlateRun *run)
{
    benchmark::RegisterBenchmark("BM_FibTextXlateNoTables", BM_FibTextXlate, run, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FibTextXlateIdleTables", BM_FibTextXlate, run, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
