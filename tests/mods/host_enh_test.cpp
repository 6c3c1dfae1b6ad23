// The host enhancement request record, its option-text parsers, the live
// appliers and the plugin interface's internal-resolution request.
#include "mods/host_enh.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The request record, the plugin's resolution request and the two applier slots are process-wide,
// so each test starts and ends with all four cleared.
class HostEnh : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        psx_host_enh_reset();
        psx_mod_internal_resolution_reset();
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
    }
    // Hands back a copy of the record as it stands at the call. A copy taken earlier does not
    // follow later requests or a reset.
    static PsxHostEnhRequests requests()
    {
        PsxHostEnhRequests r;
        psx_host_enh_requests(&r);
        return r;
    }
};

// The parsers share one signature, text in and int32_t out, which lets a single table drive them
// all.
struct ParserCase {
    int32_t (*parse)(const char *);
    const char *text;
    int32_t expected;
};

// Each parser has its own answer for text it does not know. The named choices give -1, strength
// gives 50, rewind depth 50 and rewind interval 15, internal resolution gives -104, and the
// minimum and the supersample factor give 0. Matching is exact: "CRT", "30%" and "200x" all fall
// back.
TEST_F(HostEnh, EveryParserRow)
{
    // Internal resolution packs several kinds of value into one number. A multiple Nx becomes
    // -(100 + N), so "8x" is -108 and "32x" is -132; line counts stay positive, with "4k" as 2160;
    // "display" and "auto" are -1 and -2. The minimum accepts 2 to 8640 lines, with or without a
    // trailing p or P, so 8641 and 1 both give 0. Supersampling is kept in thousandths from 1 to
    // 4: "1.25" is 1250, while "4.01" and "0.5" lie outside and give 0.
    const ParserCase cases[] = {
        {psx_host_enh_parse_screen_kind, "raw", 0},
        {psx_host_enh_parse_screen_kind, "crt", 1},
        {psx_host_enh_parse_screen_kind, "composite", 2},
        {psx_host_enh_parse_screen_kind, "trinitron", 3},
        {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_screen_kind, nullptr, -1},
        {psx_host_enh_parse_tristate, "on", 1},
        {psx_host_enh_parse_tristate, "off", 0},
        {psx_host_enh_parse_tristate, "true", -1},
        {psx_host_enh_parse_tristate, "", -1},
        {psx_host_enh_parse_strength, "100", 100},
        {psx_host_enh_parse_strength, "1", 1},
        {psx_host_enh_parse_strength, "0", 50},
        {psx_host_enh_parse_strength, "101", 50},
        {psx_host_enh_parse_strength, "30%", 50},
        {psx_host_enh_parse_strength, "", 50},
        {psx_host_enh_parse_strength, nullptr, 50},
        {psx_host_enh_parse_smoothing, "smooth", 1},
        {psx_host_enh_parse_smoothing, "sharp", 0},
        {psx_host_enh_parse_smoothing, "soft", -1},
        {psx_host_enh_parse_dithering, "off", 0},
        {psx_host_enh_parse_dithering, "native", 1},
        {psx_host_enh_parse_dithering, "fine", 2},
        {psx_host_enh_parse_dithering, "on", -1},
        {psx_host_enh_parse_texture_filter, "nearest", 0},
        {psx_host_enh_parse_texture_filter, "bilinear", 1},
        {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_texture_filter, "bicubic", -1},
        {psx_host_enh_parse_fmv_filter, "nearest", 0},
        {psx_host_enh_parse_fmv_filter, "bilinear", 1},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},
        {psx_host_enh_parse_fmv_filter, "bicubic", 3},
        {psx_host_enh_parse_fmv_filter, "xbr", -1},
        {psx_host_enh_parse_rewind_depth, "50", 50},
        {psx_host_enh_parse_rewind_depth, "100", 100},
        {psx_host_enh_parse_rewind_depth, "150", 150},
        {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "75", 50},
        {psx_host_enh_parse_rewind_depth, "200x", 50},
        {psx_host_enh_parse_rewind_interval, "1", 1},
        {psx_host_enh_parse_rewind_interval, "4", 4},
        {psx_host_enh_parse_rewind_interval, "8", 8},
        {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, "15", 15},
        {psx_host_enh_parse_rewind_interval, "16", 15},
        {psx_host_enh_parse_internal_resolution, "default", 0},
        {psx_host_enh_parse_internal_resolution, "1x", -101},
        {psx_host_enh_parse_internal_resolution, "8x", -108},
        {psx_host_enh_parse_internal_resolution, "32x", -132},
        {psx_host_enh_parse_internal_resolution, "native", 1},
        {psx_host_enh_parse_internal_resolution, "1080p", 1080},
        {psx_host_enh_parse_internal_resolution, "4k", 2160},
        {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "auto", -2},
        {psx_host_enh_parse_internal_resolution, "4X", -104},
        {psx_host_enh_parse_internal_resolution, "720", -104},
        {psx_host_enh_parse_internal_resolution, nullptr, -104},
        {psx_host_enh_parse_resolution_min, "4X", -104},
        {psx_host_enh_parse_resolution_min, "auto", 0},
        {psx_host_enh_parse_resolution_min, "720", 720},
        {psx_host_enh_parse_resolution_min, "720p", 720},
        {psx_host_enh_parse_resolution_min, "720P", 720},
        {psx_host_enh_parse_resolution_min, "8640", 8640},
        {psx_host_enh_parse_resolution_min, "8641", 0},
        {psx_host_enh_parse_resolution_min, "99999999999999999999", 0},
        {psx_host_enh_parse_resolution_min, "2", 2},
        {psx_host_enh_parse_resolution_min, "1", 0},
        {psx_host_enh_parse_resolution_min, "0", 0},
        {psx_host_enh_parse_resolution_min, "720 ", 0},
        {psx_host_enh_parse_resolution_min, "", 0},
        {psx_host_enh_parse_resolution_min, nullptr, 0},
        {psx_host_enh_parse_supersample, "1", 1000},
        {psx_host_enh_parse_supersample, "1.25", 1250},
        {psx_host_enh_parse_supersample, "4", 4000},
        {psx_host_enh_parse_supersample, "4.01", 0},
        {psx_host_enh_parse_supersample, "0.5", 0},
        {psx_host_enh_parse_supersample, "2x", 0},
        {psx_host_enh_parse_supersample, "nan", 0},
        {psx_host_enh_parse_supersample, "default", 0},
        {psx_host_enh_parse_supersample, "", 0},
        {psx_host_enh_parse_supersample, nullptr, 0},
        {psx_host_enh_parse_post_aa, "off", 0},
        {psx_host_enh_parse_post_aa, "fxaa", 1},
        {psx_host_enh_parse_post_aa, "fxaa_hq", 2},
        {psx_host_enh_parse_post_aa, "FXAA", -1},
    };
    // The failure message carries the text, and null rows are spelled out because they have no
    // text to print.
    for (const ParserCase &c : cases)
        EXPECT_EQ(c.parse(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST_F(HostEnh, RequestsFillTheirGroups)
{
    EXPECT_EQ(requests().crt_requested, 0) << "the record starts zeroed";
    psx_host_enh_request_crt(2, 1, 40);
    // Placed before the image request on purpose: that request sets dithering back to -1, so a
    // caller who wants both has to send dithering last.
    psx_host_enh_request_image_dithering(2);
    psx_host_enh_request_image(1, 3, 2);
    psx_host_enh_request_audio();
    psx_host_enh_request_rewind(100, 8);
    // -108 is the parser's form of "8x"; the record stores the number unchanged.
    psx_host_enh_request_resolution(-108);
    // The factor travels in thousandths here too, so 1500 stands for 1.5.
    psx_host_enh_request_resolution_options(720, 1500, 2);
    psx_host_enh_request_post(1, 1, 150, 1, "/packs/look.glslp");
    // Taken before the reset below, so the group checks read the filled record while the later
    // calls read the cleared one.
    const PsxHostEnhRequests r = requests();
    // Comparing a group as one vector makes a failure print all of its fields together.
    EXPECT_EQ((std::vector<int32_t>{r.crt_requested, r.screen_kind, r.scanlines, r.scanline_strength}),
              (std::vector<int32_t>{1, 2, 1, 40}));
    EXPECT_EQ((std::vector<int32_t>{r.image_requested, r.smoothing, r.texture_filter, r.fmv_filter, r.dithering}),
              (std::vector<int32_t>{1, 1, 3, 2, -1}))
        << "an image request after a dithering request resets dithering";
    EXPECT_EQ(r.audio_requested, 1);
    EXPECT_EQ((std::vector<int32_t>{r.rewind_requested, r.rewind_depth, r.rewind_interval}),
              (std::vector<int32_t>{1, 100, 8}));
    EXPECT_EQ((std::vector<int32_t>{r.resolution_requested, r.resolution, r.resolution_minimum, r.supersample_milli,
                                    r.dynamic_resolution}),
              (std::vector<int32_t>{1, -108, 720, 1500, 2}));
    EXPECT_EQ((std::vector<int32_t>{r.post_requested, r.antialiasing, r.bloom, r.bloom_strength, r.shader}),
              (std::vector<int32_t>{1, 1, 1, 150, 1}));
    EXPECT_STREQ(r.shader_path, "/packs/look.glslp");
    // The reset must clear the path as well as the flags, or an old shader path would outlive its
    // request.
    psx_host_enh_reset();
    EXPECT_EQ(requests().post_requested, 0);
    EXPECT_STREQ(requests().shader_path, "");
}

TEST_F(HostEnh, DitheringStoresOnlyItsThreeValues)
{
    psx_host_enh_request_image(0, 0, 0);
    // The first element names the pair type, which the bare braces after it rely on. Storing 2
    // before trying 3 shows that a value out of range replaces the old one with -1 instead of
    // leaving it alone, and 0 is a real value, not a missing one.
    for (const auto &[given, stored] : {std::pair{2, 2}, {3, -1}, {-1, -1}, {0, 0}}) {
        // The call answers with the value it stored, not the one it was given: 3 comes back as -1.
        EXPECT_EQ(psx_host_enh_request_image_dithering(given), stored) << given;
        EXPECT_EQ(requests().dithering, stored) << given;
    }
}

TEST_F(HostEnh, AShaderPathIsCutAndNullIsEmpty)
{
    // Longer than the record can hold. The path is cut to 4095 characters, which take 4096 bytes
    // with the terminator.
    const std::string longer(5000, 'a');
    psx_host_enh_request_post(0, 0, 25, 1, longer.c_str());
    EXPECT_EQ(std::string(requests().shader_path), std::string(4095, 'a'));
    // A null path has to replace the long one from the request above, not leave it standing.
    psx_host_enh_request_post(0, 0, 25, 0, nullptr);
    EXPECT_STREQ(requests().shader_path, "");
    psx_host_enh_requests(nullptr); // nothing to copy into
}

// These two sit at namespace scope because the appliers are plain function pointers, and their
// lambdas can reach only such variables.
int s_applied = 0;
int s_resolution_answer = 0;

TEST_F(HostEnh, LiveAppliersAnswerOnlyOnceInstalled)
{
    // With no applier installed both calls answer 0, which tells the caller that nothing was
    // applied live.
    EXPECT_EQ(psx_host_enh_apply_live(), 0);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(), 0);
    s_applied = 0;
    // This applier returns nothing, so the 1 below means only that it ran. The resolution applier
    // has a say of its own, and its result is passed on.
    psx_host_enh_set_live_applier([] { ++s_applied; });
    EXPECT_EQ(psx_host_enh_apply_live(), 1);
    EXPECT_EQ(s_applied, 1);
    psx_host_enh_set_resolution_applier([] { return s_resolution_answer; });
    s_resolution_answer = 0;
    EXPECT_EQ(psx_host_enh_apply_resolution_live(), 0) << "the host refused the live change";
    s_resolution_answer = 1;
    EXPECT_EQ(psx_host_enh_apply_resolution_live(), 1);
}

TEST_F(HostEnh, TheInternalResolutionRequestKeepsItsRange)
{
    // Accepted are 0 and 120 to 8192 lines. A refused value leaves the last accepted one in place:
    // after 720, both 119 and 8193 answer 0 and the request still reads 720. The rows depend on
    // their order, since each one starts from what the row before it left.
    for (const auto &[lines, accepted, kept] : {std::tuple{720u, 1, 720u}, {119u, 0, 720u}, {8193u, 0, 720u},
                                                {120u, 1, 120u}, {8192u, 1, 8192u}, {0u, 1, 0u}}) {
        EXPECT_EQ(psx_mod_set_internal_resolution(lines), accepted) << lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), kept) << lines;
    }
    // A non-zero request goes in first, because the loop ends on 0 and the reset would otherwise
    // have nothing to clear.
    psx_mod_set_internal_resolution(1080);
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

} // namespace
