// Native overlay shards through the RAM-code dispatch: the shard the
// generator made of the overlay code guest program against the interpreter
// and the host build of the same C, and loader and dispatch cases with
// small shards built for the tests.
#include "debug_command_runner.h"
#include "interp_fixture.h"
#include "interrupt_delivery.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "core/exec/crash_report.h"
#include "core/exec/host_hooks.h"
#include "core/exec/fibers.h"
#include "core/exec/scheduler.h"
#include "devices/checksum/psx_checksum.h"
#include "gte/pgxp.h"
#include "overlay/overlay_loader.h"
#include "overlay/shard/shard_internal.h"
#include "overlay/shard/shard_loader.h"
#include "platform/shared_library.h"

#include "overlay_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Tests here follow one path: put guest code in RAM, install a library and its manifest in a
// scratch cache, call init, run the routine through the dispatch, then compare registers and the
// loader's counters. The counters matter as much as the result, because a refused shard leaves the
// interpreter to produce the same v0. Init scans the cache, so files come first; a library added
// later needs a rescan or publication. Loader state is global and is shut down after each test.
// Later parts cover self-modification, publication, shadow comparison and the text writers' buffer
// limits.
extern "C" uint32_t overlay_mix(uint32_t seed, uint32_t rounds);

namespace {

using namespace mips;
namespace fs = std::filesystem;
using test_files::ScratchDir;
using test_support::ScopedEnv;

// Several getters report addresses masked with 0x1FFFFFFF, so expectations further down name this
// routine 0x00100000 although it is called at 0x80100000.
constexpr uint32_t kFixtureEntry = 0x80100000;
const fs::path kShards = VELMORANT_SHARD_DIR;

// Eight upper-case digits, zero-padded and without 0x: 0x00100000 gives "00100000". Manifest lines
// and shard file names both need this fixed width; manifest_entries, for one, cuts exactly eight
// characters out of a line.
std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A guest program's text, load address and entry.
struct OverlayImage {
    // Word i of the text belongs at load + 4 * i. A failed read leaves load at 0 and words empty,
    // which is what the assertions on them look for.
    uint32_t load = 0;
    uint32_t entry = 0;
    std::vector<uint32_t> words;
};

// Splits a PS-X EXE into its 0x800-byte header and the text behind it. The default is the overlay
// code program; the tests of the overlay test program pass that executable instead. An unreadable
// or short file gives an empty image rather than an exception.
OverlayImage read_overlay_image(const char *exe = VELMORANT_OVERLAY_CODE_EXE)
{
    std::ifstream in(exe, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OverlayImage image;
    // Keeps the header reads below inside the buffer: the last field ends at 0x20 and the text
    // starts at 0x800. A file that could not be opened has zero bytes and leaves here too.
    if (bytes.size() < 0x800)
        return image;
    uint32_t size = 0;
    // The header fields are little-endian and copied as they are, so this reader needs a
    // little-endian host, as does the later copy of the text into words.
    std::memcpy(&image.entry, bytes.data() + 0x10, 4);
    std::memcpy(&image.load, bytes.data() + 0x18, 4);
    std::memcpy(&size, bytes.data() + 0x1C, 4);
    // The header gives the text size in bytes; the division drops an incomplete last word. A size
    // of 0x800 gives 512 words.
    image.words.resize(size / 4);
    std::memcpy(image.words.data(), bytes.data() + 0x800, image.words.size() * 4);
    return image;
}

// The entries the generated manifest names, in its order.
std::vector<uint32_t> manifest_entries(const fs::path &ranges)
{
    std::ifstream in(ranges);
    std::vector<uint32_t> entries;
    // In "F 80100000 2144DF1C" the address takes columns 2 to 9, hence substr(2, 8) in base 16; R,
    // P and S lines are passed over. Order is part of the contract with the callers: for the
    // generated shard they take the first entry as overlay_mix and the second as overlay_scale.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("F ", 0) == 0)
            entries.push_back(static_cast<uint32_t>(std::stoul(line.substr(2, 8), nullptr, 16)));
    return entries;
}

// The resume-path probe's results.
struct Probe {
    // pc and found are addresses without segment bits: found is the start of the function that
    // contains the probed pc, or 0 when no candidate covers it.
    uint32_t pc = 0, found = 0;
    uint64_t count = 0;
    // Negative values tell two states apart: index is -2 right after the probe is set and -1 once
    // a search has found no candidate. matched and outcome start at -1. The outcomes met in these
    // tests are 0 for no candidate, 2 for a native run and 4 for native execution switched off.
    int index = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
};

Probe read_probe()
{
    Probe p;
    overlay_loader_cps_probe_get(&p.pc, &p.count, &p.found, &p.index, &p.nranges, &p.matched, &p.outcome, &p.in_range);
    return p;
}

// Joins the interpreter fixture's guest CPU and RAM with a private shard cache. The helpers are
// meant to be used in the order guest code, install, init, call; a manifest carries the CRC of the
// code, so RAM has to hold matching words by the time the dispatch asks for the function.
class ShardTest : public test_support::InterpTest {
protected:
    ScratchDir cache;
    // A separate path rather than a direct use of cache, so that a test looping over cases can
    // point the loader and tag() at a new empty folder for each case.
    fs::path root = cache.path(); // the cache root the loader is given

    // The loader goes first, while the guest and the cache folder still exist. It can hold library
    // files open, and cache is a member, so its folder outlives this call and is removed when the
    // test object is destroyed.
    void TearDown() override
    {
        overlay_loader_shutdown();
        InterpTest::TearDown();
    }

    // The tag folder of a tier, made private as the loader requires.
    fs::path tag(const char *tier = "gcc")
    {
        // The code generation hash is asked of the loader, so the folder name follows the build
        // under test. Shards in a folder with another name are not read, which
        // ShardsUnderAnotherTagAreReported turns into a case of its own.
        char name[64];
        std::snprintf(name, sizeof name, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), 0u);
        const fs::path folder = root / "GAME" / tier / overlay_loader_arch_abi() / name;
        fs::create_directories(folder);
        // Climbs from the new folder up to, but not including, root. create_directories leaves the
        // modes to the umask, and a folder that others may write makes the loader refuse the
        // libraries in it. Calling tag() again just repeats the same modes.
        for (fs::path p = folder; p != root; p = p.parent_path())
            ::chmod(p.c_str(), 0700);
        return folder;
    }

    // Copies a built shard into folder under the shard name of region and
    // writes its manifest beside it.
    fs::path install(const char *library, const fs::path &folder, const std::string &manifest,
                     uint32_t region = 0x00100000)
    {
        // The folder may be one below tag(), such as seg-kuseg, or a different tag altogether, so
        // it is created and made private here as well.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        // The name is the region, an underscore and a CRC: region 0x00100000 gives
        // 00100000_00000001.so. The CRC part is fixed at 1, the value
        // TheIndexesCountTheirRowsAndLinks later asks overlay_loader_has_cached_crc for.
        const fs::path target = folder / (hex8(region) + "_00000001.so");
        // Overwriting lets a test install twice under one name. The copy also takes over the
        // source file's permissions, so the mode is set afterwards to one the loader accepts,
        // whatever the build left.
        fs::copy_file(kShards / library, target, fs::copy_options::overwrite_existing);
        ::chmod(target.c_str(), 0644);
        // replace_extension changes the path it is called on. The temporary copy keeps target
        // ending in .so, as callers need it to find the library again.
        test_files::write_text(fs::path(target).replace_extension(".ranges"), manifest);
        return target;
    }

    // Scans the cache as it stands at this moment. It may be called again within a test, and the
    // loader then starts over: the warm-up test relies on that to see its library queued a second
    // time.
    void init() { overlay_loader_init(root.c_str(), "GAME", 0); }

    // Puts a guest program's text into RAM at its load address.
    static void load_image(const OverlayImage &image)
    {
        for (size_t i = 0; i < image.words.size(); ++i)
            put(image.load + 4 * static_cast<uint32_t>(i), {image.words[i]});
    }

    // The generator's own text is used unchanged, since its CRCs belong to the guest code as it
    // was compiled. A missing file gives an empty string, so the manifest would then name no
    // functions and the checks for native runs would fail.
    static std::string generated_manifest()
    {
        std::stringstream manifest;
        manifest << std::ifstream(kShards / "overlay_code_shard.ranges").rdbuf();
        return manifest.str();
    }

    // The folder's mark that its libraries' ABI (0x23) was checked: the
    // scan leaves every library of it to the load-time checks.
    static fs::path abi_marker(const fs::path &folder) { return folder / ".abi_00000023.ok"; }
    static void mark_swept(const fs::path &folder) { test_files::write_text(abi_marker(folder), ""); }

    // Returns a copy, so a saved result does not move with later dispatches. Tests use this to
    // take one before an action and compare it with a new one afterwards.
    static PsxOverlayLoaderCounts counts()
    {
        PsxOverlayLoaderCounts c;
        overlay_loader_counts(&c);
        return c;
    }

    // Puts a routine at 80100000; the manifest of a shard function for it.
    static std::string put_routine(const std::vector<uint32_t> &words)
    {
        // The words are placed and described by the same call, so the manifest's CRC matches RAM
        // by construction. That also allows a library to be installed for a routine its native
        // code does not follow, which the shadow comparison tests need to provoke a difference.
        for (size_t i = 0; i < words.size(); ++i)
            put(kFixtureEntry + 4 * static_cast<uint32_t>(i), {words[i]});
        // The R line holds the length in bytes and in hexadecimal: a routine of nine words has 36
        // bytes and is written as "R 80100000 24". The CRC runs over the same bytes in host memory
        // order, which equals guest order on a little-endian host.
        const uint32_t bytes = static_cast<uint32_t>(4 * words.size());
        char range[32];
        std::snprintf(range, sizeof range, "\nR 80100000 %X\n", bytes);
        return "F " + hex8(kFixtureEntry) + " " + hex8(crc32_compute(words.data(), bytes)) + range;
    }

    // The fixture routine "addiu v0, a0, 0x1234; jr ra; nop" at 80100000.
    static void put_fixture_routine() { put(kFixtureEntry, {addiu(v0, a0, 0x1234), jr(ra), nop()}); }

    // extra_head goes before the F line and carries file-wide lines such as "P 1234ABCD" for a
    // pair id or "S 0" for the KUSEG build. entry changes the F line alone; the R line keeps
    // 80100000, which names the same physical bytes.
    static std::string fixture_manifest(const char *extra_head = "", uint32_t entry = kFixtureEntry)
    {
        const uint32_t words[3] = {addiu(v0, a0, 0x1234), jr(ra), nop()};
        return std::string(extra_head) + "F " + hex8(entry) + " " + hex8(crc32_compute(words, 12)) +
               "\nR 80100000 C\n";
    }

    // Runs the fixture routine at address with a0 = 1 through the RAM-code
    // dispatch; v0 afterwards.
    uint32_t call(uint32_t address = kFixtureEntry)
    {
        // With a0 = 1 the routine gives 0x1235, and the marked library 0x11235, so the result
        // tells who ran. v0 is cleared so that an earlier result cannot pass for a new one. pc
        // must be 0 because the fixture shard refuses to start when pc holds anything but 0 or its
        // entry.
        cpu.gpr[a0] = 1;
        cpu.gpr[v0] = 0;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(address);
        return cpu.gpr[v0];
    }
};

// The reference results are taken before install and init, when no shard can be involved. After
// that the same inputs go through the shard, and finally one instruction is changed to see the
// loader fall back.
TEST_F(ShardTest, GeneratedShardGivesTheInterpretersAndTheHostsResults)
{
    const OverlayImage image = read_overlay_image();
    ASSERT_EQ(image.load, 0x80100000u);
    const fs::path ranges = kShards / "overlay_code_shard.ranges";
    const std::vector<uint32_t> entries = manifest_entries(ranges);
    ASSERT_EQ(entries.size(), 2u);
    const uint32_t mix = entries[0];
    load_image(image);
    // Every register the routine depends on is set again for each run. The check of sp catches a
    // shard that returns without undoing its stack frame, which v0 alone would not show.
    auto run_mix = [&](uint32_t seed, uint32_t rounds) {
        cpu.gpr[a0] = seed;
        cpu.gpr[a1] = rounds;
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(mix);
        EXPECT_EQ(cpu.gpr[sp], kStack);
        return cpu.gpr[v0];
    };
    // Zero rounds covers a loop that is not entered at all. The last pair is used again below with
    // changed code, where interpreted[2] is the value the new result must differ from.
    const std::pair<uint32_t, uint32_t> inputs[] = {{1, 0}, {0x12345678, 40}, {0xDEADBEEF, 300}};
    std::vector<uint32_t> interpreted;
    for (const auto &[seed, rounds] : inputs) {
        interpreted.push_back(run_mix(seed, rounds));
        EXPECT_EQ(interpreted.back(), overlay_mix(seed, rounds)) << seed;
    }

    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    for (size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(run_mix(inputs[i].first, inputs[i].second), interpreted[i]) << i;
    const PsxOverlayLoaderCounts native = counts();
    // One library serves all three inputs, so it was loaded once and kept. The dispatch count has
    // a lower bound only, because calls made inside the shard may be counted as well.
    EXPECT_EQ(native.libraries, 1) << overlay_loader_last_msg();
    EXPECT_GE(native.disp_native, std::size(inputs));

    // One instruction changed: the next call is interpreted, with the new
    // behaviour.
    const uint32_t changed = 0x24070008; // li a3, 8 in place of li a3, 16
    // Finds the first li a3, 16 by its encoding, so the test does not depend on where the compiler
    // put it. at doubles as the found flag; 0 cannot be a real hit, since the image loads at
    // 80100000.
    uint32_t at = 0;
    for (size_t i = 0; i < image.words.size() && !at; ++i)
        if (image.words[i] == 0x24070010)
            at = image.load + 4 * static_cast<uint32_t>(i);
    ASSERT_NE(at, 0u);
    // A write through the bus is noted by the loader. That note is what raises invalidations to 1
    // and keeps the stale native overlay_mix from running in the next call.
    psx_write_word(at, changed);
    const uint32_t after = run_mix(0xDEADBEEF, 300);
    EXPECT_EQ(counts().invalidations, 1u); // overlay_scale, unchanged, still runs natively
    EXPECT_GT(counts().disp_interp, native.disp_interp);
    EXPECT_NE(after, interpreted[2]);
    // With the loader gone the changed program runs fully interpreted. Equality with after shows
    // that the mixed run, an interpreted overlay_mix calling a native overlay_scale, gave the
    // right answer.
    overlay_loader_shutdown();
    EXPECT_EQ(run_mix(0xDEADBEEF, 300), after);
}

// overlay_mix calls overlay_scale, an entry of its own library, on every
// odd round: the callee is validated on its first call and approved until
// something could change it; a write into its code makes the next call
// interpreted, with the new behaviour, while overlay_mix stays native.
TEST_F(ShardTest, AnApprovedCallOfAnOwnEntryHoldsUntilTheCalleesCodeIsWritten)
{
    const OverlayImage image = read_overlay_image();
    const std::vector<uint32_t> entries = manifest_entries(kShards / "overlay_code_shard.ranges");
    ASSERT_EQ(entries.size(), 2u);
    const uint32_t mix = entries[0], scale = entries[1];
    load_image(image);
    // The input is fixed at 300 rounds, so overlay_scale is called 150 times per run. That makes a
    // check on each call easy to tell from one check that holds for the whole run.
    auto run_mix = [&] {
        cpu.gpr[a0] = 0xDEADBEEF;
        cpu.gpr[a1] = 300;
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(mix);
        return cpu.gpr[v0];
    };
    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    EXPECT_EQ(run_mix(), overlay_mix(0xDEADBEEF, 300));
    // Taken after the first run, so the load and the first validation of both functions are
    // already in the count and only the second run is measured.
    const uint64_t checks = shard::state().n.gen_fastpath;
    EXPECT_EQ(run_mix(), overlay_mix(0xDEADBEEF, 300));
    // 150 calls of overlay_scale may add at most two checks. If approval were lost between calls,
    // the difference would be around 150.
    EXPECT_LE(shard::state().n.gen_fastpath - checks, 2u) << "the callee is not validated on every call";

    // overlay_scale's "k << 7" becomes "k << 6".
    uint32_t at = 0;
    const uint32_t end = image.load + 4 * static_cast<uint32_t>(image.words.size());
    // The search is limited to the first 0x80 bytes of overlay_scale and to the image, so that a
    // shift elsewhere in the program is not changed by mistake.
    for (uint32_t a = scale; a < end && a < scale + 0x80 && !at; a += 4) {
        const uint32_t w = image.words[(a - image.load) / 4];
        // An sll has both its opcode and its function field zero, which the mask 0xFC00003F tests;
        // the shift amount sits in bits 6 to 10. A nop is the all-zero sll and is excluded first.
        if (w && (w & 0xFC00003Fu) == 0 && ((w >> 6) & 31) == 7)
            at = a;
    }
    ASSERT_NE(at, 0u);
    // Taking 1 << 6 away lowers just the shift field: 7 << 6 is 0x1C0 and becomes 0x180, which is
    // 6 << 6. The registers of the instruction stay as they were.
    psx_write_word(at, image.words[(at - image.load) / 4] - (1u << 6));
    const uint64_t native = counts().disp_native;
    const uint32_t after = run_mix();
    EXPECT_EQ(counts().invalidations, 1u);
    // The whole run adds one native dispatch, the entry into overlay_mix. The 150 calls of the
    // changed overlay_scale add none, and overlay_mix itself was not invalidated.
    EXPECT_EQ(counts().disp_native, native + 1) << "overlay_mix alone";
    EXPECT_NE(after, overlay_mix(0xDEADBEEF, 300));
    overlay_loader_shutdown();
    EXPECT_EQ(run_mix(), after);
}

// The shard charges the guest the cycles interpreted and translated code
// charge for the same run: each block whole as it is entered, a cycle an
// instruction and two more a load, with the same multiply timing.
TEST_F(ShardTest, TheGeneratedShardChargesTheInterpretersCycles)
{
    load_image(read_overlay_image());
    const uint32_t mix = manifest_entries(kShards / "overlay_code_shard.ranges").at(0);
    // Measures one run as the difference of the guest clock before and after. v0 is compared as
    // well, so a cycle count is not accepted from a run that computed something else.
    auto cycles_of = [&](uint32_t seed, uint32_t rounds) {
        cpu.gpr[a0] = seed;
        cpu.gpr[a1] = rounds;
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        const uint64_t before = now();
        run(mix);
        EXPECT_EQ(cpu.gpr[v0], overlay_mix(seed, rounds));
        return now() - before;
    };
    const std::pair<uint32_t, uint32_t> inputs[] = {{1, 0}, {0x12345678, 40}, {0xDEADBEEF, 300}};
    std::vector<uint64_t> interpreted;
    // The baseline is taken with no shard installed. The comparison below is for equality, so a
    // shard that is off by a single cycle on any of the three inputs fails.
    for (const auto &[seed, rounds] : inputs)
        interpreted.push_back(cycles_of(seed, rounds));

    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    for (size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(cycles_of(inputs[i].first, inputs[i].second), interpreted[i]) << i;
    // Without this check the test would pass if the shard were refused, since the interpreter
    // would then be compared with itself.
    EXPECT_GE(counts().disp_native, std::size(inputs)) << overlay_loader_last_msg();
}

// The overlay test program copies the overlay code into RAM and calls it
// through a pointer, interpreted: with the shard in the cache the calls run
// natively through the interpreter's call bridge, with the same result words
// as without it and as the host build.
TEST_F(ShardTest, TheOverlayTestProgramGivesTheSameWordsWithItsShard)
{
    const OverlayImage program = read_overlay_image(VELMORANT_OVERLAY_TESTS_EXE);
    ASSERT_FALSE(program.words.empty());
    // Only the test program is loaded here. The overlay code reaches 80100000 by the program's own
    // copy loop, so a shard can match RAM no earlier than partway through the run.
    load_image(program);
    auto run_program = [&] {
        // The result words are cleared before each run; otherwise the second run could pass on
        // what the first one left at kData.
        for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
            poke(kData + 4 * i, 0);
        // The program receives the address of its result array in a0 and answers with the number
        // of words it wrote, which the check of v0 compares with the size of the input table.
        cpu.gpr[a0] = kData;
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(program.entry);
        EXPECT_EQ(cpu.gpr[v0], OVERLAY_TEST_INPUTS);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
            words.push_back(peek(kData + 4 * i));
        return words;
    };
    std::vector<uint32_t> host;
    for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
        host.push_back(overlay_mix(overlay_test_seeds[i], overlay_test_rounds[i]));
    EXPECT_EQ(run_program(), host) << "interpreted";

    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    // The program copies its overlay code again in this run, with the loader active this time. The
    // shard has to be found after those writes, and one native dispatch per input is the least
    // that proves it.
    EXPECT_EQ(run_program(), host) << "with the shard";
    EXPECT_GE(counts().disp_native, OVERLAY_TEST_INPUTS) << overlay_loader_last_msg();
    EXPECT_EQ(counts().libraries, 1);
}

// The overlay test program interpreted, then its copied routine called
// through the dispatcher, seen through the debug server: the RAM
// interpreter's statistics count its blocks and list the copied code's
// entry, and the dump of the pages marked written since load (the program's
// own, put there as code) gives each file the CRC-32 of the reply and of the
// same bytes read back.
TEST_F(ShardTest, TheDebugServerSeesTheOverlayProgramsRamCode)
{
    // Created before the debug commands run, because the files written by overlay_dump are looked
    // for below this folder, in dumps/overlays.
    const test_files::ProgramFolder folder;
    const OverlayImage program = read_overlay_image(VELMORANT_OVERLAY_TESTS_EXE);
    const OverlayImage code = read_overlay_image();
    ASSERT_FALSE(program.words.empty());
    ASSERT_FALSE(code.words.empty());
    for (size_t i = 0; i < program.words.size(); ++i)
        put(program.load + 4 * static_cast<uint32_t>(i), {program.words[i]});
    cpu.gpr[a0] = kData;
    cpu.gpr[sp] = kStack;
    cpu.pc = 0;
    run(program.entry);
    ASSERT_EQ(cpu.gpr[v0], OVERLAY_TEST_INPUTS);
    // Then the copied routine as compiled code calls it: through the
    // dispatcher, which takes the written page for code.
    cpu.gpr[a0] = overlay_test_seeds[1];
    cpu.gpr[a1] = overlay_test_rounds[1];
    cpu.gpr[ra] = kRet;
    psx_dispatch_call(&cpu, code.entry, kRet);
    ASSERT_EQ(cpu.gpr[v0], overlay_mix(overlay_test_seeds[1], overlay_test_rounds[1]));

    // The range is given as physical addresses, so the segment bits are cut off: 80100000 becomes
    // 00100000. code_hi is the address just past the last word.
    const uint32_t code_lo = code.load & 0x1FFFFFFFu;
    const uint32_t code_hi = code_lo + 4 * static_cast<uint32_t>(code.words.size());
    char line[160];
    std::snprintf(line, sizeof line, "{\"cmd\":\"dirty_ram_stats\",\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", code_lo,
                  code_hi);
    const nlohmann::json stats = test_debug::ask_json(line);
    EXPECT_GT(stats["blocks_run"].get<uint64_t>(), 0u) << stats.dump();
    ASSERT_GE(stats["per_pc_matching"].get<int>(), 1) << stats.dump();
    bool entry_listed = false;
    for (const nlohmann::json &e : stats["per_pc"])
        entry_listed |= (std::stoul(e["pc"].get<std::string>(), nullptr, 16) & 0x1FFFFFFFu) == (code.entry & 0x1FFFFFFFu);
    EXPECT_TRUE(entry_listed) << stats.dump();

    const nlohmann::json dump = test_debug::ask_json("{\"cmd\":\"overlay_dump\",\"lo\":\"0\"}");
    ASSERT_FALSE(dump["regions"].empty()) << dump.dump();
    test_debug::expect_overlay_dump_files(dump, folder.path() / "dumps" / "overlays");
}

// Resuming inside a function (after its call returned), as translated code
// hands such a pc back: the shard takes over at its resume point and leaves
// the same registers and memory as the interpreter from the same state.
TEST_F(ShardTest, ResumingInsideTheGeneratedShardMatchesTheInterpreter)
{
    const OverlayImage image = read_overlay_image();
    load_image(image);
    uint32_t resume = 0;
    // The top six bits hold the opcode, and 3 is jal. The return address is 8 past it because the
    // delay slot has run before the callee starts: a jal at 80100040 returns to 80100048.
    for (size_t i = 0; i < image.words.size() && !resume; ++i)
        if (image.words[i] >> 26 == 3) // the call of overlay_scale
            resume = image.load + 4 * static_cast<uint32_t>(i) + 8;
    ASSERT_NE(resume, 0u);
    // The depth of overlay_mix's stack frame, rebuilt by hand because the run starts after its
    // prologue. Sixteen words lie at offset 16 and the saved return address at 84. The later check
    // that sp comes back as kStack confirms the 88.
    constexpr uint32_t frame = kStack - 88;
    auto run_from_resume = [&] {
        // Sixteen different values, so that a word read or written at the wrong index shows up
        // when the block is read back.
        for (uint32_t i = 0; i < 16; ++i)
            poke(frame + 16 + 4 * i, 0x01000193u * (i + 7));
        poke(frame + 84, kRet);
        // Clearing the registers removes what the previous run left. Both runs must start from the
        // same state, or a difference would say nothing about the shard.
        for (uint32_t r = 1; r < 32; ++r)
            cpu.gpr[r] = 0;
        cpu.gpr[sp] = frame;
        // These are the registers the code after the call still uses: a2 points at the word block
        // and v0 plays the result overlay_scale has just returned.
        cpu.gpr[a2] = frame + 16;
        cpu.gpr[a3] = 5;
        cpu.gpr[t3] = 20;
        cpu.gpr[v0] = 0x12345;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(resume);
        // The order is v0, sp, pc, then the sixteen words, so index 1 is the stack pointer that
        // the test checks against kStack.
        std::vector<uint32_t> out = {cpu.gpr[v0], cpu.gpr[sp], cpu.pc};
        for (uint32_t i = 0; i < 16; ++i)
            out.push_back(peek(frame + 16 + 4 * i));
        return out;
    };
    const std::vector<uint32_t> interpreted = run_from_resume();
    EXPECT_EQ(interpreted[1], kStack);

    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    // The mode is global and is put back at the end. With it set to 1 the dispatch accepts a pc
    // inside a function and looks for the candidate whose range contains it; with 0 the same pc is
    // not run natively.
    const int32_t mode = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    overlay_loader_cps_probe_set(resume);
    const std::vector<uint32_t> native = run_from_resume();
    EXPECT_EQ(native, interpreted);
    const uint64_t ran = counts().disp_native;
    EXPECT_GE(ran, 1u) << overlay_loader_last_msg();
    const Probe probe = read_probe();
    EXPECT_EQ(probe.pc, resume & 0x1FFFFFFFu);
    EXPECT_EQ(probe.count, 1u);
    EXPECT_EQ(probe.found, manifest_entries(kShards / "overlay_code_shard.ranges").at(0) & 0x1FFFFFFFu);
    EXPECT_GE(probe.index, 0);
    EXPECT_GE(probe.nranges, 1);
    EXPECT_EQ(probe.matched, 1);
    EXPECT_EQ(probe.outcome, 2) << "ran natively";
    EXPECT_EQ(probe.in_range, 1);
    EXPECT_EQ(counts().bad_entry_count, 0u);
    // A pc inside the function that is no resume point of it: interpreted.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, resume + 4), 0);
    // The shard was found and entered, but refused the pc: the bad entry count rises from 0 to 1
    // while the native count stays where it was.
    EXPECT_EQ(counts().bad_entry_count, 1u);
    EXPECT_EQ(counts().disp_native, ran);
    g_psx_cps_mode = mode;
}

// Setting the probe resets its results; the resume path meeting its
// address without a candidate there records a hit with outcome 0, and
// addresses elsewhere leave it alone.
TEST_F(ShardTest, TheProbeIsResetWhenSetAndADispatchWithoutCandidateGivesOutcomeZero)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    const int32_t mode = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    // An address that no range of the installed manifest covers, so the resume path finds no
    // candidate there.
    constexpr uint32_t kNowhere = 0x80140000;
    // Only the exact address counts: of the two dispatches below, the one at kNowhere is recorded
    // and the one four bytes on is not, which leaves count at 1.
    overlay_loader_cps_probe_set(kNowhere);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kNowhere), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kNowhere + 4), 0);
    Probe probe = read_probe();
    EXPECT_EQ(probe.count, 1u);
    EXPECT_EQ(probe.index, -1);
    EXPECT_EQ(probe.found, 0u);
    EXPECT_EQ(probe.nranges, -1);
    EXPECT_EQ(probe.outcome, 0);
    // Setting the same address again must bring back the starting values. index returns from -1,
    // searched without result, to -2, not searched yet.
    overlay_loader_cps_probe_set(kNowhere);
    probe = read_probe();
    EXPECT_EQ(probe.pc, kNowhere & 0x1FFFFFFFu);
    EXPECT_EQ(probe.count, 0u);
    EXPECT_EQ(probe.index, -2);
    EXPECT_EQ(probe.matched, -1);
    EXPECT_EQ(probe.outcome, -1);
    // Inside the fixture routine, with native execution off.
    overlay_loader_cps_probe_set(kFixtureEntry + 4);
    // The search still goes its full way with native execution off: the probe names the function
    // and its single range, and outcome 4 says why it did not run.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry + 4), 0);
    probe = read_probe();
    EXPECT_EQ(probe.found, kFixtureEntry & 0x1FFFFFFFu);
    EXPECT_EQ(probe.nranges, 1);
    EXPECT_EQ(probe.outcome, 4);
    g_psx_cps_mode = mode;
}

