// RAM code tracking: dirty pages, the text guard, kernel bless and the
// overlay watch.
#include "bus_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/interp_cache.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using test_support::bios_byte;
using test_support::BusTest;

namespace {

// The text begins at page 0x10 and ends before page 0x20, so the bits of its four pages all fall
// in word 0 of the page bitmaps.
constexpr uint32_t kTextLo = 0x10000;
constexpr uint32_t kTextBytes = 0x4000; // pages 0x10 to 0x13

// The registered reference must outlive every test in the process, since the
// bus keeps comparing stores with it.
uint8_t s_text_ref[kTextBytes];

// The pattern repeats every 256 bytes, and within such a block all values differ because 13 is
// odd. Offsets 0 and 1 give 5 and 18, so a shifted compare or copy does not match by accident.
uint8_t text_pattern(uint32_t k)
{
    return static_cast<uint8_t>(k * 13u + 5u);
}

// Gives the bit inside a 32-page word; the caller must pick the word itself. 0x11000 is page 17,
// which gives 1 << 17 in word 0.
uint32_t page_bit(uint32_t phys)
{
    return 1u << ((phys >> 12) & 31u);
}

// Reads the reference as a little-endian word, the way a guest word store would write it: 0x11004
// gives 0x60534639 with the fresh pattern. The address must leave four bytes inside the text, as
// nothing is checked here. A bless changes the array, so the same call can return another value
// afterwards.
uint32_t ref_word(uint32_t phys)
{
    const uint8_t *r = s_text_ref + (phys - kTextLo);
    // The top byte is cast before its shift because a promoted int cannot hold a set bit 31
    // portably.
    return r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
}

// Kernel window 0x500..0x600, copied from ROM 0x100, with three bodies and
// one patch range inside the second.
const PsxBiosImage kKernelImage = {0x500, 0x600, 0x100, 0, 0, PSX_BIOS_BYTES, 0, 0, nullptr,
                                   "code-tracking-test", 0};
// The bodies meet end to end, so each byte of the window belongs to exactly one of them. A body's
// position in this table is also its index in the verdicts array that the tests read.
const PsxKernelBody kKernelBodies[] = {
    {0x500, 0x500, 0x540},
    {0x540, 0x540, 0x580},
    {0x580, 0x580, 0x600},
};
// The end is exclusive: 0x567 is the last byte left out of the comparison, and 0x568 counts as the
// address where the range ends.
const PsxKernelPatchRange kKernelPatches[] = {{0x560, 0x568}};
// The literal 3 and 1 are the lengths of the two tables and have to change along with them.
const PsxBiosBackend kKernelBackend = {&kKernelImage, nullptr, nullptr, kKernelBodies, 3, kKernelPatches, 1};

// Two bodies with gaps beside them: [0x500, 0x520) and [0x548, 0x580).
const PsxKernelBody kGappedBodies[] = {
    {0x500, 0x500, 0x520},
    {0x548, 0x548, 0x580},
};
const PsxBiosBackend kGappedBackend = {&kKernelImage, nullptr, nullptr, kGappedBodies, 2, nullptr, 0};

// Same bodies, but a window that would end past the ROM.
const PsxBiosImage kOversizedImage = {0x500, 0x600, 0x7FF80, 0, 0, PSX_BIOS_BYTES, 0, 0, nullptr,
                                      "code-tracking-oversized", 0};
// 0x7FF80 + 0x100 is 0x80080, which is 0x80 bytes more than the 0x80000 bytes of the ROM.
const PsxBiosBackend kOversizedBackend = {&kOversizedImage, nullptr, nullptr, kKernelBodies, 3, kKernelPatches, 1};

// Low and high bounds are equal, so the window holds no byte although the backend still brings its
// three bodies.
const PsxBiosImage kEmptyWindowImage = {0x500, 0x500, 0x100, 0, 0, PSX_BIOS_BYTES, 0, 0, nullptr,
                                        "code-tracking-empty", 0};
const PsxBiosBackend kEmptyWindowBackend = {&kEmptyWindowImage, nullptr, nullptr, kKernelBodies, 3,
                                            kKernelPatches, 1};

// Any switch that a test sets has to be listed here, or its value would carry over into the tests
// that follow.
const char *const kSwitches[] = {"PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP", "PSX_KERNEL_BLESS",
                                 "PSX_KERNEL_PATCH_RANGES"};

// The tracking state, the two layout globals and the environment belong to the whole process. The
// fixture therefore puts them into a known state before each test and undoes its changes
// afterwards.
class CodeTracking : public BusTest {
protected:
    uint32_t saved_floor = 0;
    uint32_t saved_text_lo = 0;
    uint64_t kernel_stats_before[8] = {};

