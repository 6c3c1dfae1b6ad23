// The GPU commands on a freshly booted bus with the software GPU: the display,
// command, drawing and widescreen state in the Part's key order, the command
// counters, the GP0 ring that is not kept, the upload and read histories,
// the shaded-quad capture, and the capture of the Gouraud quads a guest
// program draws, run by the interpreter.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "guest_program.h"

#include "quads.h"
#include "core/exec/exec_state.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "core/bus/code_tracking.h"
#include "overlay/dirty_ram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using test_debug::keys_of;
using test_debug::run_command;
using test_debug::json;
using test_debug::hex8;

// Writes each word to the GP0 port in list order, so one call may carry a single packet or several
// commands back to back. The GPU alone decides where a packet ends, which means a missing
// parameter word would swallow the next command.
void gp0(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

// Packs y into the upper half-word and x into the lower. The masks keep a negative x from spilling
// into y: pos(-1, 2) gives 0x0002FFFF. Callers also use it for sizes, as width and height share
// the layout.
uint32_t pos(int x, int y)
{
    return static_cast<uint32_t>(y & 0xFFFF) << 16 | static_cast<uint32_t>(x & 0xFFFF);
}

using GpuCommands = test_debug::GraphicsCommandTest;

// ---- State ----

TEST_F(GpuCommands, GpuStateListsTheKeysInOrder)
{
    // Parsed as ordered JSON because the plain type sorts its keys, which would hide a change in
    // the order of the reply.
    const Ordered r = Ordered::parse(run_command("{\"cmd\":\"gpu_state\",\"id\":4}"));
    const std::vector<std::string> top = {
        "id",         "ok",        "display_x",  "display_y", "width",        "height",         "screen_offset_y",
        "depth",      "depth24",   "disabled",   "h_display", "v_display",    "hres1",          "hres2",
        "gpustat",    "gp0_writes", "gp0_nop",   "gp0_fill",  "gp0_draw",     "gp0_env",        "gp0_copy",
        "draw_area",  "draw_offset", "vertical_split", "ws"};
    EXPECT_EQ(keys_of(r), top);
    const std::vector<std::string> ws = {
        "configured",    "active",       "game_mode",    "present_native_43", "x_margin",      "activation_margin",
        "squash",        "mode",         "nw_extra",     "view_anchor",       "view_left",     "view_right",
        "view_shift",    "view_padding", "bg2d_generations", "cur_frame",     "last_tag_frame", "last_3d_frame",
        "gte_verts",     "last_world3d_frame", "ovh_prims", "last_ovh_frame", "auto_ui",       "aspect_cone",
        "terrain_angle", "backdrop"};
    EXPECT_EQ(keys_of(r["ws"]), ws);
    EXPECT_EQ(keys_of(r["ws"]["backdrop"]),
              (std::vector<std::string>{"veto", "eval_frame", "rects", "full", "short", "x", "reveal", "canon_pct",
                                        "left_pct", "right_pct", "last_short", "evaluations", "short_frames"}));
    EXPECT_EQ(r["ws"]["aspect_cone"]["queue_highwater"].size(), 3u);
    EXPECT_EQ(r["vertical_split"], Json::parse("{\"active\":0,\"left_age\":255,\"right_age\":255}"));
    EXPECT_EQ(r["ws"]["cur_frame"], 77);
    // 4294967295 is 0xFFFFFFFF, the all-ones 32-bit word, so the rank is compared as unsigned.
    EXPECT_EQ(r["ws"]["auto_ui"]["ot_rank"], 4294967295u) << "no pre-pass rank";
}

TEST_F(GpuCommands, GpuStateFollowsTheDisplayModeAndTheCommands)
{
    // The two modes differ in bit 4 of the word, which selects 24-bit colour over 15-bit.
    struct Case {
        uint32_t mode; // GP1(0x08) word
        int depth, depth24;
    };
    for (const Case c : {Case{0x08000001u, 15, 0}, Case{0x08000011u, 24, 1}}) {
        // The counters are compared with exact totals on every pass, so they must start from zero
        // again; otherwise the second mode would read 12 writes instead of 6.
        test_debug::reset_graphics_state();
        gpu_write_gp1(c.mode);
        gpu_write_gp1(0x05000000u | 32u << 10 | 64u); // display from (64, 32)
        gpu_write_gp1(0x03000000u);                   // on
        gp0({0x02112233u, pos(0, 0), pos(16, 16)});    // fill
        // Drawing area from (8, 4) to (300, 200), then the drawing offset. The offset fields are
        // signed 11-bit numbers: 0x7F8 is 2040, and 2040 - 2048 gives the -8 expected below, with
        // y = 4 placed from bit 11.
        gp0({0xE3000000u | 4u << 10 | 8u, 0xE4000000u | 200u << 10 | 300u, 0xE5000000u | 4u << 11 | 0x7F8u});
        const Json r = json(run_command("gpu_state"));
        // Width and height are checked against the GPU's own display information, not against
        // literals, so the command must agree with it in both modes.
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        EXPECT_EQ(r["depth"], c.depth) << c.mode;
        EXPECT_EQ(r["depth24"], c.depth24) << c.mode;
        EXPECT_EQ(r["display_x"], 64);
        EXPECT_EQ(r["display_y"], 32);
        EXPECT_EQ(r["width"], d.width);
        EXPECT_EQ(r["height"], d.height);
        EXPECT_EQ(r["disabled"], 0);
        EXPECT_EQ(r["gpustat"], hex8(gpu_read_gpustat()));
        // Words are counted here, not commands: three for the fill and one for each of the three
        // environment settings. The fill therefore adds 3 to this total but only 1 to gp0_fill.
        EXPECT_EQ(r["gp0_writes"], 6);
        EXPECT_EQ(r["gp0_fill"], 1);
        EXPECT_EQ(r["gp0_env"], 3);
        EXPECT_EQ(r["draw_area"], Json::parse("[8,4,300,200]"));
        EXPECT_EQ(r["draw_offset"], Json::parse("[-8,4]"));
    }
    // Bit 0 set turns the display off. The state left by the last pass of the loop is kept
    // otherwise.
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(json(run_command("gpu_state"))["disabled"], 1);
}

TEST_F(GpuCommands, GpuStateShowsTheWidescreenSquash)
{
    // Sets a 320-pixel display mode before the widescreen layer is configured for a 16:9 screen.
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1); // a game frame, so the squash applies
    const Json ws = json(run_command("gpu_state"))["ws"];
    EXPECT_EQ(ws["configured"], 1);
    EXPECT_EQ(ws["active"], 1);
    EXPECT_EQ(ws["mode"], 1);
    // The squash is the 4:3 picture's aspect over the configured one: (4/3) / (16/9) = 12/16 =
    // 3/4.
    EXPECT_EQ(ws["squash"], Json::parse("[3,4]"));
    EXPECT_GT(ws["x_margin"].get<int>(), 0);
    EXPECT_EQ(ws["nw_extra"], 0);
}

