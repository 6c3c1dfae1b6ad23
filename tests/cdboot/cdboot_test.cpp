// The translated open BIOS booted from the reset vector with a disc in the
// emulated CD-ROM drive: it reads the disc's ISO 9660 volume, SYSTEM.CNF and
// the PS-X EXE it names through the drive's ports and DMA channel 3, and
// enters the program, here the translated bundled demo (demo/demo), which
// draws a frame with the software rasterizer and leaves its result words.
// Discs without a bootable program, and no disc at all, end with the BIOS's
// TTY message in its idle loop.
//
// The scheduler loop runs everything with the drive, DMA, timers and vblank
// on the guest time line. A run ends when the demo's completion marker
// appears in RAM, when the BIOS reaches rom_idle, or when a cycle budget
// runs out.
#include "demo.h"
#include "core/bios/idle_skip.h"

#include "drive_eject.h"
#include "openbios_boot.h"
#include "scoped_env.h"
#include "gl_fixture.h"
#include "png_decode.h"
#include "scratch_files.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "devices/sio/sio_pad.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "host/audio/audio_output.h"
#include "host/session/boot_report.h"
#include "present/present_shot.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"
#include "render/gl_backend.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// The disc boot takes a few million cycles of drive time (Init, one read
// per directory, file and header, each closed by a Pause).
constexpr uint64_t kCycleBudget = 150000000;
constexpr uint32_t kSp = 29;

// ---- A small ISO 9660 image writer for discs the build does not make ----
// Sectors 0-15 empty, 16 the primary volume descriptor, 17 the terminator,
// then each directory and file in the order given. Paths use '/', and a
// directory must be listed before the files in it.
class IsoImage {
public:
    void add_directory(const std::string &path) { nodes_.push_back({path, {}, true}); }
    void add_file(const std::string &path, const Bytes &data) { nodes_.push_back({path, data, false}); }
    void add_file(const std::string &path, const std::string &text) { add_file(path, Bytes(text.begin(), text.end())); }

    void write(const fs::path &to)
    {
        // Extents: the root first, then every node.
        uint32_t lba = kRootLba;
        root_.lba = lba++;
        for (Node &n : nodes_) {
            n.lba = lba;
            lba += n.directory ? 1 : sectors(n.data.size());
        }
        Bytes image(size_t(lba + 16) * kSector, 0);
        uint8_t *pvd = &image[16 * kSector];
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        both32(pvd + 80, lba + 16);
        both16(pvd + 120, 1);
        both16(pvd + 124, 1);
        both16(pvd + 128, kSector);
        record(pvd + 156, std::string(1, '\0'), root_.lba, kSector, true);
        uint8_t *term = &image[17 * kSector];
        term[0] = 255;
        std::memcpy(term + 1, "CD001", 5);
        term[6] = 1;

        write_directory(image, "", root_.lba, root_.lba);
        for (const Node &n : nodes_) {
            if (n.directory)
                write_directory(image, n.path + "/", n.lba, parent_lba(n.path));
            else
                std::memcpy(&image[size_t(n.lba) * kSector], n.data.data(), n.data.size());
        }
        std::ofstream out(to, std::ios::binary);
        out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    }

private:
    static constexpr uint32_t kSector = 2048;
    static constexpr uint32_t kRootLba = 18;

    struct Node {
        std::string path;
        Bytes data;
        bool directory = false;
        uint32_t lba = 0;
    };

    static uint32_t sectors(size_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); }

    static void both16(uint8_t *p, uint32_t v)
    {
        p[0] = p[3] = uint8_t(v);
        p[1] = p[2] = uint8_t(v >> 8);
    }

    static void both32(uint8_t *p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = p[7 - i] = uint8_t(v >> (8 * i));
    }

    static size_t record(uint8_t *p, const std::string &id, uint32_t lba, uint32_t size, bool directory)
    {
        const size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        p[0] = uint8_t(length);
        both32(p + 2, lba);
        both32(p + 10, size);
        p[25] = directory ? 2 : 0;
        both16(p + 28, 1);
        p[32] = uint8_t(id.size());
        std::memcpy(p + 33, id.data(), id.size());
        return length;
    }

    uint32_t parent_lba(const std::string &path) const
    {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return root_.lba;
        for (const Node &n : nodes_)
            if (n.directory && n.path == path.substr(0, slash))
                return n.lba;
        return root_.lba;
    }

    void write_directory(Bytes &image, const std::string &prefix, uint32_t lba, uint32_t parent)
    {
        uint8_t *p = &image[size_t(lba) * kSector];
        p += record(p, std::string(1, '\0'), lba, kSector, true);
        p += record(p, std::string(1, '\1'), parent, kSector, true);
        for (const Node &n : nodes_) {
            if (n.path.compare(0, prefix.size(), prefix) != 0 || n.path.find('/', prefix.size()) != std::string::npos)
                continue;
            const std::string name = n.path.substr(prefix.size()) + (n.directory ? "" : ";1");
            p += record(p, name, n.lba, n.directory ? kSector : uint32_t(n.data.size()), n.directory);
        }
    }

    std::vector<Node> nodes_;
    Node root_;
};