    void SetUp() override
    {
        // The switches go first, so that the base set-up already runs without any value inherited
        // from the surrounding environment.
        clear_switches();
        BusTest::SetUp();
        saved_floor = g_overlay_region_floor;
        saved_text_lo = g_text_image_lo;
        // With these two values the tracked image is 0x10000 up to 0x98000. Tests that need
        // another layout change the globals themselves and rely on TearDown to put them back.
        g_overlay_region_floor = 0x98000;
        g_text_image_lo = 0x10000;
        // Taken last, so that anything counted during set-up is not charged to the test.
        psx_kernel_bless_stats(kernel_stats_before);
    }

    void TearDown() override
    {
        g_overlay_region_floor = saved_floor;
        g_text_image_lo = saved_text_lo;
        // Deactivating the kernel and resetting its bless state keep one test's body table and
        // verdicts from reaching the next.
        psx_bios_deactivate();
        psx_kernel_bless_reset_for_boot();
        clear_switches();
        BusTest::TearDown();
    }

    static void clear_switches()
    {
        for (const char *name : kSwitches)
            ::unsetenv(name);
        // Has to follow the changes to the environment, so that values read earlier are dropped
        // and the next query sees the new ones.
        psx_env_forget_all();
    }

    static void set_switch(const char *name, const char *value)
    {
        ::setenv(name, value, 1);
        psx_env_forget_all();
    }

    // Registers the patterned text image at 0x10000 and puts the same bytes
    // into RAM without going through the bus.
    static void register_text()
    {
        // The array is filled again for each test because dirty_ram_text_bless writes into it.
        for (uint32_t k = 0; k < kTextBytes; ++k)
            s_text_ref[k] = text_pattern(k);
        std::memcpy(memory_get_ram_ptr() + kTextLo, s_text_ref, kTextBytes);
        // Registering also sets the count of blocked checks back to zero, which is why tests can
        // expect absolute counts after this call.
        dirty_ram_register_text_image(kTextLo, s_text_ref, kTextBytes);
    }

    // Activates the test kernel and copies its ROM window into RAM.
    static void activate_kernel(const PsxBiosBackend &backend = kKernelBackend)
    {
        // A failed assertion leaves this helper but not the test that called it. GoogleTest allows
        // ASSERT macros only in functions returning void.
        ASSERT_EQ(psx_bios_activate(&backend), 1);
        const PsxBiosImage &image = *backend.image;
        // RAM 0x540 receives ROM byte 0x140, for example. With an empty window the loop copies
        // nothing.
        for (uint32_t a = image.kbless_ram_lo; a < image.kbless_ram_hi; ++a)
            psx_host_write_byte(0x80000000u | a, bios_byte(image.kbless_rom_off + (a - image.kbless_ram_lo)));
    }

    static uint8_t kernel_rom_byte(uint32_t ram_address)
    {
        // Maps 0x510 to ROM 0x110. It uses kKernelImage directly, which also holds for the gapped
        // backend because both share that image.
        return bios_byte(kKernelImage.kbless_rom_off + (ram_address - kKernelImage.kbless_ram_lo));
    }

    // Kernel bless statistics; the running counters (native hits,
    // comparisons, invalidations, skips) as counted during this test.
    uint64_t kernel_stat(int index) const
    {
        uint64_t out[8];
        psx_kernel_bless_stats(out);
        // These four counters keep growing over the life of the process, so only their growth
        // since SetUp is meaningful. The other entries are returned as they stand.
        const bool running = index == 3 || index == 4 || index == 5 || index == 7;
        return running ? out[index] - kernel_stats_before[index] : out[index];
    }
};

using CodeTrackingDeathTest = CodeTracking;

// ---- Dirty pages ----

TEST_F(CodeTracking, DirtyQueryFoldsRamMirrors)
{
    // With 2 MB of RAM, 0x210DB8 folds to 0x210DB8 - 0x200000 = 0x10DB8, so this query and the
    // mark below concern the same page.
    EXPECT_EQ(dirty_ram_is_dirty(0x80210DB8), 0);
    dirty_ram_mark_executable_range(0x10DB8, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x80210DB8), 1);
    // Four marked bytes make the whole of page 0x10 dirty, including its first byte. The next
    // query reads page 0x11 through another segment and finds it clean.
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0xA0011000), 0);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_is_dirty(0x80210DB8), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80800000), 0) << "above the RAM window";
}

TEST_F(CodeTracking, DirtyQueryWithEightMegabytes)
{
    // With 8 MB the address is no longer folded onto page 0x10, so the same query as in the
    // previous test now gives another answer without any mark.
    boot(true);
    EXPECT_EQ(dirty_ram_is_dirty(0x80210DB8), 1) << "0x210DB8 lies above the overlay floor";
    EXPECT_EQ(dirty_ram_is_dirty(0x807FFFFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80010DB8), 0);
}

TEST_F(CodeTracking, AddressesOutsideTheTrackedImageAreAlwaysDirty)
{
    // Raising the image start leaves 0x10000 to 0x1FFFF outside the image. Those addresses, and
    // the ones from the overlay floor up, report dirty without a bit in the bitmap.
    g_text_image_lo = 0x20000;
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8001FFFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80097FFC), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x801FFFFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000), 0) << "the kernel area is tracked";
}