struct LoadCase {
    const char *name;
    const char *library;
    std::string manifest;
    // Serves twice: as the number of libraries expected to be loaded and as the number of native
    // dispatches after the one call, since a refused library leaves that call to the interpreter.
    int libraries;
    // Compared as a prefix of the loader's last message, because the rest of the text contains
    // paths that differ from run to run.
    const char *message;
    bool swept = true; // the folder carries its ABI mark
};

TEST_F(ShardTest, LibrariesAreLoadedOnlyWhenEveryCheckPasses)
{
    // Each row breaks one thing and names the message of the check that should catch it. The two
    // ABI rows differ in the folder mark alone: with it the library is refused at load time,
    // without it already by the scan.
    const LoadCase cases[] = {
        {"right", "shard_fixture_ok.so", fixture_manifest(), 1, "loaded "},
        {"wrong ABI", "shard_fixture_bad_abi.so", fixture_manifest(), 0, "ABI/flavor mismatch in "},
        {"wrong ABI, folder not swept", "shard_fixture_bad_abi.so", fixture_manifest(), 0,
         "abi preflight: rejected 1 stale DLL(s), kept 0 in ", false},
        {"right, folder not swept", "shard_fixture_ok.so", fixture_manifest(), 1, "loaded ", false},
        {"no flush", "shard_fixture_no_flush.so", fixture_manifest(), 0, "no ABI-v11 cycle flush export in "},
        {"pair export without P", "shard_fixture_pair.so", fixture_manifest(), 0, "DLL/manifest pair mismatch in "},
        {"P without pair export", "shard_fixture_ok.so", fixture_manifest("P 1234ABCD\n"), 0,
         "DLL/manifest pair mismatch in "},
        {"pair", "shard_fixture_pair.so", fixture_manifest("P 1234ABCD\n"), 1, "loaded "},
        {"missing export", "shard_fixture_ok.so", fixture_manifest() + "F 80100010 2144DF1C\nR 80100010 4\n", 0,
         "manifest/export mismatch in "},
        {"garbage manifest", "shard_fixture_ok.so", "F 80100000 zz\n", 0, ""},
    };
    for (const LoadCase &c : cases) {
        // A new root per case, so that neither a library nor the ABI mark from the case before can
        // decide this one.
        ScratchDir own;
        root = own.path();
        overlay_loader_shutdown();
        put_fixture_routine();
        // The row with the missing export describes a second function of one nop here, and
        // 2144DF1C is the CRC-32 of four zero bytes. RAM therefore matches both entries, and the
        // refusal comes from the absent func_80100010.
        put(0x80100010, {nop()});
        install(c.library, tag(), c.manifest);
        if (c.swept)
            mark_swept(tag());
        init();
        // The scan writes the mark itself once a folder's libraries have passed. The unmarked
        // folder with the right library therefore ends with a mark, while the one with the
        // rejected library does not.
        EXPECT_EQ(fs::exists(abi_marker(tag())), c.swept || c.libraries > 0) << c.name;
        // The result is the same in all rows; whether a shard ran can be read from the two
        // counters below and not from v0.
        EXPECT_EQ(call(), 0x1235u) << c.name;
        EXPECT_EQ(counts().libraries, c.libraries) << c.name << ": " << overlay_loader_last_msg();
        EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind(c.message, 0), 0u)
            << c.name << ": " << overlay_loader_last_msg();
        EXPECT_EQ(counts().disp_native, static_cast<uint64_t>(c.libraries)) << c.name;
    }
}