// ---- Ending a run ----
// The BIOS idles after a failed boot; the demo's marker in RAM ends the run
// of a boot that worked.
bool demo_marker_seen()
{
    return demo_result(DEMO_R_MARKER) == DEMO_MARKER;
}


bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

// A colour of demo.h as the 15-bit pixel the rasterizer stores.
uint16_t pixel_of(uint32_t bgr)
{
    const uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return static_cast<uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

class CdBootTest : public OpenBiosBootTest {
protected:
    ExeFile demo_;
    Bytes text_ref_;
    fs::path scratch_;

    void SetUp() override
    {
        OpenBiosBootTest::SetUp();
        if (HasFatalFailure())
            return;
        demo_ = read_exe_file(VELMORANT_DEMO_EXE);
        ASSERT_FALSE(demo_.payload.empty()) << VELMORANT_DEMO_EXE;
        dma_init();
        mdec_init();
        gr_install(nullptr, GR_SOFTWARE);
        gpu_set_power_on_video_mode(0);
        gpu_init();

        // The demo's text is what its game unit was translated from; the
        // BIOS will bring the same bytes in from the disc.
        text_ref_ = demo_.payload;
        register_program_text(demo_.load, text_ref_);

        memcard_init_slots(nullptr, nullptr);
        sio_init();
        psx_devices_install(boot_disc_devices());
        boot_run().stop_when = demo_marker_seen;
    }

    void TearDown() override
    {
        psx_devices_install(nullptr);
        memcard_init_slots(nullptr, nullptr);
        sio_init();
        test_support::eject_cdrom();
        OpenBiosBootTest::TearDown();
        if (!scratch_.empty())
            fs::remove_all(scratch_);
    }

    // A path that opens no image: mounting it leaves the drive as it was,
    // empty after TearDown.
    static std::string no_disc() { return "/nonexistent/velmorant-no-disc.cue"; }

    fs::path scratch_file(const std::string &name)
    {
        if (scratch_.empty()) {
            scratch_ = fs::temp_directory_path() /
                       ("velmorant_cdboot_" + std::to_string(::getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::create_directories(scratch_);
        }
        return scratch_ / name;
    }

    // Boots from the reset vector with `disc` in the drive until the demo's
    // marker appears or the BIOS idles.
    void boot(const std::string &disc)
    {
        cdrom_init(disc.c_str());
        run_from_reset(kCycleBudget);
        ASSERT_FALSE(boot_run().budget_hit) << "the boot neither idled nor finished the demo; TTY:\n" << tty_text();
    }

    // The demo ran to its marker from the disc, and its frame is in VRAM.
    void expect_demo_ran()
    {
        const std::string tty = tty_text();
        ASSERT_TRUE(boot_run().stopped) << tty;
        EXPECT_FALSE(boot_run().reached_idle);
        EXPECT_EQ(demo_result(DEMO_R_MAGIC), DEMO_MAGIC);
        EXPECT_EQ(demo_result(DEMO_R_COMMANDS), static_cast<uint32_t>(DEMO_COMMANDS));
        EXPECT_EQ(demo_result(DEMO_R_VBLANKS), static_cast<uint32_t>(DEMO_VBLANK_WAITS));
        const uint32_t gpustat = demo_result(DEMO_R_GPUSTAT);
        EXPECT_EQ(gpustat & (1u << 23), 0u) << std::hex << gpustat << ": the display is off";
        EXPECT_NE(gpustat & (1u << 10), 0u) << std::hex << gpustat << ": drawing to the display area is off";
        EXPECT_TRUE(has(tty, "demo: drew 10 commands, 2 vertical blanks\n")) << tty;
        EXPECT_FALSE(has(tty, "kernel:")) << tty;

        // The program in RAM is the disc's, byte for byte up to its .bss,
        // which lies within the image's last sector.
        ASSERT_GT(demo_.bss, demo_.load);
        ASSERT_LE(demo_.bss, demo_.load + demo_.payload.size());
        EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + demo_.load, demo_.payload.data(), demo_.bss - demo_.load), 0);
        expect_frame();
    }

    static void expect_frame()
    {
        struct Probe {
            int x, y;
            uint32_t colour;
            const char *what;
        };
        const Probe probes[] = {
            {10, 10, DEMO_SKY, "sky"},
            {200, 150, DEMO_SKY, "sky"},
            {20, 200, DEMO_FIELD, "field"},
            {DEMO_WALL_X + DEMO_WALL_W / 2, DEMO_WALL_Y + DEMO_WALL_H / 2, DEMO_WALL, "wall"},
            {DEMO_WALL_X + 2, DEMO_WALL_Y + DEMO_WALL_H - 2, DEMO_WALL, "wall"},
            {DEMO_ROOF_TOP_X, DEMO_WALL_Y - 10, DEMO_ROOF, "roof"},
            {DEMO_SUN_X + DEMO_SUN_SIZE / 2, DEMO_SUN_Y + DEMO_SUN_SIZE / 2, DEMO_SUN, "sun"},
            {160, 0, DEMO_FRAME, "frame"},
            {0, 120, DEMO_FRAME, "frame"},
            {DEMO_WIDTH - 1, 120, DEMO_FRAME, "frame"},
            {160, DEMO_HEIGHT - 1, DEMO_FRAME, "frame"},
        };
        for (const Probe &p : probes)
            EXPECT_EQ(gpu_vram_peek(p.x, p.y), pixel_of(p.colour)) << p.what << " at " << p.x << "," << p.y;

        // The shaded triangle's centre mixes its three corners.
        const int cx = (DEMO_SHADE_X0 + DEMO_SHADE_X1 + DEMO_SHADE_X2) / 3;
        const int cy = (DEMO_SHADE_Y0 + DEMO_SHADE_Y1 + DEMO_SHADE_Y2) / 3;
        const uint16_t mix = gpu_vram_peek(cx, cy);
        for (int shift : {0, 5, 10}) {
            const int c = (mix >> shift) & 31;
            EXPECT_GE(c, 6) << "component " << shift / 5 << " of " << std::hex << mix;
            EXPECT_LE(c, 15) << "component " << shift / 5 << " of " << std::hex << mix;
        }
        // Near the red corner, red wins.
        const uint16_t red = gpu_vram_peek(DEMO_SHADE_X0 + 6, DEMO_SHADE_Y0 - 2);
        EXPECT_GT(red & 31, (red >> 5) & 31) << std::hex << red;
        EXPECT_GT(red & 31, (red >> 10) & 31) << std::hex << red;

        // Nothing beyond the drawing area.
        EXPECT_EQ(gpu_vram_peek(DEMO_WIDTH + 10, 10), 0u);
        EXPECT_EQ(gpu_vram_peek(10, DEMO_HEIGHT + 10), 0u);
    }

    // Fills RAM and the hand-over block with the demo, as a harness does.
    void hand_over_demo()
    {
        std::memcpy(memory_get_ram_ptr() + demo_.load, demo_.payload.data(), demo_.payload.size());
        hand_over(demo_.entry, demo_.gp);
    }

    // Boots a disc that has no program to run: the BIOS says `message` and
    // idles without the demo having run.
    // The boot stops with the message on the console and the BIOS's code
    // for it in the boot report, which the host reads back.
    void expect_stop(const std::string &disc, const std::string &message, uint32_t code)
    {
        boot(disc);
        const BootReport report = boot_report_read();
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(report.code, code);
        EXPECT_EQ("boot: " + report.reason + "; idling\n", message);
        const std::string tty = tty_text();
        EXPECT_TRUE(boot_run().reached_idle) << tty;
        EXPECT_FALSE(boot_run().stopped);
        EXPECT_NE(demo_result(DEMO_R_MAGIC), DEMO_MAGIC);
        EXPECT_TRUE(has(tty, "boot: no program in the hand-over block; booting from the disc\n")) << tty;
        EXPECT_TRUE(has(tty, message)) << tty;
        EXPECT_FALSE(has(tty, "boot: entering the program")) << tty;
        EXPECT_FALSE(has(tty, "kernel:")) << tty;
    }
};

TEST_F(CdBootTest, DemoDiscBootsFromTheResetVector)
{
    const uint64_t interpreted = g_dirty_ram_insns_run;
    boot(VELMORANT_DEMO_CUE);
    expect_demo_ran();
    EXPECT_FALSE(boot_report_read().stopped) << "a disc that boots leaves no report";

    const std::string tty = tty_text();
    EXPECT_EQ(tty.find("Velmorant open BIOS\n"), 0u) << tty;
    EXPECT_TRUE(has(tty, "shell: nothing to show; continuing the boot\n"
                         "boot: no program in the hand-over block; booting from the disc\n"
                         "boot: SYSTEM.CNF: BOOT = cdrom:\\VLMT_000.01;1\n"))
        << tty;
    const std::string loading = "boot: loading cdrom:\\VLMT_000.01;1: " + std::to_string(demo_.payload.size()) +
                                " bytes at 80010000\nboot: entering the program at 80010000\n";
    EXPECT_TRUE(has(tty, loading)) << tty;
    EXPECT_FALSE(has(tty, "asks for TCB")) << tty; // the disc's SYSTEM.CNF matches the kernel

    // Each sector came through DMA channel 3: the volume descriptor, the
    // root directory, SYSTEM.CNF, the root directory again for the boot
    // path, the header and the image, the last one logged as the program's
    // load. Every one came from the image; the demo ran as translated code.
    const uint32_t sectors = 5 + static_cast<uint32_t>(demo_.payload.size() / 2048);
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), sectors);
    ASSERT_GE(cd_dma_log_get_total(), 1u);
    int32_t lba = -1;
    uint32_t address = 0, length = 0;
    cd_dma_log_get_entry(cd_dma_log_get_total() - 1, &lba, &address, &length);
    EXPECT_EQ(address, demo_.load + static_cast<uint32_t>(demo_.payload.size()) - 2048);
    EXPECT_EQ(length, 2048u);
    EXPECT_GT(lba, 16);
    EXPECT_EQ(cdrom_read_failure_count(), 0u);
    EXPECT_EQ(g_dirty_ram_insns_run, interpreted);
}

