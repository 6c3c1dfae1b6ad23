// Data shards: recordings of a call's memory effects made through the
// memory bus's notes, their files, and replays that apply them.
#include "interp_fixture.h"
#include "program_run.h"
#include "scratch_files.h"

#include "core/bus/psx_memory.h"
#include "overlay/data_shard.h"
#include "overlay/data_shard_threads.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The first call states the wish for 8 MB of RAM and the second applies it. The byte budget test
// uses the pair to enlarge RAM and again to bring it back.
extern "C" int psx_mod_set_main_ram_8mb(int on);
extern "C" uint32_t psx_ram_apply_size_request(void);

namespace {

using namespace mips;
namespace fs = std::filesystem;
using test_files::ScratchDir;

constexpr uint32_t kFn = 0x80104000;
constexpr uint32_t kRa = 0x80105000;

// What read_shard could decode. n and m count the input and output ranges, i and o the bytes
// stored for them; in and out hold fewer entries than n and m say when the file ends early.
struct ShardFile {
    uint32_t magic = 0, key = 0, n = 0, m = 0, i = 0, o = 0;
    uint64_t cycles = 0;
    std::vector<DsRange> in, out;
    size_t size = 0;
};

// Reads the layout in order: a 124-byte header, n input ranges of 8 bytes, i input bytes, m output
// ranges, then the output bytes. With two input ranges and 8 input bytes the output ranges start
// at 124 + 16 + 8 = 148.
ShardFile read_shard(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ShardFile s;
    s.size = b.size();
    // A file too short for the header yields its size and zeros elsewhere, so a magic or key check
    // fails cleanly instead of reading past the buffer.
    if (b.size() < 124)
        return s;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    s.magic = u32(0);
    s.key = u32(4);
    std::memcpy(&s.cycles, b.data() + 8, 8);
    s.n = u32(16), s.m = u32(20), s.i = u32(24), s.o = u32(28);
    // The second condition stops at the end of the file, so a count larger than the file can hold
    // does not read outside it.
    for (uint32_t k = 0; k < s.n && 124 + 8 * (k + 1) <= b.size(); ++k)
        s.in.push_back({u32(124 + 8 * k), u32(128 + 8 * k)});
    const size_t out_at = 124 + 8 * s.n + s.i;
    for (uint32_t k = 0; k < s.m && out_at + 8 * (k + 1) <= b.size(); ++k)
        s.out.push_back({u32(out_at + 8 * k), u32(out_at + 4 + 8 * k)});
    return s;
}

class DataShardTest : public test_support::InterpTest {
protected:
    ScratchDir cache;

    void SetUp() override
    {
        InterpTest::SetUp();
        // The shard state is global, so it is reset before the folder is opened and again in
        // TearDown. The registers then get fixed values, which makes every recording in a test
        // begin from the same call.
        ds_reset();
        ASSERT_EQ(ds_init(cache.path().c_str(), "GAME"), 1);
        ds_set_enabled(1);
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRa;
        for (int r = 0; r < 4; ++r)
            cpu.gpr[a0 + r] = 0x100 + r;
    }

    void TearDown() override
    {
        ds_reset();
        InterpTest::TearDown();
    }

    // Directory order is unspecified, so tests take element 0 where they expect a single file.
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(ds_folder()))
            out.push_back(e.path());
        return out;
    }

    static std::string stats()
    {
        char text[1024];
        ds_stats_json(text, sizeof text);
        return text;
    }

    // A plain substring search. A needle that ends in a comma, such as "replays":1, cannot match a
    // longer number such as 10.
    static bool has(const std::string &text, const std::string &member)
    {
        return text.find(member) != std::string::npos;
    }

    // A recorded call: a word read at 0x80110000 then written back plus
    // one, v0 = that word, 300 cycles.
    void record_increment()
    {
        // Enter returns 0 when the caller must run the body itself, and 1 when a replay has
        // already done it. Here the body is played by hand, and the matching ret closes the
        // recording and stores it.
        ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
        const uint32_t v = psx_read_word(0x80110000);
        psx_write_word(0x80110000, v + 1);
        cpu.gpr[v0] = v;
        psx_cycle_count += 300;
        psx_datashard_ret(&cpu);
    }
};

