// The program itself with packages that name the built-in plugins: the
// debug-server plugin opens the debug port without PSX_DEBUG_SERVER, the
// 8 MB plugin gives the guest 8 MiB of RAM, the bezel plugin selects the
// package's artwork and the rewind plugin turns rewind on.
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds a complete scratch installation, starts the real program in it and judges the plugins by
// the log and by answers from the debug port. SetUp lays out the program, the BIOS image and the
// game file, and install_package adds one package assembled from feature() fragments. A test must
// install the package before it starts the program, and must see the listening message before it
// sends a command. Guest RAM is then probed through that port.
class BuiltinPackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                       VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                       "']\n[vidazeiler]\nseeds = \"s\"\n");
        // The port is chosen before the program starts, because it goes on the command line and
        // into the expected log message.
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    // One package whose features, all on, each name one built-in plugin.
    void install_package(const std::string &features)
    {
        const fs::path folder = dir_ / "mods" / "installed" / "builtins" / "1.0.0";
        test_files::write_text(folder / "manifest.toml",
                               "format_version = 11\nid = \"builtins\"\nversion = \"1.0.0\"\nname = \"builtins\"\n"
                               "[[target]]\ngame_id = \"*\"\n" +
                                   features);
        // The test looks for this file's name in the log and does not check any drawn picture.
        test_files::write_bytes(folder / "bezel.png", test_files::Bytes(64, 1));
    }
    static std::string feature(const std::string &id, const std::string &plugin, const std::string &extra = "")
    {
        // The feature is on by default, so no settings file is needed to activate the plugin. The
        // extra text comes last and may therefore open tables of its own.
        return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"" +
               id + "\"\nid = \"" + plugin + "\"\n" + extra;
    }

    // The newline ends the request. A reply that is not valid JSON throws and fails the test.
    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    // 0x5A written at 0x80700000, then 0xA5 at 0x80100000 (the same byte
    // when only 2 MiB of RAM are mirrored there); what 0x80700000 reads.
    std::string upper_ram_byte() const
    {
        // 0x700000 is 7 MiB, and 7 modulo 2 leaves 1 MiB, or 0x100000. With 2 MiB of RAM both
        // writes hit the same byte and the second one wins, so the order of the writes decides the
        // result.
        ask("{\"cmd\":\"write_ram\",\"addr\":\"80700000\",\"val\":\"5A\"}");
        ask("{\"cmd\":\"write_ram\",\"addr\":\"80100000\",\"val\":\"A5\"}");
        const Json reply = ask("{\"cmd\":\"read_ram\",\"addr\":\"80700000\",\"len\":1}");
        return reply.value("hex", std::string());
    }

    // Both capture files are joined, so a check need not know which stream a message went to.
    std::string output() const
    {
        return test_files::read_text(dir_ / "out.txt") + test_files::read_text(dir_ / "err.txt");
    }

    // dir_ must be declared before program_, whose initializer uses it.
    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
};

TEST_F(BuiltinPackages, TheirPluginsTakeEffectInTheProgram)
{
    install_package(feature("debug", "psx.debug-server") + feature("ram", "psx.8mb-ram") +
                    feature("bezel", "psx.bezel",
                            "[[resource]]\nfeature = \"bezel\"\nid = \"artwork\"\nlabel = \"Artwork\"\n"
                            "default = \"bezel.png\"\n") +
                    feature("rewind", "psx.rewind"));
    test_process::Background program(program_, {"--headless", "--debug-port", std::to_string(port_)}, dir_.path(),
                                     {"PSX_DEBUG_SERVER="});
    // Without a listening port the RAM probe below could not work, so this check stops the test.
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_)))
        << output();
    EXPECT_TRUE(program.wait_for("velmorant: mod selected bezel artwork ")) << output();
    EXPECT_NE(output().find("bezel.png"), std::string::npos) << output();
    EXPECT_TRUE(program.wait_for("velmorant: rewind on ")) << output();
    EXPECT_EQ(upper_ram_byte(), "5a") << "0x80700000 is its own byte, not a mirror of 0x80100000";
    program.stop();
}

TEST_F(BuiltinPackages, WithoutThemNeitherThePortNorTheUpperRamAnswers)
{
    // Without the debug-server plugin the port has to be opened by the environment variable, which
    // keeps the RAM probe usable.
    install_package(feature("rewind", "psx.rewind"));
    test_process::Background program(program_, {"--headless", "--debug-port", std::to_string(port_)}, dir_.path(),
                                     {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    EXPECT_EQ(upper_ram_byte(), "a5") << "2 MiB of RAM: 0x80700000 mirrors 0x80100000";
    program.stop();
    // That a message is absent can be judged only after the program has stopped and can write no
    // more.
    EXPECT_EQ(output().find("mod selected bezel artwork"), std::string::npos);
}

} // namespace