TEST_F(CodeTracking, InterpretSwitchesForceAddressesDirty)
{
    set_switch("PSX_FORCE_INTERP", "1");
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 1);
    // The switch takes effect from 0x10000 upwards; the last kernel word below it keeps its
    // ordinary answer.
    EXPECT_EQ(dirty_ram_is_dirty(0x8000FFFC), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
    set_switch("PSX_FORCE_INTERP", "0");
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 0);
    // A value other than "1" also turns the switch on. It covers 0x30000 up to but not including
    // 0x5B000, as the four queries at both edges show.
    set_switch("PSX_SHELLWIN_INTERP", "yes");
    EXPECT_EQ(dirty_ram_is_dirty(0x8002FFFC), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8005AFFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8005B000), 0);
}

TEST_F(CodeTracking, GuestStoresMarkOnlyTheKernelAreaDirty)
{
    // For a guest store the generation moves when a page bit goes from clear to set, so repeated
    // stores to one kernel page cost a single step.
    const uint32_t gen = g_dirty_ram_code_gen;
    psx_write_byte(0x80002001, 0x5A);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 2);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_word(0x80002004, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "bit already set";
    // 0xFFFE lies in page 15, the last page of the kernel area. The word store below hits page 16,
    // the first one where a plain store sets no dirty bit.
    psx_write_half(0x8000FFFE, 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 2 | 1u << 15);
    psx_write_word(0x80010000, 1);
    EXPECT_EQ(dirty_ram_get_bitmap()[0], 1u << 2 | 1u << 15);
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 0);
}

TEST_F(CodeTracking, ExecutableRangesMarkPagesAndClampToRam)
{
    const uint32_t gen = g_dirty_ram_code_gen;
    // Two bytes from 0x20FFF touch pages 0x20 and 0x21, which are bits 0 and 1 of word 1. The
    // generation rises once per call, not once per page.
    dirty_ram_mark_executable_range(0x20FFF, 2);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 1u << 0 | 1u << 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    dirty_ram_mark_executable_range(0x20000, 0);
    // 0x200000 is the end of 2 MB RAM. The start is not folded back to page 0, so the call does
    // nothing, just like the zero length before it.
    dirty_ram_mark_executable_range(0x200000, 16);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    // Start plus length would wrap in 32 bits to 0x1FEFFF. The range is clamped to the end of RAM
    // instead and marks just page 0x1FF, bit 31 of word 15.
    dirty_ram_mark_executable_range(0x1FF000, 0xFFFFFFFF);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 1u << 31);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    dirty_ram_mark_executable_range(0x1FE000, 0x10000);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 3u << 30);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
}

TEST_F(CodeTracking, ImageBaselineClearsOnlyTheImage)
{
    g_text_image_lo = 0x20000;
    // Marks pages 0 to 0xFF. The clear then takes pages 0x20 to 0x97, so word 0 stays full and
    // word 4, which starts at page 0x80, keeps bits 24 to 31.
    dirty_ram_mark_executable_range(0, 0x100000);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(4), 0xFF000000u) << "pages from 0x98 stay dirty";
    // With the floor below the image start the image is empty, and the clear must leave page 0x20
    // alone.
    g_overlay_region_floor = 0x10000;
    dirty_ram_mark_executable_range(0x20000, 0x1000);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 1u);
}

TEST_F(CodeTracking, SetBitmapWordsCopiesTheActiveWordsOnly)
{
    // 64 words hold the 2048 pages of 8 MB; 2 MB needs 16 words for its 512 pages.
    uint32_t words[64];
    for (uint32_t &w : words)
        w = 0xFFFFFFFFu;
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_set_bitmap_words(words, 64);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(dirty_ram_get_bitmap_word(i), i < 16 ? 0xFFFFFFFFu : 0u) << i;
    // A shorter input does not merge with the old bitmap: words beyond the given ones become zero,
    // although word 3 was full a moment ago.
    dirty_ram_set_bitmap_words(words, 3);
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(3), 0u);
    boot(true);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
    dirty_ram_set_bitmap_words(words, 64);
    EXPECT_EQ(dirty_ram_get_bitmap_word(63), 0xFFFFFFFFu);
}