TEST_F(ShardTest, ExportsAreListedFromTheDynamicSymbolTable)
{
    std::vector<std::string> names;
    // The library is inspected where the build put it, without the loader. The list has to contain
    // the optional pair export too, because the loader compares the exports with the manifest.
    ASSERT_TRUE(psx::library_exports((kShards / "shard_fixture_pair.so").string(),
                                     [&](const char *name) { names.emplace_back(name); }));
    for (const char *name : {"overlay_abi", "overlay_init", "overlay_flush_cycles", "overlay_pair_id", "func_80100000"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_FALSE(psx::library_exports(VELMORANT_OVERLAY_CODE_EXE, [](const char *) {})) << "not an ELF library";
}

TEST_F(ShardTest, LibrariesOthersCouldChangeAreNotLoaded)
{
    put_fixture_routine();
    const fs::path folder = tag();
    const fs::path library = install("shard_fixture_ok.so", folder, fixture_manifest());
    // With the mark in place the scan leaves the library to the load-time checks, so the refusal
    // below comes from there.
    mark_swept(folder);
    // One pass opens the library file to others, the other its folder. Both modes are reset at the
    // start of each pass, so exactly one of them is wrong when init runs.
    for (const auto &[path, mode] : {std::pair{library, 0666}, std::pair{folder, 0777}}) {
        ::chmod(library.c_str(), 0644);
        ::chmod(folder.c_str(), 0700);
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        init();
        EXPECT_EQ(call(), 0x1235u);
        EXPECT_EQ(counts().libraries, 0) << path;
        EXPECT_NE(std::string(overlay_loader_last_msg()).find("writable by others"), std::string::npos)
            << overlay_loader_last_msg();
    }
    ::chmod(folder.c_str(), 0700);
}

TEST_F(ShardTest, WritingOneByteForcesARecheckAndWritingItBackRevalidates)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
    // Changes one byte inside the function's range. The CRC no longer matches, so the call goes to
    // the interpreter and the native count stays at 1.
    psx_write_byte(kFixtureEntry + 8, 1); // the nop in the delay slot
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
    EXPECT_EQ(counts().invalidations, 1u);
    // The registered function was kept when it was invalidated. With the old byte back its CRC
    // matches again and it runs natively, counted as a revalidation.
    psx_write_byte(kFixtureEntry + 8, 0);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 2u);
    EXPECT_EQ(counts().revalidations, 1u);
}

// The crash report's overlay loader section, written whole to the report
// file, holds what the loader's getters say; a frozen loader allows no loads.
TEST_F(ShardTest, TheCrashReportsLoaderSectionReadsTheLoadersGetters)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    // One call loads the library and runs it, which gives the values 1 for loads, valid_count and
    // disp_native in the expected section.
    call();
    // Frozen after the load, so the report shows both states together: the library remains active
    // and registered while loads_allowed is already 0.
    overlay_loader_set_load_freeze(1);
    test_files::WorkingFolder folder;
    psx_crash_trace_dump("overlay section", nullptr);
    const nlohmann::json report =
        nlohmann::json::parse(test_files::read_text(folder.path() / "psx_last_run_report.json"));
    const nlohmann::json &o = report["overlay_loader"];
    // Three values are read back from the loader instead of being written into the expectation.
    // Null is passed for the outputs that are not needed.
    int regions = 0, found = 0;
    uint32_t crc = 0;
    overlay_loader_get_status(nullptr, nullptr, &regions, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &crc, &found);
    // The section is compared as a whole, so a key added, renamed or dropped in the report fails
    // the test as surely as a wrong value.
    const nlohmann::json expected = {
        {"inprogress", "0x00000000"}, {"load_freeze", 1}, {"resimulating", 0}, {"loads_allowed", 0},
        {"active", 1}, {"valid_count", 1}, {"registered", 1}, {"regions_checked", regions},
        {"last_crc", "0x" + hex8(crc)}, {"last_file_found", found}, {"loads", 1}, {"invalidations", 0},
        {"revalidations", 0}, {"stale_blocked", 0}, {"disp_native", 1}, {"disp_interp", 0}};
    EXPECT_EQ(o, expected) << o.dump();
    EXPECT_EQ(found, 1);
}

