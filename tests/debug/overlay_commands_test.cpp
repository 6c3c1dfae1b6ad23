// The overlay loader commands on a freshly booted bus: the dump of the RAM
// pages written since load, one file per run of pages named after its
// CRC-32, from a chosen start page and into a folder named by a bare name
// only, and the static overlay entries that this build has not got.
#include "bus_fixture.h"
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scratch_files.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::ask_json;

constexpr uint32_t kWords = 16;

class OverlayCommands : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        test_debug::reset_debug_state();
        set_pages({});
    }
    void TearDown() override
    {
        set_pages({});
        test_debug::reset_debug_state();
        BusTest::TearDown();
    }

    static void set_pages(const std::vector<uint32_t> &pages)
    {
        uint32_t words[kWords] = {};
        for (uint32_t p : pages)
            words[p / 32] |= 1u << (p % 32);
        dirty_ram_set_bitmap_words(words, kWords);
    }

    static std::string hex8(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }

    const test_files::ProgramFolder program_;
};

TEST_F(OverlayCommands, DumpWritesEachRunOfWrittenPages)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < 0x200000u; i += 4)
        ram[i] = static_cast<uint8_t>(i >> 12);
    struct Case {
        std::vector<uint32_t> pages;
        const char *line;
        std::vector<std::pair<uint32_t, uint32_t>> regions; // offset, size
    };
    const std::vector<Case> cases = {
        {{}, "overlay_dump", {}},
        {{0x10, 0x97}, "overlay_dump", {}},
        {{0x98, 0x99, 0x9A}, "overlay_dump", {{0x98000, 12288}}},
        {{0x98, 0x9A, 0x1FF}, "overlay_dump", {{0x98000, 4096}, {0x9A000, 4096}, {0x1FF000, 4096}}},
        {{0x98, 0xFF, 0x100, 0x101}, "{\"cmd\":\"overlay_dump\",\"lo\":\"0x100000\"}", {{0x100000, 8192}}},
        {{0x10}, "{\"cmd\":\"overlay_dump\",\"lo\":\"0\",\"dir\":\"mine\"}", {{0x10000, 4096}}},
    };
    for (const Case &c : cases) {
        set_pages(c.pages);
        const Json r = ask_json(c.line);
        ASSERT_EQ(r["regions"].size(), c.regions.size()) << c.line;
        const fs::path dir = program_.path() / (std::string(c.line).find("mine") != std::string::npos ? "mine" : "overlays");
        for (size_t i = 0; i < c.regions.size(); i++) {
            const Json &e = r["regions"][i];
            const auto [offset, size] = c.regions[i];
            const uint32_t crc = crc32_compute(ram + offset, size);
            EXPECT_EQ(e["addr"], hex8(offset)) << c.line;
            EXPECT_EQ(e["size"], size) << c.line;
            EXPECT_EQ(e["crc32"], hex8(crc)) << c.line;
            const std::string name = hex8(crc).substr(2) + ".bin";
            EXPECT_EQ(e["file"], name) << c.line;
            const std::string bytes = test_files::read_text(dir / name);
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(ram + offset), size)) << c.line;
        }
    }
}

TEST_F(OverlayCommands, DumpFolderAndStaticEntriesAreRefused)
{
    set_pages({0x98});
    const std::vector<test_debug::CommandCase> cases = {
        {"{\"cmd\":\"overlay_dump\",\"id\":1,\"dir\":\"a/b\"}", "{\"id\":1,\"ok\":false,\"error\":\"open failed\"}"},
        {"{\"cmd\":\"overlay_dump\",\"id\":2,\"dir\":\"..\"}", "{\"id\":2,\"ok\":false,\"error\":\"open failed\"}"},
        {"{\"cmd\":\"overlay_dump\",\"id\":3,\"dir\":\".\"}", "{\"id\":3,\"ok\":false,\"error\":\"open failed\"}"},
        {"{\"cmd\":\"overlay_static_entries\",\"id\":4}",
         "{\"id\":4,\"ok\":false,\"error\":\"no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)\"}"},
    };
    test_debug::expect_replies(cases);
    EXPECT_FALSE(fs::exists(program_.path() / "a"));
    EXPECT_FALSE(fs::exists(program_.path() / "overlays"));
}

} // namespace
