// The settings operations the pages call: cycles, setters and the labels
// their buttons show, the view mode and aspect over the host's choices,
// the renderer choice, vsync and the mod that forces it off, and the
// enumeration of a cycle's labels.
#include "model_fixture.h"

#include <vector>

namespace {

using namespace launcher_test;

// Each test starts from the game description psx_game() sets up, edits info_ and settings_ to
// suit, and then calls start(). Values that a test wants in the running model go in through s()
// after start().
class ModelSettings : public ModelTest {
protected:
    void SetUp() override { psx_game(); }
    // Gives direct write access to the model's settings, so a test can plant a value such as -3 or
    // INT32_MAX without going through a setter that might correct it.
    KestalLauncherCSettings &s() { return m().settings; }
};

// Shared by the callback and the tests because the enumeration takes a plain function pointer,
// which cannot capture a local vector. labels_of clears it first, so it holds the labels of the
// latest labels_of call and a test must read it before the next one.
std::vector<std::string> s_visited;

// Copies the text into a std::string, since a label function may reuse one buffer for its next
// label. The user pointer must point to an int, which counts the calls.
void remember_label(const char *label, void *user)
{
    s_visited.emplace_back(label);
    ++*static_cast<int *>(user);
}

// Runs the enumeration over a cycle and its label function. The enumeration's return value goes to
// count, for the caller to check against the list; the list is returned as a copy and also stays
// in s_visited.
std::vector<std::string> labels_of(const LauncherModel &m, LauncherCycleFn cycle, LauncherLabelFn label, int *count)
{
    s_visited.clear();
    int visits = 0;
    *count = launcher_model_each_cycle_label(&m, cycle, label, remember_label, &visits);
    // The int behind the user pointer and the list grow together in the callback, so equal numbers
    // show that the pointer arrived intact on each visit.
    EXPECT_EQ(visits, static_cast<int>(s_visited.size()));
    return s_visited;
}

// Plants a value, steps the cycle once and checks where it lands. The cases are the wraps at the
// end of a ring and values that are not in the ring at all.
TEST_F(ModelSettings, CyclesStepThroughTheirValuesAndSendStrangersToTheirStart)
{
    start();
    struct Case {
        const char *what;
        // A pointer to member lets one loop serve settings that live in different fields.
        int32_t KestalLauncherCSettings::*field;
        // The table needs one common signature that returns nothing; lm_cycle_fn adapts the cycle
        // functions that do not have it.
        void (*cycle)(LauncherModel *);
        int32_t from, to;
    };
    // Values outside a ring do not all land on its lowest entry. Fullscreen clamps before it
    // steps: -3 counts as 0 and gives 1, while 7 counts as 2 and wraps to 0. An unlisted width of
    // 1024 gives 1280, an unlisted rate of 22050 gives 32000, and an unlisted interpolation target
    // of 100 gives 90, the same as from 0.
    const Case cases[] = {
        {"audio rate unknown", &KestalLauncherCSettings::audio_rate, lm_cycle_fn<launcher_model_cycle_freq>, 22050,
         32000},
        {"audio rate 32040", &KestalLauncherCSettings::audio_rate, lm_cycle_fn<launcher_model_cycle_freq>, 32040,
         32000},
        {"audio rate 48000", &KestalLauncherCSettings::audio_rate, lm_cycle_fn<launcher_model_cycle_freq>, 48000,
         32040},
        {"anti-aliasing 3", &KestalLauncherCSettings::anti_aliasing, launcher_model_cycle_aa, 3, 0},
        {"anti-aliasing 4", &KestalLauncherCSettings::anti_aliasing, launcher_model_cycle_aa, 4, 8},
        {"anti-aliasing 8", &KestalLauncherCSettings::anti_aliasing, launcher_model_cycle_aa, 8, 0},
        {"anti-aliasing 16", &KestalLauncherCSettings::anti_aliasing, launcher_model_cycle_aa, 16, 0},
        {"window scale 5", &KestalLauncherCSettings::window_scale, lm_cycle_fn<launcher_model_cycle_scale>, 5, 6},
        {"window scale 6", &KestalLauncherCSettings::window_scale, lm_cycle_fn<launcher_model_cycle_scale>, 6, 1},
        {"fullscreen below", &KestalLauncherCSettings::fullscreen, lm_cycle_fn<launcher_model_cycle_fullscreen>, -3,
         1},
        {"fullscreen 2", &KestalLauncherCSettings::fullscreen, lm_cycle_fn<launcher_model_cycle_fullscreen>, 2, 0},
        {"fullscreen above", &KestalLauncherCSettings::fullscreen, lm_cycle_fn<launcher_model_cycle_fullscreen>, 7,
         0},
        {"window width 1920", &KestalLauncherCSettings::window_width,
         lm_cycle_fn<launcher_model_cycle_window_size>, 1920, 960},
        {"window width unknown", &KestalLauncherCSettings::window_width,
         lm_cycle_fn<launcher_model_cycle_window_size>, 1024, 1280},
        {"supersampling 0", &KestalLauncherCSettings::supersampling, lm_cycle_fn<launcher_model_cycle_supersampling>,
         0, 2},
        {"supersampling 4", &KestalLauncherCSettings::supersampling, lm_cycle_fn<launcher_model_cycle_supersampling>,
         4, 1},
        {"interpolation 240", &KestalLauncherCSettings::interpolation_target,
         lm_cycle_fn<launcher_model_cycle_interp_fps>, 240, 0},
        {"interpolation 0", &KestalLauncherCSettings::interpolation_target,
         lm_cycle_fn<launcher_model_cycle_interp_fps>, 0, 90},
        {"interpolation 100", &KestalLauncherCSettings::interpolation_target,
         lm_cycle_fn<launcher_model_cycle_interp_fps>, 100, 90},
    };
    for (const Case &c : cases) {
        // All cases share one started model, so the field is written afresh and no case depends on
        // where the last one stopped.
        s().*c.field = c.from;
        c.cycle(&m());
        EXPECT_EQ(s().*c.field, c.to) << c.what;
    }
}

// The first entry decides the step and the result is written to both. A value between steps goes
// to the next multiple of five, so 12 gives 15 and 47 gives 50. Anything from 50 up wraps to 0,
// and a negative value counts as 0 and gives 5.
TEST_F(ModelSettings, TheDeadzoneCycleStepsByFiveToFiftyForTheFirstTwoPlayers)
{
    start();
    const std::pair<int, int> cases[] = {{47, 50}, {50, 0}, {80, 0}, {-3, 5}, {12, 15}, {0, 5}};
    for (const auto &[from, to] : cases) {
        s().deadzone_pct[0] = from;
        // 33 is none of the expected results, so the check on the second entry passes only if the
        // cycle wrote it.
        s().deadzone_pct[1] = 33;
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(&m()), to) << from;
        EXPECT_EQ(s().deadzone_pct[0], to) << from;
        EXPECT_EQ(s().deadzone_pct[1], to) << from;
    }
    // The last case above went from 0 to 5, and that value is still in the model.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(&m()), "5%");
    // The label limits what it shows by itself: 90 is stored directly, with no cycle in between to
    // bring it into range.
    s().deadzone_pct[0] = 90;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(&m()), "50%");
}

