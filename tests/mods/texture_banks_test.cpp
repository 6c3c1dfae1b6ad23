// Texture banks and bank-tagged packets: ids and sizes, write-once
// definitions, the 256 MiB budget, forgetting ranges, tagged packets and
// precision records inside texture packet regions, the resolver, batching
// and the session's reset.
#include "mods/guest_memory.h"
#include "mods/mod_runtime.h"
#include "mods/texture_banks.h"

#include "bus_fixture.h"
#include "core/bus/psx_mod_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace VelmorantV4;

// Records what the renderer hook is told to forget, as (first, count) pairs in call order. It is a
// global because the hook is a plain function pointer, so the lambda installed in SetUp cannot
// capture the fixture.
std::vector<std::pair<uint32_t, uint32_t>> s_forgotten;

class TextureBanks : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        mod_runtime_reset_for_tests();
        // The bank reset is refused while a render pass is active, so the flag has to be cleared
        // before the asserted reset below.
        g_psx_render_pass_active = 0;
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        // Cleared, and the recorder installed, after the reset: a reset reports a forgotten range
        // itself, and a test that expects an empty list would otherwise start with that entry.
        s_forgotten.clear();
        mod_texture_banks_set_renderer_forget([](uint32_t first, uint32_t count) {
            s_forgotten.emplace_back(first, count);
        });
    }
    void TearDown() override
    {
        // A test that stops halfway with the flag set would have the reset below refused, and its
        // banks would reach the next test.
        g_psx_render_pass_active = 0;
        mod_texture_banks_set_renderer_forget(nullptr);
        mod_texture_banks_reset_session();
        mod_runtime_reset_for_tests();
        BusTest::TearDown();
    }

    // Eight equal pixels, so the same data serves as a 4x2 or a 2x4 bank and each index compares
    // with 0x7C1F.
    const std::vector<uint16_t> pixels = std::vector<uint16_t>(4 * 2, 0x7C1F);
};

// Looks a bank up as the renderer would, which may run the resolver, so this is not a pure read.
// The sizes start at -1 to tell a lookup that wrote 0 from one that wrote nothing.
const uint16_t *bank_pixels(uint32_t id, int32_t *w = nullptr, int32_t *h = nullptr)
{
    int32_t width = -1, height = -1;
    const uint16_t *p = mod_texture_bank_pixels(id, &width, &height);
    if (w)
        *w = width;
    if (h)
        *h = height;
    return p;
}

TEST_F(TextureBanks, TheIdIsTheLowSixteenBitsAndZeroIsRefused)
{
    // 0x10001 keeps 0x0001 as its low half, so the bank is found under id 1. 0x10000 keeps 0,
    // which is no valid id.
    EXPECT_EQ(psx_mod_define_texture_bank(0x10001u, 4, 2, pixels.data()), 1);
    int32_t w = 0, h = 0;
    ASSERT_NE(bank_pixels(1, &w, &h), nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000u, 4, 2, pixels.data()), 0);
    EXPECT_EQ(bank_pixels(0), nullptr);
}

TEST_F(TextureBanks, SizesAndPixelsAreChecked)
{
    // One column and one row more than the largest bank of 1024x512, so the buffer covers each
    // size in the table, the refused ones included.
    const std::vector<uint16_t> big(1025 * 513);
    const struct {
        uint32_t w, h;
        const uint16_t *p;
        int result;
    } cases[] = {
        {0, 1, big.data(), 0}, {1025, 1, big.data(), 0}, {1, 0, big.data(), 0},
        {1, 513, big.data(), 0}, {4, 2, nullptr, 0},     {1024, 512, big.data(), 1},
    };
    // Each case takes an id of its own, so a result cannot come from a bank that an earlier case
    // defined.
    uint32_t id = 10;
    for (const auto &c : cases)
        EXPECT_EQ(psx_mod_define_texture_bank(id++, c.w, c.h, c.p), c.result) << c.w << "x" << c.h;
}

TEST_F(TextureBanks, ADefinedBankIsNeverReplaced)
{
    ASSERT_EQ(psx_mod_define_texture_bank(5, 4, 2, pixels.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, pixels.data()), 1) << "equal pixels";
    std::vector<uint16_t> changed = pixels;
    // Changes one bit of the last of the eight pixels, so the comparison has to run to the end of
    // the bank to notice it.
    changed[7] ^= 1;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, changed.data()), 0);
    EXPECT_EQ(bank_pixels(5)[7], 0x7C1F) << "the old pixels stay";
    // 2x4 has the same pixel count and the same bytes as 4x2, so just the stored width and height
    // can tell them apart.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 2, 4, pixels.data()), 0) << "another size";
}