// The debug server's view of a loaded shard: the status counts it and names
// the region on-demand loading tried; the candidate table, the candidates
// at the entry and the lazy manifest row there show it against live RAM, and
// a changed word shows as a live CRC that no longer matches.
TEST_F(ShardTest, TheDebugServerListsTheLoadedShardsCandidates)
{
    put_fixture_routine();
    const fs::path lib = install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    // The scan has indexed the file and its manifest, but nothing has been called yet, so no
    // region is loaded and the candidate table is empty.
    const nlohmann::json before = test_debug::ask_json("overlay_loader_status");
    EXPECT_EQ(before["active"], 1);
    EXPECT_EQ(before["file_found"], 1);
    EXPECT_EQ(before["lazy_manifests"], 1);
    EXPECT_EQ(before["regions"], 0);
    EXPECT_FALSE(before.contains("checked"));
    EXPECT_EQ(test_debug::ask_json("overlay_candidates")["candidates"], nlohmann::json::array());
    ASSERT_EQ(call(), 0x1235u);

    const nlohmann::json status = test_debug::ask_json("overlay_loader_status");
    EXPECT_EQ(status["regions"], 1);
    EXPECT_EQ(status["loads"], 1);
    EXPECT_EQ(status["registered"], 1);
    EXPECT_EQ(status["r0_fn_lo"], "0x00000001");
    EXPECT_EQ(status["r0_fn_hi"], "0x00000001");
    EXPECT_EQ(status["regions_checked"], 1);
    EXPECT_EQ(status["checked"], nlohmann::json::array({"0x00100000"}));
    EXPECT_EQ(status["dispatch_native"], 1);

    const uint32_t words[3] = {addiu(v0, a0, 0x1234), jr(ra), nop()};
    const std::string crc = "0x" + hex8(crc32_compute(words, 12));
    const nlohmann::json all = test_debug::ask_json("overlay_candidates")["candidates"];
    ASSERT_EQ(all.size(), 1u) << all.dump();
    EXPECT_EQ(all[0]["addr"], "0x00100000");
    EXPECT_EQ(all[0]["state"], 0);
    EXPECT_EQ(all[0]["nranges"], 1);
    EXPECT_EQ(all[0]["crc"], crc);
    EXPECT_EQ(all[0]["live"], crc);
    EXPECT_EQ(all[0]["match"], 1);
    EXPECT_EQ(all[0]["dll"], 0);
    // Equal generations mean the code has not been written since it was validated. The byte
    // written at the end of the test drives the two apart.
    EXPECT_EQ(all[0]["gen"], all[0]["val_gen"]);
    struct Case {
        const char *line;
        size_t count;
    };
    // The segment of pc is ignored for the lookup, so 80100000 and A0100000 both list the
    // candidate. 80100004 lies inside the function but is not its entry, and lists nothing.
    for (const Case &c : {Case{"{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100000\"}", 1},
                          Case{"{\"cmd\":\"overlay_candidates\",\"pc\":\"0xA0100000\",\"lazy\":0}", 1},
                          Case{"{\"cmd\":\"overlay_candidates\",\"pc\":\"0x80100004\"}", 0}}) {
        const nlohmann::json at = test_debug::ask_json(c.line)["candidates"];
        ASSERT_EQ(at.size(), c.count) << c.line;
        if (c.count) {
            EXPECT_EQ(at[0]["index"], 0);
            EXPECT_EQ(at[0]["seg"], "0x80000000");
            EXPECT_EQ(at[0]["match"], 1);
            EXPECT_EQ(at[0]["device_touch"], 0);
        }
    }
    // With lazy set to 1 the reply describes manifest rows rather than loaded candidates. Rows are
    // listed by entry as well: the same question for 00100008, within the function's twelve bytes,
    // gives none.
    const nlohmann::json lazy =
        test_debug::ask_json("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x00100000\",\"lazy\":1}")["candidates"];
    EXPECT_EQ(lazy["recovered_region"], "0x00100000");
    ASSERT_EQ(lazy["entries"].size(), 1u) << lazy.dump();
    const nlohmann::json &row = lazy["entries"][0];
    EXPECT_EQ(row["entry"], "0x80100000");
    EXPECT_EQ(row["file"], lib.filename().string());
    EXPECT_EQ(row["funcs"], 1);
    EXPECT_EQ(row["indexed"], 1);
    EXPECT_EQ(row["loaded"], 1);
    EXPECT_EQ(row["match"], 1);
    EXPECT_EQ(row["contains"], 1);
    EXPECT_EQ(test_debug::ask_json("{\"cmd\":\"overlay_candidates\",\"pc\":\"0x00100008\",\"lazy\":1}")
                  ["candidates"]["entries"]
                      .size(),
              0u);

    // No call follows this write. The reply is expected to differ at once, which shows that live
    // is computed from RAM when the question is asked.
    psx_write_byte(kFixtureEntry + 8, 1); // the nop in the delay slot
    const nlohmann::json changed = test_debug::ask_json("overlay_candidates")["candidates"][0];
    EXPECT_EQ(changed["crc"], crc);
    EXPECT_NE(changed["live"], crc);
    EXPECT_EQ(changed["match"], 0);
    EXPECT_NE(changed["gen"], changed["val_gen"]);
}

TEST_F(ShardTest, RestoredRamIsRehashedOnceBeforeTheNextRun)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    call();
    // Saved after the first call, so the validation belonging to the load is not part of the
    // difference.
    const uint32_t rehashes = counts().rehashes;
    // After this the earlier validation may not be trusted, since RAM could have been replaced.
    // The first call hashes the code once; the second one relies on that result, so the count
    // rises by 1 and not by 2.
    overlay_loader_resync_validation_after_restore();
    call();
    call();
    EXPECT_EQ(counts().rehashes, rehashes + 1);
    EXPECT_EQ(counts().disp_native, 3u);
}

TEST_F(ShardTest, AFunctionEnteredWhereItCannotRunIsLeftToTheInterpreter)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    // The dispatch is asked for the entry while pc names the second instruction. The fixture
    // library sees a pc that is neither 0 nor its entry, reports it through native_bad_entry and
    // returns without touching a register, so the dispatch can still answer 0.
    cpu.pc = kFixtureEntry + 4;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry), 0);
    EXPECT_EQ(counts().disp_native, 0u);
    EXPECT_EQ(counts().bad_entry_count, 1u);
}

TEST_F(ShardTest, NativeOffAndBlockedAddressesCountWhatWouldHaveRun)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    {
        // The variable is needed only while init runs, hence the inner block. Its text names the
        // same address twice and ends with a 0, yet one entry is seeded.
        ScopedEnv env("PSX_NATIVE_BLOCK", "0x80100000,0x80100000 0");
        init();
    }
    EXPECT_STREQ(overlay_loader_last_msg(),
                 "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80100000,0x80100000 0'");
    EXPECT_EQ(call(), 0x1235u);
    // The blocked call was ready to run natively and is counted in both places: as one that would
    // have run and as a hit of the block list.
    EXPECT_EQ(counts().would_run_native, 1u);
    EXPECT_EQ(counts().block_hits, 1u);
    overlay_loader_native_block_clear();
    // With the block list empty the second way of holding a function back is tried alone.
    // would_run_native goes on to 2, while block_hits is no longer involved.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().would_run_native, 2u);
    overlay_loader_set_native_exec(1);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(ShardTest, AKusegShardServesTheKusegAlias)
{
    put_fixture_routine();
    // This build exports func_00100000, and the manifest states segment 0 and the matching entry.
    // The library also lives in a seg-kuseg folder below the tag.
    install("shard_fixture_kuseg.so", tag() / "seg-kuseg", fixture_manifest("S 0\n", 0x00100000));
    init();
    cpu.gpr[a0] = 1;
    cpu.gpr[ra] = kRet;
    cpu.pc = 0;
    // Dispatched directly rather than through call(), because the answer itself matters: 1 means
    // the shard took the address.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x00100000), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.gpr[v0], 0x1235u);
    EXPECT_EQ(counts().segment_native, 1u);
    // The uncached alias reaches the same physical bytes, but the function was built for another
    // segment. It is not run, and the refusal has a counter of its own.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xA0100000), 0);
    EXPECT_EQ(counts().segment_alias_interp, 1u);
}

// The mod hooks the table-built shard's run asks, through the host hooks.
struct TableShardMods {
    int replace = 0; // 1: the native replacement takes the call
    uint32_t shift = 0; // added to a hooked load's address
    // The most recent pc and instruction word handed to the instruction hook, kept so that the
    // test can compare them with the routine's load.
    uint32_t instruction_pc = 0, instruction_word = 0;
    // Counts each question, including those answered with 0.
    int replacements = 0;
};
// Global because the hooks are plain function pointers and cannot carry state of their own. The
// test resets it before installing them.
TableShardMods s_table_mods;

void table_mod_instruction(CPUState *, uint32_t pc, uint32_t word)
{
    s_table_mods.instruction_pc = pc;
    s_table_mods.instruction_word = word;
}
// The returned address is the one the load then uses: with a shift of 0x40 a load from 80110000
// reads 80110040.
uint32_t table_mod_address(CPUState *, uint32_t, uint32_t, uint32_t address)
{
    return address + s_table_mods.shift;
}
// An answer of 1 says the call has been dealt with, so the hook must leave the CPU as the routine
// would on return, with a result in v0 and pc at ra. An answer of 0 lets the shard's own code go
// on.
int table_mod_replacement(CPUState *cpu, uint32_t)
{
    ++s_table_mods.replacements;
    if (!s_table_mods.replace)
        return 0;
    cpu->gpr[v0] = 0x600Du;
    cpu->pc = cpu->gpr[ra];
    return 1;
}

TEST_F(ShardTest, AShardBuiltToTheTablesSlotsLoadsAndRuns)
{
    constexpr uint32_t kWords = 0x80110000u;
    // A single load from a0 with offset 0, which is the smallest routine that uses the precision,
    // instruction and address hooks at once.
    const std::string manifest = put_routine({lw(v0, 0, a0), jr(ra), nop()});
    poke(kWords, 0x11111111u);
    poke(kWords + 0x40u, 0x22222222u);
    install("shard_table_lib.so", tag(), manifest);
    init();
    // The precision layer holds a precise shadow of the loaded word.
    ASSERT_TRUE(pgxp_set_enabled(1));
    PGXPValue *shadow = pgxp_ptr_w(kWords);
    ASSERT_NE(shadow, nullptr);
    // The shadow is first made to agree with the word in RAM. Only then are the finer coordinates
    // filled in, so the entry still belongs to the value the guest will load.
    pgxp_value_write_plain(shadow, 0x11111111u);
    // The coordinates are scaled by 65536, so 0x4000 is a quarter and 0x8000 a half on top of
    // 0x1111. The whole parts equal the two halves of the word; just the fraction shows whether
    // the shadow travelled with it.
    shadow->x = 0x1111 * 65536 + 0x4000;
    shadow->y = 0x1111 * 65536 + 0x8000;
    shadow->flags = kPgxpXValid | kPgxpYValid;
    const auto load = [&](uint32_t address) {
        cpu.gpr[a0] = address;
        cpu.gpr[v0] = 0;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(kFixtureEntry);
        return cpu.gpr[v0];
    };

    // With the program's mod runtime: the load as the guest routine does it.
    const uint64_t start = now();
    EXPECT_EQ(load(kWords), 0x11111111u);
    EXPECT_EQ(counts().disp_native, 1u) << overlay_loader_last_msg();
    // Three instructions at one cycle each and two more for the load make 5. The bound is a
    // minimum, so anything else that advances the clock does not fail it.
    EXPECT_GE(now() - start, 5u) << "the shard's charge reached the clock";
    const PGXPValue *loaded = pgxp_gpr_shadow(v0);
    EXPECT_TRUE(pgxp_value_current(loaded));
    EXPECT_EQ(loaded->x, 0x1111 * 65536 + 0x4000) << "the precision hook carried the word's shadow";
    // The precision layer is global; it is put back before the hook cases, which do not use it.
    pgxp_settings_reset();

    // With mod hooks that move the load and then replace the routine.
    PsxHostHooks hooks{};
    hooks.mod_instruction = table_mod_instruction;
    hooks.mod_memory_address = table_mod_address;
    hooks.mod_try_function_replacement = table_mod_replacement;
    psx_host_hooks_install(&hooks);
    s_table_mods = TableShardMods{};
    s_table_mods.shift = 0x40u;
    // The second word is returned although a0 still names the first, so the shard used the address
    // the hook gave it. The instruction hook saw the routine's first word at its entry.
    EXPECT_EQ(load(kWords), 0x22222222u);
    EXPECT_EQ(s_table_mods.instruction_pc, kFixtureEntry);
    EXPECT_EQ(s_table_mods.instruction_word, lw(v0, 0, a0));
    s_table_mods.replace = 1;
    EXPECT_EQ(load(kWords), 0x600Du);
    // The hook was asked in both calls: it declined the first and took the second. The replaced
    // call still counts as a native dispatch, which makes three with the one before the hooks.
    EXPECT_EQ(s_table_mods.replacements, 2);
    EXPECT_EQ(counts().disp_native, 3u);
    // Takes the hooks out again, so that later tests do not run into functions and state meant for
    // this one.
    psx_host_hooks_install(nullptr);
}

