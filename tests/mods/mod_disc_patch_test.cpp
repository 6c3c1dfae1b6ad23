// The committed plan's disc changes on sectors as they are read.
#include "mods/mod_commit.h"
#include "mods/mod_disc_patch.h"
#include "mods/mod_runtime.h"

#include "disc_fixtures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace {

using disc_fixtures::Bytes;
using VelmorantV4::ModPatchTarget;
using VelmorantV4::ModResolution;
using VelmorantV4::state;

// As long as a SHA-256 in hex; the rejection messages below quote it in full.
const std::string kFingerprint(64, 'd');

// A guarded write: expected must match the sector's bytes before bytes may replace them. The
// offset counts from the start of the disc, in 2048-byte sectors for disc_user and 2352-byte ones
// for disc_raw.
ModResolution::Write disc_write(ModPatchTarget target, uint64_t offset, Bytes expected, Bytes bytes)
{
    ModResolution::Write w;
    w.target = target;
    w.address = offset;
    w.expected = std::move(expected);
    w.bytes = std::move(bytes);
    return w;
}

// Unlike a write, an overlay is given no expected bytes.
ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, Bytes payload)
{
    ModResolution::Overlay o;
    o.target = target;
    o.offset = offset;
    o.payload = std::move(payload);
    return o;
}

// User data of sector s: byte k is (s + k) & 0xFF.
Bytes user_sector(uint32_t s)
{
    Bytes data(2048);
    for (uint32_t k = 0; k < 2048; ++k)
        data[k] = static_cast<uint8_t>(s + k);
    return data;
}

// Wraps the same user data in a raw sector, so user and raw reads of one sector can be compared.
Bytes raw_sector(uint32_t s)
{
    return disc_fixtures::mode2_form1_sector(s, user_sector(s).data());
}

// Needs no disc image: the sectors are generated, passed through patch_committed_disc_sector() as
// if just read, and compared with their stock content.
class ModDiscPatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        VelmorantV4::mod_runtime_reset_for_tests();
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
    }
    void TearDown() override { VelmorantV4::mod_runtime_reset_for_tests(); }
    // Can be called more than once in a test; a later plan takes the place of the earlier one.
    void install(std::vector<ModResolution::Write> writes, std::vector<ModResolution::Overlay> overlays = {})
    {
        ModResolution r;
        r.ok = true;
        r.fingerprint = kFingerprint;
        r.writes = std::move(writes);
        r.overlays = std::move(overlays);
        std::string error;
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
    }
    // The second argument tells the sector's layout: 0 for 2048 bytes of user data, 1 in
    // read_raw() for the full 2352 bytes.
    static Bytes read_user(uint32_t s)
    {
        Bytes b = user_sector(s);
        VelmorantV4::patch_committed_disc_sector(s, 0, b.data(), 2048);
        return b;
    }
    static Bytes read_raw(uint32_t s)
    {
        Bytes b = raw_sector(s);
        VelmorantV4::patch_committed_disc_sector(s, 1, b.data(), 2352);
        return b;
    }

    test_files::ScratchDir scratch;
};

TEST_F(ModDiscPatch, AUserWriteChangesUserReadsAndTheDataOfRawForm1Reads)
{
    // The guard is 56, the stock value of byte 40 in sector 16.
    install({disc_write(ModPatchTarget::disc_user, 16 * 2048 + 40, {static_cast<uint8_t>(16 + 40)}, {0xAB})});
    Bytes expected = user_sector(16);
    expected[40] = 0xAB;
    EXPECT_EQ(read_user(16), expected);
    const Bytes raw = read_raw(16);
    // In a raw sector the user data starts at byte 24, after 12 of sync, 4 of header and 8 of
    // subheader, so user byte 40 is raw byte 64.
    EXPECT_EQ(raw[64], 0xAB);
    EXPECT_EQ(Bytes(raw.begin() + 24, raw.begin() + 24 + 2048), expected);
    EXPECT_EQ(read_user(15), user_sector(15)) << "other sectors keep their bytes";
}

TEST_F(ModDiscPatch, ARawWriteChangesOnlyRawReads)
{
    const Bytes stock = raw_sector(3);
    // User data ends at raw byte 24 + 2048 = 2072. Byte 2340 lies in the error correction behind
    // it and has no place in a user read.
    install({disc_write(ModPatchTarget::disc_raw, 3 * 2352 + 2340, {stock[2340], stock[2341]}, {1, 2})});
    Bytes expected = stock;
    expected[2340] = 1;
    expected[2341] = 2;
    EXPECT_EQ(read_raw(3), expected);
    EXPECT_EQ(read_user(3), user_sector(3));
}

