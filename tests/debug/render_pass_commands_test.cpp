// The render-pass, stereo and OpenXR commands over this build's records:
// no pass or pair is ever made, the OpenXR layer refuses to start.
#include "debug_command_runner.h"
#include "debug_server_fixture.h"

#include "mods/openxr.h"
#include "render/gl_render_pass.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_debug::ask_json;
using test_debug::run_command;

using test_debug::CommandCase;


// Sends render-pass, stereo and OpenXR requests and compares the replies with fixed text, or with
// single fields where the reply is large. Most tests read the records as they stand with nothing
// rendered; one stores its own OpenXR statistics first to see which field each reply name reads.
// The debug state is shared by the process, so it is reset before and after each test.
class RenderPassCommands : public ::testing::Test {
protected:
    void SetUp() override { test_debug::reset_debug_state(); }
    void TearDown() override { test_debug::reset_debug_state(); }
};

TEST_F(RenderPassCommands, DumpsAndRefusalAreArmedAsAsked)
{
    // Refusal without a value turns it on, and 7 is answered as 1. The two dumps treat their count
    // differently: render_pass_dump echoes even -4, while stereo_dump takes 1 to 100 and refuses 0
    // and 101. The last row is wrong in two ways and shows that the path is checked before the
    // count.
    const CommandCase cases[] = {
        {R"j({"cmd":"render_pass_refuse","id":1})j", R"j({"id":1,"ok":true,"on":1,"status":1})j"},
        {R"j({"cmd":"render_pass_refuse","id":1,"on":7})j", R"j({"id":1,"ok":true,"on":1,"status":1})j"},
        {R"j({"cmd":"render_pass_refuse","id":1,"on":0})j", R"j({"id":1,"ok":true,"on":0,"status":1})j"},
        {R"j({"cmd":"render_pass_dump","id":2,"path":"passes"})j", R"j({"id":2,"ok":true,"count":1})j"},
        {R"j({"cmd":"render_pass_dump","id":2,"path":"passes","count":0})j", R"j({"id":2,"ok":true,"count":0})j"},
        {R"j({"cmd":"render_pass_dump","id":2,"path":"passes","count":-4})j", R"j({"id":2,"ok":true,"count":-4})j"},
        {R"j({"cmd":"render_pass_dump","id":2,"count":3})j", R"j({"id":2,"ok":false,"error":"missing path"})j"},
        {R"j({"cmd":"stereo_dump","id":3,"path":"pairs","count":100})j", R"j({"id":3,"ok":true,"count":100})j"},
        {R"j({"cmd":"stereo_dump","id":3,"path":"pairs"})j", R"j({"id":3,"ok":true,"count":1})j"},
        {R"j({"cmd":"stereo_dump","id":3,"path":"pairs","count":101})j",
         R"j({"id":3,"ok":false,"error":"count must be 1..100"})j"},
        {R"j({"cmd":"stereo_dump","id":3,"path":"pairs","count":0})j",
         R"j({"id":3,"ok":false,"error":"count must be 1..100"})j"},
        {R"j({"cmd":"stereo_dump","id":3,"count":101})j", R"j({"id":3,"ok":false,"error":"missing path"})j"},
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
    // Refusal is left switched off, whatever the rows above asked for.
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
}

TEST_F(RenderPassCommands, StatisticsWithoutAnyPass)
{
    const Json pass = ask_json(R"j({"cmd":"render_pass_stats","id":4})j");
    EXPECT_EQ(pass["id"], 4);
    // Here the absence of a failure is a JSON null, whereas stereo_stats below writes an empty
    // string. A tool has to handle both.
    EXPECT_TRUE(pass["last_failure"].is_null()) << "no pass was ever refused";
    EXPECT_EQ(pass["last_abort_detail"], "");
    EXPECT_EQ(pass["status"], 1) << "the renderer is not ready for passes";
    EXPECT_EQ(pass["local_status"], 4) << "a local view needs a netplay session";
    EXPECT_EQ(pass["dropped"].size(), 6u);
    EXPECT_EQ(pass["admission"]["planned"], 0);
    EXPECT_EQ(pass["span_fail"]["pc"], "0x00000000");
    // The key is printed on failure, since the loop would not otherwise show which counter was
    // wrong.
    for (const char *key : {"plans", "passes", "pass_attempts", "journaled", "image_bytes", "promotions"})
        EXPECT_EQ(pass[key], 0) << key;

    const Json stereo = ask_json(R"j({"cmd":"stereo_stats","id":5})j");
    // The list must be present and empty; a null would not compare equal to an empty array.
    EXPECT_EQ(stereo["captures"], Json::array());
    EXPECT_EQ(stereo["last_eye"], -1);
    EXPECT_EQ(stereo["last_failure"], "");
    // The hashes travel as strings of 16 hex digits, one for each eye, so a 64-bit value loses
    // nothing in a reader that keeps numbers as doubles.
    EXPECT_EQ(stereo["eye_hashes"], Json::parse(R"j(["0000000000000000","0000000000000000"])j"));
    EXPECT_EQ(stereo["published"]["valid"], 0);
    EXPECT_EQ(stereo["status"], 1);
}

TEST_F(RenderPassCommands, OpenXrRefusesToStartAndRecentresItsHands)
{
    // The stage is read before any control request, because even the refused enable below moves it
    // from off to not_compiled.
    const Json start = ask_json(R"j({"cmd":"openxr_stats","id":1})j");
    EXPECT_EQ(start["compiled"], 0);
    EXPECT_EQ(start["stage"], "off");
    EXPECT_EQ(run_command(R"j({"cmd":"openxr_control","id":2,"enable":1})j"),
              "{\"id\":2,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n");
    const Json off = ask_json(R"j({"cmd":"openxr_control","id":3,"enable":0})j");
    EXPECT_EQ(off["stage"], "not_compiled");
    EXPECT_EQ(off["enabled"], 0);
    // The request repeats id 3 so that the two replies can be compared as whole objects.
    const Json plain = ask_json(R"j({"cmd":"openxr_control","id":3,"enable":-1})j");
    EXPECT_EQ(plain, off) << "a negative enable asks for nothing";

    // The sequence is taken as a baseline and the later checks are relative to it, so its starting
    // value does not matter.
    const uint64_t before = ask_json(R"j({"cmd":"openxr_hands"})j")["sequence"];
    const Json recentred = ask_json(R"j({"cmd":"openxr_control","id":4,"recenter":1})j");
    EXPECT_EQ(recentred["stage"], "not_compiled") << "recentring keeps the stage";
    const Json hands = ask_json(R"j({"cmd":"openxr_hands","id":5})j");
    EXPECT_EQ(hands["sequence"], before + 1);
    // 4294967295 is the largest unsigned 32-bit number; it stands for an age that does not exist
    // and must not be read as a time.
    EXPECT_EQ(hands["age_ms"], 4294967295u) << "no hand sample";
    // Both sizes are asserted before the last pose of the two by two table is indexed.
    ASSERT_EQ(hands["pose"].size(), 2u);
    ASSERT_EQ(hands["pose"][1].size(), 2u);
    EXPECT_EQ(hands["pose"][1][1]["active"], 0);
    // The recentre goes first, then the enable request resets the layer
    // (a new hand sequence too) before the layer refuses to start.
    EXPECT_EQ(ask_json(R"j({"cmd":"openxr_control","recenter":1,"enable":1})j")["ok"], false);
    // One step came from the first recentre and two from the combined request, which makes 3. The
    // combined request is answered with ok false, yet both its steps remain.
    EXPECT_EQ(ask_json(R"j({"cmd":"openxr_hands"})j")["sequence"], before + 3);

    const Json input = ask_json(R"j({"cmd":"openxr_input","id":6})j");
    // The input has a sequence of its own, still 0 after the hand sequence has moved.
    EXPECT_EQ(input["sequence"], 0);
    EXPECT_EQ(input["p1_source"], 0);
    EXPECT_EQ(input["stick"], Json::parse("[[0,0],[0,0]]"));
}

TEST_F(RenderPassCommands, TheRepliesReadTheStatisticsFieldsTheyName)
{
    // The structure starts zeroed and the fields set below get values that differ from one
    // another, so a reply that reads a neighbouring field shows a wrong number.
    PsxOpenXrStats s{};
    s.tracking = 3;
    s.frame_open = 4;
    s.stage = "running";
    s.surface_uploads = 848;
    s.surface_failures = 856;
    s.submitted_pair_id = 9;
    // Only the second eye is filled. The first stays at zero, which lets the last check notice
    // replies that mix the eyes up.
    PSXModRenderPose &pose = s.eyes[1].pose;
    for (int i = 0; i < 9; ++i)
        pose.rotation[i] = 100 + i;
    // The negative values here and in centre_y show that the fields are written signed. Each sits
    // at one end of its list in the reply: the offset comes third in translation, centre_y fourth
    // in projection_q16.
    pose.view_offset[2] = -7;
    pose.focal_x = 11;
    pose.centre_y = -13;
    // One half is exact in binary, so the reply can be compared for equality without a tolerance.
    s.eyes[1].fov_lrud[1] = 0.5f;
    psx_openxr_stats_set(&s);

    const Json stats = ask_json(R"j({"cmd":"openxr_stats","id":1})j");
    EXPECT_EQ(stats["tracking"], 3);
    EXPECT_EQ(stats["frame_open"], 4);
    EXPECT_EQ(stats["stage"], "running");
    EXPECT_EQ(stats["surface_uploads"], 848);
    EXPECT_EQ(stats["surface_failures"], 856);
    const Json views = Json::parse(run_command(R"j({"cmd":"openxr_views","id":2})j"));
    EXPECT_EQ(views["submitted_pair_id"], 9);
    const Json &eye = views["eyes"][1];
    EXPECT_EQ(eye["rotation_q12"], Json::parse("[100,101,102,103,104,105,106,107,108]"));
    EXPECT_EQ(eye["translation"], Json::parse("[0,0,-7]"));
    EXPECT_EQ(eye["projection_q16"], Json::parse("[11,0,0,-13]"));
    EXPECT_EQ(eye["fov_lrud"][1], 0.5);
    EXPECT_EQ(views["eyes"][0]["rotation_q12"][0], 0);
}

TEST_F(RenderPassCommands, TheViewsAreFourLinesOfOneObject)
{
    // The raw text is kept because the division into lines is itself under test: a head, one line
    // for each eye and the closing brackets. No line is required to be JSON alone; only the whole
    // reply is parsed.
    const std::string reply = run_command(R"j({"cmd":"openxr_views","id":7})j");
    std::istringstream lines(reply);
    std::vector<std::string> parts;
    for (std::string line; std::getline(lines, line);)
        parts.push_back(line);
    // The reading loop drops the final line break, so a well-formed reply gives exactly four
    // parts. The assertion guards the indexing below.
    ASSERT_EQ(parts.size(), 4u) << reply;
    EXPECT_EQ(parts[3], "]}");
    // The comma that separates the eyes opens the second eye's line instead of ending the first's.
    // The ten characters compared run up to the comma after the eye number.
    EXPECT_EQ(parts[2].substr(0, 10), ",{\"eye\":1,");
    const Json views = Json::parse(reply);
    EXPECT_EQ(views["id"], 7);
    ASSERT_EQ(views["eyes"].size(), 2u);
    EXPECT_EQ(views["eyes"][0]["eye"], 0);
    EXPECT_EQ(views["eyes"][1]["rotation_q12"].size(), 9u);
}

} // namespace