TEST_F(ShardTest, ALibraryLoadRevalidatesACachedMiss)
{
    put_fixture_routine();
    init();
    EXPECT_EQ(call(), 0x1235u);
    // Nothing is cached for this address yet, and the loader remembers that. The test is about
    // whether this memory goes away when a library appears.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry), 0);
    const uint64_t interp = counts().disp_interp;
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    // The library was put in place after init, so the cache has to be scanned again. disp_interp
    // stays as saved, which shows that the remembered miss did not send the next call to the
    // interpreter.
    overlay_loader_rescan();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
    EXPECT_EQ(counts().disp_interp, interp);
}

TEST_F(ShardTest, TheGccShardStaysFirstWhenATccShardRegistersLater)
{
    put_fixture_routine();
    // Both libraries describe the same entry with the same CRC, so either would be accepted. The
    // tcc tier gets the marked build, whose result of 0x11235 would give it away.
    for (const char *tier : {"gcc", "tcc"}) {
        const fs::path lib = install(tier[0] == 'g' ? "shard_fixture_ok.so" : "shard_fixture_marked.so", tag(tier),
                                     fixture_manifest());
        // The .resident file beside a library makes init preload it. Both are therefore registered
        // before the first call, and the order between them is decided without a dispatch.
        std::ofstream(fs::path(lib).replace_extension(".resident")) << "velmorant bios resident shard v1\n";
    }
    init();
    EXPECT_EQ(counts().libraries, 2) << overlay_loader_last_msg();
    EXPECT_STREQ(overlay_loader_last_msg(), "preloaded 2 exact-guarded BIOS resident shard(s), 2 candidates");
    EXPECT_EQ(call(), 0x1235u) << "the tcc build would add 0x10000";
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(ShardTest, AResidentShardIsLoadedOnlyOnceItsCodeIsInRam)
{
    // No routine is put into RAM here, unlike in the other resident tests. The library is marked
    // resident, but its CRC does not match yet, so init leaves it unloaded.
    const fs::path lib = install("shard_fixture_ok.so", tag(), fixture_manifest());
    std::ofstream(fs::path(lib).replace_extension(".resident")) << "velmorant bios resident shard v1\n";
    init();
    EXPECT_EQ(counts().libraries, 0);
    // The code arrives as a program loads an overlay: through the bus.
    const uint32_t words[3] = {addiu(v0, a0, 0x1234), jr(ra), nop()};
    // Once the three words are complete the next call finds matching code, loads the library and
    // runs it in the same dispatch.
    for (uint32_t i = 0; i < 3; ++i)
        psx_write_word(kFixtureEntry + 4 * i, words[i]);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().libraries, 1);
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(ShardTest, ADuplicatePairIsRecognisedAndNotLoadedTwice)
{
    put_fixture_routine();
    // The second region number serves to give the copy another file name. Library, manifest and
    // pair id are the same, so the loader has to recognise the pair and not the path.
    for (uint32_t region : {0x00100000u, 0x00100001u}) {
        const fs::path lib = install("shard_fixture_pair.so", tag(), fixture_manifest("P 1234ABCD\n"), region);
        std::ofstream(fs::path(lib).replace_extension(".resident")) << "velmorant bios resident shard v1\n";
    }
    init();
    EXPECT_EQ(counts().libraries, 1);
    EXPECT_EQ(counts().candidates, 1);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(ShardTest, AManifestLargerThanTheCandidateTableIsRefusedWhole)
{
    put_fixture_routine();
    std::string manifest = fixture_manifest();
    // 32,768 more functions on top of the fixture's own make 32,769, one more than the table of
    // the message holds. Their entries run from 80110000 to 8012FFFC, clear of the fixture
    // routine.
    for (uint32_t i = 0; i < 32768; ++i) {
        const std::string a = hex8(0x80110000u + 4 * i);
        manifest += "F " + a + " 0\nR " + a + " 4\n";
    }
    install("shard_fixture_ok.so", tag(), manifest);
    init();
    EXPECT_EQ(call(), 0x1235u);
    // The manifest is refused as a whole: no candidate is registered, not even the fixture's own
    // function, which would have fitted. The overflow counter reports the full 32,769.
    EXPECT_EQ(counts().candidates, 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("*** CANDIDATE TABLE SHORTFALL (32768): suppressing ", 0), 0u)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_candidate_overflow(), 32769u);
}

// A cache folder with one shard file more than the cache index holds: the
// index keeps its 4,096 rows and ignores the rest.
TEST_F(ShardTest, ShardFilesBeyondTheCacheIndexAreIgnored)
{
    const fs::path folder = tag();
    mark_swept(folder);
    // The bound is inclusive, so 4,097 files are written. They can be empty because the folder is
    // marked as swept and the test stays at the index: nothing is called, so no library is opened
    // for a function.
    for (uint32_t i = 0; i <= shard::kCacheCap; ++i)
        test_files::write_text(folder / (hex8(0x00100000u + i) + "_00000001.so"), "");
    init();
    EXPECT_EQ(counts().cache_rows, shard::kCacheCap);
    EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("*** CACHE INDEX FULL (4096): further DLLs in ", 0), 0u)
        << overlay_loader_last_msg();
}

// 4,096 resident copies of one pair fill the loaded-library list (one load,
// the rest aliases of it); a library published after that is refused and
// its file released.
TEST_F(ShardTest, ALibraryBeyondTheLoadedLibraryListIsRefused)
{
    put_fixture_routine();
    const fs::path folder = tag();
    mark_swept(folder);
    // This file has the name the loop builds for i = 0, which is why the loop adds links only from
    // i = 1 on.
    const fs::path first = install("shard_fixture_pair.so", folder, fixture_manifest("P 1234ABCD\n"));
    for (uint32_t i = 0; i < shard::kCacheCap; ++i) {
        const fs::path lib = folder / (hex8(0x00100000u + i) + "_00000001.so");
        if (i > 0) {
            // Hard links give 4,096 names without 4,096 copies of the library. The manifests are
            // small and are copied.
            fs::create_hard_link(first, lib);
            fs::copy_file(fs::path(first).replace_extension(".ranges"), fs::path(lib).replace_extension(".ranges"));
        }
        test_files::write_text(fs::path(lib).replace_extension(".resident"), "velmorant bios resident shard v1\n");
    }
    init();
    // Each alias takes a place in the list although one library is loaded, so the list can be full
    // with counts().libraries at 1.
    ASSERT_EQ(shard::state().nloaded, shard::kCacheCap) << overlay_loader_last_msg();
    EXPECT_EQ(counts().libraries, 1);
    // Region 00200000 lies beyond the names used above, which end at 00100FFF, so this is a new
    // file and not one more alias. It also has no pair id.
    const fs::path late = folder / (hex8(0x00200000u) + "_00000001.so");
    fs::copy_file(kShards / "shard_fixture_marked.so", late);
    test_files::write_text(fs::path(late).replace_extension(".ranges"), fixture_manifest());
    // Preparation succeeds, since a full list is noticed when the library is to be registered. The
    // commit answers 0, and the marked build's result does not appear in the call below.
    PsxOverlayPrepared *p = overlay_loader_prepare_published(late.c_str());
    ASSERT_NE(p, nullptr) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "*** LOADED-DLL TABLE FULL (4096): refusing " + fs::canonical(late).string() +
                  " -- its region stays interpreted. Raise MAX_LOADED_DLLS.");
    EXPECT_EQ(counts().candidates, 1);
    EXPECT_EQ(call(), 0x1235u) << "the refused library would add 0x10000";
}

TEST_F(ShardTest, AFrozenLoaderLoadsNothingUntilItIsThawed)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    // The setter answers with the new state, 1 here and 0 when the loader is thawed.
    EXPECT_EQ(overlay_loader_set_load_freeze(1), 1);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().libraries, 0);
    EXPECT_EQ(overlay_loader_set_load_freeze(0), 0);
    // The call made while frozen left a remembered miss for the address. Without clearing it, the
    // thawed loader would not look for the library again.
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().libraries, 1);
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(ShardTest, BlocklistAndNestingReadBackAsSet)
{
    init();
    // Three additions give two entries: the first two addresses are the same without their segment
    // bits, and A0100004 becomes 00100004.
    for (uint32_t a : {0x80100000u, 0x00100000u, 0xA0100004u})
        overlay_loader_native_block_add(a);
    uint32_t list[4] = {};
    ASSERT_EQ(overlay_loader_native_block_list(list, 4), 2);
    EXPECT_EQ(list[0], 0x00100000u);
    EXPECT_EQ(list[1], 0x00100004u);
    // Each addition answers with the new length: i = 2 makes three entries and i = 63 makes 64.
    // The list is then full, and the next address is refused with -1.
    for (uint32_t i = 2; i < 64; ++i)
        EXPECT_EQ(overlay_loader_native_block_add(0x00200000u + 4 * i), static_cast<int>(i + 1));
    EXPECT_EQ(overlay_loader_native_block_add(0x00300000u), -1);
    overlay_loader_set_native_nesting(3, 0x80100000u);
    // A depth of 65 is not accepted and the earlier 3 stays, but the address given with it is
    // taken over. The read-back below checks the two separately.
    overlay_loader_set_native_nesting(65, 0x80100010u);
    int depth = 0;
    uint32_t inprogress = 0;
    overlay_loader_native_nesting(&depth, &inprogress);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(inprogress, 0x80100010u);
    // Leaves no made-up nesting behind for the shutdown and the tests after this one.
    overlay_loader_set_native_nesting(0, 0);
}

TEST_F(ShardTest, RateLimitZeroBecomesOne)
{
    ScopedEnv env("PSX_OVERLAY_IRQ_RATELIMIT", "0");
    init();
    EXPECT_EQ(counts().irq_rate_limit, 1u);
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)");
}

// On demand a library is loaded for an address whose entry matches RAM
// when every function of it matches, or when it was captured in the
// address's region; otherwise its region stays interpreted.
TEST_F(ShardTest, OnDemandLoadingNeedsTheWholeLibraryOrTheAddresssRegion)
{
    const OverlayImage image = read_overlay_image();
    const std::vector<uint32_t> entries = manifest_entries(kShards / "overlay_code_shard.ranges");
    ASSERT_EQ(entries.size(), 2u);
    struct Case {
        const char *name;
        uint32_t region;
        bool scale_changed;
        int libraries;
    };
    // The two conditions are crossed: a complete match loads from either region, and the address's
    // own region loads despite a changed function. Only the row with neither is refused.
    const Case cases[] = {
        {"whole library, its region", 0x00100000, false, 1},
        {"whole library, another region", 0x00200000, false, 1},
        {"one function changed, its region", 0x00100000, true, 1},
        {"one function changed, another region", 0x00200000, true, 0},
    };
    for (const Case &c : cases) {
        ScratchDir own;
        root = own.path();
        overlay_loader_shutdown();
        // Written anew for each case, which also undoes the nop a previous case may have put into
        // overlay_scale.
        load_image(image);
        if (c.scale_changed)
            put(entries[1] + 4, {nop()});
        install("overlay_code_shard.so", tag(), generated_manifest(), c.region);
        init();
        cpu.gpr[a0] = 1;
        // With zero rounds overlay_mix returns without calling overlay_scale. The changed function
        // is therefore judged by the loader's match alone and does not ask for the library itself.
        cpu.gpr[a1] = 0;
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        cpu.pc = 0;
        run(entries[0]);
        EXPECT_EQ(counts().libraries, c.libraries) << c.name << ": " << overlay_loader_last_msg();
    }
}