TEST_F(DataShardTest, TheFolderIsMadeInTheCacheAndSwitchedOffNothingHappens)
{
    EXPECT_EQ(fs::path(ds_folder()), cache.path() / "GAME" / "datashards");
    EXPECT_TRUE(fs::is_directory(ds_folder()));
    ds_set_enabled(0);
    EXPECT_EQ(psx_datashard_enter(&cpu, kFn), 0);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has(stats(), "\"enabled\":0,\"enters\":0,"));
}

TEST_F(DataShardTest, AByteReadAfterItWasWrittenIsOutputOnly)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
    EXPECT_EQ(g_ds_recording, 1);
    // The word is written before it is read, so its value comes from the call itself and not from
    // outside; the untouched halfword gives the recording one genuine input. The file holds
    // physical addresses, 0x110000 for 0x80110000.
    psx_write_word(0x80110000, 7);
    (void)psx_read_word(0x80110000);
    (void)psx_read_half(0x80110010);
    psx_datashard_ret(&cpu);
    EXPECT_EQ(g_ds_recording, 0);
    ASSERT_EQ(files().size(), 1u) << stats();
    const ShardFile f = read_shard(files()[0]);
    EXPECT_EQ(f.magic, 0x31534450u);
    EXPECT_EQ(f.key, kFn);
    ASSERT_EQ(f.in.size(), 1u);
    EXPECT_EQ(f.in[0].start, 0x110010u);
    EXPECT_EQ(f.in[0].length, 2u);
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_EQ(f.out[0].start, 0x110000u);
    EXPECT_EQ(f.out[0].length, 4u);
}

TEST_F(DataShardTest, HardwareRegistersPoisonAndBiosRomDoesNot)
{
    struct Case {
        const char *name;
        uint32_t address;
        bool stored;
    };
    for (const Case &c : {Case{"interrupt status", 0x1F801070, false}, Case{"BIOS ROM", 0xBFC00000, true}}) {
        // Each case uses its own name as the game folder, so files() cannot count a shard left by
        // the other. Both also read ordinary RAM, which leaves the first address as the only
        // difference.
        ds_reset();
        ASSERT_EQ(ds_init(cache.path().c_str(), c.name), 1);
        ds_set_enabled(1);
        ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
        (void)psx_read_word(c.address);
        (void)psx_read_word(0x80110000);
        psx_datashard_ret(&cpu);
        EXPECT_EQ(files().size(), c.stored ? 1u : 0u) << c.name;
        EXPECT_EQ(has(stats(), "\"poison_mmio\":1"), !c.stored) << c.name << stats();
        EXPECT_EQ(has(stats(), "\"captures_ok\":1"), c.stored) << c.name;
    }
}

TEST_F(DataShardTest, DmaWritesThreadSwitchesAndReentryPoison)
{
    struct Case {
        const char *name;
        void (*spoil)(CPUState *);
        const char *counter;
    };
    const Case cases[] = {
        {"DMA", [](CPUState *) { ds_note_dma_write(); }, "\"poison_dma\":1"},
        {"thread switch", [](CPUState *) { ds_note_thread_switch(); }, "\"poison_thread\":1"},
        {"same function again", [](CPUState *c) { psx_datashard_enter(c, kFn); }, "\"poison_stale\":1"},
    };
    for (const Case &c : cases) {
        // No folder is opened after this reset: a poisoned recording is discarded, and the test
        // looks at counters and the last key alone.
        ds_reset();
        ds_set_enabled(1);
        ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
        c.spoil(&cpu);
        psx_datashard_ret(&cpu);
        EXPECT_TRUE(has(stats(), c.counter)) << c.name << stats();
        EXPECT_TRUE(has(stats(), "\"captures_ok\":0,\"captures_poisoned\":1")) << c.name << stats();
        EXPECT_TRUE(has(stats(), "\"last_poison_key\":\"0x80104000\"")) << c.name;
    }
}