TEST_F(CodeTracking, BootResetClearsPagesAndRaisesTheGeneration)
{
    dirty_ram_mark_executable_range(0x20000, 0x1000);
    overlay_watch_set_range(0x20000, 0x1000);
    const uint32_t gen = g_dirty_ram_code_gen;
    // One reset covers both the dirty pages and the overlay watch, and moves the generation by a
    // single step.
    dirty_ram_reset_for_boot();
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
    EXPECT_EQ(g_code_tracking.overlay_watch.bitmap[1], 0u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

// ---- Text guard ----

// Without a registered reference, text checks fall back to dirty pages.
bool unreferenced_checks_pass()
{
    const PsxGameCodeRange range = {0x80010000, 4};
    // All results are folded into one flag because the function runs in a child process, which
    // reports back through its exit code.
    bool ok = !dirty_ram_text_image_registered();
    ok &= dirty_ram_text_native_ok(0x10000) == 1;
    // The order matters: the check before this mark needs a clean page, and those after it need a
    // dirty one. With nothing to compare against, the dirty page alone leads to a refusal.
    dirty_ram_mark_executable_range(0x10000, 4);
    ok &= dirty_ram_text_native_ok(0x10000) == 0;
    ok &= dirty_ram_text_native_ok_ranges(&range, 1) == 0;
    ok &= text_guard_note_write(0x10000, 1, 4) == 0;
    return ok;
}

TEST_F(CodeTrackingDeathTest, WithoutAReferenceOnlyDirtyPagesCount)
{
    // A fresh process, so no earlier test's reference is registered.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style GoogleTest starts the test binary again for the child instead of merely
    // forking, so the child does not inherit the static state of earlier tests. The previous style
    // is put back at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(unreferenced_checks_pass() ? 0 : 2),
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(CodeTracking, StoringReferenceBytesBackMarksNothing)
{
    register_text();
    ASSERT_EQ(dirty_ram_text_image_registered(), 1);
    psx_write_word(0x80011004, ref_word(0x11004));
    psx_write_byte(0x80011008, s_text_ref[0x1008]);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    // The complement differs from the reference in each of its four bytes.
    psx_write_word(0x80011004, ~ref_word(0x11004));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), page_bit(0x11000));
    psx_write_word(0x80011004, ref_word(0x11004));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), page_bit(0x11000)) << "writing back clears nothing";
    EXPECT_EQ(text_guard_note_write(0x12000, ~ref_word(0x12000), 4), page_bit(0x12000));
    // 0x13FFE + 4 is 0x14002, past the end at 0x14000. Such a store is ignored as a whole, even
    // though its first two bytes lie in the text. The next one ends exactly at 0x14000 and is
    // compared.
    EXPECT_EQ(text_guard_note_write(0x13FFE, 0, 4), 0u) << "store reaches past the reference";
    EXPECT_EQ(text_guard_note_write(0x13FFC, ref_word(0x13FFC), 4), 0u);
}

TEST_F(CodeTracking, TheTextVerdictEpochMovesWhereAnAnswerMayChange)
{
    register_text();
    // A caller may keep an earlier verdict while this number stays the same. The checks below ask
    // only whether it moved, not by how much.
    uint64_t epoch = dirty_ram_text_verdict_epoch();
    psx_write_word(0x80011004, ref_word(0x11004));
    EXPECT_EQ(dirty_ram_text_verdict_epoch(), epoch) << "the same bytes on a page that is not compared";
    psx_write_word(0x80011004, ~ref_word(0x11004));
    EXPECT_NE(dirty_ram_text_verdict_epoch(), epoch) << "the text differs from the reference";
    epoch = dirty_ram_text_verdict_epoch();
    // The page was marked modified by the store before, so its contents decide the verdict, and
    // restoring them can turn a refusal into a pass.
    psx_write_word(0x80011004, ref_word(0x11004));
    EXPECT_NE(dirty_ram_text_verdict_epoch(), epoch) << "the reference's bytes back on a compared page";
    epoch = dirty_ram_text_verdict_epoch();
    dirty_ram_mark_executable_range(0x12000, 4);
    EXPECT_NE(dirty_ram_text_verdict_epoch(), epoch) << "a page becomes dirty";
    epoch = dirty_ram_text_verdict_epoch();
    dirty_ram_clear_image_baseline();
    EXPECT_NE(dirty_ram_text_verdict_epoch(), epoch) << "the image's dirty pages cleared";

    const uint64_t blocked = dirty_ram_text_native_blocked();
    dirty_ram_text_refused_again();
    EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1) << "a kept refusal counts as the guard's own";
    register_text();
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
}

TEST_F(CodeTracking, ModifiedPageIsComparedAndRefusedUntilBlessed)
{
    register_text();
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
    const uint32_t original = ref_word(0x11004);
    psx_write_word(0x80011004, ~original);
    // The changed word at 0x11004 lies outside both 0x11800 to 0x118FF and 0x11100 to 0x111FF, so
    // both checks pass even though the page is marked modified.
    EXPECT_EQ(dirty_ram_text_native_ok(0x11800), 1) << "the 256 bytes from 0x11800 still match";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 1);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    // This window contains 0x11004. The failed comparison sets the page's diverged bit, which from
    // then on refuses every address in the page without regard to its own bytes.
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), page_bit(0x11000));
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11800), 0) << "the whole page is refused now";
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 1);

    // The source is RAM itself, so afterwards the reference equals RAM. The page is still compared
    // because its modified bit stays, and it now passes.
    dirty_ram_text_bless(0x11000, memory_get_ram_ptr() + 0x11000, 0x1000);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), page_bit(0x11000)) << "modified bits stay";
    EXPECT_EQ(ref_word(0x11004), ~original) << "the reference takes the blessed bytes";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
    // This count is a running total of pages that diverged; a bless clears the bit but does not
    // lower the count.
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
}

