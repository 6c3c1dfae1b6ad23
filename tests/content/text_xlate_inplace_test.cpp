// Labels, messages and separators rewritten in guest RAM by the hook's
// passes, and VRAM patches written after uploads.
#include "text_xlate_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace xlate_test;
using Json = nlohmann::json;

constexpr uint32_t kLabel = 0x80100000u;
constexpr uint32_t kMessage = 0x80100100u;

class TextXlateInPlace : public TextXlateTest {
protected:
    // Calls until the passes have run once more (they run every 512 calls).
    void run_passes()
    {
        for (int i = 0; i < 512; ++i)
            call(0);
    }

    static Json stats() { return Json::parse(report("stats")); }
};

TEST_F(TextXlateInPlace, ALabelFillsItsFieldWithWholeCodes)
{
    const struct {
        const char *text;
        uint32_t width;
        const char *written;
    } cases[] = {
        {"ABC", 5, "6082 6182"},          // two characters in the four bytes of a 5-byte field
        {"A", 5, "6082 4081"},            // one character and a full-width space
        {"A\\n\\u00e9", 6, "6082 4081 4081"}, // controls and é are spaces
    };
    for (const auto &c : cases) {
        SetUp();
        table("l.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"11223344\"\nwidth = " +
                            std::to_string(c.width) + "\nen = \"" + c.text + "\"\n");
        load();
        put(kLabel, hex("11223344 55 66 77"));
        call(0);
        const Bytes before = hex("11223344 55 66 77");
        Bytes after = hex(c.written);
        after.insert(after.end(), before.begin() + static_cast<long>(after.size()), before.end());
        EXPECT_EQ(get(kLabel, 7), after) << c.text << ": the codes and nothing past them";
        EXPECT_EQ(stats()["glyph_patched"], 1);
        TearDown();
    }
}

TEST_F(TextXlateInPlace, ALabelWaitsForItsBytesAndIsWrittenOnce)
{
    table("l.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"1122\"\nen = \"A\"\n");
    load();
    call(0);
    EXPECT_EQ(stats()["glyph_pending"], 1);
    put(kLabel, hex("1122"));
    call(0);
    EXPECT_EQ(get(kLabel, 2), hex("1122")) << "the passes run every 512 calls";
    run_passes();
    EXPECT_EQ(get(kLabel, 2), hex("6082"));
    EXPECT_EQ(stats()["glyph_pending"], 0);
    put(kLabel, hex("1122"));
    run_passes();
    EXPECT_EQ(get(kLabel, 2), hex("1122")) << "done until the next load";
}

TEST_F(TextXlateInPlace, AMessageIsCutPaddedAndTerminatedByItsMode)
{
    const struct {
        const char *term;
        const char *text;
        const char *after; // the room of 7 bytes and the two bytes after it
    } cases[] = {
        {"none", "ABCDE", "6082 6182 6282 07 0808"},    // cut to whole characters, nothing more
        {"nul", "ABCDE", "6082 6182 6282 00 0808"},     // and the NUL after them
        {"nul", "A", "6082 4081 4081 00 0808"},         // padded to the largest even length
        {"ffff", "A", "6082 4081 4081 ffff 08"},
        {"nul", "A\\nB", "6082 feff 6182 00 0808"},     // a line feed as 0xFFFE
        {"nul", "\\rA", "10fc 6082 4081 00 0808"},
    };
    for (const auto &c : cases) {
        SetUp();
        table("m.toml", std::string("[[entry]]\nsrc_hex = \"01020304050607\"\nram_addr = 0x80100100\nterm = \"") +
                            c.term + "\"\nen = \"" + c.text + "\"\n");
        load();
        put(kMessage, hex("01020304050607 0808 08"));
        call(0);
        EXPECT_EQ(get(kMessage, 9), hex(c.after)) << c.term << " " << c.text;
        EXPECT_EQ(stats()["msg_inplace_patched"], 1);
        TearDown();
    }
}

TEST_F(TextXlateInPlace, AMessageAppearingLaterIsWrittenAtTheNextPass)
{
    table("m.toml", "[[entry]]\nsrc_hex = \"0102\"\nram_addr = 0x80100100\nterm = \"none\"\nen = \"A\"\n");
    load();
    call(0);
    EXPECT_EQ(stats()["msg_inplace_pending"], 1);
    put(kMessage, hex("0102"));
    run_passes();
    EXPECT_EQ(get(kMessage, 2), hex("6082"));
    EXPECT_EQ(stats()["msg_inplace_pending"], 0);
}

TEST_F(TextXlateInPlace, ASeparatorReplacesOnlyAFullWidthSpace)
{
    table("s.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\n"
                    "[[msg_sep]]\naddr = 0x80100000\n[[msg_sep]]\naddr = 0x80100010\n");
    load();
    put(kLabel, hex("4081"));
    put(kLabel + 0x10, hex("4181"));
    call(0);
    EXPECT_EQ(get(kLabel, 2), hex("ffff"));
    EXPECT_EQ(get(kLabel + 0x10, 2), hex("4181")) << "stays pending";
}

TEST_F(TextXlateInPlace, NoRewriteLeavesTheRamWindow)
{
    // A label whose field would end beyond the first 8 MiB, one of 2 GiB
    // from the user segment to the cached one, a message in the scratchpad.
    table("x.toml", "[[glyph_label]]\naddr = 0x807FFFFE\nsrc_hex = \"0000\"\nwidth = 4\nen = \"AB\"\n"
                    "[[glyph_label]]\naddr = 0x10\nsrc_hex = \"0000\"\nwidth = 0x80000000\nen = \"AB\"\n"
                    "[[entry]]\nsrc_hex = \"0000\"\nram_addr = 0x1F800000\nen = \"AB\"\n");
    load();
    call(0);
    const Json s = stats();
    EXPECT_EQ(s["glyph_pending"], 2);
    EXPECT_EQ(s["msg_inplace_pending"], 1);
}