TEST_F(TextureBanks, DefinitionsStayWithinTheBudget)
{
    const std::vector<uint16_t> mib(1024 * 512, 1); // 1 MiB per bank
    // 256 banks of 1024 * 512 * 2 bytes fill the budget to the last byte, which is why even a 1x1
    // bank is refused next.
    for (uint32_t id = 1; id <= 256; ++id)
        ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, mib.data()), 1) << id;
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, mib.data()), 0) << "past 256 MiB";
    // Gives back exactly 1 MiB, the room that the full-size bank 257 needs.
    ASSERT_EQ(psx_mod_forget_texture_bank_range(256, 1), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, mib.data()), 1) << "its bytes were given back";
}

TEST_F(TextureBanks, ForgettingRangesUpToTheLastId)
{
    ASSERT_EQ(psx_mod_define_texture_bank(0xFFFF, 4, 2, pixels.data()), 1);
    // Two ids from 0xFFFF would run to 0x10000. The call is refused as a whole: the renderer hears
    // nothing of the valid first id either.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0xFFFF, 2), 0);
    EXPECT_TRUE(s_forgotten.empty());
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0xFFFF, 1), 1);
    EXPECT_EQ(bank_pixels(0xFFFF), nullptr);
    ASSERT_EQ(s_forgotten.size(), 1u);
    EXPECT_EQ(s_forgotten[0], std::make_pair(0xFFFFu, 1u));
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0x10000, 1), 0) << "id 0";
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 0), 0) << "no count";
}

// A 9-word shaded textured triangle with bank id in words 3 and 6.
std::vector<uint32_t> tagged_triangle(uint32_t command, uint32_t bank)
{
    // The id is split over the top bytes of the second and third vertices' colour words, which the
    // drawing itself does not use. Bank 0x1234 gives 0x34808080 in word 3 and 0x12808080 in word
    // 6.
    std::vector<uint32_t> w(9, 0);
    w[0] = command << 24 | 0x808080u;
    w[3] = (bank & 0xFFu) << 24 | 0x808080u;
    w[6] = (bank >> 8 & 0xFFu) << 24 | 0x808080u;
    return w;
}