TEST_F(CodeTracking, DirtyPagesInsideTheTextAreCompared)
{
    register_text();
    memory_get_ram_ptr()[0x13FF8] ^= 0xFF; // behind the bus's back
    EXPECT_EQ(dirty_ram_text_native_ok(0x13F00), 1) << "clean page, no comparison";
    dirty_ram_mark_executable_range(0x13000, 0x1000);
    // 256 bytes from 0x13FF0 would run to 0x140F0, so the comparison is cut to the 16 bytes before
    // 0x14000. The changed byte at 0x13FF8 is among them.
    EXPECT_EQ(dirty_ram_text_native_ok(0x13FF0), 0) << "compares up to the end of the reference";
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), page_bit(0x13000));
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1) << "outside the reference";
    dirty_ram_mark_executable_range(0x20000, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
}

TEST_F(CodeTracking, BlessCopiesOnlyTheOverlapWithTheReference)
{
    register_text();
    std::vector<uint8_t> fresh(0x2000, 0xEE);
    // The reference holds 0xD5 here, so the marked page is compared and refused, giving the bless
    // a diverged bit to clear.
    memory_get_ram_ptr()[0x10010] = 0xEE;
    dirty_ram_mark_executable_range(0x10000, 0x1000);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
    // The source covers 0xF000 to 0x10FFF, but the reference starts at 0x10000. Only the second
    // half may be copied; writing the first would land in front of the array.
    dirty_ram_text_bless(0xF000, fresh.data(), 0x2000);
    EXPECT_EQ(s_text_ref[0], 0xEE);
    EXPECT_EQ(s_text_ref[0xFFF], 0xEE);
    EXPECT_EQ(s_text_ref[0x1000], text_pattern(0x1000));
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
}

TEST_F(CodeTracking, RangeChecksRefuseZeroLengthAndOutOfReferenceRanges)
{
    register_text();
    const PsxGameCodeRange zero = {0x80010000, 0};
    // This range ends at 0x10004 and so straddles the start of the reference; the next one ends at
    // 0x14010 and straddles its end. Partial overlap is refused, not clipped.
    const PsxGameCodeRange below = {0x8000FFFC, 8};
    const PsxGameCodeRange past = {0x80013FF0, 0x20};
    const PsxGameCodeRange good = {0x80010000, 0x100};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&zero, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&below, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&past, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 3u);
    // A null list or a count of zero is refused too, but unlike a bad range it does not add to the
    // blocked count.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&good, 0), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 3u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&good, 1), 1);
    set_switch("PSX_FORCE_INTERP", "1");
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&good, 1), 0);
}

TEST_F(CodeTracking, RangeChecksCompareOnlyTouchedRanges)
{
    register_text();
    memory_get_ram_ptr()[0x10020] ^= 0xFF; // behind the bus's back
    // Spans pages 0x10 and 0x11, neither of which has a dirty or modified bit, so the changed byte
    // at 0x10020 goes unnoticed.
    const PsxGameCodeRange clean = {0x80010000, 0x1100};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&clean, 1), 1) << "clean pages pass without comparison";

    // The first store sets the modified bit of page 0x12 and the second restores the bytes,
    // leaving a page that must be compared and is equal.
    psx_write_word(0x80012010, ~ref_word(0x12010));
    psx_write_word(0x80012010, ref_word(0x12010));
    // The second range starts in clean page 0x11 and ends at 0x12100, so it reaches the modified
    // page.
    const PsxGameCodeRange equal[] = {{0x80010000, 0x100}, {0x80011F00, 0x200}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(equal, 2), 1) << "modified but equal";

    // The starting value 99 shows that the call really writes the count. Either output pointer may
    // be null.
    uint64_t count = 99;
    dirty_ram_text_exact_mismatch_stats(&count, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), page_bit(0x12000));
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
}

TEST_F(CodeTracking, DifferingRangeRecordsTheMismatch)
{
    register_text();
    const uint32_t ref = ref_word(0x12010);
    // Flips only the second byte of the word, so the first difference is at 0x12011: the reference
    // has 0xE2 and RAM 0x1D.
    psx_write_word(0x80012010, ref ^ 0x0000FF00u);
    const PsxGameCodeRange ranges[] = {{0x80010000, 0x40}, {0x80012000, 0x40}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(ranges, 2), 0);
    uint64_t count = 0;
    uint32_t record[5] = {};
    dirty_ram_text_exact_mismatch_stats(&count, record);
    EXPECT_EQ(count, 1u);
    // The record holds the start and length of the failing range, the address of the first
    // differing byte, then the RAM byte and the reference byte.
    EXPECT_EQ(record[0], 0x80012000u);
    EXPECT_EQ(record[1], 0x40u);
    EXPECT_EQ(record[2], 0x80012011u);
    EXPECT_EQ(record[3], ((ref >> 8) & 0xFFu) ^ 0xFFu);
    EXPECT_EQ(record[4], (ref >> 8) & 0xFFu);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u) << "range checks leave the bitmaps alone";
    dirty_ram_text_exact_mismatch_stats(nullptr, nullptr);

    const PsxGameCodeRange dirty_range = {0x80013000, 0x10};
    // The changed byte at 0x1300F is the last of the 16, which shows that the comparison reaches
    // the end of the range.
    memory_get_ram_ptr()[0x1300F] ^= 1;
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&dirty_range, 1), 1);
    dirty_ram_mark_executable_range(0x13000, 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&dirty_range, 1), 0) << "a dirty page is compared too";
    dirty_ram_text_exact_mismatch_stats(&count, record);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(record[2], 0x8001300Fu);
}