// The demo's frame as the software presenter shows it: a present shot,
// decoded back, holds the rasterizer's display output pixel for pixel (the
// 320 x 240 frame fills the 640 x 480 output at twice its size).
TEST_F(CdBootTest, APresentShotOfTheDemoHoldsTheDisplayOutput)
{
    const test_files::ProgramFolder program; // holds the shots folder
    boot(VELMORANT_DEMO_CUE);
    expect_demo_ran();
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    present_configure(PresentSettings{});
    ASSERT_TRUE(sw_presenter_init(renderer, 4, 3));

    const std::string name = "demo_shot_" + std::to_string(::getpid()) + ".png";
    const std::string path = std::string(present_shot_folder()) + "/" + name;
    fs::remove(path);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    sw_presenter_frame();
    sw_presenter_shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);

    test_png::Image shot;
    ASSERT_TRUE(test_png::decode(path, shot));
    fs::remove(path);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, DEMO_WIDTH);
    ASSERT_EQ(info.height, DEMO_HEIGHT);
    for (int y = 0; y < DEMO_HEIGHT; ++y)
        for (int x = 0; x < DEMO_WIDTH; ++x)
            ASSERT_EQ(shot.at(2 * x + 1, 2 * y + 1), gpu_display_pixel_argb(&info, x, y) & 0xFFFFFFu) << x << "," << y;
}

