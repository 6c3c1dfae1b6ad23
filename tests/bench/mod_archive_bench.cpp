// Installing a mod package from a 100 MiB deflated ZIP archive of 2,000
// entries made by zip, against unzip extracting the same archive into a
// folder in the same iteration: both decode, check and write every byte.
// Each iteration checks that the installation published every entry with
// its size and that unzip succeeded. The speed goal (install/unzip under
// 1.5) is a counter.
#include "bench_runner.h"

#include "mods/mod_catalog.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using namespace VelmorantV4;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Single quotes make the shell take a path with spaces as one argument in the zip and unzip
// commands.
std::string quoted(const fs::path &path)
{
    return "'" + path.string() + "'";
}

// Text that deflates to about a third: words drawn by a fixed generator.
std::string entry_text(int entry, size_t size)
{
    static const char *const kWords[] = {"scanline ", "texture ", "sector ", "palette ", "vertex ", "mdec ", "spu ",
                                         "reverb ",   "gpu ",     "dma ",    "cdrom ",   "bios ",   "pad ", "vram "};
    std::string text;
    // One round adds at most a 9-character word, 5 digits and a newline, and the last round starts
    // at size - 1 or less. The text so never passes size + 14, and the reserve is not outgrown.
    text.reserve(size + 16);
    // Seeding from the entry number gives each file its own starting state while a rerun writes
    // the same bytes; the + 1 keeps entry 0 from starting at 0.
    uint32_t state = 2654435761u * static_cast<uint32_t>(entry + 1);
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += kWords[(state >> 16) % 14];
        if ((state >> 8 & 15) == 0)
            text += std::to_string(state % 100000) + "\n";
    }
    text.resize(size);
    return text;
}

// The package folder and its archive, made with zip.
bool make_archive(const fs::path &folder, int entries, size_t entry_size, fs::path &archive)
{
    const fs::path source = folder / "source";
    fs::create_directories(source / "data");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before zip runs.
    std::ofstream(source / "manifest.toml") << "format_version = 11\nid = \"bench.pkg\"\nversion = \"1.0.0\"\n"
                                               "name = \"Bench\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\n"
                                               "id = \"main\"\nname = \"Main\"\ndefault_enabled = false\n";
    for (int i = 0; i < entries; ++i)
        std::ofstream(source / "data" / ("entry" + std::to_string(i) + ".txt"), std::ios::binary)
            << entry_text(i, entry_size);
    archive = folder / "package.zip";
    // zip runs inside the source folder so that entry names start at the package root, as in
    // manifest.toml and data/entry0.txt. The archive lies beside that folder, which keeps it out
    // of its own contents.
    const std::string command = "cd " + quoted(source) + " && zip -q -r " + quoted(archive) + " .";
    return std::system(command.c_str()) == 0;
}

bool published_whole(const fs::path &version, int entries, size_t entry_size)
{
    std::error_code ec;
    // A missing file sets ec, and the size returned then is no real one, so both are tested. Sizes
    // are compared here, not contents.
    for (int i = 0; i < entries; ++i)
        if (fs::file_size(version / "data" / ("entry" + std::to_string(i) + ".txt"), ec) != entry_size || ec)
            return false;
    return true;
}

void ModInstallArchiveAgainstUnzip(benchmark::State &state)
{
    const int entries = int(bench::sized(2000, 20));
    // Fixed per entry at 104857600 / 2000 = 52428 bytes, rounded down, so a smaller entry count
    // shrinks the archive and not its files.
    const size_t entry_size = (100u << 20) / 2000;
    bench::ScratchFolder folder{"velmorant-archive-bench"};
    fs::path archive;
    if (folder.path().empty() || !make_archive(folder.path(), entries, entry_size, archive)) {
        state.SkipWithError("cannot make the archive with zip");
        return;
    }
    const fs::path root = folder.path() / "mods", unzipped = folder.path() / "unzipped";
    const std::string unzip = "unzip -q -o " + quoted(archive) + " -d " + quoted(unzipped);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        std::error_code ec;
        // Both targets go before the clock starts, so neither side meets output of the iteration
        // before, and the manager is built outside the timed span.
        fs::remove_all(root, ec);
        fs::remove_all(unzipped, ec);
        ModPackageManager packages(root);
        std::string error;
        const auto start = Clock::now();
        const bool installed = packages.install_archive(archive, nullptr, nullptr, &error);
        const auto middle = Clock::now();
        const bool extracted = std::system(unzip.c_str()) == 0;
        const auto end = Clock::now();
        const fs::path version = packages.installed_root() / "bench.pkg" / "1.0.0";
        if (!bench::succeeded(installed) || !extracted ||
            !published_whole(version, bench::expected(entries), entry_size)) {
            state.SkipWithError(installed ? "the installation is not whole" : error.c_str());
            break;
        }
        const std::chrono::duration<double> computed = middle - start, reference = end - middle;
        ratios.add(computed.count(), reference.count());
        // Only the installation counts as the benchmark's time, which UseManualTime takes from
        // here; the unzip time enters through the ratio alone.
        state.SetIterationTime(computed.count());
    }
    ratios.report(state, "install/unzip");
    state.SetLabel("goal: install/unzip under 1.5");
}

} // namespace

BENCHMARK(ModInstallArchiveAgainstUnzip)
    ->UseManualTime()
    ->Iterations(bench::sized(5, 1))
    ->Unit(benchmark::kMillisecond);