TEST_F(ModDiscPatch, AFailedGuardIsReportedOnceAndEndsEveryDiscChange)
{
    // Byte 5 of sector 2 holds 7, so the guard of 0 fails. The guard in sector 4 matches its stock
    // byte, 4 + 1 = 5, which shows that this write is dropped because of the other's failure.
    install({disc_write(ModPatchTarget::disc_user, 2 * 2048 + 5, {0x00}, {0xFF}),
             disc_write(ModPatchTarget::disc_user, 4 * 2048 + 1, {5}, {0xEE})},
            {overlay(ModPatchTarget::disc_user, 2 * 2048 + 100, {9, 9})});
    testing::internal::CaptureStderr();
    const Bytes failed = read_user(2);
    const Bytes later = read_user(4);
    // A second read of the failing sector must not print the line again; the captured text is
    // compared whole.
    read_user(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: disc mod plan " + kFingerprint +
                  " rejected at LBA 2+5 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_EQ(failed, user_sector(2)) << "neither the sector's writes nor its overlays";
    EXPECT_EQ(later, user_sector(4));
    EXPECT_TRUE(state().disc_overlay_disabled);
    // The same write with a matching guard, in a plan without the bad one, still has no effect.
    install({disc_write(ModPatchTarget::disc_user, 4 * 2048 + 1, {5}, {0xEE})});
    EXPECT_EQ(read_user(4), user_sector(4)) << "an installation leaves the latch";
}

TEST_F(ModDiscPatch, AnOverlaySpansSectors)
{
    // Covers bytes 2000 to 2099: 48 at the end of sector 0 and 52 at the start of sector 1. The
    // index needs an entry for both sectors, or the read of the second would miss its part.
    install({}, {overlay(ModPatchTarget::disc_user, 2000, Bytes(100, 0x77))});
    Bytes first = user_sector(0), second = user_sector(1);
    std::fill(first.begin() + 2000, first.end(), 0x77);
    std::fill(second.begin(), second.begin() + 52, 0x77);
    EXPECT_EQ(read_user(0), first);
    EXPECT_EQ(read_user(1), second);
    EXPECT_EQ(state().sector_indexes[VelmorantV4::RuntimeMods::user_overlays].size(), 2u);
}

TEST_F(ModDiscPatch, TheDriveSeesChangesOnlyOnceEnabled)
{
    install({disc_write(ModPatchTarget::disc_user, 7, {7}, {0x42})});
    Bytes b = user_sector(0);
    // This is the drive's entry point, which does nothing until the patches are enabled;
    // read_user() goes past that switch.
    mod_runtime_patch_disc_sector(0, 0, b.data(), 2048);
    EXPECT_EQ(b, user_sector(0));
    EXPECT_EQ(read_user(0)[7], 0x42) << "direct reads see the plan already";
    mod_runtime_enable_disc_patches();
    mod_runtime_patch_disc_sector(0, 0, b.data(), 2048);
    EXPECT_EQ(b[7], 0x42);
    // A negative sector number only has to be survived; the buffer is not looked at again.
    mod_runtime_patch_disc_sector(-1, 0, b.data(), 2048);
}

TEST_F(ModDiscPatch, AReinstalledPlanFindsMovedWritesOnlyWhereTheyMoved)
{
    install({disc_write(ModPatchTarget::disc_user, 2048 + 1, {2}, {0x11})});
    EXPECT_EQ(read_user(1)[1], 0x11);
    // Sector lookups go through an index. One left over from the first plan would keep searching
    // sector 1 and never find the write in sector 3.
    install({disc_write(ModPatchTarget::disc_user, 3 * 2048 + 1, {4}, {0x11})});
    EXPECT_EQ(read_user(1), user_sector(1));
    EXPECT_EQ(read_user(3)[1], 0x11);
}

TEST_F(ModDiscPatch, DerivedDiscPatchesAndSparseFieldsAreClippedToTheSector)
{
    // A sparse write leaves bytes empty and lists fields by their offset from the write's start.
    // The guard still covers all three bytes, 15 to 17, while only byte 10 + 2 = 12 changes.
    ModResolution::Write sparse = disc_write(ModPatchTarget::disc_user, 5 * 2048 + 10, {15, 16, 17}, {});
    sparse.fields = {{2, {0xF2}}};
    install({sparse});
    // Added after the installation and without a guard. It starts two bytes before the end of
    // sector 5, so its other two bytes belong to sector 6.
    state().derived_disc_patches.push_back({5 * 2048 + 2046, {0xD0, 0xD1, 0xD2, 0xD3}});
    Bytes five = user_sector(5), six = user_sector(6);
    five[12] = 0xF2;
    five[2046] = 0xD0;
    five[2047] = 0xD1;
    six[0] = 0xD2;
    six[1] = 0xD3;
    EXPECT_EQ(read_user(5), five);
    EXPECT_EQ(read_user(6), six);
}

// Stock user bytes [k, k + n) of sector s.
Bytes stock_user(uint32_t s, size_t k, size_t n)
{
    const Bytes data = user_sector(s);
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(k), data.begin() + static_cast<std::ptrdiff_t>(k + n));
}

