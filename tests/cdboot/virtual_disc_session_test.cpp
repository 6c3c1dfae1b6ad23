// The virtual disc in a session started the way the program starts: a test
// plugin of a mod package appends an extent from its resource and replaces
// a file of the disc-reading title's disc while it is activated, and the
// title then reads, through the drive, the sectors past the disc's end, the
// file's new sector and its re-pointed directory record, and finds one more
// track in the table of contents.
#include "demo_session.h"
#include "discread.h"
#include "openbios_boot.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "devices/checksum/psx_checksum.h"
#include "host/bindings/input_hooks.h"
#include "mods/host_services.h"
#include "mods/mod_disc_extents.h"
#include "mods/mod_disc_files.h"
#include "mods/plugin_registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_bytes;
using test_files::read_text;
using test_support::ram_word;

// Has to equal the [[plugin]] id in the manifest below, which ties the package to the callbacks
// registered under this name.
constexpr const char *kPlugin = "test.vdisc";
constexpr uint32_t kExtentSectors = 2;
// A raw 2352-byte sector without its 12 sync and 4 header bytes: 8 of subheader, 2048 of user data
// and 280 more, left zero here.
constexpr uint32_t kStored = 2336;
// Shorter than 2048 bytes, so the replaced file takes a single new sector.
const std::string kNewConfig = "BOOT = cdrom:\\DSCR_000.01;1\r\nTCB = 4\r\nSTACK = 801FFFF0\r\n\r\n";

// Extent sector i: its user data is all i + 0xA0.
std::vector<uint8_t> extent_bytes()
{
    std::vector<uint8_t> data(kExtentSectors * kStored, 0);
    for (uint32_t i = 0; i < kExtentSectors; ++i) {
        uint8_t *s = data.data() + i * kStored;
        // The subheader is stored twice, four bytes apart, and both copies must agree. In the
        // submode byte, 8 marks data, and the clear form bit makes it form 1 with 2048 user bytes.
        s[2] = s[6] = 8;
        std::fill(s + 8, s + 8 + 2048, uint8_t(0xA0 + i));
    }
    return data;
}