// ---- Command counters and the GP0 ring ----

TEST_F(GpuCommands, OpcodesListEveryCommandByteSeen)
{
    // With no command sent yet the reply still carries an empty object.
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_opcodes\",\"id\":2}"), "{\"id\":2,\"ok\":true,\"opcodes\":{}}\n");
    // Two fills and one environment word. The fills' parameters have a zero top byte, so counting
    // them as commands would add a "0x00" entry to the reply.
    gp0({0x02000000u, pos(0, 0), pos(8, 8), 0x02000000u, pos(0, 0), pos(8, 8), 0xE1000000u});
    // The flat triangle is sent after 0xE1 yet is expected before it: the list goes by opcode
    // value, not by order of arrival.
    gp0({0x20FFFFFFu, pos(0, 0), pos(10, 0), pos(0, 10)});
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_opcodes\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"opcodes\":{\"0x02\":2,\"0x20\":1,\"0xE1\":1}}\n");
}

TEST_F(GpuCommands, TheCommandRingAnswersEmpty)
{
    // Replies are compared as text, which fixes key order and spacing too. Frame 0 is a valid
    // frame, while a negative, a non-numeric and an absent frame all give the same error.
    const struct {
        const char *line;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"gpu_ring_stats\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,\"oldest_frame\":0,\"newest_frame\":0}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":2,\"frame\":3}",
         "{\"id\":2,\"ok\":true,\"frame\":3,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":2,\"frame\":0,\"count\":100000}",
         "{\"id\":2,\"ok\":true,\"frame\":0,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":3,\"frame\":-1}", "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":3,\"frame\":\"x\"}",
         "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {"{\"cmd\":\"gpu_frame_dump\",\"id\":3}", "{\"id\":3,\"ok\":false,\"error\":\"missing frame\"}\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
}

// ---- Transfer histories ----

TEST_F(GpuCommands, UploadHistoryListsEachUpload)
{
    EXPECT_EQ(run_command("{\"cmd\":\"a0_history\",\"id\":5}"), "{\"id\":5,\"ok\":true,\"count\":0,\"uploads\":[]}\n");
    // Command, position and size, then the pixels: 2 x 2 pixels of 16 bits fill two words. Only
    // those two count in "words", not the three header words.
    gp0({0xA0000000u, pos(100, 20), pos(2, 2), 0x11112222u, 0x33334444u});
    const Json r = json(run_command("{\"cmd\":\"a0_history\",\"id\":5}"));
    // These checks must end the test on failure, since indexing a constant JSON array past its end
    // is undefined.
    ASSERT_EQ(r["count"], 1);
    ASSERT_EQ(r["uploads"].size(), 1u);
    const Json &u = r["uploads"][0];
    EXPECT_EQ(u["i"], 0);
    EXPECT_EQ(u["x"], 100);
    EXPECT_EQ(u["y"], 20);
    EXPECT_EQ(u["w"], 2);
    EXPECT_EQ(u["h"], 2);
    EXPECT_EQ(u["fw0"], "0x11112222") << "the first words of the pixel data";
    EXPECT_EQ(u["fw1"], "0x33334444");
    EXPECT_EQ(u["words"], 2);
    EXPECT_EQ(u["stk"].size(), 10u);
}

TEST_F(GpuCommands, ReadHistoryListsTheNewest256FromTheOldest)
{
    // Each read starts at x = i, so an entry's x tells which read it came from. The size word
    // means 2 wide by 1 high.
    for (int i = 0; i < 300; ++i)
        gp0({0xC0000000u, pos(i, 1), 0x00010002u});
    const Json r = json(run_command("{\"cmd\":\"c0_history\",\"id\":6}"));
    // 300 reads are counted but 256 kept, so the oldest one left is read 300 - 256 = 44. "i"
    // numbers the entries within the reply, which is why it starts at 0 there.
    EXPECT_EQ(r["count"], 256);
    EXPECT_EQ(r["total"], 300);
    ASSERT_EQ(r["reads"].size(), 256u);
    EXPECT_EQ(r["reads"][0]["i"], 0);
    EXPECT_EQ(r["reads"][0]["x"], 44) << "the 45th read";
    EXPECT_EQ(r["reads"][0]["w"], 2);
    EXPECT_EQ(r["reads"][255]["x"], 299);
}

// ---- Shaded-quad capture ----

TEST_F(GpuCommands, TheCaptureHoldsTheQuadsDrawnSinceItWasArmed)
{
    const std::string none = "{\"id\":7,\"ok\":true,\"count\":0,\"quads\":[]}\n";
    EXPECT_EQ(run_command("{\"cmd\":\"get_quads\",\"id\":7}"), none);
    // Opens the drawing area to (0, 0)-(319, 239), which holds all four vertices of the quad.
    gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u});
    // A Gouraud quad: the first colour shares its word with the command byte 0x38, and each later
    // vertex has a colour word before it. The capture drops the command byte, so 0x38102030 is
    // listed as 0x102030.
    const uint32_t quad[] = {0x38102030u, pos(1, 2), 0x00405060u, pos(30, 2), 0x00708090u, pos(1, 40), 0x00A0B0C0u,
                             pos(30, 40)};
    for (uint32_t w : quad)
        gpu_write_gp0(w);
    EXPECT_EQ(run_command("{\"cmd\":\"get_quads\",\"id\":7}"), none) << "not armed";
    EXPECT_EQ(run_command("{\"cmd\":\"capture_quads\",\"id\":8}"), "{\"id\":8,\"ok\":true}\n");
    for (uint32_t w : quad)
        gpu_write_gp0(w);
    // Vertices are listed as x, y pairs in the order sent. The count is 1 because the quad drawn
    // before arming was not kept.
    const std::string one = "{\"id\":7,\"ok\":true,\"count\":1,\"quads\":[{\"v\":[1,2,30,2,1,40,30,40],"
                            "\"c\":[\"0x102030\",\"0x405060\",\"0x708090\",\"0xA0B0C0\"]}]}\n";
    EXPECT_EQ(run_command("{\"cmd\":\"get_quads\",\"id\":7}"), one);
    for (uint32_t w : quad)
        gpu_write_gp0(w);
    // The quad has now been drawn a third time. Reading ends the capture but does not empty it, so
    // the same single quad is returned.
    EXPECT_EQ(run_command("{\"cmd\":\"get_quads\",\"id\":7}"), one) << "reading disarmed the capture";
}

