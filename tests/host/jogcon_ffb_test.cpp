// JogCon force feedback against a fake haptic device: which effects a
// device gets, how commands play and stop them, and closing.
#include "host/bindings/jogcon_ffb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One fake device behind the haptic calls, recording what is asked of it.
struct FakeHaptic {
    bool ready = true;
    bool has_device = true;
    unsigned int supported = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING;
    // The position in this list is the effect id the fake hands out, so created[0] is effect 0 and
    // created[1] is effect 1.
    std::vector<SDL_HapticEffect> created;
    // Tests compare the whole list, so an extra, missing or reordered call fails them. A run entry
    // also carries its iteration count, as in "run 0 x1".
    std::vector<std::string> calls; // "update 0", "run 0", "stop 1", "stop all", "close"
    std::vector<SDL_HapticEffect> updates;
};

// The lambdas below capture nothing and reach the fake of the running test through this pointer,
// so it must be set before one of them is called.
FakeHaptic *s_fake = nullptr;
// A made-up address that is handed out and compared, but not dereferenced by the fake.
SDL_Haptic *const kDevice = reinterpret_cast<SDL_Haptic *>(0x1000);

// The entries are positional and must keep the order in which the API table declares its members.
const JogconHapticApi kFakeApi = {
    [] { return s_fake->ready ? 1 : 0; },
    [](SDL_Joystick *) { return s_fake->has_device ? kDevice : nullptr; },
    [](SDL_Haptic *) { return s_fake->supported; },
    [](SDL_Haptic *, SDL_HapticEffect *e) {
        s_fake->created.push_back(*e);
        return static_cast<int>(s_fake->created.size()) - 1;
    },
    [](SDL_Haptic *, int id, SDL_HapticEffect *e) {
        s_fake->calls.push_back("update " + std::to_string(id));
        // The effect is copied by value, so a test can still read it after the caller's effect is
        // gone.
        s_fake->updates.push_back(*e);
        return 0;
    },
    [](SDL_Haptic *, int id, Uint32 iterations) {
        s_fake->calls.push_back("run " + std::to_string(id) + " x" + std::to_string(iterations));
        return 0;
    },
    [](SDL_Haptic *, int id) {
        s_fake->calls.push_back("stop " + std::to_string(id));
        return 0;
    },
    [](SDL_Haptic *) {
        s_fake->calls.push_back("stop all");
        return 0;
    },
    [](SDL_Haptic *) { s_fake->calls.push_back("close"); },
};

SDL_Joystick *const kJoystick = reinterpret_cast<SDL_Joystick *>(0x2000);

class JogconFfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fake = &fake_;
        jogcon_haptic_set_api(&kFakeApi);
    }
    void TearDown() override
    {
        // The table is withdrawn first, because its lambdas would otherwise dereference a null
        // s_fake.
        jogcon_haptic_set_api(nullptr);
        s_fake = nullptr;
    }

    FakeHaptic fake_;
    PsxJogconHaptic state_;
};

TEST_F(JogconFfb, EffectsOfEachDevice)
{
    // The expected ids follow creation order: the constant effect comes first when the device
    // supports it and the spring takes the next id, so a springs-only device has its spring at 0.
    // An effect the device lacks is -1.
    const struct {
        const char *what;
        bool ready, has_device;
        unsigned int supported;
        int opened, constant, spring;
        std::vector<std::string> calls;
    } cases[] = {
        {"constant force and springs", true, true, SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING, 1, 0, 1, {}},
        {"springs only", true, true, SDL_HAPTIC_SPRING, 1, -1, 0, {}},
        {"constant force only", true, true, SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE, 1, 0, -1, {}},
        {"neither: the device is closed again", true, true, SDL_HAPTIC_SINE, 0, -1, -1, {"close"}},
        {"no haptic device", true, false, SDL_HAPTIC_CONSTANT, 0, -1, -1, {}},
        {"no haptic subsystem", false, true, SDL_HAPTIC_CONSTANT, 0, -1, -1, {}},
    };
    for (const auto &c : cases) {
        // Assigning into the fixture's fake keeps its address, so s_fake stays valid while ids and
        // calls start afresh.
        fake_ = FakeHaptic{};
        fake_.ready = c.ready;
        fake_.has_device = c.has_device;
        fake_.supported = c.supported;
        state_ = {reinterpret_cast<SDL_Haptic *>(0x99), 7, 7}; // stale values are reset
        EXPECT_EQ(psx_jogcon_haptic_open(&state_, kJoystick), c.opened) << c.what;
        EXPECT_EQ(state_.device, c.opened ? kDevice : nullptr) << c.what;
        EXPECT_EQ(state_.constant_effect, c.constant) << c.what;
        EXPECT_EQ(state_.spring_effect, c.spring) << c.what;
        EXPECT_EQ(fake_.calls, c.calls) << c.what;
    }
    EXPECT_EQ(psx_jogcon_haptic_open(&state_, nullptr), 0) << "no joystick";
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, kJoystick), 0) << "no state";
}

