// What guest code may touch while a render pass re-runs it: stores routed
// into the pass's view of RAM and scratchpad, the device registers drawing
// needs passed to the device write, every other store refused by class, and
// device reads with side effects refused only while a pass runs.
#include "core/bus/psx_mod_memory.h"
#include "mods/render_pass.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call of the device callback. The equality operator lets a test compare the whole list, so a
// missing, doubled or altered write fails.
struct DeviceWrite {
    uint32_t phys, value, size;
    bool operator==(const DeviceWrite &o) const { return phys == o.phys && value == o.value && size == o.size; }
};

// Global because the callback receives only address, value and size, with no pointer through which
// it could reach the fixture.
std::vector<DeviceWrite> g_device_writes;

void record_device_write(uint32_t phys, uint32_t value, uint32_t size)
{
    g_device_writes.push_back({phys, value, size});
}

// Runs the store routine on a private view, so no booted bus is needed. The pass flag is lowered
// in TearDown because the device read test raises it.
class RenderPassStoreTest : public ::testing::Test {
protected:
    void SetUp() override { g_device_writes.clear(); }
    void TearDown() override
    {
        g_device_writes.clear();
        g_psx_render_pass_active = 0;
    }

    // Builds a view over the fixture's buffers for each call and returns the routine's verdict:
    // applied, or the class of the refusal. With isolated set to 1 the store acts as if the guest
    // had isolated its cache.
    int store(uint32_t address, uint32_t value, uint32_t size, int isolated = 0)
    {
        const RenderPassStoreView view{ram.data(),     static_cast<uint32_t>(ram.size()), scratchpad.data(),
                                       static_cast<uint32_t>(scratchpad.size()), isolated, record_device_write};
        return render_pass_store_to(&view, address, value, size);
    }

    // 2 MiB of RAM and 1 KiB of scratchpad, both zeroed. The sizes decide where mirrors wrap and
    // where the scratchpad ends.
    std::vector<uint8_t> ram = std::vector<uint8_t>(2u << 20);
    std::vector<uint8_t> scratchpad = std::vector<uint8_t>(1024);
};

