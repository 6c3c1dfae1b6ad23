// The save-state menu and rewind strip images: pixel probes at the places
// and in the colours the panels are laid out with, the font's fallbacks,
// and the image caches.
#include "machine_fixture.h"

#include "scoped_env.h"
#include "scratch_files.h"
#include "host/startup/console_wiring.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace savestate_test;
using test_support::ScopedEnv;

// Colours are 32-bit ARGB with alpha in the top byte. The strip's background has alpha 0xE0, so a
// probe whose top byte is 0xFF has hit something drawn over it.
constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kMenuBack = 0xFF0F1118u;
constexpr uint32_t kStripBack = 0xE0101218u;

// The glyph rows of the characters the probes read (bit 0 leftmost).
const std::vector<uint8_t> kGlyphA = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
const std::vector<uint8_t> kGlyphQuestion = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};
const std::vector<uint8_t> kGlyph0 = {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00};
const std::vector<uint8_t> kGlyph1 = {0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00};
const std::vector<uint8_t> kGlyph2 = {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00};
const std::vector<uint8_t> kGlyph5 = {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00};
const std::vector<uint8_t> kGlyph6 = {0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00};
const std::vector<uint8_t> kGlyphS = {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00};
const std::vector<uint8_t> kGlyphN = {0x63, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x63, 0x00};

struct Image {
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[y * w + x]; }
    // The rows of the 8 x 8 cell at (x, y) as glyph bytes: the pixels of colour.
    std::vector<uint8_t> cell(int x, int y, uint32_t colour) const
    {
        // Bit c of row r is set when that pixel equals the colour exactly, so text in a different
        // colour reads as eight zero rows. A top row of 0x1E means columns 1 to 4 are lit.
        std::vector<uint8_t> rows(8);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                rows[r] |= at(x + c, y + r) == colour ? 1 << c : 0;
        return rows;
    }
};

Image menu_image()
{
    Image i;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(psx_savestate_menu_overlay_image(&i.px, &i.w, &i.h), 1);
    return i;
}

Image strip_image()
{
    Image i;
    EXPECT_EQ(psx_rewind_overlay_image(&i.px, &i.w, &i.h), 1);
    return i;
}

// Each test starts with a closed menu on slot 0, no unavailable text, saves under its own scratch
// folder and the rewind shut down; open_strip brings the rewind up for the tests that need it.
class OverlayImageTest : public MachineTest {
protected:
    test_files::ScratchDir dir_;
    ScopedEnv env_;

    void SetUp() override
    {
        MachineTest::SetUp();
        savestate_configure((dir_ / "saves").c_str(), kBios, kEntry, "openbios", 0);
        psx_savestate_menu_set_unavailable(nullptr);
        psx_savestate_menu_set_state(0, 0);
        // The variables go in before the settings are forgotten and before open_strip configures
        // the rewind, so the configuration reads these values. An interval of 1 gives one snapshot
        // per frame, which open_strip counts on.
        env_.set("PSX_REWIND", "1").set("PSX_REWIND_INTERVAL", "1");
        psx_rewind_forget_settings();
        psx_rewind_shutdown();
        cpu.pc = 0x80010040u;
    }

    void TearDown() override
    {
        psx_savestate_menu_set_state(0, 0);
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        savestate_configure("", 0, 0, nullptr, 0);
        psx_console_wire();
        MachineTest::TearDown();
    }

    void write_thumb(int slot, uint32_t argb)
    {
        char path[600];
        ASSERT_EQ(savestate_slot_file(slot, "thumb", path, sizeof path), 1);
        const savestate_thumb_header h = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
        // The file is the header followed at once by the pixels, four bytes each in host byte
        // order. The size is the header plus a multiple of four, so the loop's last copy ends
        // exactly at the end.
        Bytes file(sizeof h + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
        std::memcpy(file.data(), &h, sizeof h);
        for (size_t at = sizeof h; at < file.size(); at += 4)
            std::memcpy(&file[at], &argb, 4);
        test_files::write_bytes(path, file);
    }

    // A configured rewind with `frames` snapshots and the browser shown.
    void open_strip(int frames)
    {
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        testing::internal::GetCapturedStderr();
        for (int f = 0; f < frames; ++f) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, cpu.pc);
        }
        ASSERT_EQ(psx_rewind_snap_count(), frames);
        ASSERT_EQ(psx_rewind_toggle(), 1);
        // The panel slides in over time. Two ticks 200 apart are enough to bring the slide to 1,
        // its resting place, where the pixel positions in the tests hold.
        psx_rewind_present_tick(1000);
        psx_rewind_present_tick(1200);
        ASSERT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    }
};