TEST_F(ModDiscPatch, WritesOfAnyLengthInOneSectorApplyInPlanOrder)
{
    const uint64_t base = 9 * 2048;
    // The second write lies inside the first, yet its guard expects stock bytes. This holds only
    // if the guards of a sector are compared before its first write is stored. The third write
    // ends exactly at the sector's end, and the last one has the lowest offset, so plan order is
    // not offset order.
    install({disc_write(ModPatchTarget::disc_user, base + 100, stock_user(9, 100, 8), Bytes(8, 0xA1)),
             disc_write(ModPatchTarget::disc_user, base + 104, stock_user(9, 104, 4), {1, 2, 3, 4}),
             disc_write(ModPatchTarget::disc_user, base + 2040, stock_user(9, 2040, 8), Bytes(8, 0xB2)),
             disc_write(ModPatchTarget::disc_user, base + 7, stock_user(9, 7, 1), {0xC3})});
    Bytes expected = user_sector(9);
    // Only bytes 100 to 103 keep 0xA1, since the second write covers the other four.
    std::fill(expected.begin() + 100, expected.begin() + 104, 0xA1);
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin() + 104);
    std::fill(expected.begin() + 2040, expected.end(), 0xB2);
    expected[7] = 0xC3;
    EXPECT_EQ(read_user(9), expected) << "the later write over the earlier one";
    EXPECT_EQ(read_user(10), user_sector(10));
}

TEST_F(ModDiscPatch, ALaterGuardOfTheSectorFailingKeepsItsEarlierWritesOut)
{
    const uint64_t base = 9 * 2048;
    // The first guard matches. The second expects zeros where byte 50 holds 9 + 50 = 59, so a loop
    // that compared and stored write by write would already have changed the sector.
    install({disc_write(ModPatchTarget::disc_user, base, stock_user(9, 0, 4), {0xEE, 0xEE, 0xEE, 0xEE}),
             disc_write(ModPatchTarget::disc_user, base + 50, Bytes(6, 0), Bytes(6, 1))});
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_user(9), user_sector(9));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: disc mod plan " + kFingerprint +
                  " rejected at LBA 9+50 (expected-byte guard failed; disc overlay disabled)\n");
}

TEST_F(ModDiscPatch, OverlaysFarOutOnTheDiscNeverReachTheBuffer)
{
    // The first overlay's end, UINT64_MAX - 10 + 20, wraps round to 9 and would look as if it lay
    // at the start of the disc. The second starts at the first byte of the last sector a 32-bit
    // number can name, an offset that needs 64-bit arithmetic.
    install({}, {overlay(ModPatchTarget::disc_raw, UINT64_MAX - 10, Bytes(20, 1)),
                 overlay(ModPatchTarget::disc_raw, uint64_t(UINT32_MAX) * 2352, Bytes(4, 2))});
    Bytes b = raw_sector(UINT32_MAX);
    const Bytes stock = b;
    VelmorantV4::patch_committed_disc_sector(UINT32_MAX, 1, b.data(), 2352);
    // Just the second overlay's four bytes may differ from stock.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes(4, 2));
    EXPECT_EQ(Bytes(b.begin() + 4, b.end()), Bytes(stock.begin() + 4, stock.end()));
}

} // namespace
