// The program itself on the HD movie test title's disc (demo/tests/fmvhd),
// drawing through OpenGL in a hidden window, with an HD movie pack the
// test makes from the title's own frames: once the pack's frames are
// decoded, every presented frame is the HD frame of the source frame on
// screen, while the VRAM screenshot keeps the game's own picture; without
// the pack the game's frames show.
#include "debug_client.h"
#include "fmv_pack.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"

#include "fmvhd.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kHd[FMVHD_FRAMES] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020};

// The title's frame as 0xAARRGGBB pixels.
std::vector<uint32_t> title_frame(uint32_t frame)
{
    std::vector<uint32_t> pixels(FMVHD_WIDTH * FMVHD_HEIGHT);
    for (uint32_t y = 0; y < FMVHD_HEIGHT; ++y)
        for (uint32_t x = 0; x < FMVHD_WIDTH; ++x) {
            const uint32_t g = fmvhd_grey(frame, x, y);
            pixels[y * FMVHD_WIDTH + x] = 0xFF000000u | fmvhd_red(g) << 16 | g << 8 | fmvhd_blue(g);
        }
    return pixels;
}

uint32_t title_centre(uint32_t frame)
{
    return title_frame(frame)[(FMVHD_HEIGHT / 2) * FMVHD_WIDTH + FMVHD_WIDTH / 2] & 0xFFFFFFu;
}

bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8)
            return false;
    return true;
}

class FmvHdTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Movie\"\nid = \"FMVT_000.01\"\nexe = '") +
                                                       VELMORANT_FMVHD_TITLE_EXE + "'\ndiscs = ['" +
                                                       VELMORANT_FMVHD_TITLE_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    // A version-2 pack: one movie of the title's frames, HD frames of one
    // colour each.
    void write_pack()
    {
        fmv_pack::Movie m;
        m.version = 2;
        for (uint32_t f = 0; f < FMVHD_FRAMES; ++f) {
            const std::vector<uint32_t> frame = title_frame(f);
            m.thumbs.push_back(fmv_pack::thumbnail(frame.data(), FMVHD_WIDTH, 0, 0, FMVHD_WIDTH, FMVHD_HEIGHT,
                                                   m.thumb_w, m.thumb_h));
            fmv_pack::write_png_frame(pack_ / "title", int(f), 640, 480, kHd[f]);
        }
        fmv_pack::write_movie(pack_ / "title", m);
        fmv_pack::write_list(pack_, "title\n");
    }

    std::unique_ptr<test_process::Background> start(bool with_pack, bool render_thread = false)
    {
        std::vector<std::string> env = {"PSX_DEBUG_SERVER=1", "SDL_VIDEODRIVER=offscreen",
                                        "PSX_FMV_HD_LEGACY=1", "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"};
        env.push_back("PSX_FMV_HD_DIR=" + (with_pack ? pack_.string() : std::string("0")));
        env.push_back(std::string("PSX_RENDER_THREAD=") + (render_thread ? "1" : "0"));
        auto run = std::make_unique<test_process::Background>(
            program_, std::vector<std::string>{"--hidden-window", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
            env);
        EXPECT_TRUE(run->wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
        return run;
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    uint32_t result(int word) const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":" + std::to_string(FMVHD_RESULT_ADDRESS) + ",\"len\":12}");
        return test_debug::hex_word(r["hex"].get<std::string>(), word);
    }

    bool wait_ready() const
    {
        for (int attempt = 0; attempt < 6000; ++attempt) {
            if (result(FMVHD_R_READY) == FMVHD_READY)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A shot of the window or of VRAM ("present_shot" or "screenshot"),
    // with the source frame on screen before and after it; false when the
    // frame changed meanwhile.
    bool shot(const char *cmd, test_png::Image &image, uint32_t &frame)
    {
        const std::string name = std::string(cmd) + std::to_string(shots_++) + ".png";
        frame = result(FMVHD_R_FRAME);
        const Json staged = ask(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"" + name + "\"}");
        EXPECT_EQ(staged["ok"], true) << staged.dump();
        if (std::string(cmd) == "present_shot")
            for (int attempt = 0; attempt < 1000; ++attempt) {
                if (ask("present_shot_seq")["seq"].get<int>() > staged["seq"].get<int>())
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        const bool same = result(FMVHD_R_FRAME) == frame;
        return test_png::decode((dir_ / "shots" / name).string(), image) && same;
    }

    // A quit ends the program by itself, well before the wait's limit.
    void quit(test_process::Background &run) const
    {
        EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
        const auto asked = std::chrono::steady_clock::now();
        const test_process::Outcome end = run.wait_end();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "the quit did not end it";
        EXPECT_EQ(end.code, 0) << end.out << end.err;
    }

    // Once the pack's frames are decoded, every presented frame is the HD
    // frame of the source frame on screen; the pack is reported open and
    // matched.
    void expect_hd_frames_presented()
    {
        bool hd_seen[FMVHD_FRAMES] = {};
        bool any_hd = false;
        int compared = 0;
        const auto all_seen = [&] { return std::all_of(std::begin(hd_seen), std::end(hd_seen), [](bool b) { return b; }); };
        for (int attempt = 0; attempt < 1500 && (compared < 24 || !all_seen()); ++attempt) {
            test_png::Image image;
            uint32_t frame = 0;
            if (!shot("present_shot", image, frame) || frame >= FMVHD_FRAMES)
                continue;
            const uint32_t centre = image.at(image.width / 2, image.height / 2);
            const bool hd = near(centre, kHd[frame]);
            if (any_hd) {
                ++compared;
                EXPECT_TRUE(hd) << "frame " << frame << " shows " << std::hex << centre;
            }
            any_hd = any_hd || hd;
            hd_seen[frame] = hd_seen[frame] || hd;
        }
        EXPECT_GE(compared, 24);
        for (uint32_t f = 0; f < FMVHD_FRAMES; ++f)
            EXPECT_TRUE(hd_seen[f]) << "frame " << f;

        const Json fmv = ask("{\"cmd\":\"fmv_hd\"}");
        EXPECT_EQ(fmv["enabled"], 1) << fmv.dump();
        EXPECT_EQ(fmv["movies"], 1);
        EXPECT_GT(fmv["hd_frames"].get<uint64_t>(), 0u);
        EXPECT_LE(fmv["last_best_dist"].get<uint64_t>(), 14u);
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    fs::path pack_ = dir_ / "pack";
    int port_ = -1;
    int shots_ = 0;
};

TEST_F(FmvHdTitle, EveryPresentedFrameIsItsHdFrameOnceDecodedAndVramKeepsTheGamesOwn)
{
    write_pack();
    auto run = start(true);
    ASSERT_TRUE(wait_ready()) << test_files::read_text(dir_ / "err.txt");
    expect_hd_frames_presented();

    test_png::Image vram;
    uint32_t frame = 0;
    for (int attempt = 0; attempt < 20 && !shot("screenshot", vram, frame); ++attempt)
        ;
    ASSERT_LT(frame, FMVHD_FRAMES);
    EXPECT_TRUE(near(vram.at(vram.width / 2, vram.height / 2), title_centre(frame)))
        << std::hex << vram.at(vram.width / 2, vram.height / 2) << " for " << title_centre(frame);
    quit(*run);
}

// With the render thread asked for, the thread starts while the BIOS
// shows its 15-bit picture, and the title's 24-bit display then keeps the
// renderer on the emulation thread ("depth24"): the movie branch and its HD
// lookup run there, and every presented frame is still the pack's.
TEST_F(FmvHdTitle, WithTheRenderThreadOnEveryPresentedFrameIsStillItsHdFrame)
{
    write_pack();
    auto run = start(true, true);
    ASSERT_TRUE(wait_ready()) << test_files::read_text(dir_ / "err.txt");
    expect_hd_frames_presented();
    const Json rt = ask("{\"cmd\":\"render_thread\"}");
    EXPECT_EQ(rt["active"], 1) << rt.dump() << test_files::read_text(dir_ / "out.txt");
    EXPECT_EQ(rt["held"], 1) << rt.dump();
    quit(*run);
}

TEST_F(FmvHdTitle, WithoutThePackTheGamesFramesShow)
{
    auto run = start(false);
    ASSERT_TRUE(wait_ready()) << test_files::read_text(dir_ / "err.txt");
    int compared = 0;
    for (int attempt = 0; attempt < 100 && compared < 4; ++attempt) {
        test_png::Image image;
        uint32_t frame = 0;
        if (!shot("present_shot", image, frame) || frame >= FMVHD_FRAMES)
            continue;
        ++compared;
        const uint32_t centre = image.at(image.width / 2, image.height / 2);
        EXPECT_TRUE(near(centre, title_centre(frame))) << std::hex << centre << " for " << title_centre(frame);
    }
    EXPECT_EQ(compared, 4);
    EXPECT_EQ(ask("{\"cmd\":\"fmv_hd\"}")["enabled"], 0);
    quit(*run);
}

} // namespace