TEST_F(DataShardTest, TheByteBudgetHoldsExactlyItsBytes)
{
    // With 2 MiB the pages below could not all be different RAM. 1,024 pages of 4,096 bytes make
    // 4,194,304, the whole budget; the extra byte is taken from the scratchpad so that it adds to
    // the total instead of repeating a counted address.
    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    for (const uint32_t extra : {0u, 1u}) {
        ds_reset();
        ASSERT_EQ(ds_init(cache.path().c_str(), extra ? "over" : "exact"), 1);
        ds_set_enabled(1);
        ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
        for (uint32_t page = 0; page < 1024; ++page)
            ds_note_read(0x80000000 + page * 4096, 4096);
        if (extra)
            ds_note_read(0x1F800000, 1);
        psx_datashard_ret(&cpu);
        EXPECT_EQ(has(stats(), "\"captures_ok\":1"), extra == 0) << extra << stats();
        EXPECT_EQ(has(stats(), "\"poison_budget\":1"), extra == 1) << extra;
        const std::vector<fs::path> written = files();
        ASSERT_EQ(written.size(), extra ? 0u : 1u);
        if (!extra) {
            const ShardFile f = read_shard(written[0]);
            EXPECT_EQ(f.i, 4194304u);
            // The 1,024 neighbouring pages were noted one by one, yet they join into a single
            // range.
            EXPECT_EQ(f.n, 1u);
            fs::remove(written[0]);
        }
    }
    psx_mod_set_main_ram_8mb(0);
    psx_ram_apply_size_request();
}

TEST_F(DataShardTest, TheExampleFilesSize)
{
    ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 0);
    ds_note_read(0x80001000, 3);
    ds_note_read(0x1F800010, 5);
    psx_write_word(0x80002000, 1);
    psx_datashard_ret(&cpu);
    ASSERT_EQ(files().size(), 1u);
    const ShardFile f = read_shard(files()[0]);
    EXPECT_EQ(f.n, 2u);
    EXPECT_EQ(f.i, 8u);
    ASSERT_EQ(f.in.size(), 2u);
    // Scratchpad addresses are stored from 0x800000 up, just above 8 MB of RAM, so 0x1F800010
    // becomes 0x800010 and cannot be confused with a RAM address. The inputs are 3 + 5 = 8 bytes
    // and the whole file 160.
    EXPECT_EQ(f.in[1].start, 0x800010u);
    EXPECT_EQ(f.m, 1u);
    EXPECT_EQ(f.o, 4u);
    EXPECT_EQ(f.size, 124u + 16 + 8 + 8 + 4);
}

TEST_F(DataShardTest, AReplayRestoresOnlyTheListedRegistersAndChargesTheCycles)
{
    psx_write_word(0x80110000, 41);
    record_increment();
    ASSERT_EQ(peek(0x80110000), 42u);
    // The same input bytes again: the call is replayed.
    psx_write_word(0x80110000, 41);
    // All five registers get the same odd value so the replay's work shows: v0 and t9 must be
    // overwritten with what was recorded, while s0, gp and fp must keep it.
    cpu.gpr[v0] = cpu.gpr[t9] = cpu.gpr[s0] = cpu.gpr[gp] = cpu.gpr[fp] = 0xAAAA;
    cpu.pc = 0;
    const uint64_t before = psx_cycle_count;
    ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 1) << stats();
    EXPECT_EQ(cpu.pc, kRa);
    EXPECT_EQ(cpu.gpr[v0], 41u);
    EXPECT_EQ(cpu.gpr[t9], 0u) << "recorded as it was at the return";
    for (int r : {s0, gp, fp})
        EXPECT_EQ(cpu.gpr[r], 0xAAAAu) << r;
    EXPECT_EQ(cpu.gpr[sp], kStack);
    EXPECT_EQ(cpu.gpr[ra], kRa);
    EXPECT_EQ(peek(0x80110000), 42u);
    // The counter may move by more than the recorded cost; the exact 300 is checked in the
    // statistics below.
    EXPECT_GE(psx_cycle_count - before, 300u);
    EXPECT_TRUE(has(stats(), "\"replays\":1,")) << stats();
    EXPECT_TRUE(has(stats(), "\"bytes_replayed\":4,\"cyc_credited\":300,")) << stats();
    // Other input bytes: no replay, one failed verification, a new recording.
    psx_write_word(0x80110000, 5);
    EXPECT_EQ(psx_datashard_enter(&cpu, kFn), 0);
    EXPECT_TRUE(has(stats(), "\"verify_fail\":1,")) << stats();
    EXPECT_EQ(g_ds_recording, 1);
}