// After its frame the demo reads and writes the memory card in slot 1 and
// notes, at every vertical blank, the pad the BIOS read.
bool demo_frames_counted()
{
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= 3;
}

TEST_F(CdBootTest, DemoReadsThePadAndAMemoryCard)
{
    const fs::path cards = scratch_file("cards");
    const memcard_binding slot1_only = {nullptr, 1, nullptr, 0};
    memcard_init_slots(cards.c_str(), &slot1_only);
    const Bytes before = read_file((cards / "card1.mcd").string());
    sio_connect_pad(0);
    sio_set_pad_state(0xBFEF); // Up and Cross pressed
    boot_run().stop_when = demo_frames_counted;
    boot(VELMORANT_DEMO_CUE);
    const std::string tty = tty_text();
    ASSERT_TRUE(boot_run().stopped) << tty;

    EXPECT_EQ(demo_result(DEMO_R_CARD_EVENT), static_cast<uint32_t>(DEMO_CARD_DONE));
    EXPECT_EQ(demo_result(DEMO_R_CARD_HEADER), 0x434Du) << "\"MC\"";
    EXPECT_EQ(demo_result(DEMO_R_CARD_DIR), 0xA0u) << "a free directory frame";
    EXPECT_EQ(demo_result(DEMO_R_CARD_WRITE), 1u);
    EXPECT_EQ(demo_result(DEMO_R_PAD), 0xBFEF4100u) << "a digital pad with the host's buttons";
    const uint32_t cursor = demo_result(DEMO_R_CURSOR);
    EXPECT_EQ(gpu_vram_peek(static_cast<int>(cursor >> 16) + 2, static_cast<int>(cursor & 0xFFFF) + 2),
              pixel_of(DEMO_CURSOR_CROSS))
        << "the square shows Cross held";
    EXPECT_TRUE(has(tty, "demo: memory card 1 read and written\n")) << tty;
    EXPECT_FALSE(has(tty, "kernel:")) << tty;
    EXPECT_EQ(read_file((cards / "card1.mcd").string()), before) << "the write-test frame already held the header";
    EXPECT_GT(sio_get_mc_read_done(), 2u);
}

// Forty frames into its run: the sun has drifted, and the square moved right
// and down as far as the held d-pad took it since the kernel's first read of
// the pad (one vertical blank after the pad reads start).
bool demo_forty_frames()
{
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= 40;
}