TEST_F(CodeTracking, RestoreResyncMarksDifferingTextPages)
{
    register_text();
    // Sets the modified bit of page 0x10, while the direct writes below put its bytes back. The
    // resync must therefore drop that bit and set the one for page 0x12, going by the bytes and
    // not by the old bitmap.
    psx_write_word(0x80010000, ~ref_word(0x10000));
    memory_get_ram_ptr()[0x12345] ^= 0x10;
    memory_get_ram_ptr()[0x10000] = s_text_ref[0];
    memory_get_ram_ptr()[0x10001] = s_text_ref[1];
    memory_get_ram_ptr()[0x10002] = s_text_ref[2];
    memory_get_ram_ptr()[0x10003] = s_text_ref[3];
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), page_bit(0x12000));
    // The resync marks pages for comparison but passes no verdict on them.
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
}

// ---- Overlay watch ----

TEST_F(CodeTracking, WatchedPagesCountWrites)
{
    // The range ends at 0x21800, inside page 0x21. Watching works by whole pages, so the stores to
    // 0x21FFF count although they lie beyond the range.
    overlay_watch_set_range(0x20800, 0x1000);
    EXPECT_EQ(g_code_tracking.overlay_watch.bitmap[1], 3u);
    psx_write_word(0x80020010, 1);
    psx_write_byte(0x80021FFF, 1);
    psx_write_byte(0x80021FFF, 2);
    psx_write_word(0x80022000, 1);
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[0x20], 1u);
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[0x21], 2u);
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[0x22], 0u);
    // Pages 0x20, 0x21 and 0x22 contribute 1 + 2 + 0. A length of one byte still adds the full
    // counter of its page.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x20000, 0x3000), 3u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x21000, 1), 2u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x21000, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);
    // Clearing stops the counting for page 0x20 but keeps the count reached so far.
    overlay_watch_clear_range(0x20000, 1);
    psx_write_word(0x80020010, 2);
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[0x20], 1u);
    EXPECT_EQ(g_code_tracking.overlay_watch.bitmap[1], 2u);
}

TEST_F(CodeTracking, StoresDropTheInterpreterCacheOfTheirPage)
{
    const uint32_t page = 0x30, offset = page * PSX_INTERP_PC_BYTES_PER_PAGE;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    // Two pages' worth of bits are filled in each bitmap, so that clearing too much would show in
    // the slice of the next page.
    std::memset(g_dirty_ram_exec_pc_bitmap + offset, 0xFF, 2 * PSX_INTERP_PC_BYTES_PER_PAGE);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + offset, 0xFF, 2 * PSX_INTERP_PC_BYTES_PER_PAGE);
    for (auto &plane : g_dirty_ram_dispatch_seg_bitmap)
        std::memset(plane + offset, 0xFF, 2 * PSX_INTERP_PC_BYTES_PER_PAGE);
    psx_write_byte(0x80030004, 1);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[page >> 5], 0u);
    // Checking the first and last byte of the slice shows that the clear covers it from end to
    // end.
    const uint32_t last = offset + PSX_INTERP_PC_BYTES_PER_PAGE - 1;
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[offset], 0);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[last], 0);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[last], 0);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[2][last], 0);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[last + 1], 0xFF) << "the next page keeps its cache";
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[0][last + 1], 0xFF);
    dirty_ram_reset_for_boot();
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[last + 1], 0);
}

TEST_F(CodeTracking, RamRestoreInvalidatesEverything)
{
    // Starting from 7 shows that the restore increments the counters instead of setting them. Page
    // 2047, the last of 8 MB, is raised too although RAM is 2 MB here.
    g_code_tracking.overlay_watch.page_gen[5] = 7;
    activate_kernel();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[5], 8u);
    EXPECT_EQ(g_code_tracking.overlay_watch.page_gen[2047], 1u);
    // Verdict 0 means not yet compared, 1 matches the ROM and 2 differs from it.
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(kernel_stat(4), 2u) << "compared again";
}

// ---- Kernel bless ----

TEST_F(CodeTracking, KernelBodiesRunNativelyWhileTheyMatchTheRom)
{
    activate_kernel();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(g_code_tracking.kbless.enabled, 1);
    // 0x520 lies inside the first body, but a body can be entered only through its key. 0x600 is
    // the exclusive end of the window.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x520), 0) << "not a body key";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0) << "past the window";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FC), 0);
    EXPECT_EQ(kernel_stat(0), 3u);
    EXPECT_EQ(kernel_stat(1), 1u);
    EXPECT_EQ(kernel_stat(2), 0u);
    // Two approvals needed one comparison: the second was answered from the kept verdict. The
    // three refused addresses add to neither counter.
    EXPECT_EQ(kernel_stat(3), 2u);
    EXPECT_EQ(kernel_stat(4), 1u);
    EXPECT_EQ(kernel_stat(6), 1u);
}

