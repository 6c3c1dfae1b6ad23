// The direct netplay commit against the plain commit of the same selections
// in the same iteration: 40 packages of two features, one of them on, each
// with five main-executable writes and two options. The direct commit
// resolves once more for the portable fingerprint; each iteration checks
// that both commits succeeded, that the plan holds every write of the
// enabled features and that the session plan fingerprint is the plan's own.
// The speed goal (direct/commit under 2.5) is a counter.
#include "bench_runner.h"

#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPackages = 40, kWritesPerFeature = 5;
constexpr uint32_t kEntry = 0x80010000u;

std::string feature(const std::string &id, bool on, int package)
{
    std::string text = "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " +
                       (on ? "true" : "false") + "\n";
    for (const char *option : {"level", "speed"})
        text += "[[option]]\nfeature = \"" + id + "\"\nid = \"" + option + "\"\nlabel = \"" + option +
                "\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";
    for (int w = 0; w < kWritesPerFeature; ++w) {
        const uint32_t address = 0x20000u + uint32_t(package) * 0x100u + (on ? 0u : 0x80u) + uint32_t(w) * 4u;
        text += "[[patch]]\nfeature = \"" + id + "\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
                "\nexpected = \"00000000\"\nreplace = \"01020304\"\n";
    }
    return text;
}

bool write_packages(const std::filesystem::path &mods)
{
    for (int p = 0; p < kPackages; ++p) {
        const std::string id = "pack-" + std::to_string(p);
        const std::string manifest = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                                     "\"\n[[target]]\ngame_id = \"*\"\n" + feature("main", true, p) +
                                     feature("extra", false, p);
        if (!bench::write_file(mods / "installed" / id / "1.0.0" / "manifest.toml", manifest))
            return false;
    }
    return true;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ModDirectNetplayCommitAgainstCommit(benchmark::State &state)
{
    const bench::ScratchFolder folder("mod-netplay-commit");
    std::string error;
    VelmorantV4::mod_runtime_reset_for_tests();
    if (folder.path().empty() || !write_packages(folder.path() / "mods") ||
        !VelmorantV4::mod_runtime_initialize(folder.path() / "mods", "BENCH", kEntry, {}, &error)) {
        state.SkipWithError(("the mods folder does not load: " + error).c_str());
        return;
    }
    const size_t writes = size_t(kPackages) * kWritesPerFeature;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        VelmorantV4::mod_runtime_set_session_plan_fp("");
        auto t = Clock::now();
        const bool committed = VelmorantV4::mod_runtime_commit({}, &error, false);
        const double commit = seconds_since(t);
        t = Clock::now();
        const bool direct = VelmorantV4::mod_runtime_commit_for_direct_netplay({}, &error);
        const double direct_seconds = seconds_since(t);
        const VelmorantV4::ModResolution &plan = VelmorantV4::state().plan;
        const std::string &session = VelmorantV4::mod_runtime_session_plan_fp();
        if (!bench::succeeded(committed && direct) || plan.writes.size() != bench::expected(writes) ||
            session.size() != 64 || session != plan.fingerprint) {
            state.SkipWithError(("the commits did not give the plan and its fingerprint: " + error).c_str());
            break;
        }
        ratios.add(direct_seconds, commit);
        state.SetIterationTime(direct_seconds);
    }
    VelmorantV4::mod_runtime_end_netplay();
    VelmorantV4::mod_runtime_reset_for_tests();
    ratios.report(state, "direct/commit");
    state.SetLabel("goal: direct/commit under 2.5");
}

} // namespace

BENCHMARK(ModDirectNetplayCommitAgainstCommit)->UseManualTime()->Iterations(bench::sized(100, 2));