TEST_F(RenderPassStoreTest, DeviceStoresByClass)
{
    struct Case {
        const char *what;
        uint32_t address, value, size;
        int result;
    };
    // The verdict can depend on address, value and size together. GP0 takes whole words only. For
    // GP1 the top byte of the word decides: 0x10 and 0x04 pass, while 0x00, 0x05 and 0x08 are
    // refused. DMA channel n starts at 0x1F801080 + 16 x n, so 0x1F8010A0 is channel 2, which
    // passes as channel 6 does, whereas channels 1, 3 and 4 are refused.
    const Case cases[] = {
        {"GP0 word", 0x1F801810, 0xE1000000, 4, RENDER_PASS_STORE_APPLIED},
        {"GP0 halfword", 0x1F801810, 0x1234, 2, RENDER_PASS_REFUSE_GPU},
        {"GP0 byte", 0x1F801810, 0x12, 1, RENDER_PASS_REFUSE_GPU},
        {"GP1 display mode", 0x1F801814, 0x08000001, 4, RENDER_PASS_REFUSE_GPU},
        {"GP1 reset", 0x1F801814, 0x00000000, 4, RENDER_PASS_REFUSE_GPU},
        {"GP1 display start", 0x1F801814, 0x05000000, 4, RENDER_PASS_REFUSE_GPU},
        {"GP1 information", 0x1F801814, 0x10000007, 4, RENDER_PASS_STORE_APPLIED},
        {"GP1 DMA direction", 0x1F801814, 0x04000002, 4, RENDER_PASS_STORE_APPLIED},
        {"GP1 halfword", 0x1F801814, 0x1000, 2, RENDER_PASS_REFUSE_GPU},
        {"GP1 upper halfword", 0x1F801816, 0x1000, 2, RENDER_PASS_REFUSE_GPU},
        {"GP0 upper byte", 0x1F801813, 0xE1, 1, RENDER_PASS_REFUSE_GPU},
        {"GP1 through KSEG1", 0xBF801814, 0x10000007, 4, RENDER_PASS_STORE_APPLIED},
        {"I_STAT", 0x1F801070, 0xFFFFFFFE, 4, RENDER_PASS_STORE_APPLIED},
        {"I_MASK", 0x1F801074, 0x1, 4, RENDER_PASS_STORE_APPLIED},
        {"DPCR", 0x1F8010F0, 0x07654321, 4, RENDER_PASS_STORE_APPLIED},
        {"DICR", 0x1F8010F4, 0x00840000, 4, RENDER_PASS_STORE_APPLIED},
        {"DMA 2 address", 0x1F8010A0, 0x00100000, 4, RENDER_PASS_STORE_APPLIED},
        {"DMA 2 block control", 0x1F8010A4, 0x00100010, 4, RENDER_PASS_STORE_APPLIED},
        {"DMA 6 control", 0x1F8010E8, 0x11000002, 4, RENDER_PASS_STORE_APPLIED},
        {"DMA 1 address", 0x1F801090, 0x00100000, 4, RENDER_PASS_REFUSE_DMA},
        {"DMA 4 control", 0x1F8010C8, 0x01000201, 4, RENDER_PASS_REFUSE_DMA},
        {"DMA 3 block control", 0x1F8010B4, 0x1, 4, RENDER_PASS_REFUSE_DMA},
        {"root counter 0 mode", 0x1F801104, 0x0100, 2, RENDER_PASS_REFUSE_TIMERS},
        {"root counter 2 target", 0x1F801128, 0x1000, 4, RENDER_PASS_REFUSE_TIMERS},
        {"SPU voice", 0x1F801C00, 0x3FFF, 2, RENDER_PASS_REFUSE_SPU},
        {"SPU control", 0x1F801DAA, 0xC000, 2, RENDER_PASS_REFUSE_SPU},
        {"CD-ROM index", 0x1F801800, 0x1, 1, RENDER_PASS_REFUSE_CDROM},
        {"CD-ROM command", 0x1F801801, 0x1A, 1, RENDER_PASS_REFUSE_CDROM},
        {"serial data", 0x1F801040, 0x01, 1, RENDER_PASS_REFUSE_OTHER},
        {"MDEC command", 0x1F801820, 0x30000000, 4, RENDER_PASS_REFUSE_OTHER},
        {"memory control", 0x1F801000, 0x1F000000, 4, RENDER_PASS_REFUSE_OTHER},
        {"expansion 2", 0x1F802041, 0x1, 1, RENDER_PASS_REFUSE_OTHER},
        {"past the register window", 0x1F804000, 0x1, 4, RENDER_PASS_REFUSE_OTHER},
        {"between RAM and the scratchpad", 0x00A00000, 0x1, 4, RENDER_PASS_REFUSE_OTHER},
        {"expansion 1", 0x1F000000, 0x1, 4, RENDER_PASS_REFUSE_OTHER},
        {"KSEG2", 0xC0000000, 0x1, 4, RENDER_PASS_REFUSE_OTHER},
        {"cache control", 0xFFFE0130, 0x804, 4, RENDER_PASS_REFUSE_OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_device_writes.clear();
        // The classifier and the full store path must agree on each row, including addresses that
        // belong to no device.
        EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.size), c.result);
        EXPECT_EQ(store(c.address, c.value, c.size), c.result);
        // An applied store reaches the device once, with its segment bits removed: 0xBF801814
        // arrives as 0x1F801814. A refused one must not reach it at all.
        if (c.result == RENDER_PASS_STORE_APPLIED)
            EXPECT_EQ(g_device_writes, (std::vector<DeviceWrite>{{c.address & 0x1FFFFFFFu, c.value, c.size}}));
        else
            EXPECT_TRUE(g_device_writes.empty());
    }
    // RAM started as zeros, so any device store that had leaked into it would show here.
    const std::vector<uint8_t> zero(ram.size());
    EXPECT_TRUE(ram == zero);
}

TEST_F(RenderPassStoreTest, RamStoresGoThroughTheMirrorsIntoTheView)
{
    // The value is stored low byte first, so 0x44 lands at the lowest address.
    EXPECT_EQ(store(0x80600010, 0x11223344, 4), RENDER_PASS_STORE_APPLIED); // 6 MiB + 16 of 2 MiB
    EXPECT_EQ(ram[16], 0x44);
    EXPECT_EQ(ram[17], 0x33);
    EXPECT_EQ(ram[18], 0x22);
    EXPECT_EQ(ram[19], 0x11);
    // The KSEG1 address maps to offset 0x1FFFFE, which is the RAM size minus 2; both bytes still
    // fit.
    EXPECT_EQ(store(0xA01FFFFE, 0xBEEF, 2), RENDER_PASS_STORE_APPLIED); // the last halfword
    EXPECT_EQ(ram[0x1FFFFE], 0xEF);
    EXPECT_EQ(ram[0x1FFFFF], 0xBE);
    // Offset 0x200005 minus 2 MiB leaves 5.
    EXPECT_EQ(store(0x00200005, 0x7A, 1), RENDER_PASS_STORE_APPLIED); // first mirror, KUSEG
    EXPECT_EQ(ram[5], 0x7A);
    // The RAM window covers 8 MiB, that is four images of 2 MiB. An address past it is refused
    // instead of being wrapped again.
    EXPECT_EQ(store(0x80800000, 0x1, 4), RENDER_PASS_REFUSE_OTHER); // 8 MiB: no mirror
    EXPECT_TRUE(g_device_writes.empty());
}