TEST_F(TextureBanks, OnlyTrianglesInsideARegionAreTagged)
{
    // The nine words take 36 bytes and must lie wholly inside the region. From offset 4 they end
    // at byte 40 and fit; from offset 8 they would end at byte 44.
    const uint32_t region = psx_mod_alloc_texture_packet_memory(40, 4);
    ASSERT_NE(region, 0u);
    const std::vector<uint32_t> w = tagged_triangle(0x35, 0x1234);
    EXPECT_EQ(mod_texture_packet_bank(region, w.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank(region + 4, w.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank(region + 8, w.data(), 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(region - 4, w.data(), 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(region, w.data(), 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(region, nullptr, 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(region, tagged_triangle(0x30, 7).data(), 9), 0u) << "untextured";
    EXPECT_EQ(mod_texture_packet_bank(region, tagged_triangle(0x37, 7).data(), 9), 7u);
    // The precision record needs a region of 80 bytes.
    psx_mod_write_word(region + 36, PSX_TEXTURE_PRECISION_MAGIC);
    float weights[3], positions[6];
    // The magic is in place, so the refusal comes from the region's 40 bytes.
    EXPECT_EQ(mod_texture_packet_precision(region, weights, positions), 0);
}

void write_float(uint32_t address, float f)
{
    // Guest memory is written in 32-bit words, so the float's bits are copied unchanged; a cast
    // would convert the value instead.
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    psx_mod_write_word(address, w);
}

TEST_F(TextureBanks, PrecisionRecordsAreRangeChecked)
{
    const uint32_t region = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(region, 0u);
    // Lays out a record behind the 36 packet bytes: magic at 36, weights at 40, 44 and 48,
    // positions from 52 to 72. The values that are not parameters stay in range, so a refusal is
    // due to w1 or x2.
    const auto record = [&](float w1, float x2) {
        psx_mod_write_word(region + 36, PSX_TEXTURE_PRECISION_MAGIC);
        const float w[3] = {1.0f, w1, 0.25f};
        const float p[6] = {-10.5f, 20.25f, 30.0f, 40.0f, x2, 60.0f};
        for (int k = 0; k < 3; ++k)
            write_float(region + 40 + 4 * k, w[k]);
        for (int k = 0; k < 6; ++k)
            write_float(region + 52 + 4 * k, p[k]);
    };
    float weights[3], positions[6];
    // 2048 is the largest position accepted; the table below refuses 2048.5.
    record(0.5f, 2048.0f);
    ASSERT_EQ(mod_texture_packet_precision(region, weights, positions), 1);
    EXPECT_EQ(weights[1], 0.5f);
    EXPECT_EQ(positions[0], -10.5f);
    EXPECT_EQ(positions[4], 2048.0f);
    EXPECT_EQ(mod_texture_packet_precision(region + 4, weights, positions), 0) << "76 bytes do not fit";
    // A weight must be above 0 and at most 1. NaN compares false with everything, so a check that
    // merely looks for values past a limit would let it through.
    const struct {
        float weight, position;
    } bad[] = {{0.0f, 1.0f}, {1.5f, 1.0f}, {0.5f, 2048.5f}, {NAN, 1.0f}, {0.5f, INFINITY}};
    for (const auto &b : bad) {
        record(b.weight, b.position);
        EXPECT_EQ(mod_texture_packet_precision(region, weights, positions), 0) << b.weight << " " << b.position;
    }
    // Good values again, so the zeroed magic is the one reason left to refuse.
    record(0.5f, 1.0f);
    psx_mod_write_word(region + 36, 0);
    EXPECT_EQ(mod_texture_packet_precision(region, weights, positions), 0) << "no magic";
}

TEST_F(TextureBanks, RegionsAreBoundedAndRefusedInAHostOutputScope)
{
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    for (int i = 0; i < PSX_TEXTURE_PACKET_REGIONS; ++i)
        ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "sixteen regions";
    // Empties the full region table, so the refusal inside the scope below cannot come from the
    // sixteen regions.
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    state().own_view = true;
    {
        HostOutputScope scope;
        EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "host output only";
    }
    // The same request succeeds once the scope has ended, which ties the refusal to the scope's
    // lifetime.
    EXPECT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u);
}

int s_resolved = 0;

TEST_F(TextureBanks, TheResolverDefinesABankOnFirstNeed)
{
    s_resolved = 0;
    // The resolver supplies a bank by defining it and leaves its size pointers alone; the lookup
    // still reports the width from the definition. px dies when the resolver returns, so p[1] can
    // be read later just because defining a bank copies its pixels.
    psx_mod_set_texture_bank_resolver([](uint32_t bank, int32_t *, int32_t *) {
        ++s_resolved;
        const uint16_t px[2] = {1, 2};
        psx_mod_define_texture_bank(bank, 2, 1, px);
        // Forgetting or resetting here would remove the bank beneath the lookup that is still
        // waiting for it.
        EXPECT_EQ(psx_mod_forget_texture_bank_range(bank, 1), 0) << "not while resolving";
        EXPECT_EQ(mod_texture_banks_reset_session(), 0) << "not while resolving";
    });
    int32_t w = 0, h = 0;
    const uint16_t *p = bank_pixels(9, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(w, 2);
    // The bank exists by now, so this lookup must not call the resolver and the count stays at 1.
    bank_pixels(9);
    EXPECT_EQ(s_resolved, 1);
    // A resolver that defines nothing: the lookup gives null and writes 0 to both sizes.
    psx_mod_set_texture_bank_resolver([](uint32_t, int32_t *, int32_t *) { ++s_resolved; });
    EXPECT_EQ(bank_pixels(10, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mod_texture_bank_pixels(10, nullptr, &h), nullptr);
}

TEST_F(TextureBanks, BatchingNeedsABankNoMaskCheckAndAPlainBlend)
{
    // These arguments are accepted once batching is on, as the table's first row shows, so the
    // switch alone refuses them here.
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching off";
    psx_mod_set_texture_bank_batching(1);
    // Of the blend values 0 to 3 just 2 rules batching out. A mask check or an unselected bank
    // does so even with blend 0.
    const struct {
        int selected, mask;
        uint32_t blend;
        int result;
    } cases[] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {1, 0, 3, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.blend), c.result) << c.blend;
}

TEST_F(TextureBanks, SessionsKeepBanksUnlessReset)
{
    ASSERT_EQ(psx_mod_define_texture_bank(3, 4, 2, pixels.data()), 1);
    ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u);
    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    EXPECT_NE(bank_pixels(3), nullptr);
    // With an argument of 1, begin_session resets and is bound by the same rule as the reset:
    // refused during a render pass, with the banks left as they were.
    g_psx_render_pass_active = 1;
    EXPECT_EQ(mod_texture_banks_reset_session(), 0) << "during a render pass";
    EXPECT_EQ(mod_texture_banks_begin_session(1), 0);
    EXPECT_NE(bank_pixels(3), nullptr);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(mod_texture_banks_begin_session(1), 1);
    EXPECT_EQ(bank_pixels(3), nullptr);
    ASSERT_FALSE(s_forgotten.empty());
    // A reset reports a single range from id 1 with 0xFFFF ids, which covers each valid id whether
    // or not it was defined.
    EXPECT_EQ(s_forgotten.back(), std::make_pair(1u, 0xFFFFu));
    EXPECT_EQ(mod_texture_packet_bank(0, tagged_triangle(0x34, 3).data(), 9), 0u) << "regions forgotten";
}

} // namespace
