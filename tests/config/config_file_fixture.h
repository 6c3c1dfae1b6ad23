// A project folder holding a game.toml made of a minimal valid head ([game]
// with its layout and [vidazeiler]) and the tables a test adds after it.
#pragma once

#include "config/game_config.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path file() const { return dir / "proj" / "game.toml"; }
    std::string path() const { return file().string(); }
    // Reads the minimal head followed by tables.
    VelmorantV4::GameConfig read(const std::string &tables);
    // The message the head followed by tables fails with ("" when it reads).
    std::string error(const std::string &tables);

    test_files::ScratchDir dir;
};