TEST_F(OverlayImageTest, AClosedMenuHasNoImage)
{
    // The outputs start as non-null and 5, so the null and zeros below prove that the call writes
    // them even when it answers 0.
    const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
    int w = 5, h = 5;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(OverlayImageTest, TheVisibleCardsFollowTheSelection)
{
    // Three cards show at a time, with the selected one in the middle where the list allows. Slot
    // 5 gives cards 4, 5 and 6; slot 0 stays at the top; slot 11 is the last, so the view starts
    // at 9. Printed numbers are one higher: for slot 5 the range starts with 05 and the label
    // reads 06.
    const struct {
        int slot;
        const std::vector<uint8_t> *first_digit, *second_digit; // of the range line's first number
        int first_card_slot;
        const std::vector<uint8_t> *label_tens, *label_ones; // of the selected card's "SLOT nn"
    } cases[] = {{0, &kGlyph0, &kGlyph1, 0, &kGlyph0, &kGlyph1},
                 {11, &kGlyph1, &kGlyph0, 9, &kGlyph1, &kGlyph2},
                 {5, &kGlyph0, &kGlyph5, 4, &kGlyph0, &kGlyph6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        psx_savestate_menu_set_state(1, c.slot);
        const Image i = menu_image();
        ASSERT_EQ(i.w, 640);
        ASSERT_EQ(i.h, 480);
        EXPECT_EQ(i.cell(24, 42, 0xFF7F8796u), *c.first_digit);
        EXPECT_EQ(i.cell(32, 42, 0xFF7F8796u), *c.second_digit);
        const int k = c.slot - c.first_card_slot; // the selected card
        // Cards stand 114 pixels apart from row 58. For slot 11, k is 2 and y is 286.
        const int y = 58 + 114 * k;
        EXPECT_EQ(i.at(28, y), kGold) << "the selected card's outline";
        EXPECT_EQ(i.at(40, y + 50), 0xFF2B2830u);
        const int other = (k + 1) % 3, oy = 58 + 114 * other;
        EXPECT_EQ(i.at(28, oy), 0xFF303746u);
        EXPECT_EQ(i.at(40, oy + 50), 0xFF191D27u);
        EXPECT_EQ(i.cell(524, y + 82, kGold), kGlyphS) << "SELECT";
        EXPECT_EQ(i.cell(86, y + 18, kGold), *c.label_tens) << "the slot's number, from 1";
        EXPECT_EQ(i.cell(94, y + 18, kGold), *c.label_ones);
        EXPECT_EQ(i.cell(524, oy + 82, kGold), std::vector<uint8_t>(8, 0));
    }
}

TEST_F(OverlayImageTest, AnEmptySlotShowsNewSlotAndThePlaceholder)
{
    psx_savestate_menu_set_state(1, 0);
    const Image i = menu_image();
    const int y = 58;
    EXPECT_EQ(i.at(146, y + 3), 0xFF3A4352u) << "the placeholder's outline";
    EXPECT_EQ(i.at(150, y + 10), 0xFF242A35u);
    EXPECT_EQ(i.cell(197, y + 46, 0xFF707887u), kGlyphN) << "NEW";
    EXPECT_EQ(i.cell(306, y + 42, 0xFFFFFFFFu), kGlyphN) << "NEW SLOT, white on the selected card";
    EXPECT_EQ(i.cell(306, y + 114 + 42, 0xFFB2B8C2u), kGlyphN) << "and grey on the others";
    EXPECT_EQ(i.at(0, 0), 0xFF171B25u);
    EXPECT_EQ(i.at(0, 50), kMenuBack);
    EXPECT_EQ(i.at(0, 479), 0xFF171B25u);
}

TEST_F(OverlayImageTest, ASlotThumbnailFillsItsBoxAfterTheSlotsChanged)
{
    psx_savestate_menu_set_state(1, 1);
    // Drawing once before the file exists puts the missing thumbnail in the cache, which the next
    // check depends on.
    EXPECT_EQ(menu_image().at(150, 58 + 114 + 10), 0xFF242A35u);
    write_thumb(1, 0xFF123456u);
    EXPECT_EQ(menu_image().at(150, 58 + 114 + 10), 0xFF242A35u) << "cached until told";
    psx_savestate_menu_note_slots_changed();
    const Image i = menu_image();
    EXPECT_EQ(i.at(146, 58 + 114 + 3), 0xFF123456u);
    // Offsets 135 and 101 are still inside the picture, and 136 across is card again, so the box
    // is 136 pixels wide.
    EXPECT_EQ(i.at(146 + 135, 58 + 114 + 3 + 101), 0xFF123456u);
    EXPECT_EQ(i.at(146 + 136, 58 + 114 + 50), 0xFF2B2830u) << "the box ends there";
}

TEST_F(OverlayImageTest, TextPrintsInCapitalsWithQuestionMarksForTheRest)
{
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("a|~"), 3);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("a|~"), 0) << "unchanged";
    int open = 0, slot = -1, reason = 0;
    psx_savestate_menu_get_state(&open, &slot, &reason);
    // The menu is open (1) on slot 0, which leaves 1 for the reason. Left unwritten, the three
    // would add up to -1.
    EXPECT_EQ(open + slot + reason, 2);
    const Image i = menu_image();
    EXPECT_EQ(i.cell(32, 454, kGold), kGlyphA);
    EXPECT_EQ(i.cell(40, 454, kGold), kGlyphQuestion);
    EXPECT_EQ(i.cell(48, 454, kGold), kGlyphQuestion);
}

