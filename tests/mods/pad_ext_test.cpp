// The pad-extension resolver on a host table that records its calls: the
// local pad taken as the frame, the mouse folded into the right stick of
// port 1 unless the input is guarded or the pad is a NeGcon; the mod
// controller source and pad transform with their validation, neutral
// fallbacks, rate-limited warnings and release frames.
#include "mods/pad_ext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives pad_ext_resolve through a table of callbacks that log their calls, so a test can compare
// the exact order of steps as well as the resulting pad. The controller source and the pad
// transform are tested first by direct calls and then behind the same table. The callbacks are
// plain functions, so their scripted answers and counters live in file-level variables that a test
// sets before the call. Source samples are cached per frame, so mod_controller_source_begin_frame
// must come before a sample that is expected to be new.
struct HostLog {
    int guard = 0;
    int produce = 1;
    uint8_t type = 1;
    std::vector<std::string> calls;
};
// The callbacks ignore their context pointer and use this object instead. Assigning {guard,
// produce, type, {}} scripts the next call and empties the log in one step.
HostLog s_host;

PsxPadExtHost recording_host()
{
    // Hooks not set below stay null, so with this table the resolver has no source or transform to
    // consult.
    PsxPadExtHost h{};
    h.guard_active = [](void *, int) {
        s_host.calls.push_back("guard");
        return s_host.guard;
    };
    h.capture_local = [](void *, int port, PsxNetPad *pad, int guard) {
        s_host.calls.push_back("capture " + std::to_string(port) + " " + std::to_string(guard));
        // One cleared bit, 0xBFFF or 49151 in the logged calls. The axes are left alone, so a
        // value of 0x80 seen in a test does not come from this table.
        pad->buttons = 0xBFFF;
        pad->type = s_host.type;
        pad->local = 1;
        return s_host.produce;
    };
    h.mouse_reset = [](void *, int port) { s_host.calls.push_back("mouse reset " + std::to_string(port)); };
    // The two outputs land in axes 2 and 3 of the pad, and their differing values would reveal a
    // swap.
    h.mouse_fold = [](void *, int port, int local, int type, uint16_t buttons, uint8_t *x, uint8_t *y) {
        s_host.calls.push_back("mouse fold " + std::to_string(port) + " " + std::to_string(local) + " " +
                               std::to_string(type) + " " + std::to_string(buttons));
        *x = 0x10;
        *y = 0x20;
    };
    return h;
}

TEST(PadExtResolve, TheLocalPadWithTheMouseFoldedIn)
{
    // The numbers are port, guard, produced, pad type and expected result. The NeGcon row, 0, 0,
    // 1, 3, 1, is an unguarded pad of type 3 on port 0: it resolves with 1, but the mouse is reset
    // instead of folded in. The guard is asked first because its answer is passed on to the
    // capture, and port index 1 logs neither a fold nor a reset.
    const struct {
        const char *what;
        int port, guard, produce;
        uint8_t type;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"analog pad on port 1", 0, 0, 1, 1, 1, {"guard", "capture 0 0", "mouse fold 0 1 1 49151"}},
        {"digital pad on port 1", 0, 0, 1, 0, 1, {"guard", "capture 0 0", "mouse fold 0 1 0 49151"}},
        {"guarded input", 0, 1, 1, 1, 1, {"guard", "capture 0 1", "mouse reset 0"}},
        {"a NeGcon", 0, 0, 1, 3, 1, {"guard", "capture 0 0", "mouse reset 0"}},
        {"no local device", 0, 0, 0, 1, 0, {"guard", "capture 0 0", "mouse reset 0"}},
        {"port 2 has no mouse", 1, 0, 1, 1, 1, {"guard", "capture 1 0"}},
    };
    for (const auto &c : cases) {
        s_host = {c.guard, c.produce, c.type, {}};
        const PsxPadExtHost host = recording_host();
        PsxNetPad pad;
        EXPECT_EQ(pad_ext_resolve(&host, c.port, &pad), c.result) << c.what;
        EXPECT_EQ(s_host.calls, c.calls) << c.what;
        // The mouse step, when there is one, comes last, so the prefix of the final call tells
        // whether the stick should hold the folded values.
        const bool folded = c.calls.back().rfind("mouse fold", 0) == 0;
        EXPECT_EQ(pad.axes[2], folded ? 0x10 : 0x80) << c.what;
        EXPECT_EQ(pad.axes[3], folded ? 0x20 : 0x80) << c.what;
    }
    PsxNetPad pad;
    EXPECT_EQ(pad_ext_resolve(nullptr, 0, &pad), 0);
    const PsxPadExtHost host = recording_host();
    EXPECT_EQ(pad_ext_resolve(&host, 0, nullptr), 0);
}

