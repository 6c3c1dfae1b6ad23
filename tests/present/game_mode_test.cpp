// Game-mode detection: the first rule that applies decides, with its reason.
#include "present/game_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs a table of environment and command-line inputs through psx_game_mode_detect and compares
// both the answer and its reason string. Several rows set competing inputs at once, so the reason
// shows which rule won even where two rules would give the same answer.
struct Case {
    GameModeInputs in;
    int expected;
    const char *reason;
};

TEST(GameMode, TheFirstApplicableRuleDecides)
{
    // The last input is the command-line choice, with -1 for none. In the second row it is 0 and
    // wins, although "1" and a gamescope session both ask for game mode.
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr, -1}, 0, "desktop"},
        {{"1", "gamescope", nullptr, "1", 0}, 0, "--no-game-mode"},
        {{"0", nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", "gamescope", nullptr, "1", -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"}, // only "0" turns it off
        {{"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "GNOME", "", "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, "GNOME", nullptr, "10", -1}, 0, "desktop"},
    };
    for (const Case &c : cases) {
        const char *reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.expected) << c.reason;
        EXPECT_EQ(std::string(reason), c.reason);
    }
}

TEST(GameMode, WithoutInputsItIsOffAndTheReasonMayBeSkipped)
{
    const char *reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_EQ(std::string(reason), "no environment");
    const GameModeInputs in = {"1", nullptr, nullptr, nullptr, -1};
    EXPECT_EQ(psx_game_mode_detect(&in, nullptr), 1);
}

} // namespace
