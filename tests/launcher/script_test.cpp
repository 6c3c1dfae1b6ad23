// The scripted test mode: splitting LQX_SCRIPT into commands, one command
// per step with waits, the model commands and the synthesized input that
// lands in SDL's event queue.
#include "launcher_debug.h"

#include "scoped_env.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the scripted mode through its public calls: each test gets a fresh model and an empty
// event queue, hands over a script with load() and advances it with step(). The script state is
// global to the process and outlives a fixture, so it is reset on both sides of a test. Effects
// are then read from the step's return value (1 asks the launcher to close), from the model's
// fields, or from the events left in SDL's queue.
class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_debug_reset();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Events left over from before this test would otherwise show up in queued().
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        model_ = std::make_unique<LauncherModel>();
    }
    void TearDown() override
    {
        launcher_debug_reset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    void load(const char *script)
    {
        test_support::ScopedEnv env("LQX_SCRIPT", script);
        launcher_debug_init();
    }

    int step()
    {
        return launcher_debug_step(nullptr, model_.get());
    }

    // The types of the queued events, in order.
    static std::vector<Uint32> queued()
    {
        std::vector<Uint32> types;
        SDL_Event e;
        // Polling removes the events, so a second call returns just what was queued since.
        while (SDL_PollEvent(&e))
            types.push_back(e.type);
        return types;
    }

    std::unique_ptr<LauncherModel> model_;
};

TEST_F(Script, PiecesBecomeCommands)
{
    // Five pieces, but the blank one between the semicolons is dropped, which leaves four
    // commands.
    load("view:mods; ;wait:3;shot:x.png;quit");
    ASSERT_EQ(launcher_debug_command_count(), 4);
    EXPECT_STREQ(launcher_debug_command(0), "view:mods");
    EXPECT_STREQ(launcher_debug_command(1), "wait:3");
    EXPECT_EQ(launcher_debug_active(), 1);
    // The second script has one command, yet the count stays at 4: without a reset, the first
    // script read is kept.
    load("view:dashboard"); // read once per process
    EXPECT_EQ(launcher_debug_command_count(), 4);
}

TEST_F(Script, AtMostSixtyFourCommandsOfTheFirst2047Characters)
{
    std::string script;
    for (int i = 0; i < 70; ++i)
        script += "wait:0;";
    // 70 times 7 characters is 490, well below 2047, so it is the limit on commands that cuts this
    // one.
    load(script.c_str());
    EXPECT_EQ(launcher_debug_command_count(), 64);
    launcher_debug_reset();
    // The cut after 2047 characters falls inside the first command, so the ";quit" behind it is
    // lost.
    std::string long_command(2100, 'a');
    long_command += ";quit";
    load(long_command.c_str());
    EXPECT_EQ(launcher_debug_command_count(), 1);
    EXPECT_EQ(std::string(launcher_debug_command(0)).size(), 2047u);
}

TEST_F(Script, TheShotComesThreeFramesAfterTheViewAndTheLauncherCloses)
{
    // Seven steps in all: the view, the wait itself, three waiting steps, the shot and the quit.
    // The blank piece costs no step.
    load("view:settings; ;wait:3;shot:;quit");
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(model_->view, LM_VIEW_SETTINGS);
    EXPECT_EQ(step(), 0); // wait:3
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 0); // the shot (refused here: no frame)
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(model_->pending_action, LM_ACTION_CLOSE);
    EXPECT_EQ(step(), 0) << "nothing runs once the action is set";
}

TEST_F(Script, AScriptWithoutQuitStillCloses)
{
    load("view:credits");
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(model_->pending_action, LM_ACTION_CLOSE);
}

TEST_F(Script, PlayersAreClamped)
{
    // 12 is lowered to 7 and -1 raised to 0, the ends of the range.
    load("player:12;player:-1;player:x;player:3");
    const int kExpected[] = {7, 0, 0, 3};
    for (const int expected : kExpected) {
        step();
        EXPECT_EQ(model_->config_player, expected);
    }
}

TEST_F(Script, SynthesizedInputOnlyWithinItsRanges)
{
    // Eight commands, six events: button 40, value 40000, axis 7 and the unknown key queue
    // nothing. A button or key gives a down and an up, while an axis or a text gives one event.
    load("padbutton:40;padaxis:1,40000;padaxis:7,10;padbutton:3;padaxis:5,-32768;key:escape;key:nokey;text:hi");
    for (int i = 0; i < 8; ++i)
        step();
    const std::vector<Uint32> expected = {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERAXISMOTION,
                                          SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT};
    EXPECT_EQ(queued(), expected);
}

TEST_F(Script, ThePadEventsComeFromPad42)
{
    load("padbutton:3");
    step();
    SDL_Event e;
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    EXPECT_EQ(e.cbutton.which, 42);
    EXPECT_EQ(e.cbutton.button, 3);
}

TEST_F(Script, WithoutAModelOnlyWindowCommandsRun)
{
    load("wait:1;view:settings;quit");
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0); // wait:1
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0); // waiting
    // The view command stays at the head of the queue until step() brings a model; the quit behind
    // it then runs without one.
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0); // view: waits for the model
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(model_->view, LM_VIEW_SETTINGS);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 1);
}

TEST_F(Script, CapturesStartFromTheScript)
{
    load("capbtn:2;caphk:4");
    step();
    EXPECT_TRUE(model_->capture.active);
    EXPECT_EQ(model_->capture.target, 2);
    step();
    EXPECT_TRUE(model_->capture.hotkey_active);
    EXPECT_EQ(model_->capture.hotkey, 4);
}

TEST(ScriptCapture, NoFrameSizeNoFile)
{
    EXPECT_EQ(launcher_capture_png("never.png", 0, 10), 0);
    EXPECT_EQ(launcher_capture_png("never.png", 10, -1), 0);
}

} // namespace