TEST_F(CdBootTest, DemoAnimatesAndThePadMovesTheSquare)
{
    sio_connect_pad(0);
    sio_set_pad_state(static_cast<uint16_t>(~(0x0020u | 0x0040u))); // Right and Down held
    boot_run().stop_when = demo_forty_frames;
    boot(VELMORANT_DEMO_CUE);
    ASSERT_TRUE(boot_run().stopped) << tty_text();

    const uint32_t frames = demo_result(DEMO_R_FRAMES);
    const uint32_t cursor = demo_result(DEMO_R_CURSOR);
    const int x = static_cast<int>(cursor >> 16), y = static_cast<int>(cursor & 0xFFFF);
    const int moves = static_cast<int>(frames) - 1;
    EXPECT_EQ(x, std::min<int>(DEMO_CURSOR_X + DEMO_CURSOR_STEP * moves, DEMO_CURSOR_MAX_X));
    EXPECT_EQ(y, std::min<int>(DEMO_CURSOR_Y + DEMO_CURSOR_STEP * moves, DEMO_CURSOR_MAX_Y));
    EXPECT_EQ(gpu_vram_peek(x + 2, y + 2), pixel_of(DEMO_CURSOR)) << "the square where the pad took it";
    EXPECT_EQ(gpu_vram_peek(DEMO_CURSOR_X + 2, DEMO_CURSOR_Y + 2), pixel_of(DEMO_FIELD)) << "and not where it was";

    // The sun moved right from its start by one pixel per two frames.
    const int sun_x = DEMO_SUN_X + static_cast<int>(frames / 2);
    EXPECT_EQ(gpu_vram_peek(sun_x + 1, DEMO_SUN_Y + 20), pixel_of(DEMO_SUN));
    EXPECT_EQ(gpu_vram_peek(sun_x + DEMO_SUN_SIZE + 1, DEMO_SUN_Y + 20), pixel_of(DEMO_SKY));
}

// The picture after the sun has drifted right, back left past its start
// and right again, and the square went right and down, then left and up:
// wherever they were, only the scene is left behind them. Each sky row the
// sun crosses holds it once, 40 pixels in one piece; the field around the
// square holds the square alone; the white frame's left edge is whole.
uint16_t s_pad_now = 0xFFFF;
bool demo_moves_back_and_forth()
{
    const uint32_t frames = demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER ? demo_result(DEMO_R_FRAMES) : 0;
    const uint16_t pad = frames < 100 ? static_cast<uint16_t>(~(0x0020u | 0x0040u))  // Right and Down
                                      : static_cast<uint16_t>(~(0x0080u | 0x0010u)); // Left and Up
    if (pad != s_pad_now)
        sio_set_pad_state(s_pad_now = pad);
    return frames >= 220;
}

TEST_F(CdBootTest, TheDemoLeavesNoTrailsBehindWhatMoves)
{
    sio_connect_pad(0);
    s_pad_now = 0xFFFF;
    sio_set_pad_state(s_pad_now);
    boot_run().stop_when = demo_moves_back_and_forth;
    boot(VELMORANT_DEMO_CUE);
    ASSERT_TRUE(boot_run().stopped) << tty_text();

    const uint16_t sky = pixel_of(DEMO_SKY), sun = pixel_of(DEMO_SUN), field = pixel_of(DEMO_FIELD);
    const uint16_t white = pixel_of(DEMO_FRAME);
    for (int y = DEMO_SUN_Y - 2; y < DEMO_ROOF_TOP_Y; ++y) { // the sky above the roof's top
        int first = -1, count = 0;
        for (int x = 1; x < DEMO_WIDTH - 1; ++x) {
            const uint16_t p = gpu_vram_peek(x, y);
            ASSERT_TRUE(p == sky || p == sun) << "not sky, not sun at " << x << "," << y;
            if (p == sun && count++ == 0)
                first = x;
        }
        const bool sun_row = y >= DEMO_SUN_Y && y < DEMO_SUN_Y + DEMO_SUN_SIZE;
        ASSERT_EQ(count, sun_row ? DEMO_SUN_SIZE : 0) << "row " << y;
        for (int x = first; sun_row && x < first + DEMO_SUN_SIZE; ++x)
            ASSERT_EQ(gpu_vram_peek(x, y), sun) << "the sun in one piece at " << x << "," << y;
    }

    const uint32_t cursor = demo_result(DEMO_R_CURSOR);
    const int cx = static_cast<int>(cursor >> 16), cy = static_cast<int>(cursor & 0xFFFF);
    EXPECT_LT(cx, DEMO_CURSOR_X) << "the square came back left";
    for (int y = DEMO_CURSOR_MIN_Y - 4; y < DEMO_HEIGHT - 1; ++y)
        for (int x = 1; x < DEMO_CURSOR_MAX_X + DEMO_CURSOR_SIZE + 16; ++x) {
            const bool in_square = x >= cx && x < cx + DEMO_CURSOR_SIZE && y >= cy && y < cy + DEMO_CURSOR_SIZE;
            ASSERT_EQ(gpu_vram_peek(x, y), in_square ? white : field) << "at " << x << "," << y;
        }
    for (int y = 0; y < DEMO_HEIGHT; ++y)
        ASSERT_EQ(gpu_vram_peek(0, y), white) << "the frame's left edge at row " << y;
}

TEST_F(CdBootTest, DemoWithoutPadOrCardGoesOn)
{
    boot_run().stop_when = demo_frames_counted;
    boot(VELMORANT_DEMO_CUE);
    const std::string tty = tty_text();
    ASSERT_TRUE(boot_run().stopped) << tty;
    EXPECT_EQ(demo_result(DEMO_R_CARD_EVENT), static_cast<uint32_t>(DEMO_CARD_NO_CARD));
    EXPECT_EQ(demo_result(DEMO_R_CARD_HEADER), 0u);
    EXPECT_EQ(demo_result(DEMO_R_PAD) & 0xFFu, 0xFFu) << "no pad answered";
    EXPECT_TRUE(has(tty, "demo: no memory card in slot 1\n")) << tty;
}