// ---- A guest program's quads ----

class GuestQuads : public test_support::GuestProgramTest {
protected:
    // The base fixture comes first, then the resets, then the program. A failed load is fatal
    // here, so the test body does not run without a program.
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        test_debug::reset_debug_state();
        test_debug::reset_graphics_state();
        ASSERT_TRUE(load_program(VELMORANT_QUADS_EXE));
        // Uses the loaded program's address and size, so it has to follow the load.
        dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
    }
    // Undoes the set-up in reverse: the graphics state is reset before the base fixture is torn
    // down.
    void TearDown() override
    {
        test_debug::reset_graphics_state();
        GuestProgramTest::TearDown();
    }
};

TEST_F(GuestQuads, TheCaptureReturnsTheVerticesAndColoursTheProgramDrew)
{
    // Armed before the program runs, because only quads drawn after arming are captured.
    ASSERT_EQ(json(run_command("capture_quads"))["ok"], true);
    ASSERT_TRUE(run(0));
    // The program leaves a marker word in guest memory when it is done. Checking it first
    // separates a program that stopped early from a capture that lost quads.
    ASSERT_EQ(guest_word(QUADS_RESULT_ADDRESS + 4 * QUADS_R_DONE), QUADS_DONE);
    const Json r = json(run_command("get_quads"));
    ASSERT_EQ(r["count"], QUADS_COUNT);
    ASSERT_EQ(r["quads"].size(), static_cast<size_t>(QUADS_COUNT));
    for (int q = 0; q < QUADS_COUNT; ++q) {
        // The expected lists are built from the macros in quads.h. The drawing offset is added to
        // each vertex because the capture holds positions after the offset is applied, not the raw
        // packet values.
        Json v = Json::array(), c = Json::array();
        for (int k = 0; k < 4; ++k) {
            v.push_back(QUADS_X(q, k) + QUADS_OFFSET_X);
            v.push_back(QUADS_Y(q, k) + QUADS_OFFSET_Y);
            // "0x", six digits and the terminator take 9 bytes, well within the buffer.
            char colour[16];
            std::snprintf(colour, sizeof colour, "0x%06X", QUADS_RGB(q, k));
            c.push_back(colour);
        }
        EXPECT_EQ(r["quads"][q]["v"], v) << q;
        EXPECT_EQ(r["quads"][q]["c"], c) << q;
    }
}

} // namespace