// The lazy index holds one row per manifest entry and the candidates one
// page link per page their ranges touch; the range search finds a function
// from an address inside it.
TEST_F(ShardTest, TheIndexesCountTheirRowsAndLinks)
{
    load_image(read_overlay_image());
    install("overlay_code_shard.so", tag(), generated_manifest());
    init();
    // The rows come from the manifest during the scan. Links belong to registered candidates, so
    // they are still 0 here and become 2 after the first run.
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 2);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
    EXPECT_EQ(overlay_loader_range_link_count(), 0);
    const std::vector<uint32_t> entries = manifest_entries(kShards / "overlay_code_shard.ranges");
    cpu.gpr[a0] = 1;
    cpu.gpr[a1] = 0;
    cpu.gpr[sp] = kStack;
    cpu.gpr[ra] = kRet;
    run(entries[0]);
    ASSERT_EQ(counts().libraries, 1) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_range_link_count(), 2); // both functions lie in one page
    EXPECT_EQ(overlay_loader_range_index_overflow(), 0);
    // The address is two instructions into overlay_mix. The answer is an index into the candidate
    // table, and -1 means none; the segment is a separate argument and must match too.
    const int found = shard::overlay_find_by_range(0x80000000u, (entries[0] & 0x1FFFFFFFu) + 8);
    ASSERT_GE(found, 0);
    EXPECT_EQ(shard::state().cand[found].address, entries[0] & 0x1FFFFFFFu);
    EXPECT_EQ(shard::overlay_find_by_range(0x80000000u, (entries[0] & 0x1FFFFFFFu) + 8), found) << "cached";
    EXPECT_EQ(shard::overlay_find_by_range(0x00000000u, (entries[0] & 0x1FFFFFFFu) + 8), -1) << "another segment";
    uint64_t total = 0, longest = 0, last = 0;
    overlay_loader_get_load_timing(&total, &longest, &last);
    // There has been one load, so the sum, the longest and the latest time must be the same
    // number.
    EXPECT_EQ(total, last);
    EXPECT_EQ(longest, last);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000, 1), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000, 2), 0);
    psx_write_word(entries[1] + 4, nop()); // through the bus, which notes the write
    // The same question was answered with 1 before the write. The library's file has not changed,
    // so the answer depends on the code in RAM as well as on the cache.
    EXPECT_EQ(overlay_loader_has_cached_crc(0x00100000, 1), 0);
}

// Small libraries of the usual overlay region are loaded ahead on the
// warm-up thread; a load on demand takes the warmed image over. A queued
// warm-up that an on-demand load overtakes is cancelled.
TEST_F(ShardTest, SmallLibrariesOfTheOverlayRegionAreWarmedAhead)
{
    put_fixture_routine();
    // The name places the library in region 00010000, though its function lies at 00100000. All of
    // its code matches RAM, so the call can still load it on demand.
    install("shard_fixture_ok.so", tag(), fixture_manifest(), 0x00010000);
    mark_swept(tag());
    const int delay = shard::g_warm_delay_ms;
    // The delay is global and saved above. Zero lets the warm-up start at once for the first half;
    // one minute keeps it waiting for the second.
    shard::g_warm_delay_ms = 0;
    init();
    int32_t pending = 1;
    uint64_t loaded = 0;
    // Polls for about 20 seconds at most, so a warm-up that does not finish fails the test instead
    // of hanging it.
    for (int i = 0; i < 20000 && pending; ++i) {
        overlay_loader_image_warm(&pending, &loaded);
        if (pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(loaded, 1u);
    EXPECT_EQ(shard::warm_slot(0), shard::kWarmLoaded);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u) << overlay_loader_last_msg();
    // The call took the warmed image over, so the slot is free again.
    EXPECT_EQ(shard::warm_slot(0), shard::kWarmIdle);

    shard::g_warm_delay_ms = 60000;
    init();
    overlay_loader_image_warm(&pending, &loaded);
    EXPECT_EQ(pending, 1);
    // The thread is still waiting out its minute. The call below needs the library now, loads it
    // itself and marks the queued work as cancelled, so the thread will not load it a second time.
    EXPECT_EQ(shard::warm_slot(0), shard::kWarmQueued);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(shard::warm_slot(0), shard::kWarmCancelled);
    overlay_loader_shutdown(); // wakes the waiting thread
    overlay_loader_image_warm(&pending, &loaded);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(loaded, 0u);

    // The switch is read by init. With it off nothing is queued, and the slot remains idle even
    // though the library is eligible.
    ScopedEnv off("PSX_OVERLAY_IMAGE_WARM", "no");
    init();
    EXPECT_EQ(shard::warm_slot(0), shard::kWarmIdle);
    shard::g_warm_delay_ms = delay;
}

// Shards under another tag folder of the tier are never read: with none
// under this build's own, the scan says where they are.
TEST_F(ShardTest, ShardsUnderAnotherTagAreReported)
{
    put_fixture_routine();
    // tag() is called for its path and creates the build's own folder, which stays empty. The
    // shard goes into a sibling whose name differs in hash and configuration.
    const fs::path other = tag().parent_path() / "cg18_00000000_gc12345678_f0";
    install("shard_fixture_ok.so", other, fixture_manifest());
    init();
    EXPECT_EQ(std::string(overlay_loader_last_msg())
                  .rfind("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + tag().filename().string() +
                             " but shards exist under gcc/cg18_00000000_gc12345678_f0.",
                         0),
              0u)
        << overlay_loader_last_msg();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 0u);
}

TEST_F(ShardTest, TheInventoryListsTheIndexedLibraries)
{
    ScopedEnv env("PSX_OVERLAY_CACHE_INVENTORY", "1");
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    // Capturing covers init alone, so the comparison with the complete text is not disturbed by
    // output from before. The function count of 1 comes from the manifest.
    testing::internal::CaptureStderr();
    init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("overlay cache scan: 1 shared library file(s) indexed [arch=") + overlay_loader_arch_abi() +
                  "]\n  [0] 00100000_00000001.so (region=0x00100000, functions=1)\n");
}

// With the dispatch-return pump, each native dispatch checks interrupts,
// at most once per cycle budget.
TEST_F(ShardTest, ThePostDispatchPumpKeepsItsCycleBudget)
{
    ScopedEnv pump("PSX_OVERLAY_IRQ_POST_PUMP", "1");
    // One million cycles is far more than three short calls take. The first dispatch makes its
    // check and the two after it fall within the same budget, hence 2 suppressed.
    ScopedEnv budget("PSX_OVERLAY_IRQ_BUDGET", "1000000");
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 3u);
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    EXPECT_EQ(suppressed, 2u);
}


// A dispatch loads at most one library: at an address inside a function
// that two cached libraries cover, the first load leaves no entry there
// (outside resume mode nothing runs from inside a function), and the
// second library waits for the next search.
TEST_F(ShardTest, OneDispatchLoadsAtMostOneLibrary)
{
    const int32_t mode = g_psx_cps_mode;
    g_psx_cps_mode = 0;
    put_fixture_routine();
    // One library in each tier, with equal manifests. Both ranges contain the address four bytes
    // in, so each is a reason to load for it.
    install("shard_fixture_ok.so", tag("gcc"), fixture_manifest());
    install("shard_fixture_marked.so", tag("tcc"), fixture_manifest());
    init();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry + 4), 0);
    EXPECT_EQ(counts().libraries, 1) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry + 4), 0);
    EXPECT_EQ(counts().libraries, 1) << "the miss is remembered";
    // Forgetting the miss starts a new search, and that one gets to the second library. A repeated
    // dispatch alone was not enough, as the check before shows.
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFixtureEntry + 4), 0);
    EXPECT_EQ(counts().libraries, 2) << overlay_loader_last_msg();
    g_psx_cps_mode = mode;
}

} // namespace

// ---- Self-modification and the fingerprint log ----

TEST_F(ShardTest, AFunctionWritingItsOwnCodeIsBlacklistedOnce)
{
    put_fixture_routine();
    // The library writes the zero that the delay slot already holds, so RAM and CRC stay as they
    // were. The blacklisting can therefore come only from the write itself and not from a
    // mismatch.
    install("shard_fixture_self_write.so", tag(), fixture_manifest());
    init();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u) << overlay_loader_last_msg();
    uint32_t count = 0, pc = 0, address = 0, size = 0;
    overlay_loader_get_selfmod(&count, &pc, &address, &size);
    EXPECT_EQ(count, 1u) << "two writes, one blacklisting";
    EXPECT_EQ(address, 0x00100008u);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00100000 (write 0x00100008)");
    uint32_t blacklisted = 0;
    int valid = -1;
    overlay_loader_get_reload_debug(&valid, &blacklisted, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(blacklisted, 1u);
    // No valid candidate is left, so both calls that follow are interpreted and the native count
    // stays at 1.
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u) << "interpreted from then on";
    overlay_loader_get_selfmod(&count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 1u);
    uint32_t write_address = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &write_address,
                                nullptr, nullptr, nullptr);
    EXPECT_EQ(write_address, 0x00100008u);
}

TEST_F(ShardTest, AWriteOutsideTheRunningFunctionBlacklistsNothing)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    EXPECT_EQ(call(), 0x1235u);
    // The address lies within the function's own range and would count as self-modification during
    // its run. The call has returned, so the check has no running function to compare with.
    overlay_loader_active_write_check(0x00100008, 4); // nothing runs now
    uint32_t count = 0;
    overlay_loader_get_selfmod(&count, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 2u);
}

TEST_F(ShardTest, TheFingerprintFileHoldsTheLastRecordsOldestFirst)
{
    init();
    // Each register gets its own value, 0x1000 times its number, so a record with its registers in
    // the wrong order is noticed.
    for (int r = 0; r < 32; ++r)
        cpu.gpr[r] = 0x1000u * static_cast<uint32_t>(r);
    uint32_t in[PSX_OVERLAY_FP_REGS];
    overlay_regs_snap(in, &cpu);
    // Changed between the snapshot and the logging, so that the input and output halves of a
    // record differ: v0 goes from 0x2000 to 7.
    cpu.gpr[v0] = 7;
    // 70,000 records go into a ring of 65,536. The first 4,464 are overwritten, so the file runs
    // from number 4464 to 69999. The flag alternates with i, which makes the first kept record a
    // non-native one.
    for (int i = 0; i < 70000; ++i)
        overlay_fp_log(0x00100000, in, &cpu, i & 1);
    ScratchDir out;
    const fs::path file = out.path() / "fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 65536);
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), -1) << "an existing file is never replaced";
    std::ifstream in_file(file);
    const nlohmann::json records = nlohmann::json::parse(in_file);
    ASSERT_EQ(records.size(), 65536u);
    EXPECT_EQ(records.front()["seq"], 4464);
    EXPECT_EQ(records.back()["seq"], 69999);
    const nlohmann::json &r = records.front();
    EXPECT_EQ(r["addr"], "0x00100000");
    EXPECT_EQ(r["native"], 0);
    ASSERT_EQ(r["in_regs"].size(), 34u);
    EXPECT_EQ(r["in_regs"][2], "0x00002000");
    EXPECT_EQ(r["out_regs"][2], "0x00000007");
    char crc[16];
    // The CRC leaves out register 0 and covers the other 33 of the 34 recorded words, 132 bytes.
    // overlay_regs_crc has to use the same span for the output side.
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(in + 1, 33 * 4));
    EXPECT_EQ(r["in"], crc);
    std::snprintf(crc, sizeof crc, "0x%08X", overlay_regs_crc(&cpu));
    EXPECT_EQ(r["out"], crc);
}

TEST_F(ShardTest, AnEmptyFingerprintRingIsAnEmptyList)
{
    init();
    ScratchDir out;
    const fs::path file = out.path() / "fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 0);
    EXPECT_EQ(test_files::read_text(file), "[]\n");
    // The parent folder does not exist and is not created for the caller; the writer answers -1,
    // as it does for an existing file.
    EXPECT_EQ(overlay_loader_write_fp_file((out.path() / "missing" / "fp.json").c_str()), -1);
}

// ---- Publication ----

class PublishTest : public ShardTest {
protected:
    fs::path library;

    void SetUp() override
    {
        ShardTest::SetUp();
        put_fixture_routine();
        // Installed once for the folder, the file name and the manifest. The library is removed
        // before init and copied back afterwards, so the manifest stays and the scan finds no
        // library to go with it.
        library = install("shard_fixture_ok.so", tag(), fixture_manifest());
        ::unlink(library.c_str()); // known to the loader only by publication
        init();
        fs::copy_file(kShards / "shard_fixture_ok.so", library);
    }

    // The directory iterator has a descriptor of its own, which is counted each time. The number
    // is useful for comparing two calls, not as a total.
    static int open_descriptors()
    {
        int n = 0;
        for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    }
};

