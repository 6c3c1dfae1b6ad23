// Reading a mod manifest of 200 features and 1,000 options against a bare
// parse of the same file by the TOML guard and library, in the same
// iteration: the reader's checks and records must cost little beside the
// parse. Each iteration checks that the manifest was accepted whole. The
// speed goal (reader within 2 times the parse) is a counter.
#include "bench_runner.h"

#include "config/toml_reader.h"
#include "mods/mod_package.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFeatures = 200, kOptionsPerFeature = 5;

// Five options of each feature, one of each type and a second integer.
std::string big_manifest()
{
    std::string text = "format_version = 11\nid = \"big.pack\"\nversion = \"2.3.4\"\nname = \"Big\"\n"
                       "[[target]]\ngame_id = \"*\"\n";
    for (int f = 0; f < kFeatures; ++f)
        text += "[[feature]]\nid = \"feature-" + std::to_string(f) + "\"\nname = \"Feature " + std::to_string(f) +
                "\"\ngroup = \"Group " + std::to_string(f % 7) + "\"\n";
    for (int f = 0; f < kFeatures; ++f) {
        const std::string owner = "feature = \"feature-" + std::to_string(f) + "\"\n";
        text += "[[option]]\n" + owner + "id = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = \"true\"\n";
        text += "[[option]]\n" + owner + "id = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 100\n"
                                         "step = 5\ndefault = 25\ndisabled_by = \"on\"\n";
        text += "[[option]]\n" + owner + "id = \"top\"\nlabel = \"Top\"\ntype = \"integer\"\nmin = 0\nmax = 100\n"
                                         "default = 50\n";
        text += "[[option]]\n" + owner + "id = \"gamma\"\nlabel = \"Gamma\"\ntype = \"decimal\"\nmin = 0\nmax = 4\n"
                                         "default = \"1.25\"\n";
        text += "[[option]]\n" + owner + "id = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\ndefault = \"warm\"\n"
                                         "[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n"
                                         "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n";
    }
    return text;
}

void ModManifestReadAgainstParse(benchmark::State &state)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmorant-bench-manifest.toml";
    const std::string text = big_manifest();
    std::ofstream(file, std::ios::binary) << text;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const toml::value parsed = VelmorantV4::toml_reader::parse_text(text, file.string());
        const auto middle = std::chrono::steady_clock::now();
        VelmorantV4::ModPackage package;
        std::string error;
        const bool read = VelmorantV4::ModPackageManager::read_manifest(file, package, &error);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(parsed);
        if (!bench::succeeded(read) || package.features.size() != static_cast<size_t>(kFeatures) ||
            package.options.size() != bench::expected(static_cast<size_t>(kFeatures * kOptionsPerFeature))) {
            state.SkipWithError(("the manifest was not read whole: " + error).c_str());
            break;
        }
        const std::chrono::duration<double> parse = middle - start, reader = end - middle;
        ratios.add(reader.count(), parse.count());
        state.SetIterationTime(reader.count());
    }
    std::filesystem::remove(file);
    ratios.report(state, "read/parse");
    state.SetLabel("goal: read/parse under 2");
}

} // namespace

BENCHMARK(ModManifestReadAgainstParse)->UseManualTime()->Iterations(bench::sized(40, 1));
