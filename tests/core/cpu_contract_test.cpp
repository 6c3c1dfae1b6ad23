// The runtime side of the translated-code contract: context layout and
// initial state, span loads and the unaligned word helpers.
#include "bus_fixture.h"

#include <cstddef>
#include <cstring>

using test_support::BusTest;

namespace {

// Translated code is compiled against this layout; it must not move.
static_assert(offsetof(CPUState, gpr) == 0);
// The 32 general registers of 4 bytes each fill bytes 0 to 127, which puts pc at 128. The same sum
// takes cop0 from 140 to 268 and gte_data from there to 396.
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
// The GTE control registers end at 396 + 128 = 524, and four bytes of padding bring the first slot
// to an 8-byte boundary. These numbers hold only where pointers are 8 bytes wide. Six slots fill
// 528 to 575, so write8, the last, sits at 568.
static_assert(offsetof(CPUState, read32) == 528);
static_assert(offsetof(CPUState, write8) == 568);
static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576);
static_assert(offsetof(CPUState, gte_ready_cycle) == 584);
static_assert(offsetof(CPUState, load_delay) == 592);
static_assert(offsetof(CPUState, load_latency) == 628);

TEST(CpuContract, InitialStateIsTheResetVector)
{
    CPUState cpu;
    // Filling the context with a non-zero pattern first makes a field that the init skips show up
    // as 0xAB bytes instead of passing as zero by luck.
    std::memset(&cpu, 0xAB, sizeof cpu);
    psx_cpu_init_state(&cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    // Register numbers run from 0 to 31, so 32 cannot be mistaken for a load pending on a real
    // register, as 0 could.
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 32);
    EXPECT_EQ(cpu.read32, &psx_read_word);
    EXPECT_EQ(cpu.write32, &psx_write_word);
    EXPECT_EQ(cpu.read16, &psx_read_half);
    EXPECT_EQ(cpu.write16, &psx_write_half);
    EXPECT_EQ(cpu.read8, &psx_read_byte);
    EXPECT_EQ(cpu.write8, &psx_write_byte);
    for (uint32_t r : cpu.gpr)
        EXPECT_EQ(r, 0u);
    for (uint32_t r = 0; r < 31; ++r)
        EXPECT_EQ(cpu.gte_data[r], 0u) << r;
    EXPECT_EQ(cpu.gte_data[31], 32u) << "LZCR counts the 32 leading zeros of LZCS 0, as a state load derives it";
    for (uint32_t r : cpu.gte_ctrl)
        EXPECT_EQ(r, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 0u);
    EXPECT_EQ(cpu.load_latency, 0u);
    // The loop stops short of PSX_LD_PENDING because that entry holds 32, not 0.
    for (int i = 0; i < PSX_LD_PENDING; ++i)
        EXPECT_EQ(cpu.load_delay[i], 0) << i;
}

// Read slots that report every call and answer a marker value, so a test can
// tell the inline RAM path from the slot path.
int s_slot_calls = 0;
uint32_t counting_read(uint32_t)
{
    ++s_slot_calls;
    return 0x5107;
}

// Puts counting_read in the three read slots and two known words in RAM, so a load shows by its
// result and by the call count which path it took.
class SpanLoadTest : public BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        // Set after the base set-up, so that nothing it puts in cpu can replace the counting
        // slots.
        cpu.read32 = cpu.read16 = cpu.read8 = counting_read;
        s_slot_calls = 0;
        // This is the last word of the 2 MiB RAM. It is stored little-endian as EF CD AB 89, so
        // the half at 0x801FFFFE reads 0x89AB and the byte at 0x801FFFFF reads 0x89.
        psx_host_write_word(0x801FFFFC, 0x89ABCDEF);
        psx_host_write_word(0x80000100, 0x01234567);
    }
    void TearDown() override
    {
        // The flags and g_psx_ram are process-wide; left set or null, they would close the fast
        // path for later tests.
        g_ls_mode = g_ls_replay_active = g_ds_recording = 0;
        g_ram_read_watch_active = g_dma_exec_depth = 0;
        g_psx_ram = memory_get_ram_ptr();
        BusTest::TearDown();
    }
    // Returns true when the load left the slot count unchanged. It compares with the count before
    // the call, not with zero, so one test can call it repeatedly.
    bool fast(uint32_t (*load)(CPUState *, uint32_t), uint32_t address, uint32_t *value = nullptr)
    {
        const int before = s_slot_calls;
        const uint32_t v = load(&cpu, address);
        if (value)
            *value = v;
        return s_slot_calls == before;
    }
};