TEST_F(DataShardTest, AFileWrittenInOneProcessIsReplayedInAnother)
{
    psx_write_word(0x80110000, 41);
    // The child inherits a copy of guest memory and shard state, so its recording reaches the
    // parent through the file alone. The parent opened the folder while it was empty and does not
    // open it again, so the entry below has to find the new file itself.
    const pid_t child = fork();
    if (child == 0) {
        record_increment();
        // _exit skips destructors, which would otherwise run the scratch folder's cleanup in the
        // child before the parent has read the file.
        _exit(files().size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(test_process::wait_child(child, "the forked recorder", &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(peek(0x80110000), 41u) << "the recording ran in the other process";
    ASSERT_EQ(psx_datashard_enter(&cpu, kFn), 1) << stats();
    EXPECT_EQ(peek(0x80110000), 42u);
    EXPECT_EQ(cpu.gpr[v0], 41u);
    EXPECT_TRUE(has(stats(), "\"shards\":1,")) << stats();
}

TEST_F(DataShardTest, DamagedFilesAreSkipped)
{
    psx_write_word(0x80110000, 41);
    record_increment();
    const fs::path good = files().at(0);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string huge_count = bytes;
    const uint32_t huge = 0x7FFFFFFF;
    // Offset 24 holds the input byte count. A value of 0x7FFFFFFF puts the output ranges far past
    // the end of the file, so the loader must check it against the real size.
    std::memcpy(&huge_count[24], &huge, 4);
    std::string endless = bytes; // a cost past ten seconds of guest time
    const uint64_t cycles = 338688001;
    std::memcpy(&endless[8], &cycles, 8);
    // The names keep the function's key, 80104000, so that the loader considers them. In order:
    // one byte short, one byte too many, another magic, an impossible count and an excessive cost,
    // each otherwise equal to the good file.
    const std::pair<const char *, std::string> damaged[] = {
        {"80104000_00000001.dss", bytes.substr(0, bytes.size() - 1)},
        {"80104000_00000002.dss", bytes + "x"},
        {"80104000_00000003.dss", "PDS2" + bytes.substr(4)},
        {"80104000_00000004.dss", huge_count},
        {"80104000_00000005.dss", endless},
    };
    fs::remove(good);
    for (const auto &[name, content] : damaged)
        std::ofstream(fs::path(ds_folder()) / name, std::ios::binary) << content;
    // The good file is gone, but the recording may still be held in memory; the reset drops it, so
    // a replay could come only from a damaged file. The input word is set to 41 again so that
    // different input cannot be the reason for refusing.
    ds_reset();
    ASSERT_EQ(ds_init(cache.path().c_str(), "GAME"), 1);
    ds_set_enabled(1);
    psx_write_word(0x80110000, 41);
    EXPECT_EQ(psx_datashard_enter(&cpu, kFn), 0);
    EXPECT_TRUE(has(stats(), "\"shards\":0,")) << stats();
    EXPECT_EQ(g_ds_recording, 1);
}

} // namespace