TEST_F(PublishTest, APreparedLibraryIsRegisteredOnCommit)
{
    PsxOverlayPrepared *p = overlay_loader_prepare_published(library.c_str());
    ASSERT_NE(p, nullptr) << overlay_loader_last_msg();
    EXPECT_EQ(counts().candidates, 0) << "prepare registers nothing";
    // The commit uses the record up, whatever it answers, so no discard follows here. The function
    // is registered at once and needs no rescan.
    EXPECT_EQ(overlay_loader_commit_published(p), 1) << overlay_loader_last_msg();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(PublishTest, ASecondCommitAnswersZeroAndReleasesItsLibrary)
{
    PsxOverlayPrepared *first = overlay_loader_prepare_published(library.c_str());
    // Both records are prepared before either is committed, as two publications of one file could
    // be. The second is complete and valid until the first one registers the same library.
    PsxOverlayPrepared *second = overlay_loader_prepare_published(library.c_str());
    ASSERT_TRUE(first && second);
    const int held = open_descriptors();
    EXPECT_EQ(overlay_loader_commit_published(first), 1);
    EXPECT_EQ(overlay_loader_commit_published(second), 0);
    // Two files were open. The first stays with the registered library, and the refused commit
    // closes the other.
    EXPECT_EQ(open_descriptors(), held - 1) << "the second record's file is closed";
    EXPECT_EQ(counts().candidates, 1);
    // Commit and discard both accept null. Tests can therefore hand over the result of a failed
    // preparation unchecked.
    EXPECT_EQ(overlay_loader_commit_published(nullptr), 0);
    overlay_loader_discard_prepared(nullptr);
}

TEST_F(PublishTest, AFrozenCommitAnswersZeroAndALaterOneSucceeds)
{
    overlay_loader_set_load_freeze(1);
    // A freeze is no obstacle to the commit's clean-up, but the record is gone afterwards. The
    // library has to be prepared anew once the loader is thawed.
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(library.c_str())), 0);
    EXPECT_EQ(counts().candidates, 0);
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(library.c_str())), 1);
}

TEST_F(PublishTest, ACommitWhileNetplayResimulatesAnswersZeroAndALaterOneSucceeds)
{
    // The whole hook table is saved, since a single entry is replaced for this test, and it is put
    // back before the commit that should succeed.
    const PsxHostHooks wired = g_psx_host;
    g_psx_host.netplay_resimulating = [] { return 1; };
    const int held = open_descriptors();
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(library.c_str())), 0);
    EXPECT_EQ(open_descriptors(), held) << "its library released";
    EXPECT_EQ(counts().candidates, 0);
    g_psx_host = wired;
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(library.c_str())), 1);
}

TEST_F(PublishTest, AFileReplacedAfterPreparationRegistersTheCheckedImage)
{
    PsxOverlayPrepared *p = overlay_loader_prepare_published(library.c_str());
    ASSERT_NE(p, nullptr);
    const fs::path replacement = library.parent_path() / "replacement.tmp";
    fs::copy_file(kShards / "shard_fixture_marked.so", replacement);
    // The rename puts another file under the same path, while the prepared record keeps the one it
    // opened and checked. The commit registers that one, so the result is 0x1235.
    fs::rename(replacement, library);
    EXPECT_EQ(overlay_loader_commit_published(p), 1) << overlay_loader_last_msg();
    EXPECT_EQ(call(), 0x1235u) << "not the replacement's 0x11235";
    EXPECT_EQ(counts().disp_native, 1u);
}

TEST_F(PublishTest, AVanishedFileIsNotPublished)
{
    PsxOverlayPrepared *p = overlay_loader_prepare_published(library.c_str());
    ASSERT_NE(p, nullptr);
    fs::remove(library);
    // The path now leads nowhere, which differs from the replaced file above. The commit refuses
    // although the prepared image is still held.
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    EXPECT_EQ(counts().candidates, 0);
    EXPECT_EQ(overlay_loader_prepare_published(library.c_str()), nullptr);
}

TEST_F(PublishTest, OnlyShardFilesInsideTheCacheArePublished)
{
    ScratchDir outside;
    ::chmod(outside.path().c_str(), 0700);
    // A correctly named copy of the library, so it is the place alone that rules it out. The odd
    // name below is the reverse: the right folder with a name that is no region and CRC.
    const fs::path stray = outside.path() / library.filename();
    fs::copy_file(library, stray);
    const fs::path odd_name = library.parent_path() / "library.so";
    fs::copy_file(library, odd_name);
    // A folder link inside the cache leading out of it, and one outside
    // leading in: each path is judged by where it really ends.
    const fs::path link_out = library.parent_path() / "out";
    fs::create_directory_symlink(outside.path(), link_out);
    const fs::path link_in = outside.path() / "in";
    fs::create_directory_symlink(library.parent_path(), link_in);
    const fs::path root_dots = root / "GAME" / ".." / "GAME";
    struct Case {
        fs::path path;
        bool published;
    };
    // Two rows are accepted although they are not written as the plain path: one comes in through
    // a link from outside, the other goes through dots. Both end at the library itself.
    const Case cases[] = {
        {library, true},
        {stray, false},
        {odd_name, false},
        {link_out / library.filename(), false},
        {link_in / library.filename(), true},
        {root_dots / fs::relative(library, root / "GAME"), true},
        {"", false},
    };
    char canonical[768];
    for (const Case &c : cases) {
        EXPECT_EQ(published_path_valid(c.path.c_str(), canonical), c.published ? 1 : 0) << c.path;
        PsxOverlayPrepared *p = overlay_loader_prepare_published(c.path.c_str());
        EXPECT_EQ(p != nullptr, c.published) << c.path;
        if (p) {
            // All accepted spellings must give the same final path, which is what lets the loader
            // recognise a library it already knows.
            EXPECT_STREQ(canonical, fs::canonical(library).c_str());
        }
        overlay_loader_discard_prepared(p);
    }
    overlay_loader_shutdown();
    EXPECT_EQ(overlay_loader_prepare_published(library.c_str()), nullptr) << "the loader is not active";
}

TEST_F(PublishTest, ARootWithATrailingSeparatorAcceptsFilesDirectlyInside)
{
    // SetUp has started the loader with the plain root; it is stopped so that the root with the
    // slashes can be given.
    overlay_loader_shutdown();
    const fs::path direct = root / library.filename();
    fs::copy_file(library, direct);
    test_files::write_text(fs::path(direct).replace_extension(".ranges"), fixture_manifest());
    const std::string slashed = root.string() + "//";
    overlay_loader_init(slashed.c_str(), "GAME", 0);
    char canonical[768];
    EXPECT_EQ(published_path_valid(direct.c_str(), canonical), 1);
    PsxOverlayPrepared *p = overlay_loader_prepare_published(direct.c_str());
    EXPECT_NE(p, nullptr);
    overlay_loader_discard_prepared(p);
}

TEST_F(PublishTest, FinalPathsComeFromTheFileSystem)
{
    char out[768];
    EXPECT_EQ(overlay_path_canonicalize((root / "GAME" / ".." / "GAME").c_str(), out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), fs::canonical(root / "GAME"));
    EXPECT_EQ(overlay_path_canonicalize((root / "nothing").c_str(), out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize(root.c_str(), out, 1), 0);
    // A path of 20 characters needs 21 bytes. The buffer here has exactly the length of the path,
    // the largest size that must still fail.
    EXPECT_EQ(overlay_path_canonicalize(root.c_str(), out, fs::canonical(root).string().size()), 0)
        << "no room for the terminator";
    const int fd = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(overlay_path_canonicalize_handle(fd, out, sizeof out), 1);
    EXPECT_EQ(fs::path(out), fs::canonical(library));
    ::close(fd);
    EXPECT_EQ(overlay_path_canonicalize_handle(-1, out, sizeof out), 0);
}

// ---- Shadow comparison ----

nlohmann::json shadow_dump()
{
    std::vector<char> text(1 << 16);
    overlay_loader_dump_shadow(text.data(), static_cast<int>(text.size()));
    return nlohmann::json::parse(text.data());
}

TEST_F(ShardTest, ADivergentRegisterIsRecordedAndTheCandidateInterpretedAfter)
{
    put_fixture_routine();
    install("shard_fixture_marked.so", tag(), fixture_manifest()); // v0 off by 0x10000
    init();
    // In this mode a call is run by the interpreter and by the shard, and the two end states are
    // compared. The guest goes on with the interpreter's state.
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(call(), 0x1235u) << "the interpreter's result stands";
    const nlohmann::json dump = shadow_dump();
    EXPECT_EQ(dump["shadow_calls"], 1);
    EXPECT_EQ(dump["divergences"], 1);
    ASSERT_EQ(dump["records"].size(), 1u) << dump.dump();
    const nlohmann::json &r = dump["records"][0];
    // Kind 2 is a register difference, and register 2 is v0. The values differ by the mark: 0x1235
    // + 0x10000 is 0x11235.
    EXPECT_EQ(r["kind"], 2);
    EXPECT_EQ(r["index"], 2);
    EXPECT_EQ(r["reg"], 2);
    EXPECT_EQ(r["reg_native"], "0x00011235");
    EXPECT_EQ(r["reg_interp"], "0x00001235");
    EXPECT_EQ(r["addr"], "0x00100000");
    char detail[2048];
    overlay_loader_dump_shadow_detail(detail, sizeof detail);
    const nlohmann::json d = nlohmann::json::parse(detail);
    EXPECT_EQ(d["captured"], 1);
    ASSERT_EQ(d["regs"].size(), 1u) << detail;
    EXPECT_EQ(d["regs"][0]["name"], "v0");
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 0u);
    // The comparison count stays at 1: after one divergence the candidate is neither compared nor
    // run natively, although it remains registered.
    EXPECT_EQ(shadow_dump()["shadow_calls"], 1) << "interpreted without comparison";
    EXPECT_EQ(overlay_loader_registered_count(), 1) << "not blacklisted";
}

TEST_F(ShardTest, ThirtyTwoCleanComparisonsThenNativeRuns)
{
    icache_off();
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    overlay_loader_set_diff_mode(1);
    // Each of these calls is a comparison that passes, and none counts as a native dispatch. The
    // 33rd call is the first to run natively, without adding a comparison.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(call(), 0x1235u);
    nlohmann::json dump = shadow_dump();
    EXPECT_EQ(dump["shadow_calls"], 32);
    EXPECT_EQ(dump["divergences"], 0) << dump.dump();
    EXPECT_EQ(dump["in_shadow"], 0);
    EXPECT_EQ(dump["native_exec"], 1);
    EXPECT_EQ(counts().disp_native, 0u);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 1u);
    EXPECT_EQ(shadow_dump()["shadow_calls"], 32);
}

// The interpreter half's accesses (a device read among them) are recorded;
// a native half that does not make them is a divergence of its own kind,
// and the call still runs once.
TEST_F(ShardTest, ANativeHalfMissingTheRecordedAccessesDiverges)
{
    // The routine counts its runs at kData and reads the interrupt status.
    const std::string manifest =
        put_routine({lui(t0, 0x1F80), lw(t1, 0x1070, t0), lui(t2, kData >> 16), lw(t3, 0, t2), addiu(t3, t3, 1),
                     sw(t3, 0, t2), addiu(v0, a0, 0x1234), jr(ra), nop()});
    poke(kData, 0);
    // The library belongs to the short fixture routine, but the manifest carries the CRC of the
    // longer one in RAM, so the loader accepts it. v0 agrees in both halves, which leaves the
    // memory accesses as the difference.
    install("shard_fixture_ok.so", tag(), manifest);
    init();
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(call(), 0x1235u);
    // The counter in RAM shows that the guest routine's effects happened once, even though the
    // call was handled by two halves.
    EXPECT_EQ(peek(kData), 1u);
    const nlohmann::json dump = shadow_dump();
    ASSERT_EQ(dump["records"].size(), 1u) << dump.dump();
    EXPECT_EQ(dump["records"][0]["kind"], 16);
    // The three are the load from 1F801070 and the load and store at kData. The library makes none
    // of them, so nothing was replayed.
    EXPECT_EQ(dump["records"][0]["trace_ops"], 3);
    EXPECT_EQ(dump["records"][0]["replay_ops"], 0);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(peek(kData), 2u);
    EXPECT_EQ(counts().disp_native, 0u);
}

