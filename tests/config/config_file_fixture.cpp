/*
 * Each call overwrites one game.toml with a fixed valid head and the given tables, then loads it;
 * tables begin inside [vidazeiler], and error turns a thrown exception into its message.
 */
#include "config_file_fixture.h"

namespace {

const char *kHead = "[game]\nname = \"x\"\nexe = \"e\"\nload_address = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                    "[vidazeiler]\nseeds = \"s\"\n";

} // namespace

void ConfigFileTest::SetUp()
{
    test_files::write_text(dir / "proj" / ".gitignore", "");
}

VelmorantV4::GameConfig ConfigFileTest::read(const std::string &tables)
{
    test_files::write_text(file(), kHead + tables + "\n");
    return VelmorantV4::load_game_config(file());
}

std::string ConfigFileTest::error(const std::string &tables)
{
    try {
        read(tables);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}