TEST(PadExtResolve, NothingToConsultWithoutASourceOrTransform)
{
    pad_ext_reset_for_tests();
    mod_controller_source_begin_frame();
    PSXModControllerState state{};
    // Starts at 7 to show that the call writes 0 even when it has no sample to give.
    int released = 7;
    EXPECT_EQ(mod_controller_source_sample(0, &state, &released), 0);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(mod_controller_source_connected(0), 0);
    const PSXModPadFrame frame = {44, 1, 0xFFFF, {128, 128, 128, 128}, 1, 0, {0, 0}};
    PSXModPadOutput out{};
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

// ---- Controller source ----

PSXModControllerState s_source_state;
// Separates a cached sample, which leaves the count alone, from one that really reached the
// source.
int s_source_calls = 0;

int scripted_source(PSXModControllerState *state)
{
    ++s_source_calls;
    *state = s_source_state;
    return 1;
}

// Gives each test an empty registration state and a valid scripted state: size 28, one button
// held, four different axis values and analog on. The transform's scripted output and result are
// not reset here, so a test that changes them has to set them back.
class ModInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        pad_ext_reset_for_tests();
        s_source_calls = 0;
        s_source_state = {28, 0xFFFE, 10, 20, 30, 40, 1};
    }
    void TearDown() override { pad_ext_reset_for_tests(); }
    // Samples player 0 and expects an answer, even for a neutral or release frame; the calls that
    // must give none use mod_controller_source_sample directly.
    static PSXModControllerState sample(int *released = nullptr)
    {
        PSXModControllerState state{};
        int r = 0;
        EXPECT_EQ(mod_controller_source_sample(0, &state, &r), 1);
        if (released)
            *released = r;
        return state;
    }
};

TEST_F(ModInput, TheSourceIsForPlayerOneAndSampledOncePerFrame)
{
    EXPECT_EQ(psx_mod_set_controller_source(1, scripted_source), 0);
    ASSERT_EQ(psx_mod_set_controller_source(0, scripted_source), 1);
    EXPECT_EQ(mod_controller_source_present(0), 1);
    EXPECT_EQ(mod_controller_source_connected(0), 1);
    // The connected flag takes 0 or 1 and refuses other values.
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    EXPECT_EQ(mod_controller_source_connected(0), 0);
    // The source now reads as disconnected, yet sampling still delivers its buttons: the flag is
    // reported, not applied to the samples.
    mod_controller_source_begin_frame();
    EXPECT_EQ(sample().buttons, 0xFFFEu);
    EXPECT_EQ(sample().lx, 10u);
    EXPECT_EQ(s_source_calls, 1) << "cached within the frame";
    mod_controller_source_begin_frame();
    sample();
    EXPECT_EQ(s_source_calls, 2);
    PSXModControllerState state{};
    EXPECT_EQ(mod_controller_source_sample(1, &state, nullptr), 0);
}

TEST_F(ModInput, AnalogZeroCentresTheAxes)
{
    // Valid but off-centre axes, so the 128 expected below can only come from the analog field
    // being 0.
    s_source_state = {28, 0xFFFF, 7, 7, 7, 7, 0};
    psx_mod_set_controller_source(0, scripted_source);
    const PSXModControllerState s = sample();
    EXPECT_EQ((std::vector<uint32_t>{s.lx, s.ly, s.rx, s.ry, s.analog}),
              (std::vector<uint32_t>{128, 128, 128, 128, 0}));
}

TEST_F(ModInput, RemovingTheSourceDeliversOneNeutralReleaseFrame)
{
    psx_mod_set_controller_source(0, scripted_source);
    mod_controller_source_begin_frame();
    sample();
    // Removal does not end the output at once. The next frame delivers neutral with released set
    // to 1, and the frame after that answers 0, so buttons held in the last sample are let go.
    psx_mod_set_controller_source(0, nullptr);
    mod_controller_source_begin_frame();
    int released = 0;
    PSXModControllerState s = sample(&released);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(s.buttons, 0xFFFFu);
    EXPECT_EQ(s.lx, 128u);
    s = sample(&released);
    EXPECT_EQ(released, 1) << "repeated from the cache within the frame";
    mod_controller_source_begin_frame();
    PSXModControllerState state{};
    EXPECT_EQ(mod_controller_source_sample(0, &state, &released), 0);
    EXPECT_EQ(released, 0);
}

