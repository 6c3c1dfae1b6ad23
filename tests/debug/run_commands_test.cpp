// The commands about the run as a whole (save-state requests, turbo, the
// removed run controls, the event ring) and the screenshot commands, which
// write their images into the shots folder beside the program.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "debug/debug_overrides.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "menu/host_osd.h"
#include "present/present_hooks.h"
#include "savestate/event_ring.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::run_command;

// One request and the exact answer expected for it; the loops over these rows add the newline that
// ends every reply.
struct CommandCase {
    const char *line;
    const char *reply; // the whole reply, without its newline
};

// Debug state outlives a single command, so it is reset on both sides of a test, each time while
// the bus fixture is up: after its SetUp and before its TearDown.
class RunCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
    }
    void TearDown() override
    {
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }
};

TEST_F(RunCommands, RequestsAreCheckedBeforeTheyAreFiled)
{
    // The rows run in order and the turbo ones build on each other: 2 is stored as 1, -1 falls
    // back to "on" and stores 0, and -1 without "on" is refused and leaves the 0 in place. For
    // savestate, a slot of -1 counts as missing, a slot sent as the string "3" is accepted, and op
    // is case-sensitive.
    const CommandCase cases[] = {
        {R"j({"cmd":"savestate","id":1,"slot":12,"op":"save"})j",
         R"j({"id":1,"ok":false,"error":"slot 12 out of range (0..11)"})j"},
        {R"j({"cmd":"savestate","id":1,"op":"save"})j", R"j({"id":1,"ok":false,"error":"missing slot"})j"},
        {R"j({"cmd":"savestate","id":1,"slot":-1,"op":"save"})j", R"j({"id":1,"ok":false,"error":"missing slot"})j"},
        {R"j({"cmd":"savestate","id":2,"slot":"3"})j", R"j({"id":2,"ok":false,"error":"missing op"})j"},
        {R"j({"cmd":"savestate","id":2,"slot":3,"op":"Save"})j", R"j({"id":2,"ok":false,"error":"op must be save|load"})j"},
        // Reaches the save-state subsystem, which refuses without a title.
        {R"j({"cmd":"savestate","id":3,"slot":"3","op":"load"})j",
         R"j({"id":3,"ok":false,"error":"savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)"})j"},
        {R"j({"cmd":"turbo","id":4,"enabled":2})j", R"j({"id":4,"ok":true,"enabled":1})j"},
        {R"j({"cmd":"turbo_state","id":4})j", R"j({"id":4,"ok":true,"enabled":1})j"},
        {R"j({"cmd":"turbo","id":5,"enabled":-1,"on":0})j", R"j({"id":5,"ok":true,"enabled":0})j"},
        {R"j({"cmd":"turbo","id":5,"enabled":-1})j", R"j({"id":5,"ok":false,"error":"missing enabled"})j"},
        {R"j({"cmd":"turbo_state","id":5})j", R"j({"id":5,"ok":true,"enabled":0})j"},
        {R"j({"cmd":"pause","id":6})j",
         R"j({"id":6,"ok":false,"error":"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of synthesizing a snapshot"})j"},
        {R"j({"cmd":"continue","id":6})j",
         R"j({"id":6,"ok":false,"error":"continue is removed (pause is removed; nothing to resume)"})j"},
        {R"j({"cmd":"step","id":6})j",
         R"j({"id":6,"ok":false,"error":"step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously"})j"},
        {R"j({"cmd":"run_to_frame","id":6})j",
         R"j({"id":6,"ok":false,"error":"run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"})j"},
        {R"j({"cmd":"event_ring_clear","id":7})j", R"j({"id":7,"ok":true,"cleared":true})j"},
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
    // Asks the server directly, so the last accepted turbo request is checked without going
    // through a reply.
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(RunCommands, TheEventRingIsReadAndWrittenIntoTheDumpsFolder)
{
    // Has to exist before the dump is asked for, since the file is expected in the dumps folder
    // under this path.
    const test_files::ProgramFolder program;
    // The counts below are exact, so events left from earlier work have to go first.
    event_ring_clear();
    for (int i = 0; i < 5; ++i)
        event_ring_record_aux(1, i, 10 * i);
    // A count of 0 still yields one event, while one far above the content yields just the five
    // that were recorded.
    EXPECT_EQ(Json::parse(run_command(R"j({"cmd":"event_ring_tail","id":1,"n":0})j"))["ring"]["events"].size(), 1u);
    EXPECT_EQ(Json::parse(run_command(R"j({"cmd":"event_ring_tail","id":1,"n":10000})j"))["ring"]["events"].size(), 5u);

    // The raw literal sends a single backslash before the 1. The reply has to escape it, or
    // Json::parse would reject the reply or give back another name.
    const Json dump = Json::parse(run_command(R"j({"cmd":"event_ring_dump","id":2,"path":"ring\1.json"})j"));
    EXPECT_EQ(dump["entries"], 5);
    const fs::path file = program.path() / "dumps" / "ring\\1.json";
    EXPECT_EQ(dump["file"], file.string()) << "the path comes back escaped";
    // The file holds the events at its top level, unlike the tail reply, which nests them under
    // ring and events.
    EXPECT_EQ(Json::parse(test_files::read_text(file)).size(), 5u);
    // Names with a slash and the two directory names all get the same refusal, so a dump can't be
    // placed outside its folder or in a subfolder.
    for (const char *name : {"../ring.json", "a/b.json", "..", "."}) {
        const std::string line = std::string(R"j({"cmd":"event_ring_dump","id":3,"path":")j") + name + "\"}";
        EXPECT_EQ(run_command(line), "{\"id\":3,\"ok\":false,\"error\":\"event_ring file open failed\"}\n") << name;
    }
    // This is where "../ring.json" would land if it were joined to the dumps folder.
    EXPECT_FALSE(fs::exists(program.path() / "ring.json"));
    event_ring_clear();
}

// Runs on the software backend, where the expected pixels can be worked out from VRAM and the
// display info. Each test gets its own program folder, so file names such as shot.png start out
// unused.
class ScreenshotCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        gr_set_backend(GR_SOFTWARE);
        gpu_init();
        host_osd_reset();
    }
    void TearDown() override
    {
        host_osd_reset();
        // One test installs hooks that engage native-wide; left in place they would change which
        // shot the next test gets.
        present_host_hooks_install(nullptr);
        BusTest::TearDown();
    }

    // A display of the given mode bits at (x, y), switched on, over VRAM
    // whose pixel at (column, row) is a colour made of both.
    static void show(uint32_t mode, uint32_t x, uint32_t y)
    {
        // The column fills bits 0-4, the low row bits 5-9 and the high row bits 10-13, so (5, 480)
        // becomes 5 + 15 * 1024 = 15365. Each of the 512 rows has its own colours, while columns
        // repeat every 32 pixels.
        for (uint32_t row = 0; row < 512; ++row)
            for (uint32_t col = 0; col < 1024; ++col)
                vram[row * 1024 + col] = static_cast<uint16_t>((col & 31) | (row & 31) << 5 | ((row >> 5) & 15) << 10);
        gpu_write_gp1(0x08000000 | mode);
        // The display start packs x into the low ten bits and y above them: (8, 16) is sent as
        // 0x05004008.
        gpu_write_gp1(0x05000000 | y << 10 | x);
        // Bit 0 clear switches the display on; with it off, the screenshot is refused.
        gpu_write_gp1(0x03000000);
    }

    static Json ask(const std::string &line) { return Json::parse(run_command(line)); }

    // The image a reply names, decoded.
    static test_png::Image image(const Json &reply)
    {
        test_png::Image png;
        // An ASSERT can't be used in a function that returns a value, so a failed decode still
        // returns an image. Callers therefore assert width and height before they read pixels.
        EXPECT_TRUE(test_png::decode(reply["path"].get<std::string>(), png)) << reply.dump();
        return png;
    }

    // The pixel the screen colour model makes of a display pixel.
    static uint32_t screen_pixel(const GpuDisplayInfo &info, int x, int y)
    {
        uint8_t r, g, b;
        gpu_display_pixel_rgb(&info, static_cast<uint32_t>(x), static_cast<uint32_t>(y), &r, &g, &b);
        // Packed as 0xRRGGBB, the form in which the decoded image gives its pixels.
        return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers every
    // command a test runs.
    const test_files::ProgramFolder program_;
};