TEST_F(CdBootTest, CookedIsoImageBootsToo)
{
    boot(VELMORANT_DEMO_ISO);
    expect_demo_ran();
}

TEST_F(CdBootTest, HandOverBlockComesBeforeTheDisc)
{
    hand_over_demo();
    boot(VELMORANT_DEMO_CUE);
    expect_demo_ran();
    const std::string tty = tty_text();
    EXPECT_TRUE(has(tty, "boot: entering the program at 80010000\n")) << tty;
    EXPECT_FALSE(has(tty, "booting from the disc")) << tty;
}

TEST_F(CdBootTest, NoDiscPrintsAndIdles)
{
    expect_stop(no_disc(), "boot: no disc in the CD-ROM drive; idling\n", 2);
}

TEST_F(CdBootTest, DiscWithoutSystemCnfPrintsAndIdles)
{
    IsoImage iso;
    iso.add_file("PSX.EXE", demo_.file);
    const fs::path disc = scratch_file("nocnf.iso");
    iso.write(disc);
    expect_stop(disc.string(), "boot: no SYSTEM.CNF on the disc; idling\n", 4);
}

TEST_F(CdBootTest, SystemCnfNamingAMissingProgramPrintsAndIdles)
{
    IsoImage iso;
    iso.add_file("SYSTEM.CNF", std::string("BOOT = cdrom:\\MISSING.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\n"));
    iso.add_file("DEMO.EXE", demo_.file);
    const fs::path disc = scratch_file("missing.iso");
    iso.write(disc);
    expect_stop(disc.string(), "boot: cdrom:\\MISSING.EXE;1 is not on the disc; idling\n", 6);
}

TEST_F(CdBootTest, BootFileThatIsNoExecutablePrintsAndIdles)
{
    IsoImage iso;
    iso.add_file("SYSTEM.CNF", std::string("BOOT=cdrom:README.TXT;1\n"));
    iso.add_file("README.TXT", Bytes(4096, 'x'));
    const fs::path disc = scratch_file("text.iso");
    iso.write(disc);
    expect_stop(disc.string(), "boot: cdrom:README.TXT;1 is not a PS-X EXE; idling\n", 7);
}

TEST_F(CdBootTest, SystemCnfWithoutBootPrintsAndIdles)
{
    IsoImage iso;
    iso.add_file("SYSTEM.CNF", std::string("TCB = 4\r\nEVENT = 10\r\n"));
    const fs::path disc = scratch_file("noboot.iso");
    iso.write(disc);
    expect_stop(disc.string(), "boot: SYSTEM.CNF names no BOOT program; idling\n", 5);
}

TEST_F(CdBootTest, BootPathInASubdirectoryWithTheStackFromSystemCnf)
{
    IsoImage iso;
    iso.add_file("SYSTEM.CNF", std::string("BOOT = cdrom:\\BIN\\Demo.Exe;1\r\nTCB = 4\r\nEVENT = 20\r\n"
                                           "STACK = 801FE000\r\n"));
    iso.add_directory("BIN");
    iso.add_file("BIN/OTHER.DAT", Bytes(100, 0));
    iso.add_file("BIN/DEMO.EXE", demo_.file);
    const fs::path disc = scratch_file("subdir.iso");
    iso.write(disc);
    boot(disc.string());
    expect_demo_ran();
    // The demo's frames live below the stack SYSTEM.CNF gave.
    EXPECT_LT(cpu.gpr[kSp], 0x801FE000u);
    EXPECT_GT(cpu.gpr[kSp], 0x801FD000u);
    const std::string tty = tty_text();
    EXPECT_TRUE(has(tty, "boot: loading cdrom:\\BIN\\Demo.Exe;1: ")) << tty;
    // The kernel's tables are fixed: a different count is reported.
    EXPECT_TRUE(has(tty, "boot: SYSTEM.CNF asks for TCB 0x4, EVENT 0x20; the kernel keeps 4 threads, 16 events\n"))
        << tty;
}

TEST_F(CdBootTest, DriveThatStopsAnsweringPrintsAndIdles)
{
    // Each wait gives up after about a second of guest time: Init's second
    // response, the first sector and Pause's second response.
    psx_devices_install(boot_disc_devices(false));
    expect_stop(VELMORANT_DEMO_CUE, "boot: the CD-ROM drive stopped answering while reading sector 16; idling\n",
                11);
}

// ---- The demo with idle skip ----
constexpr uint32_t kRunFrames = 600; // ten seconds of the demo's frame loop

bool demo_frames_done()
{
    return demo_result(DEMO_R_FRAMES) == kRunFrames;
}