TEST_F(ModInput, InvalidStatesGiveNeutralWithRareWarnings)
{
    // Each record breaks one field: a wrong size, a button value beyond 16 bits, an axis beyond
    // 255, an analog value that is neither 0 nor 1. The sample still answers 1, with a neutral
    // state in place of the bad one.
    const struct {
        const char *what;
        PSXModControllerState state;
    } invalid[] = {
        {"size 24", {24, 0xFFFF, 128, 128, 128, 128, 1}},
        {"buttons", {28, 0x10000, 128, 128, 128, 128, 1}},
        {"axis", {28, 0xFFFF, 128, 256, 128, 128, 1}},
        {"analog", {28, 0xFFFF, 128, 128, 128, 128, 2}},
    };
    for (const auto &c : invalid) {
        // Also restarts the warning count. Without it the second case would be the second invalid
        // state in a row, which prints nothing.
        pad_ext_reset_for_tests();
        s_source_state = c.state;
        psx_mod_set_controller_source(0, scripted_source);
        mod_controller_source_begin_frame();
        testing::internal::CaptureStderr();
        const PSXModControllerState s = sample();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("returned an invalid state"), std::string::npos)
            << c.what;
        EXPECT_EQ(s.buttons, 0xFFFFu) << c.what;
        EXPECT_EQ(s.ly, 128u) << c.what;
    }
    // The last case above left the count at 1, so the 1201 rounds below are invalid states 2 to
    // 1202. Of these the 601st and the 1201st print, which makes two warnings.
    s_source_state = {24, 0xFFFF, 128, 128, 128, 128, 1};
    int warnings = 0;
    testing::internal::CaptureStderr();
    for (int i = 1; i < 1202; ++i) {
        mod_controller_source_begin_frame();
        sample();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t at = err.find("invalid state"); at != std::string::npos; at = err.find("invalid state", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 2) << "the 601st and the 1201st after the first";
    EXPECT_NE(err.find("(601 so far)"), std::string::npos);
}

// ---- Pad transform ----

PSXModPadOutput s_transform_out;
int s_transform_result = 1;

// Writes its scripted output when it answers 1; declines leaving the work output alone.
int scripted_transform(const PSXModPadFrame *, PSXModPadOutput *work, const PSXModPadOutput *, PSXModPadOutput *)
{
    if (s_transform_result)
        *work = s_transform_out;
    return s_transform_result;
}

// The fields are the record size, a bit mask of allowed pad types, the initial type, a zero and
// the callback. Bit n of the mask stands for type n.
PSXModPadTransform transform_record(uint32_t allowed, uint32_t initial)
{
    return {24, allowed, initial, 0, scripted_transform};
}

TEST_F(ModInput, TransformRecordsAreChecked)
{
    EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
    testing::internal::CaptureStderr();
    PSXModPadTransform t = transform_record(0b0011, 1);
    EXPECT_EQ(psx_mod_set_pad_transform(1, &t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "player 2 is refused silently";
    // After the wrong size and the null callback come an empty mask, a mask with bit 4, which lies
    // beyond types 0 to 3, and an initial type 2 that the mask 3 (types 0 and 1) does not include.
    // Where no text is given, only the word \"rejected\" is looked for.
    const struct {
        PSXModPadTransform record;
        const char *message;
    } bad[] = {
        {{20, 3, 1, 0, scripted_transform},
         "velmorant: mod pad transform (player 0) rejected: struct_size 20 (expected 24), callback set, "
         "allowed_types 0x3, initial_type 1\n"},
        {{24, 3, 1, 0, nullptr},
         "velmorant: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback NULL, "
         "allowed_types 0x3, initial_type 1\n"},
        {{24, 0, 0, 0, scripted_transform}, nullptr},
        {{24, 16, 0, 0, scripted_transform}, nullptr},
        {{24, 3, 2, 0, scripted_transform}, nullptr},
    };
    for (const auto &c : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &c.record), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_EQ(err, c.message);
        } else {
            EXPECT_NE(err.find("rejected"), std::string::npos);
        }
    }
    // The same record was refused for player 1, so that refusal was about the player and not the
    // contents.
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
    // The reset reports whether it removed a transform, so a second one in a row answers 0.
    EXPECT_EQ(mod_pad_transform_reset(), 1);
    EXPECT_EQ(mod_pad_transform_reset(), 0);
}