TEST_F(ModelSettings, LabelsOfValues)
{
    start();
    struct Case {
        const char *what;
        int32_t KestalLauncherCSettings::*field;
        int32_t value;
        LauncherLabelFn label;
        const char *text;
    };
    // Many of these values are out of range or unlisted, because a label must still show something
    // sensible for them. Supersampling 9 reads as the top step 4x and 0 as 1x, a rewind interval
    // of 7 shows 15, and a rewind depth of 75 shows 50. In the vsync setting 2 means off, while an
    // unknown 9 reads as "On".
    const Case cases[] = {
        {"anti-aliasing 3", &KestalLauncherCSettings::anti_aliasing, 3, launcher_model_aa_label, "On"},
        {"anti-aliasing 0", &KestalLauncherCSettings::anti_aliasing, 0, launcher_model_aa_label, "Off"},
        {"anti-aliasing 8", &KestalLauncherCSettings::anti_aliasing, 8, launcher_model_aa_label, "8x"},
        {"scale 0", &KestalLauncherCSettings::window_scale, 0, launcher_model_scale_label, "1x"},
        {"scale 4", &KestalLauncherCSettings::window_scale, 4, launcher_model_scale_label, "4x"},
        {"fullscreen below", &KestalLauncherCSettings::fullscreen, -1, launcher_model_fullscreen_label, "Off"},
        {"fullscreen 1", &KestalLauncherCSettings::fullscreen, 1, launcher_model_fullscreen_label, "Borderless"},
        {"fullscreen above", &KestalLauncherCSettings::fullscreen, 5, launcher_model_fullscreen_label, "Exclusive"},
        {"rate", &KestalLauncherCSettings::audio_rate, 44100, launcher_model_freq_label, "44100 Hz"},
        {"supersampling 9", &KestalLauncherCSettings::supersampling, 9, launcher_model_supersampling_label, "4x"},
        {"supersampling 0", &KestalLauncherCSettings::supersampling, 0, launcher_model_supersampling_label, "1x"},
        {"display refresh", &KestalLauncherCSettings::interpolation_target, 0, launcher_model_interp_fps_label,
         "Display refresh"},
        {"144 fps", &KestalLauncherCSettings::interpolation_target, 144, launcher_model_interp_fps_label, "144 fps"},
        {"rewind interval 30", &KestalLauncherCSettings::rewind_interval, 30, launcher_model_rewind_interval_label,
         "30"},
        {"rewind interval 7", &KestalLauncherCSettings::rewind_interval, 7, launcher_model_rewind_interval_label,
         "15"},
        {"rewind depth 75", &KestalLauncherCSettings::rewind_depth, 75, launcher_model_rewind_depth_label, "50"},
        {"rewind depth 200", &KestalLauncherCSettings::rewind_depth, 200, launcher_model_rewind_depth_label, "200"},
        {"fmv filter 3", &KestalLauncherCSettings::fmv_filter, 3, launcher_model_fmv_filter_label, "Sharp"},
        {"fmv filter 0", &KestalLauncherCSettings::fmv_filter, 0, launcher_model_fmv_filter_label, "Bicubic"},
        {"vsync 2", &KestalLauncherCSettings::vsync, 2, launcher_model_vsync_label, "Off"},
        {"vsync 4", &KestalLauncherCSettings::vsync, 4, launcher_model_vsync_label, "VRR"},
        {"vsync 9", &KestalLauncherCSettings::vsync, 9, launcher_model_vsync_label, "On"},
        {"texture filter on", &KestalLauncherCSettings::texture_filter, 3, launcher_model_texture_filter_label,
         "Bilinear"},
        {"screen kind", &KestalLauncherCSettings::screen_model, 9, launcher_model_screen_kind_label, "Trinitron"},
    };
    for (const Case &c : cases) {
        s().*c.field = c.value;
        EXPECT_STREQ(c.label(&m()), c.text) << c.what;
    }
}