TEST_F(SpanLoadTest, RamFastPathBounds)
{
    // The last two fields are the expected path and result. 0x00200100 is 2 MiB + 0x100 and wraps
    // to the word at 0x80000100. A word at 0x801FFFFD would need the byte at offset 0x200000, one
    // past the end, so it must go to the slot.
    struct Case {
        const char *name;
        uint32_t (*load)(CPUState *, uint32_t);
        uint32_t address;
        bool fast;
        uint32_t value;
    } cases[] = {
        {"word kseg0", psx_native_span_word, 0x80000100, true, 0x01234567},
        {"word kuseg mirror", psx_native_span_word, 0x00200100, true, 0x01234567},
        {"word kseg1", psx_native_span_word, 0xA0000100, true, 0x01234567},
        {"word at ram end", psx_native_span_word, 0x801FFFFC, true, 0x89ABCDEF},
        {"word straddling ram end", psx_native_span_word, 0x801FFFFD, false, 0x5107},
        {"half at ram end", psx_native_span_half, 0x801FFFFE, true, 0x89AB},
        {"half straddling ram end", psx_native_span_half, 0x801FFFFF, false, 0x5107},
        {"byte at ram end", psx_native_span_byte, 0x801FFFFF, true, 0x89},
        {"word above 8 MiB", psx_native_span_word, 0x80800000, false, 0x5107},
        {"scratchpad", psx_native_span_word, 0x1F800000, false, 0x5107},
        {"kseg2", psx_native_span_word, 0xC0000100, false, 0x5107},
    };
    for (const auto &c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(fast(c.load, c.address, &value), c.fast) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(SpanLoadTest, AnyRecorderOrWatchForcesTheSlot)
{
    int32_t *flags[] = {&g_ls_mode, &g_ls_replay_active, &g_ds_recording, &g_ram_read_watch_active,
                        &g_dma_exec_depth};
    // One flag is raised at a time and lowered again, so each must force the slot by itself.
    for (int32_t *flag : flags) {
        *flag = 1;
        EXPECT_FALSE(fast(psx_native_span_word, 0x80000100));
        EXPECT_FALSE(fast(psx_native_span_half, 0x80000100));
        EXPECT_FALSE(fast(psx_native_span_byte, 0x80000100));
        *flag = 0;
    }
    // Without a RAM pointer the inline path has nothing to read, so the load must fall back to the
    // slot. TearDown restores the pointer.
    g_psx_ram = nullptr;
    EXPECT_FALSE(fast(psx_native_span_word, 0x80000100));
}

// For lwl and lwr the expected value is the merged register; for swl and swr it is the memory word
// after the store.
struct UnalignedCase {
    uint32_t offset; // addr & 3
    uint32_t lwl, lwr, swl, swr;
};

// w = 0x11223344 in memory, old register / stored register value below.
constexpr uint32_t kMem = 0x11223344, kOld = 0xAABBCCDD, kReg = 0x55667788;
// At offset 1, lwl moves bytes 0 and 1 (44, 33) to the register's top, giving 0x3344CCDD, and lwr
// moves bytes 1 to 3 to its bottom, giving 0xAA112233. The stores mirror this: swl puts 0x5566 in
// the low half of memory, and swr puts 0x667788 in bytes 1 to 3.
const UnalignedCase kUnaligned[] = {
    {0, 0x44BBCCDD, 0x11223344, 0x11223355, 0x55667788},
    {1, 0x3344CCDD, 0xAA112233, 0x11225566, 0x66778844},
    {2, 0x223344DD, 0xAABB1122, 0x11556677, 0x77883344},
    {3, 0x11223344, 0xAABBCC11, 0x55667788, 0x88223344},
};

TEST_F(BusTest, UnalignedWordHelpersMergeAsTheTableSays)
{
    for (const UnalignedCase &c : kUnaligned) {
        const uint32_t a = 0x80000400 + c.offset;
        psx_write_word(0x80000400, kMem);
        EXPECT_EQ(psx_lwl(&cpu, a, kOld, 8, 0), c.lwl) << c.offset;
        EXPECT_EQ(psx_lwr(&cpu, a, kOld, 8, 0), c.lwr) << c.offset;
        psx_swl(&cpu, a, kReg);
        EXPECT_EQ(ram_word(0x400), c.swl) << c.offset;
        // psx_swl has changed the word, at offset 3 all of it, so it is restored before psx_swr
        // merges into it.
        psx_write_word(0x80000400, kMem);
        psx_swr(&cpu, a, kReg);
        EXPECT_EQ(ram_word(0x400), c.swr) << c.offset;
    }
}

TEST_F(BusTest, LwrThenLwlLoadsAnUnalignedWord)
{
    const uint8_t bytes[] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    for (uint32_t i = 0; i < sizeof bytes; ++i)
        psx_write_byte(0x80000800 + i, bytes[i]);
    for (uint32_t a = 0; a < 4; ++a) {
        const uint32_t addr = 0x80000800 + a;
        // With a = 1, lwr brings in 21, 32 and 43, giving 0xFF433221, and lwl at 0x80000804 adds
        // 54 on top for 0x54433221. Starting from all ones makes a byte that neither load replaced
        // show as FF.
        uint32_t r = psx_lwr(&cpu, addr, 0xFFFFFFFF, 9, 0);
        r = psx_lwl(&cpu, addr + 3, r, 9, 0);
        const uint32_t expected = bytes[a] | bytes[a + 1] << 8 | bytes[a + 2] << 16 | uint32_t(bytes[a + 3]) << 24;
        EXPECT_EQ(r, expected) << a;
    }
}

TEST_F(BusTest, SwrThenSwlStoresAnUnalignedWord)
{
    for (uint32_t a = 0; a < 4; ++a) {
        // Both words are filled because for a = 1 to 3 the stored word spills into the second.
        // With a = 2, swr writes D4 C3 at the end of the first word and swl writes B2 A1 at the
        // start of the next.
        for (uint32_t i = 0; i < 8; i += 4)
            psx_write_word(0x80000900 + i, 0xEEEEEEEE);
        psx_swr(&cpu, 0x80000900 + a, 0xA1B2C3D4);
        psx_swl(&cpu, 0x80000903 + a, 0xA1B2C3D4);
        EXPECT_EQ(psx_read_byte(0x80000900 + a), 0xD4u) << a;
        EXPECT_EQ(psx_read_byte(0x80000901 + a), 0xC3u) << a;
        EXPECT_EQ(psx_read_byte(0x80000902 + a), 0xB2u) << a;
        EXPECT_EQ(psx_read_byte(0x80000903 + a), 0xA1u) << a;
        // For a = 0 the byte before the target is 0x800008FF, outside the filled area, so its
        // value is not known here.
        if (a > 0) {
            EXPECT_EQ(psx_read_byte(0x800008FF + a), 0xEEu) << a;
        }
        EXPECT_EQ(psx_read_byte(0x80000904 + a), 0xEEu) << a;
    }
}

} // namespace
