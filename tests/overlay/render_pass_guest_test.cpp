// A render pass whose guest call runs real guest code through the span
// runner: code that stores into RAM and the scratchpad and then reads the
// CD-ROM's index register is abandoned from inside the interpreter by the
// core's escape path, and the console comes back exactly (the verification
// hashes agree); code that only draws to memory runs to its end.
#include "interp_fixture.h"

#include "mods/render_pass.h"

#include <cstdlib>
#include <string>

namespace {

using namespace test_support;
using namespace mips;

constexpr uint32_t kStoreTarget = 0x80120000; // the fixture's data page
constexpr uint32_t kSpan = 0x80100000;        // the fixture's code page

PsxRenderPassHost accepting_host()
{
    PsxRenderPassHost h{};
    h.pass_unavailable = [] { return 0; };
    h.pass_begin = [](int, int, int, int, int, int, int) { return 1; };
    h.pass_end = [](uint32_t, int) {};
    return h;
}

class RenderPassGuestTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        const PsxRenderPassHost h = accepting_host();
        psx_render_pass_host_install(&h);
        render_pass_reset_session();
        poke(kStoreTarget, 0x01020304);
    }
    void TearDown() override
    {
        unsetenv("PSX_RENDER_PASS_VERIFY");
        render_pass_reset_session();
        psx_render_pass_host_install(nullptr);
        InterpTest::TearDown();
    }

    // Stores 0xBEEF into RAM and the scratchpad, then optionally reads the
    // CD-ROM index register, then ends at kCode + 7 words.
    void place(bool read_cdrom)
    {
        put(kCode, {lui(t0, 0x8012), ori(t1, zero, 0xBEEF), sw(t1, 0, t0), lui(t2, 0x1F80), sw(t1, 0x40, t2),
                    read_cdrom ? lbu(t3, 0x1800, t2) : nop(), nop(), nop()});
    }

    RenderPassStats stats()
    {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
};

int run_span(CPUState *cpu, void *, uint32_t)
{
    return psx_mod_run_guest_span(cpu, kSpan, kSpan + 24);
}

TEST_F(RenderPassGuestTest, ACdromReadInGuestCodeAbortsAndEverythingComesBack)
{
    place(true);
    const uint32_t pad = cpu.read32(0x1F800040);
    const PSXModRenderRect rect{16, 32768, 0, 0, 320, 240};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&cpu, &rect, run_span, nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("read from an uncheckpointed device"), std::string::npos) << err;
    const RenderPassStats s = stats();
    EXPECT_EQ(s.device_reads, 1u);
    EXPECT_EQ(s.last_device_read, 0x1F801800u);
    EXPECT_EQ(s.verify_checks, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u) << "the state hash after the pass equals the one before";
    EXPECT_EQ(peek(kStoreTarget), 0x01020304u);
    EXPECT_EQ(cpu.read32(0x1F800040), pad);
    EXPECT_EQ(cpu.gpr[t1], 0u);
    EXPECT_EQ(g_psx_render_pass_active, 0);
}

TEST_F(RenderPassGuestTest, GuestCodeWithoutDeviceReadsRunsToItsEndAndIsRolledBack)
{
    place(false);
    const PSXModRenderRect rect{16, 32768, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass(&cpu, &rect, run_span, nullptr), 1);
    const RenderPassStats s = stats();
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.spans, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_EQ(peek(kStoreTarget), 0x01020304u);
}

} // namespace