// The label shows the width and a height derived from the aspect, rounded down. At 21:9 a width of
// 1280 gives 1280 * 9 / 21 = 548.57, shown as 548, and 1920 gives 822.86, shown as 822.
TEST_F(ModelSettings, TheWindowSizeLabelFollowsTheAspect)
{
    start();
    // Aspect 7 counts as the last one, 2, and -1 as the first. A width of 0 falls back to 960,
    // which at 4:3 gives 720. The bytes \xC3\x97 are the UTF-8 multiplication sign; the space
    // after them also ends the hex escape, which would otherwise take in the digits that follow.
    const struct {
        int width, aspect;
        const char *text;
    } cases[] = {
        {1280, 0, "1280 \xC3\x97 960"}, {1280, 1, "1280 \xC3\x97 720"}, {1280, 2, "1280 \xC3\x97 548"},
        {1920, 7, "1920 \xC3\x97 822"}, {0, 0, "960 \xC3\x97 720"},     {1600, -1, "1600 \xC3\x97 1200"},
    };
    for (const auto &c : cases) {
        s().window_width = c.width;
        s().display_aspect = c.aspect;
        EXPECT_STREQ(launcher_model_window_size_label(&m()), c.text) << c.width << " " << c.aspect;
    }
}

// The enumeration has to step a cycle to learn its labels, yet it takes the model as const. This
// test checks the order of the labels, starting with the current one, and that the caller's
// settings do not change.
TEST_F(ModelSettings, EveryLabelOfACycleIsVisitedOnceAndTheModelStaysAsItWas)
{
    start();
    s().audio_rate = 44100;
    const KestalLauncherCSettings before = s();
    int count = 0;
    const std::vector<std::string> rates =
        labels_of(m(), lm_cycle_fn<launcher_model_cycle_freq>, launcher_model_freq_label, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(rates, (std::vector<std::string>{"44100 Hz", "48000 Hz", "32040 Hz", "32000 Hz"}));
    // Comparing the whole struct catches a change to any setting, not just to the rate being
    // cycled, and needs no update when a field is added.
    EXPECT_EQ(std::memcmp(&before, &s(), sizeof before), 0);

    s().anti_aliasing = 3; // not in the ring: "On", then the ring from 0
    labels_of(m(), launcher_model_cycle_aa, launcher_model_aa_label, &count);
    // Five visits for a ring of four: "On" belongs to the starting value 3, and the ring does not
    // lead back to it. The walk ends when 8x is followed by "Off", which has already been seen.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(s_visited, (std::vector<std::string>{"On", "Off", "2x", "4x", "8x"}));

    // Without a callback, or without a model as in the next call, the enumeration visits nothing
    // and reports 0.
    EXPECT_EQ(launcher_model_each_cycle_label(&m(), launcher_model_cycle_aa, launcher_model_aa_label, nullptr,
                                              nullptr),
              0);
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_aa, launcher_model_aa_label,
                                              remember_label, &count),
              0);
}

// A cycle whose labels never repeat stops after 64; labels equal in their
// first 63 characters count as the same.
void add_to_volume(LauncherModel *m)
{
    ++m->settings.volume;
}

// Returns the same static buffer each time, overwritten by the next call. The enumeration must
// therefore compare copies of the text; if it kept pointers, each label would look equal to the
// one before.
const char *volume_number(const LauncherModel *m)
{
    static char label[16];
    std::snprintf(label, sizeof label, "%d", m->settings.volume);
    return label;
}

// Puts the number after 63 equal characters, so that successive labels differ only from the 64th
// character on.
const char *long_volume_text(const LauncherModel *m)
{
    static std::string label;
    label = std::string(63, 'v') + std::to_string(m->settings.volume);
    return label.c_str();
}

TEST_F(ModelSettings, TheLabelEnumerationEndsAt64OrAtALabelAlreadySeen)
{
    start();
    int count = 0;
    labels_of(m(), add_to_volume, volume_number, &count);
    EXPECT_EQ(count, 64);
    // The first label is the current volume and each step adds one, so the 64th is the volume plus
    // 63. Reading s().volume here relies on the enumeration having left the model alone.
    EXPECT_EQ(s_visited.back(), std::to_string(s().volume + 63));
    // The second label matches the first in its leading 63 characters, so it counts as a repeat
    // and the walk stops after a single visit.
    labels_of(m(), add_to_volume, long_volume_text, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s_visited[0], std::string(63, 'v')) << "stored cut to 63 characters";
}