TEST_F(CodeTracking, KernelByteStoreDropsOnlyThatBodysVerdict)
{
    activate_kernel();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    const uint64_t invalidations = kernel_stat(5);
    // Read from the global directly and later compared as a difference, since it is not corrected
    // by kernel_stat.
    const uint64_t mismatches = g_code_tracking_stats.kbless.mismatches;
    psx_write_byte(0x80000510, kernel_rom_byte(0x510) ^ 0xFF);
    EXPECT_EQ(kernel_stat(5), invalidations + 1);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 0);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[1], 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(kernel_stat(4), 2u) << "the untouched body is not compared again";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(kernel_stat(4), 3u);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 2);
    EXPECT_EQ(g_code_tracking_stats.kbless.mismatches, mismatches + 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(kernel_stat(4), 3u) << "a refusal sticks until the body is written";
    // Storing the ROM byte does not approve the body by itself. It drops the refusal, and the next
    // query compares again and passes.
    psx_write_byte(0x80000510, kernel_rom_byte(0x510));
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(kernel_stat(2), 0u);
}

TEST_F(CodeTracking, KernelStoresDropTheVerdictsOfTheBodiesOfTheActiveTable)
{
    activate_kernel(kGappedBackend);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    const uint64_t invalidations = kernel_stat(5);
    // These words lie inside the window but in no body: 0x520 follows the first body directly,
    // 0x544 ends where the second begins, and 0x580 is its exclusive end.
    const uint32_t beside[] = {0x520, 0x530, 0x53C, 0x544, 0x580, 0x5F0};
    for (uint32_t a : beside)
        psx_write_word(0x80000000u | a, 0);
    EXPECT_EQ(kernel_stat(5), invalidations) << "stores beside every body";
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 1);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[1], 1);
    // RAM already holds this byte. The verdict is dropped because of the address written, whatever
    // the value.
    psx_write_byte(0x80000548, kernel_rom_byte(0x548));
    EXPECT_EQ(g_code_tracking.kbless.verdicts[1], 0);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 1);

    // Another table in its place without a reset: its bodies count.
    activate_kernel();
    // The helper has copied the ROM window again, which also replaces the zeros stored above.
    // Otherwise the first body, now reaching to 0x540, would not match.
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    const uint64_t before = kernel_stat(5);
    psx_write_byte(0x80000530, kernel_rom_byte(0x530));
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 0) << "0x530 is inside the first body now";
    EXPECT_EQ(kernel_stat(5), before + 1);
}

TEST_F(CodeTracking, KernelPatchRangesAreNotCompared)
{
    activate_kernel();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    const uint64_t skips = kernel_stat(7);
    // The address lies in the patch range, yet the store still drops the verdict of the second
    // body. The new comparison then steps over 0x560 to 0x567 and approves it.
    psx_write_byte(0x80000562, kernel_rom_byte(0x562) ^ 0xFF);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[1], 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(kernel_stat(7), skips + 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x568), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x560), 0);
}

TEST_F(CodeTracking, KernelPatchRangesCanBeSwitchedOff)
{
    // The same store as in the previous test now leads to a refusal, because without the ranges
    // 0x562 is compared like any other byte.
    set_switch("PSX_KERNEL_PATCH_RANGES", "0");
    activate_kernel();
    psx_write_byte(0x80000562, kernel_rom_byte(0x562) ^ 0xFF);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(kernel_stat(6), 0u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x568), 0);
}

TEST_F(CodeTracking, KernelBlessCanBeSwitchedOff)
{
    set_switch("PSX_KERNEL_BLESS", "0");
    activate_kernel();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(g_code_tracking.kbless.enabled, 0);
    // The refusal comes before any comparison with the ROM.
    EXPECT_EQ(kernel_stat(4), 0u);
}

TEST_F(CodeTracking, EmptyKernelWindowTurnsKernelBlessOff)
{
    activate_kernel(kEmptyWindowBackend);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(g_code_tracking.kbless.enabled, 0);
}