TEST_F(OverlayImageTest, LoadAndSaveHintsDimWhileUnavailable)
{
    psx_savestate_menu_set_state(1, 0);
    // "L" has its leftmost column set in the top row.
    EXPECT_EQ(menu_image().at(156, 428), 0xFFE2E5EBu);
    psx_savestate_menu_set_unavailable("Save states are unavailable in this game mode");
    const Image i = menu_image();
    EXPECT_EQ(i.at(156, 428), 0xFF707887u) << "LOAD";
    // The top row of S is 0x1E, with column 0 clear, so the probe looks one pixel in.
    EXPECT_EQ(i.at(56 + 1, 428), 0xFFE2E5EBu) << "SLOT keeps its colour";
    EXPECT_EQ(i.at(8, 420), 0xFF171B25u);
}

TEST_F(OverlayImageTest, TheSlotIsClamped)
{
    EXPECT_EQ(psx_savestate_menu_set_state(1, 40), 11);
    EXPECT_EQ(psx_savestate_menu_set_state(1, -3), 0);
}

TEST_F(OverlayImageTest, WithoutSnapshotsTheStripSaysSoAndDrawsNoStrip)
{
    open_strip(0);
    const Image i = strip_image();
    ASSERT_EQ(i.w, 640);
    ASSERT_EQ(i.h, 176);
    EXPECT_EQ(i.cell(120, 8, 0xFF888888u), kGlyphN);
    EXPECT_EQ(i.at(300, 60), kStripBack);
    EXPECT_EQ(i.at(0, 100), kStripBack);
}

TEST_F(OverlayImageTest, TheNewestSitsAtTheCentreWithTheOlderOnesToItsLeft)
{
    open_strip(10);
    const Image i = strip_image();
    EXPECT_EQ(i.cell(120, 8, 0xFFE8E8E8u), kGlyph1) << "10 / 10";
    // The selected thumbnail starts at (260, 20) and its gold border is three pixels wide: 260 - 3
    // and 20 - 3 here, and the far corner at (382, 112) below.
    EXPECT_EQ(i.at(257, 17), kGold) << "the selected record's border";
    EXPECT_EQ(i.at(260 + 122, 20 + 92), kGold);
    EXPECT_EQ(i.at(260 + 123, 60), kStripBack) << "nothing newer";
    EXPECT_EQ(i.at(260 + 60, 20 + 45) >> 24, 0xFFu) << "an opaque thumbnail";
    // Older records are 106 pixels apart: 260 - 106 is 154, and 154 - 106 is 48. Each is 96 by 72
    // from row 28, inside a one-pixel border.
    for (int x : {154, 48}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(i.at(x - 1, 27), 0xFF3A3A3Au);
        EXPECT_EQ(i.at(x + 96, 27 + 73), 0xFF3A3A3Au);
        EXPECT_EQ(i.at(x + 40, 60) >> 24, 0xFFu);
    }
    EXPECT_EQ(i.at(0, 60) >> 24, 0xFFu) << "the record at x -58 is cut at the edge";
    EXPECT_EQ(i.at(0, 120), kStripBack);
}

TEST_F(OverlayImageTest, StepsMoveTheStripAndNewerRecordsStandApart)
{
    open_strip(3);
    // From the newest of three, two steps back select the oldest, so both others lie to the right.
    psx_rewind_move(-2);
    const Image i = strip_image();
    EXPECT_EQ(i.at(257, 17), kGold);
    // Newer records stand 24 pixels further right (past the wider selected
    // box): one newer at 260 + 106 + 24, two newer at 260 + 212 + 24.
    for (int x : {390, 496}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(i.at(x - 1, 27), 0xFF3A3A3Au);
        EXPECT_EQ(i.at(x - 2, 60), kStripBack);
        EXPECT_EQ(i.at(x + 40, 60) >> 24, 0xFFu);
    }
    // The right border of the last box is at 496 + 96, or 592, so 600 is past it.
    EXPECT_EQ(i.at(600, 60), kStripBack);
}

TEST_F(OverlayImageTest, AHiddenStripHasNoImage)
{
    open_strip(1);
    psx_rewind_cancel();
    // The ticks after the cancel give the panel time to slide out before the image is asked for.
    psx_rewind_present_tick(3000);
    psx_rewind_present_tick(3200);
    const uint32_t *px = nullptr;
    int w = 1, h = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
}

} // namespace