// Covers the setter, the cycle and the toggle under each pairing of the two host switches that
// matters. If vsync is not offered, none of them changes the value; mode 4 needs variable refresh
// as well.
TEST_F(ModelSettings, VsyncModesAndTheRefreshRateChoice)
{
    struct Case {
        bool offered, variable;
        int from;
        void (*change)(LauncherModel *);
        int to;
    };
    // The setter needs a second argument, so these lambdas fix it. They capture nothing, which is
    // what lets them convert to the plain function pointer in the table.
    auto set4 = [](LauncherModel *m) { launcher_model_set_vsync(m, 4); };
    auto set0 = [](LauncherModel *m) { launcher_model_set_vsync(m, 0); };
    // The cycle runs 1, 2, 3 and then 4 if variable refresh is offered, else back to 1. A mode
    // that is not available counts as 1: both 0 and a 4 without variable refresh step to 2. The
    // toggle goes to 2 from any mode but 2, and from 2 to 1. Setting 0 is refused, so 2 stays.
    const Case cases[] = {
        {true, false, 1, set4, 1},
        {true, true, 1, set4, 4},
        {true, true, 2, set0, 2},
        {false, true, 1, set4, 1},
        {true, false, 3, launcher_model_cycle_vsync, 1},
        {true, true, 3, launcher_model_cycle_vsync, 4},
        {true, true, 4, launcher_model_cycle_vsync, 1},
        {true, false, 4, launcher_model_cycle_vsync, 2},
        {true, true, 0, launcher_model_cycle_vsync, 2},
        {false, true, 3, launcher_model_cycle_vsync, 3},
        {true, true, 2, launcher_model_toggle_vsync, 1},
        {true, true, 3, launcher_model_toggle_vsync, 2},
        {false, true, 3, launcher_model_toggle_vsync, 3},
    };
    for (const Case &c : cases) {
        info_.offers_vsync = c.offered ? 1 : 0;
        info_.offers_variable_refresh = c.variable ? 1 : 0;
        start();
        // Written after start(), so that the change under test sees exactly this value, whatever
        // start() does with a stored one.
        s().vsync = c.from;
        c.change(&m());
        EXPECT_EQ(s().vsync, c.to) << c.offered << c.variable << " from " << c.from;
    }
}

// ---- A mod that forces vsync off ----

std::vector<KestalLauncherCModFeature> s_features;

// The feature list lives at file level because the provider's callbacks are plain functions. The
// context argument is ignored.
int count_features(void *)
{
    return static_cast<int>(s_features.size());
}

// Returns 1 with out filled in, or 0 for an index outside the list, in which case out is left
// untouched.
int get_feature(void *, int index, KestalLauncherCModFeature *out)
{
    if (index < 0 || index >= static_cast<int>(s_features.size()))
        return 0;
    *out = s_features[static_cast<size_t>(index)];
    return 1;
}

// Builds a feature from zeroed memory, so fields not named here are 0. snprintf cuts an overlong
// id or name to the field and still terminates it.
KestalLauncherCModFeature feature(const char *id, const char *name, int enabled, int vsync_off)
{
    KestalLauncherCModFeature f{};
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
    f.enabled = enabled;
    f.vsync_off = vsync_off;
    return f;
}

// A feature counts only if it is enabled and has vsync_off set, and the first such feature in the
// provider's order wins. One with an empty name is reported by its id.
TEST_F(ModelSettings, TheFirstEnabledFeatureThatForcesVsyncOffIsNamed)
{
    // The provider is a local that the model reaches through info_, so it must stay alive for as
    // long as the model may ask it for features.
    KestalLauncherCModProvider provider{};
    provider.feature_count = count_features;
    provider.feature_get = get_feature;
    info_.mod_provider = &provider;
    start();
    // The whole name must come back, so the feature's name field and whatever holds the result
    // need room for 127 characters and a terminator.
    const std::string long_name(127, 'n');
    const struct {
        std::vector<KestalLauncherCModFeature> features;
        const char *named; // null: none
    } cases[] = {
        {{}, nullptr},
        {{feature("off", "Off while disabled", 0, 1), feature("plain", "Plain", 1, 0)}, nullptr},
        {{feature("plain", "Plain", 1, 0), feature("smooth", "Smooth Frames", 1, 1), feature("b", "B", 1, 1)},
         "Smooth Frames"},
        {{feature("unnamed-feature", "", 1, 1)}, "unnamed-feature"},
        {{feature("long", long_name.c_str(), 1, 1)}, long_name.c_str()},
    };
    for (const auto &c : cases) {
        // The list changes without a new start(), so the answer has to come from asking the
        // provider again on each call.
        s_features = c.features;
        const char *named = launcher_model_vsync_forced_off_by(&m());
        if (!c.named)
            EXPECT_EQ(named, nullptr);
        else
            EXPECT_STREQ(named, c.named);
    }
    // A provider may lack a callback. The model must test for that before calling it and answer
    // that nothing forces vsync off.
    provider.feature_get = nullptr;
    EXPECT_EQ(launcher_model_vsync_forced_off_by(&m()), nullptr) << "a provider that cannot fetch features";
    info_.mod_provider = nullptr;
    start();
    EXPECT_EQ(launcher_model_vsync_forced_off_by(&m()), nullptr);
}

// ---- View mode and aspect ----

