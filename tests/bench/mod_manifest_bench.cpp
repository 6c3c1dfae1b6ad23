// The mod package store against the TOML reading it cannot avoid, in the
// same iteration:
// - a manifest of 200 features and 1,000 options read against a bare parse
//   of the same file by the TOML guard and library;
// - a catalog scan of 500 package versions against listing their folders
//   and parsing each manifest.
// Each iteration checks that everything was accepted whole. The speed goals
// (within 2 times the reference) are counters.
#include "bench_runner.h"

#include "config/toml_reader.h"
#include "mods/mod_catalog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// 200 features of 5 options make 1,000 options. Both totals are compared with what was read, so a
// change to the number of option blocks in big_manifest needs the same change to
// kOptionsPerFeature.
constexpr int kFeatures = 200, kOptionsPerFeature = 5;

// Five options of each feature, one of each type and a second integer.
std::string big_manifest()
{
    // The top-level keys come before the first table header, since in TOML a key after a header
    // belongs to that table.
    std::string text = "format_version = 11\nid = \"big.pack\"\nversion = \"2.3.4\"\nname = \"Big\"\n"
                       "[[target]]\ngame_id = \"*\"\n";
    // f % 7 spreads the features over seven groups: feature 0 and feature 7 both land in "Group
    // 0".
    for (int f = 0; f < kFeatures; ++f)
        text += "[[feature]]\nid = \"feature-" + std::to_string(f) + "\"\nname = \"Feature " + std::to_string(f) +
                "\"\ngroup = \"Group " + std::to_string(f % 7) + "\"\n";
    for (int f = 0; f < kFeatures; ++f) {
        // Option ids repeat from feature to feature, so this owner line is what tells one "level"
        // from the next.
        const std::string owner = "feature = \"feature-" + std::to_string(f) + "\"\n";
        text += "[[option]]\n" + owner + "id = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = \"true\"\n";
        // disabled_by names the boolean "on" written just before for the same feature. The default
        // of 25 lies on a step of 5 counted from 0.
        text += "[[option]]\n" + owner + "id = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 100\n"
                                         "step = 5\ndefault = 25\ndisabled_by = \"on\"\n";
        text += "[[option]]\n" + owner + "id = \"top\"\nlabel = \"Top\"\ntype = \"integer\"\nmin = 0\nmax = 100\n"
                                         "default = 50\n";
        // The decimal's default is a quoted string while its bounds are bare integers.
        text += "[[option]]\n" + owner + "id = \"gamma\"\nlabel = \"Gamma\"\ntype = \"decimal\"\nmin = 0\nmax = 4\n"
                                         "default = \"1.25\"\n";
        // [[option.choice]] attaches to the latest [[option]], so both choices must directly
        // follow their option. The default "warm" is the value of the second one.
        text += "[[option]]\n" + owner + "id = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\ndefault = \"warm\"\n"
                                         "[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n"
                                         "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n";
    }
    return text;
}

void ModManifestReadAgainstParse(benchmark::State &state)
{
    // The fixed name in the shared temporary folder means that two runs at once would use the same
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velmorant-bench-manifest.toml";
    const std::string text = big_manifest();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first read.
    std::ofstream(file, std::ios::binary) << text;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The reference is given the text already in memory, with the path beside it, while
        // read_manifest gets only the path.
        const toml::value parsed = VelmorantV4::toml_reader::parse_text(text, file.string());
        const auto middle = std::chrono::steady_clock::now();
        VelmorantV4::ModPackage package;
        std::string error;
        const bool read = VelmorantV4::ModPackageManager::read_manifest(file, package, &error);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(parsed);
        // The checks come after the last clock reading and so cost the measurement nothing. A
        // failure breaks out instead of returning, so that the file is still removed below.
        if (!bench::succeeded(read) || package.features.size() != static_cast<size_t>(kFeatures) ||
            package.options.size() != bench::expected(static_cast<size_t>(kFeatures * kOptionsPerFeature))) {
            state.SkipWithError(("the manifest was not read whole: " + error).c_str());
            break;
        }
        const std::chrono::duration<double> parse = middle - start, reader = end - middle;
        ratios.add(reader.count(), parse.count());
        // With UseManualTime this is the time the library reports: the read alone, without the
        // reference parse.
        state.SetIterationTime(reader.count());
    }
    std::filesystem::remove(file);
    ratios.report(state, "read/parse");
    state.SetLabel("goal: read/parse under 2");
}