std::string sha256_of(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    // 32 digest bytes give 64 hex digits, plus the terminator.
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

uint32_t crc_of(const std::vector<uint8_t> &bytes)
{
    return crc32_compute(bytes.data(), bytes.size());
}

// Filled in by on_activation, then read by on_vblank for the request and by watch for the results,
// all in the session's process.
struct Plugin {
    int extent, replaced, read_back;
    uint32_t extent_first, file_first;
    std::string seen;
};
Plugin g_plugin;

void on_activation()
{
    // The order fixes the layout: the extent takes the two sectors right after the disc's end and
    // the file's sector follows it. Swapping the two calls would break the sector numbers the test
    // expects.
    g_plugin.extent = psx_mod_append_disc_extent("extent", 0, kExtentSectors, &g_plugin.extent_first);
    g_plugin.replaced = psx_mod_replace_disc_file("SYSTEM.CNF", reinterpret_cast<const uint8_t *>(kNewConfig.data()),
                                                  uint32_t(kNewConfig.size()), &g_plugin.file_first);
    char text[256] = {};
    uint32_t size = 0;
    // Asks in lower case for the file replaced in upper case, so the lookup has to ignore case as
    // well as return the new contents.
    g_plugin.read_back = psx_mod_read_disc_file("system.cnf", reinterpret_cast<uint8_t *>(text), sizeof text, &size);
    g_plugin.seen.assign(text, size);
}

// The root directory's sector on the title's disc.
uint32_t root_sector()
{
    const std::vector<uint8_t> iso = read_bytes(fs::path(VELMORANT_DISCREAD_TITLE_CUE).replace_extension(".iso"));
    const uint8_t *pvd = iso.data() + 16 * 2048;
    // Sector 16 holds the primary volume descriptor. Its root directory record starts at byte 156
    // and the sector number sits 2 bytes in, low byte first. The cast keeps the top byte from
    // being shifted into an int's sign bit.
    return pvd[158] | pvd[159] << 8 | pvd[160] << 16 | uint32_t(pvd[161]) << 24;
}
uint32_t g_root_sector = 0;

// The root directory sector with SYSTEM.CNF's record pointing at sector
// `first` and giving `size` bytes, in both byte orders.
std::vector<uint8_t> patched_root(uint32_t first, uint32_t size)
{
    const std::vector<uint8_t> iso = read_bytes(fs::path(VELMORANT_DISCREAD_TITLE_CUE).replace_extension(".iso"));
    const uint32_t root = root_sector();
    std::vector<uint8_t> sector(iso.begin() + root * 2048, iso.begin() + (root + 1) * 2048);
    // Each record starts with its own length, which leads to the next one; a length of 0 ends the
    // records in the sector.
    for (uint32_t at = 0; at < 2048 && sector[at] != 0; at += sector[at]) {
        if (std::string(reinterpret_cast<const char *>(&sector[at + 33]), sector[at + 32]) != "SYSTEM.CNF;1")
            continue;
        for (int i = 0; i < 4; ++i) {
            // Bytes 2 to 5 hold the sector low byte first and bytes 6 to 9 repeat it high byte
            // first. For 0x123, i = 0 puts 0x23 at offsets 2 and 9, and i = 1 puts 0x01 at 3 and
            // 8. The size follows the same pattern in bytes 10 to 17.
            sector[at + 2 + i] = sector[at + 9 - i] = uint8_t(first >> (8 * i));
            sector[at + 10 + i] = sector[at + 17 - i] = uint8_t(size >> (8 * i));
        }
    }
    return sector;
}

// Every vblank: the sectors the title is asked to read.
void on_vblank()
{
    // A count, then that many sectors. Their order decides which DISCREAD_R_EXTRA_CRC word holds
    // which result: the extent's two, the file, the root directory.
    const uint32_t request[5] = {4, g_plugin.extent_first, g_plugin.extent_first + 1, g_plugin.file_first,
                                 g_root_sector};
    psx_mod_host_write_ram(DISCREAD_REQUEST_ADDRESS, request, sizeof request);
}

// Once the title finished passes with the request: its results into
// vdisc.txt, then the child ends.
int watch()
{
    static uint32_t first_pass = 0;
    const uint32_t passes = ram_word(DISCREAD_RESULT_ADDRESS + 4 * DISCREAD_R_PASSES);
    if (ram_word(DISCREAD_REQUEST_ADDRESS) == 0 || passes == 0)
        return 0;
    if (first_pass == 0)
        first_pass = passes;
    // The first pass seen may have started before the request was in place, and so may the next.
    // If 5 is seen first, the results are taken at 7, when a whole pass has run with the request.
    if (passes < first_pass + 2)
        return 0;
    if (FILE *f = std::fopen("vdisc.txt", "w")) {
        // The text itself holds spaces and line breaks, which would upset the reader's >>
        // extraction, so a single word tells whether it matched.
        std::fprintf(f, "%d %d %d %u %u %s", g_plugin.extent, g_plugin.replaced, g_plugin.read_back,
                     g_plugin.extent_first, g_plugin.file_first, g_plugin.seen == kNewConfig ? "same" : "differs");
        for (uint32_t i = 0; i <= DISCREAD_R_LAST_TRACK; ++i)
            std::fprintf(f, " %u", ram_word(DISCREAD_RESULT_ADDRESS + 4 * i));
        std::fprintf(f, "\n");
        std::fclose(f);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

[[noreturn]] void run_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    psx_env_forget_all();
    input_test::reset_input_state();
    // Worked out once before start-up, so that on_vblank need not read the image each time.
    g_root_sector = root_sector();
    // Both callbacks have to be registered before run_startup, which activates the package and
    // does not return.
    VelmorantV4::mod_register_activation_plugin(kPlugin, on_activation);
    VelmorantV4::mod_register_vblank_plugin(kPlugin, on_vblank);
    PadInputHooks hooks{};
    hooks.selfcheck_mash_override = [](int *) { return watch(); };
    pad_input_hooks_install(&hooks);
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software"});
}

TEST(VirtualDiscSession, ThePluginsExtentAndReplacedFileReachTheTitleThroughTheDrive)
{
    // This test body runs in two processes. The fresh one gets a folder here and goes into the
    // session for good; the parent gets an empty path and carries on to prepare the folder and
    // check the results.
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "");
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Disc read\"\nid = \"DSCR_000.01\"\nexe = '") +
                                                  VELMORANT_DISCREAD_TITLE_EXE + "'\ndiscs = ['" +
                                                  VELMORANT_DISCREAD_TITLE_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
    const fs::path package = dir / "mods" / "installed" / "vdisc" / "1.0.0";
    const std::vector<uint8_t> extent = extent_bytes();
    test_files::write_bytes(package / "extent.bin", extent);
    // Size and hash are computed from the bytes just written, so the resource entry stays right
    // when extent_bytes changes.
    test_files::write_text(package / "manifest.toml",
                           "format_version = 11\nid = \"vdisc\"\nversion = \"1.0.0\"\nname = \"vdisc\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"main\"\n"
                           "default_enabled = true\n[[plugin]]\nfeature = \"main\"\nid = \"test.vdisc\"\n"
                           "[[resource]]\nfeature = \"main\"\nid = \"extent\"\nlabel = \"Extent\"\n"
                           "default = \"extent.bin\"\nsize = " +
                               std::to_string(extent.size()) + "\nsha256 = \"" + sha256_of(extent) + "\"\n");
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 6000);
    const std::string out = read_text(dir / "out.txt") + read_text(dir / "err.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    std::istringstream in(read_text(dir / "vdisc.txt"));
    int extent_ok = 0, replaced = 0, read_back = 0;
    uint32_t extent_first = 0, file_first = 0;
    std::string seen;
    in >> extent_ok >> replaced >> read_back >> extent_first >> file_first >> seen;
    // One word for each index up to and including DISCREAD_R_LAST_TRACK, matching the loop in
    // watch().
    std::vector<uint32_t> words(DISCREAD_R_LAST_TRACK + 1);
    for (uint32_t &w : words)
        in >> w;
    // A failed extraction makes the later ones fail too, so this one check covers a missing or
    // short file.
    ASSERT_TRUE(in) << read_text(dir / "vdisc.txt") << out;
    EXPECT_EQ(extent_ok, 1) << out;
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(read_back, 1);
    EXPECT_EQ(seen, "same") << "the plugin reads the replaced file";
    // The .bin holds raw 2352-byte sectors, and counting from 0, their number is also the first
    // sector past the end.
    const uint32_t disc_sectors =
        uint32_t(fs::file_size(fs::path(VELMORANT_DISCREAD_TITLE_CUE).replace_extension(".bin")) / 2352);
    EXPECT_EQ(extent_first, disc_sectors);
    EXPECT_EQ(file_first, disc_sectors + kExtentSectors);
    EXPECT_EQ(words[DISCREAD_R_EXTRA_FAILURES], 0u) << out;
    EXPECT_EQ(words[DISCREAD_R_EXTRA_CRC], crc_of(std::vector<uint8_t>(2048, 0xA0)));
    EXPECT_EQ(words[DISCREAD_R_EXTRA_CRC + 1], crc_of(std::vector<uint8_t>(2048, 0xA1)));
    // The bytes after the file's end are expected to be zero up to the full 2048.
    std::vector<uint8_t> file_sector(2048, 0);
    std::copy(kNewConfig.begin(), kNewConfig.end(), file_sector.begin());
    EXPECT_EQ(words[DISCREAD_R_EXTRA_CRC + 2], crc_of(file_sector)) << "the file's new bytes";
    // Built from the original image and the sector the plugin was given, so a change to any other
    // byte of the directory would show as well.
    EXPECT_EQ(words[DISCREAD_R_EXTRA_CRC + 3], crc_of(patched_root(file_first, uint32_t(kNewConfig.size()))))
        << "the record points at the new sector";
    // The file's new sector also lies past the disc's end, yet the last track is still 2.
    EXPECT_EQ(words[DISCREAD_R_LAST_TRACK], 2u) << "the extent is a track of its own";
    EXPECT_EQ(words[DISCREAD_R_FAILURES], 0u);
}

} // namespace