// Rewrites reach code tracking as stores do: a page of the kernel area
// becomes dirty, an overlay-watched page counts a change, and a page whose
// code the interpreter has decoded loses its decoded state.
TEST_F(TextXlateInPlace, RewritesAreSeenAsStoresByCodeTracking)
{
    constexpr uint32_t kKernelLabel = 0x80008000u, kWatchedMessage = 0x80120000u, kDecodedSep = 0x80130000u;
    constexpr uint32_t kDecodedPage = (kDecodedSep & 0x1FFFFFFFu) >> PSX_CODE_PAGE_SHIFT;
    dirty_ram_reset_for_boot();
    overlay_watch_set_range(kWatchedMessage & 0x1FFFFFFFu, 0x1000);
    g_dirty_ram_exec_page_bitmap[kDecodedPage >> 5] |= 1u << (kDecodedPage & 31);
    table("t.toml", "[[glyph_label]]\naddr = 0x80008000\nsrc_hex = \"1122\"\nen = \"A\"\n"
                    "[[entry]]\nsrc_hex = \"0102\"\nram_addr = 0x80120000\nterm = \"none\"\nen = \"A\"\n"
                    "[[msg_sep]]\naddr = 0x80130000\n");
    load();
    put(kKernelLabel, hex("1122"));
    put(kWatchedMessage, hex("0102"));
    put(kDecodedSep, hex("4081"));
    const uint32_t watched_before = overlay_watch_pagegen_sum(kWatchedMessage & 0x1FFFFFFFu, 2);
    EXPECT_FALSE(dirty_ram_is_dirty(kKernelLabel));
    call(0);
    EXPECT_EQ(get(kKernelLabel, 2), hex("6082"));
    EXPECT_EQ(get(kWatchedMessage, 2), hex("6082"));
    EXPECT_EQ(get(kDecodedSep, 2), hex("ffff"));
    EXPECT_TRUE(dirty_ram_is_dirty(kKernelLabel));
    EXPECT_NE(overlay_watch_pagegen_sum(kWatchedMessage & 0x1FFFFFFFu, 2), watched_before);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[kDecodedPage >> 5] & (1u << (kDecodedPage & 31)), 0u);
    dirty_ram_reset_for_boot();
}

class TextXlateVram : public TextXlateInPlace {
protected:
    // A CPU-to-VRAM transfer of w x h pixels of value at (x, y).
    static void upload(int x, int y, int w, int h, uint16_t value)
    {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
        gpu_write_gp0(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
        for (int i = 0; i < (w * h + 1) / 2; ++i)
            gpu_write_gp0(static_cast<uint32_t>(value) << 16 | value);
    }

    // The 2 x 2 patch at (16, 8) that turns 0x1111 into 0x2222, 0x3333 ...
    void load_patch()
    {
        table("p.toml", "[[vram_patch]]\nx = 16\ny = 8\nw = 2\nh = 2\nsrc_hex = \"1111111111111111\"\n"
                        "en_hex = \"2222333344445555\"\n");
        load();
    }

    static std::vector<uint16_t> patch_pixels()
    {
        return {gr_vram_read(16, 8), gr_vram_read(17, 8), gr_vram_read(16, 9), gr_vram_read(17, 9)};
    }
};

TEST_F(TextXlateVram, AnUploadHoldingThePatchGetsItAgainEachTime)
{
    load_patch();
    upload(0, 0, 64, 16, 0x1111);
    EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{0x2222, 0x3333, 0x4444, 0x5555}));
    upload(16, 8, 2, 2, 0x1111);
    EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{0x2222, 0x3333, 0x4444, 0x5555}));
    EXPECT_EQ(stats()["vram_applied"], 2);
}

TEST_F(TextXlateVram, APatchPartlyOutsideTheUploadOrNotMatchingIsLeft)
{
    load_patch();
    upload(17, 8, 8, 8, 0x1111); // misses the patch's first column
    upload(16, 8, 1, 8, 0x1111);
    EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{0x1111, 0x1111, 0x1111, 0x1111}));
    gr_vram_write(17, 9, 0x1110);
    upload(0, 0, 16, 8, 0x1111); // touches nothing of it: not considered
    upload(16, 8, 1, 1, 0x1111);
    EXPECT_EQ(stats()["vram_applied"], 0);
    EXPECT_EQ(Json::parse(report("vpatch"))["applied_now"], 0) << "one pixel differs";
    gr_vram_write(17, 9, 0x1111);
    EXPECT_EQ(Json::parse(report("vpatch"))["applied_now"], 1) << "forced whatever the upload";
    EXPECT_EQ(patch_pixels(), (std::vector<uint16_t>{0x2222, 0x3333, 0x4444, 0x5555}));
}

TEST_F(TextXlateVram, NoPatchIsWrittenWhileApplyingIsOff)
{
    table("p.toml", "[[vram_patch]]\nx = 16\ny = 8\nw = 1\nh = 1\nsrc_hex = \"1111\"\nen_hex = \"2222\"\n");
    load("en");
    load("jp");
    upload(16, 8, 1, 1, 0x1111);
    EXPECT_EQ(gr_vram_read(16, 8), 0x1111);
    const Json v = Json::parse(report("vpatch"));
    EXPECT_EQ(v["applied_now"], 0);
    EXPECT_EQ(v["patches"].size(), 0u) << "none loaded in jp";
}

} // namespace
