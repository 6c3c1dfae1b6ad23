// The HUD-list title run by the program itself in a window on an X server
// of the test's own, its game.toml configuring the widescreen layer: at a
// 16:9 display the HUD squashes towards the screen edges or about its own
// middle, or the picture widens with the backdrop over every revealed
// column, and at 4:3 the frame is drawn as the program draws it. Each
// screenshot is compared with the frame painted here from the program's
// geometry (hudlist.h). Squashed towards the edges, the debug server lists
// the HUD's elements with their anchors, and the title's stale frame (a
// disc transfer landing on a HUD packet while its table is sent) leaves
// the HUD where the program draws it.
#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "x_server.h"

#include "hudlist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::hex_word;

// A GP0 colour as the screen shows it: 0xRRGGBB.
uint32_t rgb_of(uint32_t colour)
{
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Where the HUD is drawn: as the program draws it, or squashed by 3/4
// towards the screen edge its panel sits at or towards its panel's middle.
enum class Hud { kAsDrawn, kEdges, kInPlace };

// The frame as the program draws it (hudlist.h), width x HL_HEIGHT pixels
// of 0xRRGGBB: the HUD placed as `hud` says, and the picture shifted right
// by `shift` columns with the backdrop over the whole width.
struct Frame {
    int width;
    std::vector<uint32_t> rgb;

    void rect(uint32_t colour, int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                rgb[static_cast<size_t>(y) * width + x] = rgb_of(colour);
    }

    // A flat triangle with its apex at (x, top) and its base of 2 * half
    // pixels on row `base`, sampled at whole pixels: a row's pixels at or
    // right of the left edge and left of the right edge, from the apex's
    // row down to the base's, the base's not included.
    void peak(uint32_t colour, int x, int top, int half, int base)
    {
        const int h = base - top;
        const auto ceil_div = [](int n, int d) { return n >= 0 ? (n + d - 1) / d : -(-n / d); };
        for (int y = top; y < base; ++y) {
            const int reach = half * (y - top);
            rect(colour, ceil_div(x * h - reach, h), y, ceil_div(x * h + reach, h), y + 1);
        }
    }
};

// x moved 3/4 of the way towards the anchor, the half pixel away from it.
int squashed(int x, int anchor)
{
    const int d = 3 * (x - anchor);
    return anchor + (d < 0 ? -((-d + 2) / 4) : (d + 2) / 4);
}

Frame hud_list_frame(int width, int shift, Hud hud)
{
    Frame f{width, std::vector<uint32_t>(static_cast<size_t>(width) * HL_HEIGHT)};
    f.rect(HL_BACKDROP, 0, 0, width, HL_HEIGHT);
    for (int i = 0; i < HL_WORLD_N; ++i) {
        f.peak(HL_WORLD, HL_WORLD_X0 + HL_WORLD_DX * i + HL_WORLD_W / 2 + shift, HL_WORLD_TOP, HL_WORLD_W / 2,
               HL_WORLD_BASE);
    }
    for (const int panel : {HL_LEFT_X, HL_RIGHT_X}) {
        const int anchor = hud == Hud::kInPlace ? panel + HL_PANEL_W / 2 : panel < HL_WIDTH / 2 ? 0 : HL_WIDTH;
        const auto at = [&](int x) { return (hud == Hud::kAsDrawn ? x : squashed(x, anchor)) + shift; };
        f.rect(HL_PANEL, at(panel), HL_PANEL_Y, at(panel + HL_PANEL_W), HL_PANEL_Y + HL_PANEL_H);
        for (int t = 0; t < HL_TEXT_N; ++t) {
            const int x = HL_TEXT_X0(panel) + HL_TEXT_DX * t;
            f.rect(HL_TEXT, at(x), HL_TEXT_Y, at(x + 8), HL_TEXT_Y + 8);
        }
    }
    return f;
}

// The pixels of a screenshot that differ from the painted frame by more
// than the colour depth's step, with the first of them.
std::string differences(const test_png::Image &png, const Frame &want)
{
    int differing = 0;
    std::string first;
    for (int y = 0; y < HL_HEIGHT; ++y)
        for (int x = 0; x < want.width; ++x)
            if (!test_png::close_colours(png.at(x, y), want.rgb[static_cast<size_t>(y) * want.width + x]) &&
                differing++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    return differing == 0 ? "" : std::to_string(differing) + " pixels, the first at " + first;
}

class HudListWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    std::string results() const
    {
        return ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0000\",\"len\":" + std::to_string(4 * HL_RESULT_WORDS) + "}")
            ["hex"].get<std::string>();
    }

    // The title's frames drawn once it has drawn one (0 when it never did).
    uint32_t frames() const
    {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const std::string hex = results();
            if (hex_word(hex, HL_R_DONE) == HL_DONE)
                return hex_word(hex, HL_R_FRAMES);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // The title's game.toml: automatic UI placement towards the edges or in
    // place over a widened 2D picture, backdrops over the revealed columns,
    // and the title natively wide or not.
    void write_title(bool native_wide, const char *anchor)
    {
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"HUD list\"\nid = \"HUDL_000.01\"\nexe = '") +
                                   VELMORANT_HUDLIST_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_HUDLIST_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[widescreen]\nnative_wide = " +
                                   (native_wide ? "true" : "false") +
                                   "\nfull_2d = true\nauto_ui_squash = true\nauto_ui_anchor = \"" + anchor +
                                   "\"\nnw_backdrop = true\n");
    }

    // Starts the program in its window with the display aspect num:den and
    // waits until the title has drawn frames in it; false when it did not.
    bool start(int num, int den)
    {
        display_ = xvfb_.start(1024, 768);
        if (display_.empty()) {
            ADD_FAILURE() << "Xvfb did not start";
            return false;
        }
        program_run_ = std::make_unique<test_process::Background>(
            program_, std::vector<std::string>{"--no-launcher", "--renderer", "software", "--debug-port",
                                               std::to_string(port_)},
            dir_.path(),
            std::vector<std::string>{"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display_,
                                     "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
        if (!program_run_->wait_for("velmorant: debug server LISTENING")) {
            ADD_FAILURE() << test_files::read_text(dir_ / "err.txt");
            return false;
        }
        const Json aspect =
            ask("{\"cmd\":\"display_aspect\",\"num\":" + std::to_string(num) + ",\"den\":" + std::to_string(den) + "}");
        EXPECT_EQ(aspect["ok"], true) << aspect.dump();
        // Frames drawn since the aspect reached the layer at a vertical blank.
        const uint32_t from = frames();
        if (from == 0) {
            ADD_FAILURE() << "the title never drew its frame " << test_files::read_text(dir_ / "out.txt");
            return false;
        }
        for (int attempt = 0; attempt < 2000 && frames() < from + 4; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    // Holds the guest by a host pause, at a vertical blank with the last
    // frame drawn whole and the next not begun.
    void hold()
    {
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        uint32_t last = 0;
        for (int attempt = 0; attempt < 200 && frames() != last; ++attempt) {
            last = frames();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(hex_word(results(), HL_R_TIMEOUTS), 0u);
    }

    test_png::Image screenshot()
    {
        test_png::Image png;
        const Json reply = ask("{\"cmd\":\"screenshot\",\"path\":\"frame.png\"}");
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        // After the first shot frame.png is taken: the reply names the file.
        EXPECT_TRUE(test_png::decode(reply.value("path", ""), png)) << reply.dump();
        return png;
    }

    // Asks the held title for its stale frame and waits for its answer, the
    // guest running meanwhile and held again after it.
    uint32_t stale_frame()
    {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", HL_STALE_ASK & 0xFF, HL_STALE_ASK >> 8 & 0xFF,
                      HL_STALE_ASK >> 16 & 0xFF, HL_STALE_ASK >> 24);
        char addr[9];
        std::snprintf(addr, sizeof addr, "%08X", HL_RESULT_ADDRESS + 4 * HL_R_STALE);
        EXPECT_EQ(ask(std::string("{\"cmd\":\"write_bulk\",\"addr\":\"") + addr + "\",\"hex\":\"" + hex + "\"}")["ok"],
                  true);
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["ok"], true);
        uint32_t answer = HL_STALE_ASK;
        for (int attempt = 0; attempt < 2000 && answer == HL_STALE_ASK; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answer = hex_word(results(), HL_R_STALE);
        }
        hold();
        return answer;
    }

    void stop()
    {
        if (program_run_) {
            const test_process::Outcome end = program_run_->stop();
            EXPECT_EQ(end.code, 0) << end.out << end.err;
            program_run_.reset();
        }
        xvfb_.stop();
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
    test_x::XvfbServer xvfb_;
    std::string display_;
    std::unique_ptr<test_process::Background> program_run_;
};

// The UI-groups listing of the frame drawn last: the front-most depth 7
// with both panels behind the text, every element anchored at its panel's
// screen edge.
void expect_hud_groups(const Json &groups)
{
    EXPECT_EQ(groups["ok"], true) << groups.dump();
    EXPECT_EQ(groups["rank"], 7) << groups.dump();
    EXPECT_EQ(groups["n"], 2 + 2 * HL_TEXT_N) << groups.dump();
    EXPECT_EQ(groups["backing_panels"], 2) << groups.dump();
    ASSERT_TRUE(groups["items"].is_array()) << groups.dump();
    int left = 0, right = 0;
    for (const Json &item : groups["items"]) {
        const int anchor = item["anchor"].get<int>();
        EXPECT_EQ(anchor, item["x"].get<int>() < HL_WIDTH / 2 ? 0 : HL_WIDTH) << item.dump();
        left += anchor == 0;
        right += anchor == HL_WIDTH;
    }
    EXPECT_EQ(left, 1 + HL_TEXT_N);
    EXPECT_EQ(right, 1 + HL_TEXT_N);
}

// At 4:3 the frame as drawn; at 16:9 squash the HUD at the edges, or about
// each panel's middle in place, and the rest as drawn; at 16:9 native-wide
// 53 columns revealed on each side, the backdrop over all 426 of them:
// every pixel within the colour depth's step of the painted frame. Squashed
// towards the edges, "ws_ui_groups" lists the HUD, and the stale frame
// drops the results at the first HUD packet (words changed) and draws the
// HUD as the program does.
TEST_F(HudListWindow, TheScreenshotShowsTheFrameOfEachWidescreenMode)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    const struct {
        const char *what;
        bool native_wide;
        const char *anchor;
        int num, den, width, shift;
        Hud hud;
        bool stale;
    } cases[] = {
        {"4:3", false, "edges", 4, 3, HL_WIDTH, 0, Hud::kAsDrawn, false},
        {"16:9 squash", false, "edges", 16, 9, HL_WIDTH, 0, Hud::kEdges, true},
        {"16:9 squash in place", false, "in_place", 16, 9, HL_WIDTH, 0, Hud::kInPlace, false},
        {"16:9 native-wide", true, "edges", 16, 9, HL_WIDTH + 2 * 53, 53, Hud::kAsDrawn, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_title(c.native_wide, c.anchor);
        if (!start(c.num, c.den)) {
            stop();
            continue;
        }
        hold();
        test_png::Image png = screenshot();
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, HL_HEIGHT);
        if (png.width == c.width && png.height == HL_HEIGHT) {
            EXPECT_EQ(differences(png, hud_list_frame(c.width, c.shift, c.hud)), "");
        }
        if (c.stale) {
            expect_hud_groups(ask("{\"cmd\":\"ws_ui_groups\"}"));
            EXPECT_EQ(stale_frame(), HL_STALE_DRAWN);
            const Json groups = ask("{\"cmd\":\"ws_ui_groups\"}");
            EXPECT_EQ(groups["stale_why"], Json::parse("[0,0,0,0,1]")) << groups.dump();
            EXPECT_EQ(groups["n"], 0) << groups.dump();
            EXPECT_EQ(groups["rank"], -1) << groups.dump();
            png = screenshot();
            if (png.width == c.width && png.height == HL_HEIGHT) {
                EXPECT_EQ(differences(png, hud_list_frame(c.width, c.shift, Hud::kAsDrawn)), "") << "stale";
            }
        }
        stop();
    }
}

} // namespace