TEST_F(ScreenshotCommands, TheDisplayIsWrittenAtItsSizeUpTo640Wide)
{
    struct Case {
        const char *what;
        uint32_t mode;
        uint32_t range; // GP1(06) horizontal range, 0 for the default
        int width, height;
        const char *file; // the second picture finds shot.png taken
    };
    // The range word holds the start in its low 12 bits and the end above. The first spans 2562
    // clocks, 366 pixels at 7 clocks each, and is expected as 368; the second spans 2800 clocks,
    // 700 pixels at 4 each, and is cut to 640.
    const Case cases[] = {
        {"368 x 480", 0x40 | 0x04 | 0x20, 0x200 | (0x200 + 7 * 366) << 12, 368, 480, "shot.png"},
        {"700 wide at 640 mode", 0x03, 0x200 | (0x200 + 2800) << 12, 640, 240, "shot-1.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        show(c.mode, 8, 16);
        if (c.range)
            gpu_write_gp1(0x06000000 | c.range);
        // Read after the last GP1 write, so the expected pixels come from the same display
        // settings as the screenshot.
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        const Json reply = ask(R"j({"cmd":"screenshot_file","id":1,"path":"shot.png"})j");
        EXPECT_EQ(reply["width"], c.width);
        EXPECT_EQ(reply["height"], c.height);
        EXPECT_EQ(reply["path"], (program_.path() / "shots" / c.file).string());
        const test_png::Image png = image(reply);
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        // Both steps are odd, so the samples move through the pattern's 32-pixel period instead of
        // hitting the same colour again and again.
        for (int y = 0; y < c.height; y += 37)
            for (int x = 0; x < c.width; x += 29)
                ASSERT_EQ(png.at(x, y), screen_pixel(info, x, y)) << x << "," << y;
        // On the software backend, screenshot is screenshot_file: the same
        // picture, so the file just written stands for it.
        EXPECT_EQ(ask(R"j({"cmd":"screenshot","id":1,"path":"shot.png"})j"), reply);
    }
}

// While native-wide is engaged, a displayed buffer the backend holds no
// wide surface for is presented 4:3: the screenshot is then the 4:3 shot,
// where the wide capture alone refuses.
TEST_F(ScreenshotCommands, AtNativeWideABufferWithoutAWideSurfaceIsShot43)
{
    PresentHostHooks wide{};
    // A non-zero extra is what engages native-wide; without this hook wide_shot refuses with
    // "extra=0" instead of reaching the surface check below.
    wide.ws_native_wide_extra = [] { return 53; };
    present_host_hooks_install(&wide);
    show(0x01, 0, 0);
    const Json shot = ask(R"j({"cmd":"screenshot","id":1,"path":"shot.png"})j");
    // Equal replies include equal paths: the second request finds the same picture already written
    // and doesn't take a new name.
    EXPECT_EQ(shot, ask(R"j({"cmd":"screenshot_file","id":1,"path":"shot.png"})j"));
    EXPECT_EQ(shot["width"], 320);
    EXPECT_EQ(shot["height"], 240);
    // Without a path the command falls back to a default name in the same folder.
    EXPECT_EQ(ask(R"j({"cmd":"screenshot","id":2})j")["path"],
              (program_.path() / "shots" / "psx_screenshot.png").string());
    EXPECT_EQ(run_command(R"j({"cmd":"wide_shot","id":3,"path":"wide.png"})j"),
              "{\"id\":3,\"ok\":false,\"error\":\"no wide surface for displayed buffer\"}\n");
    EXPECT_FALSE(fs::exists(program_.path() / "shots" / "wide.png"));
}

TEST_F(ScreenshotCommands, TheInternalScaleImageAndTheVramBand)
{
    show(0x01, 0, 0); // 320 x 240
    const Json hires = ask(R"j({"cmd":"screenshot_hires","id":2})j");
    EXPECT_EQ(hires["scale"], 1);
    EXPECT_EQ(hires["width"], 320);
    EXPECT_EQ(hires["height"], 240);
    EXPECT_EQ(fs::path(hires["path"].get<std::string>()).filename(), "psx_screenshot_hires.png");

    const Json band = ask(R"j({"cmd":"dump_buffer","id":3,"y":480,"path":"band.png"})j");
    EXPECT_EQ(band["y"], 480);
    const test_png::Image png = image(band);
    ASSERT_EQ(png.width, 512);
    ASSERT_EQ(png.height, 240);
    // With all other fields zero, this describes a 16-bit display starting at the VRAM origin, so
    // its x and y are VRAM coordinates.
    GpuDisplayInfo vram_rows{};
    vram_rows.width = 512;
    vram_rows.height = 512;
    // 31 and 32 lie on either side of the wrap: 480 + 31 is row 511, 480 + 32 is row 0. The last
    // line, 239, comes from row 207.
    for (int r : {0, 31, 32, 100, 239}) {
        const int row = (480 + r) % 512; // rows 480-511, then 0-207
        EXPECT_EQ(png.at(5, r), screen_pixel(vram_rows, 5, row)) << r;
    }

    gpu_write_gp1(0x08000000 | 0x01 | 0x10); // 24-bit
    EXPECT_EQ(ask(R"j({"cmd":"screenshot_hires","id":4})j")["error"], "24bpp scanout (unsupported)");
    EXPECT_EQ(ask(R"j({"cmd":"screenshot_file","id":5})j")["ok"], true) << "a movie frame is still written";
    // Bit 0 set switches the display off, which even screenshot_file refuses.
    gpu_write_gp1(0x03000001);
    EXPECT_EQ(ask(R"j({"cmd":"screenshot_file","id":6})j")["error"], "display disabled");
}

TEST_F(ScreenshotCommands, TheOpenSaveStateMenuIsWrittenAsItsPanel)
{
    psx_savestate_menu_reset();
    // Opens the menu with slot 2 chosen, as the status reply then confirms.
    psx_savestate_menu_set_state(1, 2);
    const Json status = ask(R"j({"cmd":"overlay_status","id":1})j");
    EXPECT_EQ(status["save_menu_open"], true);
    EXPECT_EQ(status["save_slot"], 2);
    EXPECT_EQ(run_command(R"j({"cmd":"overlay_image","id":2,"panel":"save_states","path":"menu.png"})j"),
              "{\"id\":2,\"ok\":true,\"width\":640,\"height\":480}\n");
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
    test_png::Image png;
    ASSERT_TRUE(test_png::decode((program_.path() / "shots" / "menu.png").string(), png));
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    // The top byte is masked off because the decoded pixels carry only 24 bits of colour.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(png.at(x, y), pixels[y * w + x] & 0xFFFFFFu) << x << "," << y;
    // Closes the menu again; RefusalsWriteNothing relies on it being shut.
    psx_savestate_menu_reset();
}

// The on-screen display's image as the presenters draw it: the toast over
// the status line, then the status line once the toast is gone.
TEST_F(ScreenshotCommands, TheOnScreenDisplayIsWrittenAsItsImage)
{
    // The pixels are fetched before the command and compared after it, so the check holds only
    // while the command leaves that image unchanged. A failed ASSERT leaves just this lambda, not
    // the test.
    const auto written_as_shown = [this](const char *name) {
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_image(&pixels, &w, &h), 1);
        const std::string written = (program_.path() / "shots" / name).string();
        EXPECT_EQ(run_command(std::string(R"j({"cmd":"host_osd_shot","id":1,"path":")j") + name + "\"}"),
                  "{\"id\":1,\"ok\":true,\"path\":\"" + written + "\",\"width\":" + std::to_string(w) +
                      ",\"height\":" + std::to_string(h) + "}\n");
        test_png::Image png;
        ASSERT_TRUE(test_png::decode((program_.path() / "shots" / name).string(), png));
        ASSERT_EQ(png.width, w);
        ASSERT_EQ(png.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(png.at(x, y), pixels[y * w + x] & 0xFFFFFFu) << name << " " << x << "," << y;
    };
    host_osd_set_status("60.0 FPS");
    host_osd_push("Quick saved", 60000);
    written_as_shown("toast.png");
    // Drops the status line along with the toast, so the status has to be set again.
    host_osd_reset();
    host_osd_set_status("60.0 FPS");
    written_as_shown("status.png");
    // Differing files show that the toast really changed the picture.
    EXPECT_NE(test_files::read_text(program_.path() / "shots" / "toast.png"),
              test_files::read_text(program_.path() / "shots" / "status.png"));
}

TEST_F(ScreenshotCommands, RefusalsWriteNothing)
{
    // The display is on, so the screenshot rows are refused for their paths and not for a disabled
    // display.
    show(0x01, 0, 0);
    // For overlay_image, a missing path is reported before the closed overlay is. The wide
    // commands each refuse in their own words, as no hook has engaged native-wide here.
    const CommandCase cases[] = {
        {R"j({"cmd":"screenshot_file","id":1,"path":"../out.png"})j", R"j({"id":1,"ok":false,"error":"cannot open file"})j"},
        {R"j({"cmd":"screenshot_file","id":1,"path":"a/b.png"})j", R"j({"id":1,"ok":false,"error":"cannot open file"})j"},
        {R"j({"cmd":"screenshot_file","id":1,"path":".."})j", R"j({"id":1,"ok":false,"error":"cannot open file"})j"},
        {R"j({"cmd":"dump_buffer","id":2,"path":"."})j", R"j({"id":2,"ok":false,"error":"cannot open file"})j"},
        {R"j({"cmd":"overlay_image","id":3,"panel":"rewind","path":"r.png"})j",
         R"j({"id":3,"ok":false,"error":"overlay is not open"})j"},
        {R"j({"cmd":"overlay_image","id":3,"panel":"save_states","path":"s.png"})j",
         R"j({"id":3,"ok":false,"error":"overlay is not open"})j"},
        {R"j({"cmd":"overlay_image","id":3,"panel":"menu","path":"s.png"})j",
         R"j({"id":3,"ok":false,"error":"panel must be save_states or rewind"})j"},
        {R"j({"cmd":"overlay_image","id":3,"panel":"rewind"})j", R"j({"id":3,"ok":false,"error":"panel and path required"})j"},
        {R"j({"cmd":"host_osd_shot","id":4})j", R"j({"id":4,"ok":false,"error":"need path"})j"},
        {R"j({"cmd":"host_osd_shot","id":4,"path":"osd.png"})j", R"j({"id":4,"ok":false,"error":"no host OSD text image"})j"},
        {R"j({"cmd":"wide_full","id":5})j",
         R"j({"id":5,"ok":false,"error":"no wide surface (SW backend? native-wide engaged?)"})j"},
        {R"j({"cmd":"screenshot_wide_hires","id":5})j",
         R"j({"id":5,"ok":false,"error":"no wide surface (native-wide not engaged?)"})j"},
        {R"j({"cmd":"wide_shot","id":5})j",
         R"j({"id":5,"ok":false,"error":"native-wide not engaged (extra=0; need a wide game frame)"})j"},
    };
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
    EXPECT_FALSE(fs::exists(program_.path() / "out.png"));
    // The folder may not have been created at all, and is_empty throws on a path that doesn't
    // exist.
    if (fs::exists(program_.path() / "shots"))
        EXPECT_TRUE(fs::is_empty(program_.path() / "shots"));
}

} // namespace