TEST_F(RenderPassStoreTest, ScratchpadStoresStopAtItsEnd)
{
    EXPECT_EQ(store(0x1F800000, 0xA1B2C3D4, 4), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(scratchpad[0], 0xD4);
    EXPECT_EQ(scratchpad[3], 0xA1);
    // Offset 0x3FE is 1022, so only two of the four bytes fit. 0x88 and 0x77 are written, the
    // other two are dropped, and the store still counts as applied.
    EXPECT_EQ(store(0x9F8003FE, 0x55667788, 4), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(scratchpad[1022], 0x88);
    EXPECT_EQ(scratchpad[1023], 0x77);
    // Offset 0x400 is the first one past the scratchpad. It is refused and does not wrap to 0.
    EXPECT_EQ(store(0x1F800400, 0x1, 4), RENDER_PASS_REFUSE_OTHER);
    EXPECT_TRUE(g_device_writes.empty());
}

TEST_F(RenderPassStoreTest, CacheIsolatedStoresWriteNothing)
{
    const std::vector<uint8_t> ram_before = ram, pad_before = scratchpad;
    // With the cache isolated a store does not reach memory, so it is reported as applied and has
    // no effect. This holds even for the SPU address below, which is refused when the cache is not
    // isolated.
    EXPECT_EQ(store(0x80000010, 0xFFFFFFFF, 4, 1), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(store(0x1F800010, 0xFFFFFFFF, 4, 1), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(store(0x1F801810, 0xE1000000, 4, 1), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(store(0x1F801C00, 0x1, 2, 1), RENDER_PASS_STORE_APPLIED);
    EXPECT_EQ(store(0xC0000000, 0x1, 4, 1), RENDER_PASS_REFUSE_OTHER); // KSEG2 is refused first
    EXPECT_TRUE(ram == ram_before);
    EXPECT_TRUE(scratchpad == pad_before);
    EXPECT_TRUE(g_device_writes.empty());
}

TEST_F(RenderPassStoreTest, SideEffectReadsAreRefusedOnlyDuringAPass)
{
    // The rows include the edges of the refused ranges: 0x1F80103C lies just before the serial
    // registers and 0x1F801828 just after the MDEC, and both stay readable.
    const struct {
        const char *what;
        uint32_t phys, size;
        int refused;
    } cases[] = {
        {"serial data", 0x1F801040, 1, 1},  {"serial status", 0x1F801044, 4, 1}, {"serial 2", 0x1F80105E, 2, 1},
        {"CD-ROM", 0x1F801801, 1, 1},       {"MDEC data", 0x1F801820, 4, 1},     {"MDEC status", 0x1F801824, 4, 1},
        {"SPU first", 0x1F801C00, 2, 1},    {"SPU last", 0x1F801FFE, 2, 1},      {"I_STAT", 0x1F801070, 4, 0},
        {"timers", 0x1F801100, 4, 0},       {"GPUSTAT", 0x1F801814, 4, 0},       {"DMA", 0x1F8010A8, 4, 0},
        {"before serial", 0x1F80103C, 4, 0}, {"after MDEC", 0x1F801828, 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_psx_render_pass_active = 0;
        // Outside a pass even the registers with side effects may be read, so normal execution is
        // not affected.
        EXPECT_EQ(render_pass_mmio_read_allowed(c.phys, c.size), 1);
        g_psx_render_pass_active = 1;
        // The counters carry over from row to row, so the check compares the values before and
        // after the call.
        RenderPassStats before{};
        render_pass_get_stats(&before);
        // A refusal may write to stderr; capturing keeps that out of the test output. Each capture
        // must be closed before the next row opens another.
        testing::internal::CaptureStderr();
        EXPECT_EQ(render_pass_mmio_read_allowed(c.phys, c.size), c.refused ? 0 : 1);
        testing::internal::GetCapturedStderr();
        RenderPassStats after{};
        render_pass_get_stats(&after);
        EXPECT_EQ(after.device_reads, before.device_reads + (c.refused ? 1 : 0));
        // The address and size of the last refused read are checked for refused rows only, since a
        // permitted read leaves the values of an earlier row.
        if (c.refused) {
            EXPECT_EQ(after.last_device_read, c.phys);
            EXPECT_EQ(after.last_device_read_size, static_cast<int32_t>(c.size));
        }
    }
}

} // namespace