// 100 packages of 5 versions make the 500 manifests that the scan must find.
constexpr int kPackages = 100, kVersions = 5;

// Package folders of ordinary manifests: two features, options of each
// type, a resource and a patch.
void write_catalog(const std::filesystem::path &installed)
{
    for (int p = 0; p < kPackages; ++p)
        for (int v = 0; v < kVersions; ++v) {
            // Package 7 at version 3 goes to pack-7/1.3.0/manifest.toml, and the manifest repeats
            // that id and version.
            const std::string id = "pack-" + std::to_string(p), version = "1." + std::to_string(v) + ".0";
            const std::filesystem::path folder = installed / id / version;
            // An output stream creates a file but not its folders, so these must exist first.
            std::filesystem::create_directories(folder);
            // The patch address is 0x80010000 in decimal. Its expected "00" is one byte, and
            // option "n", from 0 to 9, is encoded as u8 to replace it.
            std::ofstream(folder / "manifest.toml", std::ios::binary)
                << "format_version = 10\nid = \"" << id << "\"\nversion = \"" << version << "\"\nname = \"Pack\"\n"
                << "[[target]]\ngame_id = \"*\"\n"
                << "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"b\"\nname = \"B\"\n"
                << "[[option]]\nfeature = \"a\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                   "default = 1\n"
                << "[[option]]\nfeature = \"b\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
                << "[[resource]]\nfeature = \"b\"\nid = \"tex\"\nlabel = \"Textures\"\nformat = \"folder\"\n"
                   "default = \"textures\"\n"
                << "[[patch]]\nfeature = \"a\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"00\"\n"
                   "replace_from = { option = \"n\", encoding = \"u8\" }\n";
        }
}

// What any scan must do: list the folders and parse every manifest.
size_t list_and_parse(const std::filesystem::path &installed)
{
    size_t parsed = 0;
    // The outer level gives the package folders and the inner one their version folders. Directory
    // order is unspecified, so only the count is used.
    for (const auto &id : std::filesystem::directory_iterator(installed))
        for (const auto &version : std::filesystem::directory_iterator(id.path())) {
            const std::filesystem::path manifest = version.path() / "manifest.toml";
            benchmark::DoNotOptimize(VelmorantV4::toml_reader::parse_checked(manifest));
            ++parsed;
        }
    return parsed;
}

void ModCatalogScanAgainstListing(benchmark::State &state)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "velmorant-bench-mods";
    // The tree is written once, outside the timing, and every iteration goes over the same files.
    write_catalog(root / "installed");
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The listing runs before the scan, so the scan opens files that have just been read.
        const size_t parsed = list_and_parse(root / "installed");
        const auto middle = std::chrono::steady_clock::now();
        // A new manager for each iteration keeps an earlier catalog from helping the scan. It
        // takes the root, not the "installed" folder below it, and its construction counts in the
        // scan's time.
        VelmorantV4::ModPackageManager packages(root);
        std::string error;
        const bool scanned = packages.scan(&error);
        const auto end = std::chrono::steady_clock::now();
        size_t versions = 0;
        // The catalog maps an id to its versions, so its own size would give 100, not 500.
        for (const auto &[id, by_version] : packages.catalog)
            versions += by_version.size();
        // Equal counts show that the listing and the scan saw the same tree, and the product of
        // the constants shows that the tree was complete.
        if (!bench::succeeded(scanned) || !packages.load_errors.empty() || parsed != versions ||
            versions != bench::expected(static_cast<size_t>(kPackages * kVersions))) {
            state.SkipWithError(("the catalog did not hold every version: " + error).c_str());
            break;
        }
        const std::chrono::duration<double> reference = middle - start, scan = end - middle;
        ratios.add(scan.count(), reference.count());
        state.SetIterationTime(scan.count());
    }
    // Reached after a failed check as well, since that leaves the loop with a break.
    std::filesystem::remove_all(root);
    ratios.report(state, "scan/listing");
    state.SetLabel("goal: scan/listing under 2");
}

} // namespace

// The iteration count is fixed here, so the library does not choose one by running the benchmark
// repeatedly.
BENCHMARK(ModCatalogScanAgainstListing)->UseManualTime()->Iterations(bench::sized(10, 1));
BENCHMARK(ModManifestReadAgainstParse)->UseManualTime()->Iterations(bench::sized(40, 1));