TEST_F(JogconFfb, EffectsAreMadeFor120Milliseconds)
{
    ASSERT_EQ(psx_jogcon_haptic_open(&state_, kJoystick), 1);
    // Fatal on a mismatch, since the lines below index both entries.
    ASSERT_EQ(fake_.created.size(), 2u);
    const SDL_HapticConstant &constant = fake_.created[0].constant;
    EXPECT_EQ(constant.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(constant.length, 120u);
    EXPECT_EQ(constant.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(constant.direction.dir[0], 1);
    EXPECT_EQ(constant.direction.dir[1], 0);
    EXPECT_EQ(constant.direction.dir[2], 0);
    const SDL_HapticCondition &spring = fake_.created[1].condition;
    EXPECT_EQ(spring.type, SDL_HAPTIC_SPRING);
    EXPECT_EQ(spring.length, 120u);
    EXPECT_EQ(spring.right_sat[0], 0xFFFF);
    EXPECT_EQ(spring.left_sat[0], 0xFFFF);
}

TEST_F(JogconFfb, CommandsPlayAndStopEachEffect)
{
    // The ids in calls are those of the device in the same row: with springs only, the spring is
    // effect 0, so {4000, 0} gives just "stop 0".
    const struct {
        const char *what;
        unsigned int supported;
        PsxJogconFfb command;
        std::vector<std::string> calls;
    } cases[] = {
        {"a force plays the constant effect, no spring stops the spring",
         SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING,
         {-3000, 0},
         {"update 0", "run 0 x1", "stop 1"}},
        {"a spring plays the spring effect",
         SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING,
         {0, 500},
         {"stop 0", "update 1", "run 1 x1"}},
        {"force 0 and spring 0 stop both", SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING, {0, 0}, {"stop 0", "stop 1"}},
        {"a springs-only wheel ignores a force", SDL_HAPTIC_SPRING, {4000, 0}, {"stop 0"}},
    };
    for (const auto &c : cases) {
        fake_ = FakeHaptic{};
        fake_.supported = c.supported;
        // From the second row on, the state still holds the previous row's device. Opening again
        // overwrites it without a "close" call, as the expected lists show.
        ASSERT_EQ(psx_jogcon_haptic_open(&state_, kJoystick), 1) << c.what;
        PsxJogconHapticBackend backend;
        ASSERT_EQ(psx_jogcon_haptic_backend(&backend, &state_), &backend);
        EXPECT_EQ(backend.user, &state_);
        backend.play(backend.user, &c.command, 80);
        EXPECT_EQ(fake_.calls, c.calls) << c.what;
    }
}

TEST_F(JogconFfb, PlayedValuesAndLength)
{
    ASSERT_EQ(psx_jogcon_haptic_open(&state_, kJoystick), 1);
    const PsxJogconFfb command = {-3000, 700};
    ffb_play(&state_, &command, 80);
    // The constant effect is updated before the spring, so index 0 holds the force and index 1 the
    // spring.
    ASSERT_EQ(fake_.updates.size(), 2u);
    EXPECT_EQ(fake_.updates[0].constant.level, -3000);
    EXPECT_EQ(fake_.updates[0].constant.length, 80u);
    EXPECT_EQ(fake_.updates[1].condition.right_coeff[0], 700);
    // Both coefficients get the one spring value, so the pull is equal on either side of the
    // centre.
    EXPECT_EQ(fake_.updates[1].condition.left_coeff[0], 700);
    EXPECT_EQ(fake_.updates[1].condition.length, 80u);
    fake_.calls.clear();
    ffb_play(&state_, nullptr, 80);
    // A default-constructed state has no device, so play and stop must return before they reach
    // the API.
    PsxJogconHaptic closed;
    ffb_play(&closed, &command, 80);
    ffb_stop(&closed);
    EXPECT_TRUE(fake_.calls.empty()) << "nothing without a command or a device";
}

TEST_F(JogconFfb, ClosingTwiceIsHarmless)
{
    ASSERT_EQ(psx_jogcon_haptic_open(&state_, kJoystick), 1);
    PsxJogconHapticBackend backend;
    psx_jogcon_haptic_backend(&backend, &state_);
    backend.stop(backend.user);
    psx_jogcon_haptic_close(&state_);
    psx_jogcon_haptic_close(&state_);
    psx_jogcon_haptic_close(nullptr);
    // Three close calls leave one "close" entry: the first resets the device to null, and the
    // repeat and the null state reach no device.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"stop all", "stop all", "close"}));
    EXPECT_EQ(state_.device, nullptr);
    EXPECT_EQ(state_.constant_effect, -1);
    EXPECT_EQ(state_.spring_effect, -1);
}

} // namespace