// A store with the cache isolated cannot be replayed: the compared call is
// skipped, counted, run once by the interpreter, and its candidate's passes
// stay as they were.
TEST_F(ShardTest, ACallWithAnAccessThatCannotBeReplayedIsSkipped)
{
    // Bit 16 of the status register isolates the cache, and the store to kData falls between the
    // two mtc0 that set and restore it. The count at kData + 4 comes after, with the cache back to
    // normal, so it shows how often the routine ran.
    const std::string manifest = put_routine({lui(t0, 1), mfc0(t1, 12), or_(t2, t1, t0), mtc0(t2, 12), nop(),
                                              lui(t3, kData >> 16), sw(zero, 0, t3), mtc0(t1, 12), nop(),
                                              lw(t4, 4, t3), addiu(t4, t4, 1), sw(t4, 4, t3), addiu(v0, a0, 0x1234),
                                              jr(ra), nop()});
    poke(kData + 4, 0);
    install("shard_fixture_ok.so", tag(), manifest);
    init();
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(peek(kData + 4), 1u) << "run once";
    const nlohmann::json dump = shadow_dump();
    EXPECT_EQ(dump["shadow_calls"], 1);
    EXPECT_EQ(dump["skipped_device"], 1) << dump.dump();
    EXPECT_EQ(dump["divergences"], 0);
    EXPECT_EQ(dump["records"].size(), 0u);
    EXPECT_EQ(dump["in_shadow"], 0);
    EXPECT_EQ(dump["native_exec"], 1);
    std::vector<char> text(4096);
    overlay_loader_dump_candidates_at(kFixtureEntry, text.data(), static_cast<int>(text.size()));
    // A skipped comparison is no evidence either way. Had it counted as a pass, 32 such calls
    // would let the shard run natively without ever being compared.
    EXPECT_EQ(nlohmann::json::parse(text.data()).at(0)["diff_passes"], 0) << text.data();
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(shadow_dump()["skipped_device"], 2) << "compared again, and skipped again";
    EXPECT_EQ(peek(kData + 4), 2u);
    EXPECT_EQ(counts().disp_native, 0u);
}

// The native half asks the kernel for a guest thread switch, which the
// comparison refuses; with nothing else different that is a divergence of
// its own kind, and the candidate is blacklisted. The guest routine makes the
// kernel's reads of its thread tables itself, in the kernel's order, so
// that the recorded accesses are the ones the native half replays, and its
// thread stays current.
TEST_F(ShardTest, AThreadSwitchInTheNativeHalfDivergesAndBlacklists)
{
    icache_off();
    constexpr uint32_t kPcbPointer = 0x108, kTable = 0x110, kTableSize = 0x114;
    constexpr uint32_t kPcb = 0x80003000, kTcbs = 0x80004000, kTarget = kTcbs + PSX_TCB_SIZE;
    // Builds the least the kernel needs for a switch: a table of two thread blocks, both in use,
    // with the first one as the current thread.
    poke(kPcbPointer, kPcb);
    poke(kTable, kTcbs);
    poke(kTableSize, 2 * PSX_TCB_SIZE);
    poke(kPcb, kTcbs);
    poke(kTcbs, PSX_TCB_IN_USE);
    poke(kTarget, PSX_TCB_IN_USE);
    // ChangeThread's reads before it switches: the current thread, then the
    // validity of both threads, and in the scheme that escapes through the
    // scheduler loop the target's state as well.
    std::vector<uint32_t> words = {lui(at, 0x8000), lw(zero, kPcbPointer, zero), lw(zero, kPcb & 0xFFFF, at)};
    const int checks = psx_hle_scheduler_enabled() ? 3 : 2;
    for (int i = 0; i < checks; ++i) {
        words.push_back(lw(zero, kTable, zero));
        words.push_back(lw(zero, kTableSize, zero));
    }
    if (psx_hle_scheduler_enabled())
        words.push_back(lw(zero, kTarget & 0xFFFF, at));
    for (uint32_t w : {addiu(v0, a0, 0x1234), jr(ra), nop()})
        words.push_back(w);
    const std::string manifest = put_routine(words);
    cpu.gpr[a1] = kTarget;
    // The routine is timed without the loader, and the cycles are given to the library in a2 to
    // charge. Otherwise the clock would differ as well and hide the divergence under test.
    const uint64_t before = now();
    ASSERT_EQ(call(), 0x1235u);
    const uint64_t cycles = now() - before;

    install("shard_fixture_change_thread.so", tag(), manifest);
    init();
    overlay_loader_set_diff_mode(1);
    cpu.gpr[a1] = kTarget;
    cpu.gpr[a2] = static_cast<uint32_t>(cycles);
    EXPECT_EQ(call(), 0x1235u) << "the interpreter's result stands";
    const nlohmann::json dump = shadow_dump();
    EXPECT_EQ(dump["divergences"], 1);
    ASSERT_EQ(dump["records"].size(), 1u) << dump.dump();
    EXPECT_EQ(dump["records"][0]["kind"], 18) << dump.dump();
    // No register is to blame, hence -1. The equal counts in the next check show that the native
    // half replayed all recorded accesses, so the refused switch is what remains.
    EXPECT_EQ(dump["records"][0]["index"], -1);
    EXPECT_EQ(dump["records"][0]["replay_ops"], dump["records"][0]["trace_ops"]);
    EXPECT_EQ(overlay_loader_registered_count(), 0) << "blacklisted";
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist shadow scheduler divergence 0x00100000");
    EXPECT_EQ(peek(kPcb), kTcbs) << "no switch";
    // The refused switch must not leave the flag set, or calls after it would unwind as though the
    // thread had changed.
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(call(), 0x1235u);
    EXPECT_EQ(counts().disp_native, 0u);
    EXPECT_EQ(shadow_dump()["shadow_calls"], 1);
}

TEST_F(ShardTest, ShadowTextsParseForEveryBufferSize)
{
    put_fixture_routine();
    install("shard_fixture_marked.so", tag(), fixture_manifest());
    init();
    overlay_loader_set_diff_mode(1);
    call();
    std::vector<char> full(1 << 16);
    const int shadow_length = overlay_loader_dump_shadow(full.data(), static_cast<int>(full.size()));
    const int header = static_cast<int>(std::strstr(full.data(), "[") - full.data()) + 4; // "[", "]}" and NUL
    // Runs from the smallest size that holds an empty list up to the whole text with its
    // terminator, so the cut falls at each possible place in a record.
    for (int size = header; size <= shadow_length + 1; ++size) {
        std::vector<char> text(static_cast<size_t>(size));
        const int n = overlay_loader_dump_shadow(text.data(), size);
        // The answer is the length without the terminator, so it has to stay below the buffer size
        // even when records were left out.
        ASSERT_LT(n, size) << size;
        EXPECT_TRUE(nlohmann::json::accept(text.data())) << size << ": " << text.data();
    }
    const int detail_length = overlay_loader_dump_shadow_detail(full.data(), static_cast<int>(full.size()));
    const std::string detail(full.data());
    const size_t regs = detail.find("[") + 1;
    // Takes the characters between the brackets off the full size. With a text of 100 characters,
    // 40 of them in the list, the smallest buffer is 61 bytes.
    const int smallest = detail_length + 1 - static_cast<int>(detail.find("]") - regs); // without its register
    for (int size = smallest; size <= detail_length + 1; ++size) {
        std::vector<char> text(static_cast<size_t>(size));
        const int n = overlay_loader_dump_shadow_detail(text.data(), size);
        ASSERT_LT(n, size) << size;
        EXPECT_TRUE(nlohmann::json::accept(text.data())) << size << ": " << text.data();
    }
}

// The native ring's text for a buffer of size bytes, with the length the
// writer answered.
std::string native_ring(int size, int *length = nullptr)
{
    std::vector<char> text(static_cast<size_t>(size));
    const int n = overlay_loader_dump_native_ring(text.data(), size);
    if (length)
        *length = n;
    return text.data();
}

TEST_F(ShardTest, TheNativeRingWithRoomOnlyForItsHeaderListsNothing)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    call();
    call();
    const std::string full = native_ring(1 << 16);
    ASSERT_EQ(nlohmann::json::parse(full)["recent"].size(), 2u) << full;
    const int header = static_cast<int>(full.find('[')) + 1;
    // After the header, 3 bytes hold the closing text and its terminator. 140 bytes are still too
    // few for the writer to start a row and 141 are enough, so the text jumps from no row to one.
    for (int size : {header + 3, header + 140}) {
        int n = 0;
        const std::string text = native_ring(size, &n);
        EXPECT_EQ(text, full.substr(0, static_cast<size_t>(header)) + "]}") << size;
        EXPECT_EQ(n, header + 2) << size;
    }
    EXPECT_EQ(nlohmann::json::parse(native_ring(header + 141))["recent"].size(), 1u);
}

// Each writer's text parses as JSON for every buffer size from the one that
// holds its text before the first item and its closing text up.
TEST_F(ShardTest, EveryLoaderWriterParsesForEveryBufferSize)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    init();
    for (int i = 0; i < 3; ++i)
        call();
    struct Writer {
        const char *name;
        int (*write)(char *, int);
        // A writer that returns an object closes with "]}" and needs 3 bytes, one that returns a
        // bare list closes with "]" and needs 2.
        int closing; // bytes after the list, with the terminator
    };
    const Writer writers[] = {
        {"native ring", overlay_loader_dump_native_ring, 3},
        {"candidates", overlay_loader_dump_candidates, 2},
        {"candidates at", [](char *b, int n) { return overlay_loader_dump_candidates_at(kFixtureEntry, b, n); }, 2},
        {"lazy rows at", [](char *b, int n) { return overlay_loader_dump_lazy_at(kFixtureEntry, b, n); }, 3},
    };
    for (const Writer &w : writers) {
        std::vector<char> full(1 << 16);
        const int length = w.write(full.data(), static_cast<int>(full.size()));
        const nlohmann::json whole = nlohmann::json::parse(full.data());
        // The writers use three shapes: a bare list, an object with recent and an object with
        // entries. The check after it makes sure there is a list long enough to be cut.
        const nlohmann::json &items = whole.is_array() ? whole : whole.contains("recent") ? whole["recent"] : whole["entries"];
        EXPECT_GE(items.size(), 1u) << w.name << ": " << full.data();
        // For a bare list the bracket is at position 0, which gives 0 + 1 + 2 = 3 bytes: the two
        // brackets and the terminator.
        const int smallest = static_cast<int>(std::strchr(full.data(), '[') - full.data()) + 1 + w.closing;
        for (int size = smallest; size <= length + 1; ++size) {
            std::vector<char> text(static_cast<size_t>(size));
            const int n = w.write(text.data(), size);
            ASSERT_LT(n, size) << w.name << " " << size;
            EXPECT_TRUE(nlohmann::json::accept(text.data())) << w.name << " " << size << ": " << text.data();
        }
    }
}

TEST_F(ShardTest, TheHotNativeFunctionIsTakenOnce)
{
    put_fixture_routine();
    install("shard_fixture_ok.so", tag(), fixture_manifest());
    {
        // The switch is read by init, so it can be withdrawn right after. The second init below
        // runs without it and keeps no counts.
        ScopedEnv perf("PSX_RUNTIME_PERF_DIAG", "1");
        init();
    }
    for (int i = 0; i < 3; ++i)
        call();
    uint32_t address = 0;
    uint64_t count = 0;
    // The answer is the total over all functions, and the two outputs describe the busiest one.
    // Here that is the same function, so both numbers are 3. Taking them clears the counts, as the
    // next call shows.
    EXPECT_EQ(overlay_loader_take_hot_native(&address, &count), 3u);
    EXPECT_EQ(address, 0x00100000u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(overlay_loader_take_hot_native(nullptr, nullptr), 0u);
    overlay_loader_shutdown();
    init();
    call();
    EXPECT_EQ(overlay_loader_take_hot_native(&address, &count), 0u) << "not kept without the switch";
}

// The phase sampler's thread reads the native call in progress at any time,
// also while the loader shuts down and frees its state.
TEST_F(ShardTest, TheNativeCallInProgressCanBeReadWhileTheLoaderShutsDown)
{
    // Each state block gets a mapping of its own, so that a read of a freed
    // block faults instead of reading stale heap.
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 1 << 20), 1);
    std::atomic<bool> done{false};
    std::thread reader([&done] {
        // The flag carries no data, it just ends the loop, so relaxed order is enough; join makes
        // sure the thread has finished.
        while (!done.load(std::memory_order_relaxed))
            (void)overlay_loader_native_inprogress();
    });
    for (uint32_t i = 0; i < 1000; ++i) {
        // A different address in each round, so a value left over from the round before cannot
        // pass the check. No init is needed: the state is made again after each shutdown.
        overlay_loader_set_native_nesting(0, 0x80100000u + 4u * i);
        EXPECT_EQ(overlay_loader_native_inprogress(), 0x80100000u + 4u * i);
        overlay_loader_shutdown();
        // With the state freed the answer must be 0, on this thread as on the reader's, which
        // keeps asking throughout.
        EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
    }
    done.store(true);
    reader.join();
    // 128 KiB is glibc's usual threshold, so the tests that follow allocate as before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