class CdBootIdleSkipTest : public CdBootTest {
protected:
    // All six result words of ten seconds of the demo, and what idle skip
    // did.
    struct DemoRun {
        std::vector<uint32_t> words;
        std::string tty;
        uint64_t skips;
    };

    DemoRun run_demo(int idle_skip)
    {
        g_idle_skip_enabled = idle_skip;
        g_idle_skip_count = 0;
        psx_idle_skip_resync_after_restore(psx_cycle_count);
        boot_run().stop_when = demo_frames_done;
        cdrom_init(VELMORANT_DEMO_CUE);
        run_from_reset(400000000);
        DemoRun run{{}, tty_text(), g_idle_skip_count};
        for (uint32_t i = DEMO_R_MAGIC; i <= DEMO_R_FRAMES; ++i)
            run.words.push_back(demo_result(i));
        EXPECT_TRUE(boot_run().stopped) << run.tty;
        return run;
    }

    void TearDown() override
    {
        g_idle_skip_enabled = -1;
        CdBootTest::TearDown();
    }
};

TEST_F(CdBootIdleSkipTest, TheDemosVblankWaitIsSkippedWithTheSameResult)
{
    const DemoRun plain = run_demo(0);
    TearDown();
    SetUp();
    const DemoRun skipped = run_demo(1);
    EXPECT_EQ(plain.skips, 0u);
    EXPECT_GE(skipped.skips, static_cast<uint64_t>(kRunFrames)) << "every frame's wait is skipped";
    EXPECT_EQ(skipped.words, plain.words);
    EXPECT_EQ(skipped.words[DEMO_R_FRAMES], kRunFrames);
    EXPECT_EQ(skipped.words[DEMO_R_VBLANKS], static_cast<uint32_t>(DEMO_VBLANK_WAITS));
    EXPECT_EQ(skipped.tty, plain.tty);
    EXPECT_FALSE(has(skipped.tty, "kernel:")) << skipped.tty;
}


// ---- The demo's tone through the host audio path ----
// The newest n frames the pump pushed into the rate-adaptive ring, read
// under the device lock (SDL's thread pulls from the same ring).
std::vector<float> newest_ring_samples(uint32_t n)
{
    std::vector<float> out(size_t(2) * n);
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t end = s_drc.write_pos;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t slot = (end - n + i) % uint64_t(s_drc.capacity);
        out[2 * i] = s_drc.ring[2 * slot];
        out[2 * i + 1] = s_drc.ring[2 * slot + 1];
    }
    psx_sdl_audio_unlock(sdl_audio_device);
    return out;
}

// Normalised correlation of the left channel with itself `lag` frames on.
double self_correlation(const std::vector<float> &s, uint32_t lag)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + 2 * lag < s.size(); i += 2) {
        const double x = s[i], y = s[i + 2 * lag];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The device and the audio path for one test, closed again afterwards.
struct HostAudio {
    ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
    HostAudio()
    {
        spu_init();
        audio_trace_init();
        psx_audio_start(true, 180);
    }
    ~HostAudio() { psx_audio_stop(); }
};

// A fifth of a second of the demo's frames: the tone has played for longer
// than the window read below.
bool tone_played()
{
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= 12;
}

TEST_F(CdBootTest, DemoToneIsHeardThroughTheHostAudioPath)
{
    HostAudio audio;
    ASSERT_NE(sdl_audio_device, 0u) << "SDL's dummy audio driver opened no device";
    ASSERT_TRUE(s_drc_ready);
    const uint64_t drops_before = spu_output_overflow_drops();
    boot_run().stop_when = tone_played;
    boot(VELMORANT_DEMO_CUE);
    ASSERT_TRUE(boot_run().stopped) << tty_text();
    EXPECT_EQ(demo_result(DEMO_R_TONE), 1u);

    // The pump moved the SPU's output into the ring as the vblanks came.
    rab_stats stats;
    rab_get_stats(&s_drc, &stats);
    constexpr uint32_t kWindow = 4096;
    ASSERT_GE(stats.pushed, kWindow);
    EXPECT_EQ(spu_output_overflow_drops(), drops_before) << "the pump kept the SPU's output ring drained";
    AudioTraceStats trace;
    audio_trace_get_stats(&trace);
    EXPECT_GT(trace.pump_calls, 0u);
    EXPECT_GT(trace.audible[AUDIO_TAP_SPU_OUT], kWindow);

    // What it holds is the voice's sine, a period every 112 frames, in
    // both channels alike, at the uploaded amplitude (7 << 10, 0.22 of full
    // scale) less the fade so far.
    const std::vector<float> s = newest_ring_samples(kWindow);
    float peak = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
        EXPECT_FLOAT_EQ(s[i], s[i + 1]) << "frame " << i / 2;
        peak = std::max(peak, std::fabs(s[i]));
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 0.23f);
    EXPECT_GT(self_correlation(s, DEMO_TONE_PERIOD), 0.98);
    EXPECT_LT(self_correlation(s, DEMO_TONE_PERIOD / 2), -0.95);
}

} // namespace

