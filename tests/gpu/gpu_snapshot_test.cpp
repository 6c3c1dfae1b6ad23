// The GPU section: its layout, the 24-bit present word's two layouts, the
// refusal of sections the GPU cannot be in, what a load re-applies, a
// transfer carried across a load, the co-simulation dump, the render-pass
// checkpoint and the state hash.
#include "gpu_test_support.h"

#include "core/base/psx_fnv.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/widescreen/widescreen.h"

#include <cstring>
#include <string>
#include <vector>

using gpu_test::GpuTest;
using gpu_test::RecordingGpuTest;

namespace {

using Section = std::vector<uint8_t>;

// Captures the current g_gpu as bytes. The buffer takes its size from gpu_snapshot_bytes(), so the
// writer has exactly the room it asks for.
Section take_section()
{
    Section s(gpu_snapshot_bytes());
    gpu_snapshot_write(s.data());
    return s;
}

// Builds the value byte by byte, lowest byte first, so the result does not depend on the host's
// byte order or on alignment. The bytes 02 03 00 00 give 0x302. The width must be 1 to 4, since a
// fifth byte would shift a 32-bit value by 32, and the caller keeps offset + width inside the
// section.
uint32_t le(const Section &s, size_t offset, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(s[offset + i]) << (8 * i);
    return v;
}

// The inverse of le(). Only the lowest width bytes are stored and higher bits of value are
// dropped, so the neighbouring fields keep their bytes.
void set_le(Section &s, size_t offset, size_t width, uint32_t value)
{
    for (size_t i = 0; i < width; ++i)
        s[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Compares raw bytes, so a field added to GpuState takes part without a change here. Any padding
// would be compared too, which is why the tests compare whole copies of g_gpu rather than states
// filled in separately.
bool same_state(const GpuState &a, const GpuState &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A state in which every field of the section holds a value of its own.
GpuState distinct_state()
{
    // Starting from the power-on state gives the fields not assigned below, such as
    // texrect_flip_y, a known value.
    GpuState s = gpu_power_on_state();
    s.texpage_x = 5;
    s.texpage_y = 1;
    s.semi_transparency = 2;
    s.texpage_colors = 1;
    s.dither_enabled = 1;
    s.draw_to_display = 1;
    s.texture_disable = 1;
    s.texrect_flip_x = 1;
    s.texture_window_value = 0xABCDE;
    s.set_mask_bit = 1;
    s.draw_area_left = 10;
    s.draw_area_top = 20;
    s.draw_area_right = 330;
    s.draw_area_bottom = 250;
    // Negative on purpose: the section must hold it as 0xFFFFFFFE and bring it back with its sign.
    s.draw_offset_x = -2;
    s.draw_offset_y = 7;
    s.hres1 = 1;
    s.video_mode = 1;
    s.display_depth = 1;
    s.display_disabled = 0;
    s.dma_direction = 2;
    s.display_area_x = 640;
    s.display_area_y = 256;
    s.h_display_x1 = 600;
    s.v_display_y1 = 35;
    s.v_display_y2 = 291;
    s.gpuread_latch = 0xDEADBEEF;
    // The port is left receiving an upload, so the vram_write fields below have to describe an
    // unfinished one, or the load refuses the section.
    s.gp0_state = GP0_CPU_TO_VRAM;
    // Word i repeats the byte i + 1 four times, from 0x01010101 up to 0x10101010 for word 15, so a
    // shifted or swapped word shows.
    for (int i = 0; i < 16; ++i)
        s.gp0_cmd_buf[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
    s.gp0_words_collected = 3;
    s.gp0_words_needed = 3;
    s.gp0_next_source_addr = 0x80012340u;
    s.gp0_cmd_source_addr = 0x80012330u;
    s.polyline_color = 0x7C1F;
    s.polyline_prev_x = -300;
    s.polyline_prev_y = 400;
    s.polyline_prev_c = 0x03E0;
    s.polyline_semi_trans = 1;
    s.polyline_has_prev = 2;
    s.vram_write_x = 100;
    s.vram_write_y = 200;
    s.vram_write_w = 16;
    s.vram_write_h = 8;
    s.vram_write_col = 3;
    s.vram_write_row = 5;
    // Agrees with the position above: 16 x 8 is 128 pixels, 5 full rows and 3 columns are 83 done,
    // and the 45 pixels left need 23 words of two.
    s.vram_write_remaining = 23;
    s.vram_read_active = 1;
    s.vram_read_x = 1000;
    s.vram_read_y = 500;
    s.vram_read_w = 24;
    s.vram_read_h = 12;
    s.vram_read_col = 9;
    s.vram_read_row = 11;
    s.d24_upload_x1 = 480;
    // Hold 2 and skip 1 share one word of the section, which comes out as 0x302.
    s.d24_present_hold = 2;
    s.d24_present_skip = 1;
    s.d24_prev_disp_h = 224;
    return s;
}

// One expected field: a byte offset, a width in bytes, and the raw unsigned pattern found there.
// Negative fields are therefore listed in two's complement, -300 as 0xFFFFFED4.
struct Field {
    const char *name;
    size_t offset, width;
    uint32_t value;
};

TEST_F(GpuTest, SectionLayoutAndRoundTrip)
{
    const GpuState saved = distinct_state();
    g_gpu = saved;
    const Section s = take_section();
    // An assertion rather than an expectation, because le() below indexes up to byte 287 without a
    // bounds check.
    ASSERT_EQ(s.size(), 288u);
    // Fields are packed without padding: polyline_color takes two bytes at 224, so polyline_prev_x
    // starts at 226, which is not a multiple of four. The word at 24 holds several flags:
    // texture_disable is bit 0 and the X flip is bit 1, giving 0x3.
    const Field fields[] = {
        {"texpage_x", 0, 4, 5},
        {"texture_disable with the X flip", 24, 4, 0x3},
        {"texture_window_value", 28, 4, 0xABCDE},
        {"draw_offset_x", 64, 4, 0xFFFFFFFEu},
        {"hres1", 72, 4, 1},
        {"display_area_x", 112, 4, 640},
        {"gpuread_latch", 136, 4, 0xDEADBEEF},
        {"gp0_state", 140, 4, 2},
        {"gp0_cmd_buf[0]", 144, 4, 0x01010101u},
        {"gp0_cmd_buf[15]", 204, 4, 0x10101010u},
        {"gp0_words_collected", 208, 4, 3},
        {"gp0_cmd_source_addr", 220, 4, 0x80012330u},
        {"polyline_color", 224, 2, 0x7C1F},
        {"polyline_prev_x", 226, 4, static_cast<uint32_t>(-300)},
        {"polyline_prev_y", 230, 4, 400},
        {"polyline_prev_c", 234, 2, 0x03E0},
        {"polyline_semi_trans", 236, 4, 1},
        {"polyline_has_prev", 240, 4, 2},
        {"vram_write_x", 244, 2, 100},
        {"vram_write_row", 254, 2, 5},
        {"vram_write_remaining", 256, 4, 23},
        {"vram_read_active", 260, 4, 1},
        {"vram_read_x", 264, 2, 1000},
        {"vram_read_row", 274, 2, 11},
        {"s_d24_upload_x1", 276, 4, 480},
        {"24-bit present word", 280, 4, 0x302},
        {"s_d24_prev_disp_h", 284, 4, 224},
    };
    for (const Field &f : fields)
        EXPECT_EQ(le(s, f.offset, f.width), f.value) << f.name;
    // Wipes the state first, so that a match afterwards can only come from the section.
    gpu_reset_state(0);
    ASSERT_EQ(gpu_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    // Covers the fields the table leaves out as well.
    EXPECT_TRUE(same_state(g_gpu, saved));
    EXPECT_EQ(take_section(), s);
    // The co-simulation snapshot has the same size and bytes as the ordinary section, so a layout
    // change has to reach both.
    EXPECT_EQ(gpu_cosim_snapshot_bytes(), 288u);
    Section cosim(288);
    gpu_cosim_snapshot_write(cosim.data());
    EXPECT_EQ(cosim, s);
}

TEST_F(GpuTest, PresentWordLayouts)
{
    // The low byte is the hold counter, bit 8 the skip flag, and bit 9 marks the newer layout.
    // With bit 9 set the skip flag is taken as it stands: 0x203 is hold 3, skip 0. Without it a
    // non-zero hold also implies skip: 0x003 is hold 3, skip 1.
    struct Case {
        uint32_t word;
        int32_t hold, skip;
    } const cases[] = {
        {0x003, 3, 1}, // the earlier layout: the hold counter alone
        {0x100, 0, 1}, {0x000, 0, 0}, {0x203, 3, 0}, {0x300, 0, 1}, {0x200, 0, 0}, {0x3FF, 255, 1},
    };
    Section s = take_section();
    for (const Case &c : cases) {
        set_le(s, 280, 4, c.word);
        ASSERT_EQ(gpu_snapshot_read(s.data(), 288), 1) << std::hex << c.word;
        EXPECT_EQ(g_gpu.d24_present_hold, c.hold) << std::hex << c.word;
        EXPECT_EQ(g_gpu.d24_present_skip, c.skip) << std::hex << c.word;
    }
}

TEST_F(RecordingGpuTest, RefusedSectionsLeaveTheGpuUnchanged)
{
    // A section saved in the middle of an upload, because the upload cases below need one in
    // progress. The rectangle is 4 x 2, so 8 pixels in 4 words; one word has arrived, which leaves
    // 3 words and puts the column at 2 in row 0.
    const Section valid = [] {
        GpuTest::gp0({0xA0000000u, 0x00000000u, 0x00020004u, 0x11112222u});
        return take_section();
    }();
    // Each case spoils a single field, mostly with the first value past its limit. The upload
    // cases rest on the 4 x 2 rectangle above: column 4 equals the width, row 2 equals the height,
    // and 5 words exceed the 4 it takes in all.
    const struct Case {
        const char *what;
        size_t offset, width;
        uint32_t value;
    } cases[] = {
        {"texpage_x past 15", 0, 4, 16},
        {"unknown draw-mode flags", 24, 4, 8},
        {"texture window past 20 bits", 28, 4, 0x100000},
        {"draw area right past 1023", 56, 4, 1024},
        {"draw offset below -1024", 64, 4, static_cast<uint32_t>(-1025)},
        {"hres1 past 3", 72, 4, 4},
        {"video mode 2", 84, 4, 2},
        {"dma direction 4", 104, 4, 4},
        {"display Y past 511", 116, 4, 512},
        {"vertical range past 10 bits", 132, 4, 1024},
        {"port state 5", 140, 4, 5},
        {"words collected past needed", 208, 4, 4},
        {"words needed past the buffer", 212, 4, 17},
        {"polyline colour with bit 15", 224, 2, 0x8000},
        {"polyline position 4", 240, 4, 4},
        {"upload width past 1024", 248, 2, 1025},
        {"upload column past the width", 252, 2, 4},
        {"upload finished while receiving", 254, 2, 2},
        {"upload with no words left", 256, 4, 0},
        {"upload with more words left than it has", 256, 4, 5},
        {"read flag 2", 260, 4, 2},
        {"upload span past 1024", 276, 4, 1025},
        {"unknown present bits", 280, 4, 0x400},
    };
    const GpuState before = g_gpu;
    // Discards the calls made while the valid section was built, so the final check sees only what
    // the refused loads sent.
    take();
    for (const Case &c : cases) {
        // A fresh copy each time, so that a refusal is due to this case's field and not to one
        // spoiled earlier.
        Section s = valid;
        set_le(s, c.offset, c.width, c.value);
        EXPECT_EQ(gpu_snapshot_read(s.data(), 288), 0) << c.what;
        EXPECT_TRUE(same_state(g_gpu, before)) << c.what;
    }
    // The length must be exactly 288. The vector holds no byte 288, so the call that claims 289
    // has to be refused on its length before the data is read.
    EXPECT_EQ(gpu_snapshot_read(valid.data(), 287), 0) << "short";
    EXPECT_EQ(gpu_snapshot_read(valid.data(), 289), 0) << "long";
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_TRUE(same_state(g_gpu, before));
    EXPECT_TRUE(take().empty()) << "nothing reached the backend";
}

TEST_F(RecordingGpuTest, LoadReappliesTheBackendStateAndTheVideoStandard)
{
    GpuState s = distinct_state();
    // Idle and no words left go together: a receiving port with zero words is refused, and an open
    // upload would end the list below with vram_upload_open(1).
    s.gp0_state = GP0_IDLE;
    s.vram_write_remaining = 0;
    g_gpu = s;
    const Section section = take_section();
    gpu_reset_state(0);
    // Throws away whatever the reset sent, leaving only the calls of the load.
    take();
    ASSERT_EQ(gpu_snapshot_read(section.data(), 288), 1);
    // The whole list is compared, so order and number of calls matter. Only set_mask_bit is on in
    // the saved state, hence set_mask_bits(1,0).
    EXPECT_EQ(take(), (std::vector<std::string>{"set_texture_window(abcde)", "set_draw_area(10,20,330,250)",
                                                "set_draw_offset(-2,7)", "set_mask_bits(1,0)", "set_dither(1)",
                                                "vram_upload_open(0)"}));
    // video_mode 1 came from the section. The value is the 33,868,800 Hz CPU clock divided by 50
    // fields a second.
    EXPECT_EQ(g_psx_vblank_cycles, 677376u) << "PAL";
}

TEST_F(GpuTest, LoadKeepsVramTheFrameBufferListAndTheCounters)
{
    // Sets the display start to x = 320, which enters one frame buffer in the list; the load must
    // leave that count at 1.
    gp1(0x05000000u | 320);
    set_px(7, 7, 0x1234);
    const Section s = take_section();
    // Two words sent after the save. The counters must still include them after the load, so they
    // are not rolled back with the state.
    gp0({0xE1000000u, 0x00000000u});
    const uint64_t words = gpu_get_gp0_count();
    // VRAM is not part of the section: the pixel written after the save has to survive, not the
    // 0x1234 from before it.
    set_px(7, 7, 0x4321);
    // The fresh widescreen history is stamped 1000 frames behind this counter, which gives the
    // 4000 expected below.
    s_frame_count = 5000;
    ASSERT_EQ(gpu_snapshot_read(s.data(), 288), 1);
    EXPECT_EQ(px(7, 7), 0x4321);
    EXPECT_EQ(g_gpu_stats.ws_fb_n, 1);
    EXPECT_EQ(gpu_get_gp0_count(), words);
    EXPECT_EQ(gpu_get_opcode_count(0xE1), 1u);
    WsOverhang ovh{};
    ws_scene_get_overhang(&ovh);
    EXPECT_EQ(ovh.last_stamp, 4000u) << "the widescreen history starts afresh";
    EXPECT_EQ(ovh.frame, 0xFFFFFFFFu);
    // The counter is global, so it is put back for the tests that follow.
    s_frame_count = 0;
}

// Saved in the middle of an upload, loaded after a reset: the rest of the
// words complete the rectangle, and the commit hands all of it over.
TEST_F(RecordingGpuTest, AnUploadContinuesAcrossALoad)
{
    // A 4 x 2 rectangle needs 4 words. Two are sent here, carrying pixels 1 to 4, which is the
    // first row.
    gp0({0xA0000000u, 0x00000000u, 0x00020004u, 0x00020001u, 0x00040003u});
    const Section s = take_section();
    EXPECT_EQ(le(s, 140, 4), 2u);
    // Drops the upload but keeps VRAM, so the first row is still there for the final pixel check
    // although the section does not carry it.
    gpu_reset_state(0);
    take();
    ASSERT_EQ(gpu_snapshot_read(s.data(), 288), 1);
    // Only the last call is of interest; the ones before it re-apply the draw state.
    EXPECT_EQ(take().back(), "vram_upload_open(1)");
    gp0({0x00060005u, 0x00080007u});
    EXPECT_EQ(take(), (std::vector<std::string>{"vram_transfer_in(0,0,4,2,0001)", "vram_upload_open(0)"}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px(i % 4, i / 4), i + 1);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

TEST_F(GpuTest, CosimDump)
{
    g_gpu = distinct_state();
    // Filled with 'x' so that the end of the string has to be written by the dump itself.
    std::vector<char> buf(4096, 'x');
    gpu_cosim_dump(buf.data(), static_cast<uint32_t>(buf.size()));
    const std::string text(buf.data());
    // rfind with position 0 matches only at the start, so 0 means that the text begins with this
    // piece.
    EXPECT_EQ(text.rfind(" texpage_x 5 texpage_y 1 semi_transparency 2", 0), 0u);
    // Values are printed in hexadecimal without leading zeros, negative ones as 32-bit two's
    // complement: -2 is fffffffe and -300 is fffffed4.
    for (const char *piece : {" texture_disable 1 texture_window_value abcde ", " draw_offset_x fffffffe ",
                              " gp0_state 2 gp0_cmd_buf0 01010101 gp0_cmd_buf1 02020202",
                              " gp0_cmd_buf15 10101010 gp0_words_collected 3 ", " polyline_prev_x fffffed4 ",
                              " polyline_color 7c1f "})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    EXPECT_EQ(text.find("d24"), std::string::npos) << "the 24-bit words are not dumped";
    EXPECT_GE(text.size(), 16u);
    // The dump ends with the read row, 11 printed as b, and a newline.
    EXPECT_EQ(text.substr(text.size() - 17), " vram_read_row b\n");

    // A short buffer gets a cut but terminated string: three characters and the zero.
    char small[4] = {'x', 'x', 'x', 'x'};
    gpu_cosim_dump(small, sizeof small);
    EXPECT_STREQ(small, " te");
    // With room for one byte nothing is written, not even the terminator.
    char tiny[1] = {'x'};
    gpu_cosim_dump(tiny, 1);
    EXPECT_EQ(tiny[0], 'x');
    gpu_cosim_dump(nullptr, 100);
}

TEST_F(GpuTest, StateHashFollowsTheSectionAndThePolls)
{
    const uint64_t first = gpu_pass_state_hash();
    // Taking the hash must not alter what it hashes.
    EXPECT_EQ(gpu_pass_state_hash(), first);
    const Section s = take_section();
    const uint64_t polls = static_cast<uint32_t>(g_gpu_stats.gpustat_poll_count);
    // The section goes through FNV-1a byte by byte, then the poll count is mixed in as one 32-bit
    // value by a single xor and multiply.
    EXPECT_EQ(first, (psx_fnv1a64(PSX_FNV64_START, s.data(), s.size()) ^ polls) * PSX_FNV64_PRIME);
    // A status read raises the poll count, which lies outside the section but inside the hash.
    stat();
    EXPECT_NE(gpu_pass_state_hash(), first);
    const uint64_t after_poll = gpu_pass_state_hash();
    g_gpu.texrect_flip_y = 1;
    EXPECT_NE(gpu_pass_state_hash(), after_poll) << "the flips are part of the state";
}

TEST_F(RecordingGpuTest, CheckpointPutsThePassBack)
{
    g_gpu = distinct_state();
    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.vram_write_remaining = 0;
    stat();
    stat();
    // This counter and the overhang below are not in the section, so the checkpoint has to carry
    // them separately.
    g_gpu_stats.doff_cnt_this = 2;
    // The second member is the count, which tells the saved overhang (9) from the one the pass
    // sets (1).
    const WsOverhang nine = {0, 9, 0, 0, 0}, one = {0, 1, 0, 0, 0};
    ws_scene_set_overhang(&nine);
    const GpuState before = g_gpu;
    const uint64_t hash = gpu_pass_state_hash();
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);

    // The pass: other draw state, a half-sent upload, polls and offsets.
    gp0({0xE1000000u, 0xE5000000u | 5, 0xA0000000u, 0, 0x00010001u});
    stat();
    ws_scene_set_overhang(&one);
    // Drops the calls of the pass, so the list below holds only those of the restore.
    take();
    gpu_pass_checkpoint_restore();
    EXPECT_TRUE(same_state(g_gpu, before));
    EXPECT_EQ(g_gpu_stats.gpustat_poll_count, 2);
    EXPECT_EQ(g_gpu_stats.doff_cnt_this, 2u);
    WsOverhang back{};
    ws_scene_get_overhang(&back);
    EXPECT_EQ(back.count, 9u);
    // Equal only if both the section and the poll count are back, as the hash covers the two.
    EXPECT_EQ(gpu_pass_state_hash(), hash);
    // The same calls as a load makes. The last one closes the upload that the pass left half sent.
    EXPECT_EQ(take(), (std::vector<std::string>{"set_texture_window(abcde)", "set_draw_area(10,20,330,250)",
                                                "set_draw_offset(-2,7)", "set_mask_bits(1,0)", "set_dither(1)",
                                                "vram_upload_open(0)"}));
    // Used up: a second restore does nothing.
    gp0({0xE1000000u});
    take();
    gpu_pass_checkpoint_restore();
    // Zero comes from the 0xE1000000 just sent; a second restore would have brought back 5.
    EXPECT_EQ(g_gpu.texpage_x, 0);
    EXPECT_TRUE(take().empty());
}

} // namespace