TEST_F(ModelSettings, TheViewModeWalksTheAspectsTheHostAllows)
{
    struct Case {
        const char *what;
        uint32_t mask;
        bool labels, adaptive, widescreen_toggle;
        std::vector<std::string> walk; // the labels the button shows in turn
    };
    // Bit n of the mask allows aspect n, and 4:3 is there whether or not bit 0 is set: masks 2 and
    // 3 give the same walk. Mask 6 has bits 1 and 2, so it adds 16:9 and 21:9. Host labels replace
    // the mask entirely, an empty mask leaves "Native", and "Adaptive" comes last where it is
    // offered.
    const Case cases[] = {
        {"no aspects", 0, false, false, false, {"Native"}},
        {"no aspects, widescreen", 0, false, false, true, {"Native", "16:9 fixed"}},
        {"no aspects, widescreen and adaptive", 0, false, true, true, {"Native", "16:9 fixed", "Adaptive"}},
        {"no aspects, adaptive", 0, false, true, false, {"Native", "Adaptive"}},
        {"mask 1", 1, false, false, false, {"4:3 (Native)"}},
        {"mask 2", 2, false, false, false, {"4:3 (Native)", "16:9 (Widescreen)"}},
        {"mask 3", 3, false, false, false, {"4:3 (Native)", "16:9 (Widescreen)"}},
        {"mask 4", 4, false, false, false, {"4:3 (Native)", "21:9 (Ultrawide)"}},
        {"mask 6", 6, false, false, false, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"}},
        {"mask 6, adaptive", 6, false, true, false,
         {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive"}},
        {"host labels", 0, true, false, false, {"Tall", "Wide", "Cinema"}},
        {"host labels, adaptive", 6, true, true, false, {"Tall", "Wide", "Cinema", "Adaptive"}},
    };
    const char *const host_labels[] = {"Tall", "Wide", "Cinema"};
    for (const Case &c : cases) {
        info_.aspect_mask = c.mask;
        info_.aspect_labels = c.labels ? host_labels : nullptr;
        info_.aspect_label_count = c.labels ? 3 : 0;
        info_.offers_adaptive_view = c.adaptive ? 1 : 0;
        info_.offers_widescreen_toggle = c.widescreen_toggle ? 1 : 0;
        // The expected walks begin with the first aspect, so the stored one is reset before each
        // start.
        settings_.display_aspect = 0;
        start();
        int count = 0;
        labels_of(m(), launcher_model_cycle_view_mode, launcher_model_view_mode_label, &count);
        EXPECT_EQ(s_visited, c.walk) << c.what;
        // Walking the whole ring comes back to the start.
        for (size_t i = 0; i < c.walk.size(); ++i)
            launcher_model_cycle_view_mode(&m());
        // The expected side is a std::string, so EXPECT_EQ compares the text here and not two
        // pointers.
        EXPECT_EQ(launcher_model_view_mode_label(&m()), c.walk[0]) << c.what;
    }
}

TEST_F(ModelSettings, TheAspectCycleOverMasksAndHostLabels)
{
    struct Case {
        const char *what;
        uint32_t mask;
        int labels;
        int from;
        std::vector<int> walk;
    };
    // An aspect the mask does not allow restarts at 0, as with mask 2 from 2. With three host
    // labels, -4 counts as 0 and steps to 1, while INT32_MAX gives 2, which equals 2147483648
    // modulo 3. That step has to avoid adding 1 in a 32-bit signed integer, where it would
    // overflow.
    const Case cases[] = {
        {"mask 0", 0, 0, 0, {0, 0}},
        {"mask 1", 1, 0, 0, {0, 0}},
        {"mask 2", 2, 0, 0, {1, 0, 1}},
        {"mask 3", 3, 0, 0, {1, 0, 1}},
        {"mask 4", 4, 0, 0, {2, 0}},
        {"mask 6", 6, 0, 0, {1, 2, 0}},
        {"mask 6 from 2", 6, 0, 2, {0, 1}},
        {"mask 2 from 2", 2, 0, 2, {0, 1}},
        {"labels", 0, 3, 0, {1, 2, 0}},
        {"labels from below", 0, 3, -4, {1, 2}},
        {"labels from far above", 0, 3, INT32_MAX, {2, 0}},
        {"mask 6 from far above", 6, 0, INT32_MAX, {0, 1}},
    };
    const char *const host_labels[] = {"A", "B", "C"};
    for (const Case &c : cases) {
        info_.aspect_mask = c.mask;
        info_.aspect_labels = c.labels ? host_labels : nullptr;
        info_.aspect_label_count = c.labels;
        start();
        s().display_aspect = c.from;
        // The setting is not reset between steps, so each expected value is also the starting
        // point of the next.
        for (int expected : c.walk) {
            launcher_model_cycle_aspect(&m());
            EXPECT_EQ(s().display_aspect, expected) << c.what;
        }
    }
}

// Adaptive view is a flag beside the stored aspect, not another aspect value. This test follows
// how the two affect each other in fullscreen and in a window.
TEST_F(ModelSettings, AdaptiveViewHoldsTheAspectInFullscreenAndLeavesToTheFirstAspect)
{
    info_.aspect_mask = 6;
    info_.offers_adaptive_view = 1;
    settings_.adaptive_view = 1;
    settings_.display_aspect = 1;
    settings_.fullscreen = 1;
    start();
    launcher_model_cycle_aspect(&m());
    EXPECT_EQ(s().display_aspect, 1) << "fullscreen adaptive view keeps the aspect";
    EXPECT_STREQ(launcher_model_view_mode_label(&m()), "Adaptive");
    // "Adaptive" is the last entry of the view mode ring, so one step leaves it for the first: the
    // flag clears and the aspect becomes 0, not the 1 that was stored before.
    launcher_model_cycle_view_mode(&m());
    EXPECT_EQ(s().adaptive_view, 0);
    EXPECT_EQ(s().display_aspect, 0);
    s().fullscreen = 0;
    launcher_model_toggle_adaptive_view(&m());
    launcher_model_cycle_aspect(&m());
    EXPECT_EQ(s().display_aspect, 1) << "windowed, the aspect still cycles";
    // Mask 6 allows aspects 1 and 2, and 0 is offered as well although its bit is clear. Values
    // outside the known aspects are refused.
    for (int aspect : {-1, 0, 1, 2, 3})
        EXPECT_EQ(launcher_model_aspect_offered(&m(), aspect), aspect == 0 || aspect == 1 || aspect == 2)
            << aspect;
}

// ---- Renderer ----

TEST_F(ModelSettings, TheRendererChoiceFollowsTheHostsIdsOrLabels)
{
    // The empty middle label has an id of its own, which makes the fallback from label to id
    // visible. Labels and ids are parallel arrays, so one index serves both.
    const char *const labels[] = {"Fast", "", "Exact"};
    const char *const ids[] = {"gl", "vk", "sw"};
    info_.offers_renderer_choice = 1;
    info_.renderer_labels = labels;
    info_.renderer_label_count = 3;
    info_.renderer_ids = ids;
    // The choice is stored by id as well as by index. On start the id is looked up in the host's
    // list, which here gives index 1.
    std::strcpy(settings_.renderer_name, "vk");
    start();
    EXPECT_EQ(s().renderer, 1) << "the stored id chooses the index";
    EXPECT_EQ(launcher_model_renderer_count(&m()), 3);
    EXPECT_STREQ(launcher_model_renderer_label(&m()), "vk") << "an empty label shows the id";
    // With a host list of three, index 3 is past the end and yields an empty string, not the last
    // label.
    EXPECT_STREQ(launcher_model_renderer_label_at(&m(), 3), "");
    launcher_model_toggle_renderer(&m());
    EXPECT_STREQ(launcher_model_renderer_id(&m()), "sw");
    // The toggle steps through the whole list, so from index 2 it wraps to 0.
    launcher_model_toggle_renderer(&m());
    EXPECT_EQ(s().renderer, 0);
    EXPECT_STREQ(launcher_model_renderer_id(&m()), "gl");
    launcher_model_set_renderer_id(&m(), "sw");
    EXPECT_EQ(s().renderer, 2);
    launcher_model_set_renderer_id(&m(), "SW");
    EXPECT_EQ(s().renderer, 2) << "ids match exactly";
    launcher_model_set_renderer(&m(), 9);
    EXPECT_EQ(s().renderer, 2);
    EXPECT_STREQ(launcher_model_renderer_label(&m()), "Exact");

    // Labels alone, then nothing from the host.
    info_.renderer_ids = nullptr;
    // Without ids the index is all there is to go by. 7 is outside the list and falls back to 0.
    settings_.renderer = 7;
    start();
    EXPECT_EQ(s().renderer, 0) << "no label names OpenGL";
    // An index that is too large is clamped to the last entry and not ignored: the renderer was 0
    // and becomes 2.
    launcher_model_set_renderer(&m(), 5);
    EXPECT_EQ(s().renderer, 2);
    EXPECT_STREQ(launcher_model_renderer_id(&m()), "");
    launcher_model_toggle_renderer(&m());
    EXPECT_EQ(s().renderer, 0);
    // With no host list the model uses its own pair, Software and OpenGL. Here an index past the
    // end, such as 4, still names OpenGL, unlike in a host list.
    info_.renderer_labels = nullptr;
    info_.renderer_label_count = 0;
    start();
    EXPECT_EQ(launcher_model_renderer_count(&m()), 2);
    EXPECT_STREQ(launcher_model_renderer_label_at(&m(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(&m(), 4), "OpenGL");
    info_.offers_renderer_choice = 0;
    settings_.renderer = 1;
    start();
    launcher_model_set_renderer(&m(), 0);
    EXPECT_EQ(s().renderer, 1) << "not offered: left alone";
    EXPECT_EQ(launcher_model_renderer_offered(&m()), 0);
}

// A shader preset needs the renderer at index 1, so setting a path also changes the output method
// to 2, the renderer index to 1 and the stored id to match. Both settings start at 0 so that each
// change shows.
TEST_F(ModelSettings, AShaderPresetSelectsTheSecondRenderer)
{
    const char *const labels[] = {"Software", "OpenGL"};
    const char *const ids[] = {"software", "opengl"};
    info_.offers_renderer_choice = info_.offers_shader = 1;
    info_.renderer_labels = labels;
    info_.renderer_label_count = 2;
    info_.renderer_ids = ids;
    settings_.renderer = 0;
    settings_.output_method = 0;
    start();
    launcher_model_set_shader_path(&m(), "crt.glslp");
    EXPECT_STREQ(s().shader_path, "crt.glslp");
    EXPECT_EQ(s().output_method, 2);
    EXPECT_EQ(s().renderer, 1);
    EXPECT_STREQ(s().renderer_name, "opengl");
    launcher_model_clear_shader_path(&m());
    EXPECT_STREQ(s().shader_path, "");
    info_.offers_shader = 0;
    start();
    launcher_model_set_shader_path(&m(), "crt.glslp");
    EXPECT_STREQ(s().shader_path, "") << "not offered";
}

// ---- Picture ----

TEST_F(ModelSettings, HostListsForInternalResolutionTextureFilterLanguageAndLayout)
{
    // Labels and values are parallel arrays, and the setting stores the value, not the index. A
    // stored resolution of 2 is therefore index 1, labelled "2x".
    const char *const resolution_labels[] = {"1x", "2x", "4x"};
    const int32_t resolution_values[] = {1, 2, 4};
    const char *const filter_labels[] = {"Point", "Smooth", "xBR"};
    const int32_t filter_values[] = {0, 5, 9};
    const char *const languages[] = {"English", "Deutsch"};
    const char *const layouts[] = {"Stacked", "Side by side"};
    info_.offers_internal_resolution = info_.offers_texture_filter = 1;
    info_.internal_resolution_labels = resolution_labels;
    info_.internal_resolution_values = resolution_values;
    info_.internal_resolution_count = 3;
    info_.internal_resolution_note = "Higher is slower.";
    info_.texture_filter_labels = filter_labels;
    info_.texture_filter_values = filter_values;
    info_.texture_filter_count = 3;
    info_.language_labels = languages;
    info_.language_count = 2;
    info_.display_layout_labels = layouts;
    info_.display_layout_count = 2;
    settings_.internal_resolution = 2;
    settings_.texture_filter = 9;
    start();
    EXPECT_EQ(launcher_model_internal_resolution_index(&m()), 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(&m()), "2x");
    EXPECT_STREQ(launcher_model_internal_resolution_note(&m()), "Higher is slower.");
    // The setter takes an index, and 3 is one past the end of the three entries, so the value 2
    // stays.
    launcher_model_set_internal_resolution(&m(), 3);
    EXPECT_EQ(s().internal_resolution, 2) << "an index outside the list";
    // This 3 is a value, written directly and not among 1, 2 and 4. Applying the settings replaces
    // it with the first listed value.
    s().internal_resolution = 3;
    launcher_model_apply_internal_resolution_settings(&m());
    EXPECT_EQ(s().internal_resolution, 1);

    EXPECT_STREQ(launcher_model_texture_filter_label(&m()), "xBR");
    // The toggle returns the new value. 9 is the last in the list, so the next is 0.
    EXPECT_EQ(launcher_model_toggle_texture_filter(&m()), 0) << "wraps to the first value";
    s().texture_filter = 7;
    EXPECT_EQ(launcher_model_toggle_texture_filter(&m()), 0) << "an unlisted value starts over";
    // Normalizing keeps a listed value such as 5 and turns an unlisted one such as 6 into the
    // first value.
    EXPECT_EQ(launcher_model_normalize_texture_filter(&m(), 5), 5);
    EXPECT_EQ(launcher_model_normalize_texture_filter(&m(), 6), 0);

    launcher_model_cycle_language(&m());
    EXPECT_STREQ(launcher_model_language_label(&m()), "Deutsch");
    launcher_model_cycle_language(&m());
    EXPECT_STREQ(launcher_model_language_label(&m()), "English");
    // A negative layout counts as the first, so one step leads to the second, "Side by side".
    s().display_layout = -2;
    launcher_model_cycle_display_layout(&m());
    EXPECT_STREQ(launcher_model_display_layout_label(&m()), "Side by side");

    // Takes the offer and the lists away again. The note is still set in info_, but it is no
    // longer reported once the resolution is not offered. Without a host list the texture filter
    // is just off or on, so 5 normalizes to 1.
    info_.offers_internal_resolution = 0;
    info_.texture_filter_labels = nullptr;
    info_.texture_filter_values = nullptr;
    info_.display_layout_labels = nullptr;
    start();
    EXPECT_EQ(launcher_model_internal_resolution_offered(&m()), 0);
    EXPECT_EQ(launcher_model_internal_resolution_index(&m()), -1);
    EXPECT_EQ(launcher_model_internal_resolution_note(&m()), nullptr);
    EXPECT_EQ(launcher_model_normalize_texture_filter(&m(), 5), 1);
    EXPECT_STREQ(launcher_model_display_layout_label(&m()), "Default");
}

// Runs each change twice, with its host switch off and then on. With the switch off the operation
// must leave the setting alone, even if a page calls it anyway.
TEST_F(ModelSettings, OfferedFeaturesOnlyChange)
{
    struct Case {
        const char *what;
        int32_t KestalLauncherCGameInfo::*offer;
        void (*change)(LauncherModel *);
        int32_t KestalLauncherCSettings::*field;
        int32_t from, to;
    };
    // From and to differ in each row, so a change that was wrongly ignored or wrongly applied
    // cannot pass. Rewind depth 200 and fmv filter 4 are ends of their rings and wrap, and the
    // scanline toggle turns 0 into a strength of 50.
    const Case cases[] = {
        {"rewind depth", &KestalLauncherCGameInfo::offers_rewind, launcher_model_cycle_rewind_depth,
         &KestalLauncherCSettings::rewind_depth, 200, 50},
        {"rewind interval", &KestalLauncherCGameInfo::offers_rewind, launcher_model_cycle_rewind_interval,
         &KestalLauncherCSettings::rewind_interval, 15, 30},
        {"rewind", &KestalLauncherCGameInfo::offers_rewind, launcher_model_toggle_rewind_enabled,
         &KestalLauncherCSettings::rewind_enabled, 0, 1},
        {"fmv filter", &KestalLauncherCGameInfo::offers_fmv_filter, launcher_model_cycle_fmv_filter,
         &KestalLauncherCSettings::fmv_filter, 4, 1},
        {"frame blend", &KestalLauncherCGameInfo::offers_frame_blend, launcher_model_toggle_frame_blend,
         &KestalLauncherCSettings::frame_blend, 0, 1},
        {"widescreen", &KestalLauncherCGameInfo::offers_widescreen_toggle, launcher_model_toggle_widescreen,
         &KestalLauncherCSettings::widescreen, 0, 1},
        {"affine", &KestalLauncherCGameInfo::offers_affine_smoothing, launcher_model_toggle_affine_filter,
         &KestalLauncherCSettings::affine_smoothing, 1, 0},
        {"scanlines", &KestalLauncherCGameInfo::offers_scanlines, launcher_model_toggle_scanlines,
         &KestalLauncherCSettings::scanline_strength, 0, 50},
        {"sharp scaling", &KestalLauncherCGameInfo::offers_sharp_scaling, launcher_model_cycle_scaling_filter,
         &KestalLauncherCSettings::linear_filtering, 0, 1},
    };
    for (const Case &c : cases) {
        for (const bool offered : {false, true}) {
            // Sets the game description up again for each run, before the one switch under test is
            // written.
            psx_game();
            info_.*c.offer = offered ? 1 : 0;
            start();
            s().*c.field = c.from;
            c.change(&m());
            EXPECT_EQ(s().*c.field, offered ? c.to : c.from) << c.what << (offered ? "" : " not offered");
        }
    }
}

TEST_F(ModelSettings, TheScalingFilterWalksNearestLinearSharp)
{
    info_.offers_sharp_scaling = 1;
    start();
    std::vector<std::string> walk;
    // Four readings of a ring of three, so that the wrap back to "Nearest" shows. Each label is
    // read before the step, which leaves the model on "Linear" after the loop.
    for (int i = 0; i < 4; ++i) {
        walk.emplace_back(launcher_model_scaling_filter_label(&m()));
        launcher_model_cycle_scaling_filter(&m());
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    launcher_model_cycle_scaling_filter(&m());
    launcher_model_cycle_scaling_filter(&m());
    launcher_model_toggle_filter(&m());
    EXPECT_STREQ(launcher_model_scaling_filter_label(&m()), "Linear") << "linear filtering clears sharp scaling";
    EXPECT_EQ(s().sharp_scaling, 0);
}

TEST_F(ModelSettings, ScreenKindsScanlinesAndWidescreenCells)
{
    info_.offers_screen_model = info_.offers_scanlines = 1;
    start();
    EXPECT_EQ(launcher_model_screen_kind_count(&m()), 4);
    s().screen_model = 2;
    // The cycle returns whether it wrapped: from 2 to the last kind, 3, it gives 0, and from 3
    // back to kind 0 it gives 1.
    EXPECT_EQ(launcher_model_cycle_screen_kind(&m()), 0);
    EXPECT_EQ(launcher_model_cycle_screen_kind(&m()), 1) << "wrapped to the first kind";
    EXPECT_STREQ(launcher_model_screen_kind_label(&m()), "Raw");
    // Stepping on from the largest integer must not overflow; it counts as a wrap and lands on
    // kind 0.
    s().screen_model = INT32_MAX;
    EXPECT_EQ(launcher_model_cycle_screen_kind(&m()), 1);
    EXPECT_EQ(s().screen_model, 0);
    launcher_model_set_screen_kind(&m(), 9);
    EXPECT_STREQ(launcher_model_screen_kind_label(&m()), "Trinitron");
    // The strength in percent has a floor of 1, so asking for 0 does not turn scanlines off. A
    // stored 400 reads as 50.
    launcher_model_set_scanline_strength_pct(&m(), 0);
    EXPECT_EQ(launcher_model_scanline_strength_pct(&m()), 1);
    s().scanline_strength = 400;
    EXPECT_EQ(launcher_model_scanline_strength_pct(&m()), 50);

    // The handheld rows list their own screens and have widescreen cells.
    info_.platform_name = "GAME BOY";
    start();
    EXPECT_EQ(launcher_model_screen_kind_count(&m()), 7);
    EXPECT_STREQ(launcher_model_screen_kind_name(&m(), -1), "DMG");
    info_.platform_name = "SEGA GENESIS";
    // A stored 0 stands for the default of 8 cells. The change is then clamped to the range 1 to
    // 16: 8 + 20 gives 16, and 16 - 40 gives 1.
    settings_.widescreen_cells = 0;
    start();
    EXPECT_STREQ(launcher_model_ws_cells_label(&m()), "8 cells");
    launcher_model_ws_cells_delta(&m(), 20);
    EXPECT_STREQ(launcher_model_ws_cells_label(&m()), "16 cells");
    launcher_model_ws_cells_delta(&m(), -40);
    EXPECT_STREQ(launcher_model_ws_cells_label(&m()), "1 cells");
    info_.platform_name = "PLAYSTATION";
    settings_.widescreen_cells = 3;
    start();
    launcher_model_ws_cells_delta(&m(), 1);
    EXPECT_EQ(s().widescreen_cells, 3) << "the PlayStation row has no widescreen cells";
}

} // namespace