// The demo drawn through the OpenGL renderer with dual rasterisation: every
// primitive also goes to the software rasterizer's CPU copy, and forty
// frames in, the GPU surface read back at 1x holds the same words.
TEST_F(CdBootTest, DemoFramesThroughOpenGLEqualTheSoftwareRasterizers)
{
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    ASSERT_EQ(gl_renderer_init_context(window), 1);
    gr_install(&GL_BACKEND, GR_OPENGL);
    gpu_init();
    gl_renderer_set_cpu_auth_dual(1);
    sio_connect_pad(0);
    sio_set_pad_state(static_cast<uint16_t>(~(0x0020u | 0x0040u)));
    boot_run().stop_when = demo_forty_frames;
    boot(VELMORANT_DEMO_CUE);
    ASSERT_TRUE(boot_run().stopped) << tty_text();

    std::vector<uint16_t> gpu(GPU_VRAM_PIXELS);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, gpu.data()), 1);
    int differing = 0;
    for (int i = 0; i < GPU_VRAM_PIXELS; ++i)
        differing += gpu[i] != vram[i];
    std::printf("  demo frame %u: %d differing words between the GPU surface and the CPU copy\n",
                demo_result(DEMO_R_FRAMES), differing);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(gpu[(DEMO_SUN_Y + 20) * GPU_VRAM_WIDTH + DEMO_SUN_X + demo_result(DEMO_R_FRAMES) / 2 + 1],
              pixel_of(DEMO_SUN));

    gl_renderer_set_cpu_auth_dual(0);
    gr_install(nullptr, GR_SOFTWARE);
    gl_renderer_shutdown();
}

namespace {

// Frame boundaries for the render thread while the demo runs: the thread
// starts at the first look and every new guest frame ends one.
uint32_t s_rt_last_frame = 0;
bool s_rt_started = false;

bool forty_frames_of_this_run()
{
    return demo_forty_frames();
}

bool demo_forty_frames_on_the_render_thread()
{
    if (!s_rt_started) {
        s_rt_started = gl_renderer_render_thread_start(2) == 1;
        if (s_rt_started)
            gr_install(gl_backend_get(), GR_OPENGL);
    }
    const uint32_t frame = demo_result(DEMO_R_FRAMES);
    if (s_rt_started && frame != s_rt_last_frame) {
        s_rt_last_frame = frame;
        gl_renderer_render_thread_frame_boundary();
    }
    return forty_frames_of_this_run();
}

} // namespace

// The demo drawn through the OpenGL renderer on the render thread, without
// and with the present thread: the drawing is recorded on the emulation
// thread and replayed on the render thread, and forty frames in the GPU
// surface holds the same words as when the renderer draws on the emulation
// thread.
TEST_F(CdBootTest, DemoFramesOnTheRenderThreadEqualThoseDrawnDirectly)
{
    const test_support::SharedWindowDriver two_threads;
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    std::vector<uint16_t> surfaces[3];
    for (int threaded = 0; threaded < 3; ++threaded) {
        gl_renderer_set_present_thread(threaded == 2, 3);
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        gr_install(&GL_BACKEND, GR_OPENGL);
        gpu_init();
        sio_connect_pad(0);
        sio_set_pad_state(static_cast<uint16_t>(~(0x0020u | 0x0040u)));
        s_rt_started = false;
        s_rt_last_frame = 0;
        // Nothing of the run before stays in RAM: the demo counts its
        // frames on from what it finds.
        std::memset(memory_get_ram_ptr(), 0, 2u << 20);
        boot_run().stop_when = threaded ? demo_forty_frames_on_the_render_thread : forty_frames_of_this_run;
        boot(VELMORANT_DEMO_CUE);
        ASSERT_TRUE(boot_run().stopped) << tty_text();
        if (threaded) {
            ASSERT_TRUE(s_rt_started);
            char json[4096];
            gl_renderer_render_thread_json(json, sizeof json);
            std::printf("  render thread: %s\n", json);
            EXPECT_NE(std::string(json).find("\"active\":1"), std::string::npos) << json;
            if (threaded == 2 && !gl_renderer_present_thread_active())
                std::printf("  no present thread on this window: its swaps stay on the render thread\n");
        }
        surfaces[threaded].resize(GPU_VRAM_PIXELS);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, surfaces[threaded].data()), 1);
        gl_renderer_render_thread_stop();
        gr_install(nullptr, GR_SOFTWARE);
        gl_renderer_shutdown();
        gpu_init();
        test_support::eject_cdrom();
    }
    gl_renderer_set_present_thread(0, 3);
    for (int threaded = 1; threaded < 3; ++threaded) {
        int differing = 0;
        for (int i = 0; i < GPU_VRAM_PIXELS; ++i)
            differing += surfaces[0][i] != surfaces[threaded][i];
        EXPECT_EQ(differing, 0) << "mode " << threaded;
    }
}