TEST_F(ModInput, ATransformOfADisallowedTypeGivesTheNeutralOutput)
{
    // Types 0 and 1 are allowed and the initial type is 0. The neutral output below has type 1, so
    // it follows the frame and not the initial type.
    PSXModPadTransform t = transform_record(0b0011, 0);
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    const PSXModPadFrame frame = {44, 0, 0xFFF0, {1, 2, 3, 4}, 1, 0, {0, 0}};
    // Type 3 needs bit 3 of the mask, and 0b0011 does not have it. Size and buttons are
    // acceptable, so the type alone makes this output invalid.
    s_transform_out = {40, 0x1234, 3, {5, 6, 7, 8}, {0, 0, 0}};
    PSXModPadOutput out{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: mod pad transform (player 0) returned an invalid frame (struct_size 40, type 3, buttons "
              "0x1234); delivering neutral (1 so far)\n");
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(out.type, 1u) << "the frame's type";
    EXPECT_EQ(out.axes[0], 128u);
    // The same output with an allowed type passes through with its buttons unchanged.
    s_transform_out = {40, 0x1234, 1, {5, 6, 7, 8}, {0, 0, 0}};
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0x1234u);
    s_transform_result = 0;
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFF0u) << "declined: the work output made from the frame";
    // The fixture leaves this variable alone, so it is put back for the tests that follow.
    s_transform_result = 1;
    EXPECT_EQ(mod_pad_transform_run(1, &frame, nullptr, &out), 0);
    // As with the source, removal owes one neutral frame. It is used up by the next run call, with
    // no new frame begun in between.
    psx_mod_set_pad_transform(0, nullptr);
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1) << "one release frame";
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
}

// ---- The resolver with both hooks ----

PsxPadExtHost hooked_host()
{
    PsxPadExtHost h = recording_host();
    h.source_sample = [](void *, int port, PSXModControllerState *state, int *released) {
        return mod_controller_source_sample(port, state, released);
    };
    h.source_release = [](void *, int, PsxNetPad *pad) {
        s_host.calls.push_back("release");
        *pad = PsxNetPad{};
    };
    h.source_resolve = [](void *, int, const PSXModControllerState *state, int, PsxNetPad *pad) {
        // Logs the buttons as they are on entry, which shows that the resolver has already
        // combined local pad and source: 0xBFFF & 0xFFFE = 0xBFFE.
        s_host.calls.push_back("resolve " + std::to_string(pad->buttons));
        pad->type = state->analog ? 1 : 0;
    };
    h.pad_transform = [](void *, int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                         PSXModPadOutput *out) {
        s_host.calls.push_back("transform flags " + std::to_string(frame->extra_flags));
        return mod_pad_transform_run(port, frame, previous, out);
    };
    return h;
}

TEST_F(ModInput, TheResolverAppliesTheSourceThenTheTransform)
{
    s_host = {0, 1, 1, {}};
    s_source_state = {28, 0xFFFE, 10, 20, 30, 40, 1}; // holds the first button
    psx_mod_set_controller_source(0, scripted_source);
    // All four types are allowed, so the type 3 output set up below is accepted.
    PSXModPadTransform t = transform_record(0b1111, 3);
    psx_mod_set_pad_transform(0, &t);
    s_transform_out = {40, 0xFFFC, 3, {11, 0, 0, 0}, {21, 22, 23}};
    // Begins a frame so that the sample comes from the scripted source and not from the cache.
    mod_controller_source_begin_frame();
    const PsxPadExtHost host = hooked_host();
    PsxNetPad pad;
    ASSERT_EQ(pad_ext_resolve(&host, 0, &pad), 1);
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"guard", "capture 0 0", "resolve " + std::to_string(0xBFFE),
                                                      "transform flags 8", "mouse reset 0"}))
        << "sourced buttons ANDed with the local pad's; a NeGcon takes no mouse";
    EXPECT_EQ(pad.buttons, 0xFFFC);
    EXPECT_EQ(pad.type, 3);
    // For this type only the first axis comes from the output's axes. The other three come from
    // its second array, reordered: 23 goes to axis 1, 21 to axis 2 and 22 to axis 3. The values
    // all differ, so a wrong order would show.
    EXPECT_EQ((std::vector<int>{pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3]}),
              (std::vector<int>{11, 23, 21, 22}));
    // Guarded input: the transform's result is neutralised, its type kept.
    s_host = {1, 1, 1, {}};
    mod_controller_source_begin_frame();
    ASSERT_EQ(pad_ext_resolve(&host, 0, &pad), 1);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.type, 3);
    // The source removed: one release frame, then the local pad again.
    psx_mod_set_controller_source(0, nullptr);
    mod_controller_source_begin_frame();
    s_host = {0, 1, 1, {}};
    ASSERT_EQ(pad_ext_resolve(&host, 0, &pad), 1);
    // The release frame stops short: neither the local capture nor the transform, though still
    // registered, is called, and the mouse is reset so no movement carries over.
    EXPECT_EQ(s_host.calls, (std::vector<std::string>{"guard", "release", "mouse reset 0"}));
}

} // namespace