TEST_F(CodeTracking, RangesOverTheKernelWindowDropEveryVerdict)
{
    activate_kernel();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x580), 1);
    const uint64_t invalidations = kernel_stat(5);
    // This range starts at the window's exclusive end and the next one ends at its start, so
    // neither shares a byte with it.
    dirty_ram_mark_executable_range(0x600, 0x100);
    psx_kernel_bless_note_range(0x400, 0x100);
    EXPECT_EQ(kernel_stat(5), invalidations) << "ranges beside the window";
    // Only the last byte of the window is touched, and the huge length must not wrap. All verdicts
    // go, but the count rises by two since the body at 0x540 held none.
    psx_kernel_bless_note_range(0x5FF, 0xFFFFFFFF);
    EXPECT_EQ(kernel_stat(5), invalidations + 2);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[0], 0);
    EXPECT_EQ(g_code_tracking.kbless.verdicts[2], 0);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x580), 1);
    const uint32_t gen = g_dirty_ram_code_gen;
    // Marking a range also tells the kernel bless about it; one verdict was held, so one is
    // dropped. Page 0 is already dirty from the earlier mark, yet the generation still moves.
    dirty_ram_mark_executable_range(0x4F0, 0x20);
    EXPECT_EQ(kernel_stat(5), invalidations + 3);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(CodeTrackingDeathTest, KernelWindowPastTheRomIsFatal)
{
    // Activation accepts the oversized window; the check comes with the first query.
    ASSERT_EQ(psx_bios_activate(&kOversizedBackend), 1);
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7FF80,\\+0x100\\) exceeds the 524288-byte ROM");
    // The window is checked even when kernel bless is off. The first exit happened in a child
    // process, so this process has not made the query yet.
    set_switch("PSX_KERNEL_BLESS", "0");
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1), "exceeds the 524288-byte ROM");
}

struct PatchCase {
    const char *name;
    // Zero can stand for no difference because the RAM addresses in use start at 0x100.
    uint32_t diff_at; // 0: RAM equals ROM
    uint32_t start;
    uint32_t end;
    int expected;
    uint64_t skips;
};

TEST(CodeTrackingPatchCmp, ComparesAroundPatchRanges)
{
    // RAM address a corresponds to rom[0x10 + (a - 0x100)], so 0x112 is compared with rom[0x22].
    constexpr uint32_t kLo = 0x100, kRomOff = 0x10;
    const PsxKernelPatchRange ranges[] = {{0x110, 0x118}, {0x120, 0x128}};
    // The last column counts ranges stepped over before the comparison ends. A difference at 0x119
    // gives 1: the first range is skipped, then 0x118 to 0x11F fails before the second. A body
    // starting at 0x114 goes straight on to 0x118. Empty and reversed bodies compare nothing and
    // count as equal.
    const PatchCase cases[] = {
        {"equal body", 0, 0x100, 0x140, 0, 2},
        {"difference inside a range", 0x112, 0x100, 0x140, 0, 2},
        {"difference before the ranges", 0x105, 0x100, 0x140, 1, 0},
        {"difference between the ranges", 0x119, 0x100, 0x140, 1, 1},
        {"difference after the ranges", 0x130, 0x100, 0x140, 1, 2},
        {"body starting inside a range", 0x115, 0x114, 0x11C, 0, 1},
        {"body ending inside a range", 0x113, 0x100, 0x114, 0, 1},
        {"body after every range", 0x12A, 0x128, 0x130, 1, 0},
        {"difference outside the body", 0x130, 0x100, 0x130, 0, 2},
        {"empty body", 0x100, 0x100, 0x100, 0, 0},
        {"reversed body", 0x100, 0x120, 0x100, 0, 0},
    };
    uint8_t rom[kRomOff + 0x40];
    // Indexed by the full RAM address, so the array also has room for the 0x100 bytes below the
    // body area. They stay unset and no case reads them.
    uint8_t ram[kLo + 0x40];
    for (const PatchCase &c : cases) {
        // Both arrays are rebuilt for each case, since the previous one may have changed a byte.
        // The 80 ROM values run from 1 to 238 without repeating.
        for (uint32_t k = 0; k < sizeof rom; ++k)
            rom[k] = static_cast<uint8_t>(k * 3 + 1);
        for (uint32_t a = kLo; a < sizeof ram; ++a)
            ram[a] = rom[kRomOff + (a - kLo)];
        if (c.diff_at)
            ram[c.diff_at] ^= 0x40;
        uint64_t skips = 0;
        EXPECT_EQ(psx_kernel_patch_cmp(ranges, 2, ram, rom, kLo, kRomOff, c.start, c.end, &skips), c.expected)
            << c.name;
        EXPECT_EQ(skips, c.skips) << c.name;
        // The skip counter is optional; passing null must not change the result.
        EXPECT_EQ(psx_kernel_patch_cmp(ranges, 2, ram, rom, kLo, kRomOff, c.start, c.end, nullptr), c.expected)
            << c.name;
    }
    ram[0x112] ^= 0x40;
    EXPECT_EQ(psx_kernel_patch_cmp(nullptr, 0, ram, rom, kLo, kRomOff, 0x100, 0x140, nullptr), 1);
    EXPECT_EQ(psx_kernel_patch_cmp(ranges, 0, ram, rom, kLo, kRomOff, 0x100, 0x140, nullptr), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 2, 0x118), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 2, 0x128), 1);
    // 0x120 is where the second range starts, and a start does not count as an end.
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 2, 0x120), 0);
    EXPECT_EQ(psx_kernel_patch_ends_at(nullptr, 0, 0x118), 0);
}

} // namespace
