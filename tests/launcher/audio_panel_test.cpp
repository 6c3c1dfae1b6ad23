// The audio panel drawn in an ImGui context of the test's own
// (settings_fixture.h) over a mod provider of the test's own holding the
// audio buffer feature: the buffer slider's captions, where its grab
// stands, its first move snapping to the 5 ms grid, Reset to Defaults, the
// block disabled with the feature off or the Mods view closed, another
// range left out, a rejected write; the output device row only with a
// device list, and the sample rate only where the profile leaves it open.
#include "audio_panel.h"
#include "panel_registry.h"
#include "settings_fixture.h"

#include <cstring>

namespace {

using namespace launcher_test;

// The provider's one feature and its options, and what was written.
struct FakeProvider {
    // What feature_get copies out for index 1. Tests change it between frames, for instance
    // `enabled`, and the panel sees the change at its next fetch.
    KestalLauncherCModFeature feature{};
    KestalLauncherCModOption target{}, diagnostics{};
    std::vector<std::string> writes;
    // Makes set_option fail after it has recorded the call, so an attempted write still shows in
    // `writes` while the option keeps its old value.
    bool reject = false;
};
// At namespace scope because the provider's callbacks are plain functions and ignore their context
// pointer. SetUp assigns a fresh value, so nothing carries over from one test to the next.
FakeProvider g_fake;

int feature_count(void *)
{
    // Two, although one feature exists: the panel has to step over the failed fetch at index 0 and
    // go on to index 1.
    return 2;
}
// Index 0 fails to fetch; index 1 is the audio buffer feature.
int feature_get(void *, int index, KestalLauncherCModFeature *out)
{
    if (index != 1)
        return 0;
    *out = g_fake.feature;
    return 1;
}
// Index 0 is the target and any other index the diagnostics switch. The feature's option_count of
// 2 is what tells a caller where to stop.
int option_get(void *, const char *, const char *, int index, KestalLauncherCModOption *out)
{
    *out = index == 0 ? g_fake.target : g_fake.diagnostics;
    return 1;
}
int set_option(void *, const char *package, const char *feature, const char *option, const char *value)
{
    // Recorded before the reject check, so that a refused write can be counted too.
    g_fake.writes.push_back(std::string(package) + "/" + feature + "/" + option + "=" + value);
    if (g_fake.reject)
        return 0;
    // Values are held as text, as the option record has them. Any id other than target_ms lands in
    // the diagnostics option.
    if (std::strcmp(option, "target_ms") == 0)
        std::snprintf(g_fake.target.value, sizeof g_fake.target.value, "%s", value);
    else
        std::snprintf(g_fake.diagnostics.value, sizeof g_fake.diagnostics.value, "%s", value);
    return 1;
}
const char *provider_error(void *)
{
    return "The buffer cannot be set while a game runs.";
}

class AudioPanel : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Clears the writes and the reject flag as well as the options; the fields set below are
        // the ones that differ from zero.
        g_fake = {};
        KestalLauncherCModFeature &f = g_fake.feature;
        std::strcpy(f.feature_id, kAudioBufferFeature);
        std::strcpy(f.package_id, kAudioBufferPackage);
        std::strcpy(f.feature_name, "Low-latency audio");
        f.enabled = 1;
        f.option_count = 2;
        KestalLauncherCModOption &o = g_fake.target;
        std::strcpy(o.id, "target_ms");
        std::strcpy(o.label, "Target");
        // Inside the range but off the grid: steps of 5 from 20 give 70 and 75, not 72. That makes
        // it a value the panel must show unchanged until the user moves the slider.
        std::strcpy(o.value, "72");
        o.type = KESTAL_MOD_OPTION_INT;
        // Range and step together are part of what makes the panel draw its buffer slider;
        // changing one of them here removes the slider from most tests.
        o.minimum = 20;
        o.maximum = 180;
        o.step = 5;
        KestalLauncherCModOption &d = g_fake.diagnostics;
        std::strcpy(d.id, "diagnostics");
        std::strcpy(d.label, "Show buffer diagnostics");
        std::strcpy(d.value, "false");
        d.type = KESTAL_MOD_OPTION_BOOL;
        provider_ = {};
        provider_.feature_count = feature_count;
        provider_.feature_get = feature_get;
        provider_.feature_option_get = option_get;
        provider_.feature_set_option = set_option;
        provider_.error = provider_error;
        m().status_text[0] = '\0';
    }
    void TearDown() override
    {
        m().status_text[0] = '\0';
        SettingsTest::TearDown();
    }

    // The provider is attached after psx() has prepared the game. The model keeps a pointer to the
    // fixture's member, so a later change to provider_ takes effect without calling this again.
    LauncherModel &ps1()
    {
        psx();
        m().mod_provider = &provider_;
        return m();
    }
    void audio(float width = 520)
    {
        panel_frames(width, [this] { panel_audio_draw(&m(), shell_); });
    }
    void press_reset()
    {
        press_in("audio", {"audio_buffer_settings", "##buffer", "Reset to Defaults"});
    }

    // The slider alone, at a known place: (x0, y0) with a width of 150.
    void slider(int *ms, bool *changed)
    {
        // The lambda holds pointers to the caller's variables and is run again by later clicks, so
        // both must outlive them. The slider call stands left of the ||, so it is drawn even once
        // `changed` is true, and a change in one frame is not lost in the next.
        panel_frames(300, [ms, changed] {
            ImGui::SetCursorPos(ImVec2(20.0f, 20.0f));
            // Taken in screen coordinates just before the slider is drawn; clicks and grab_place()
            // measure from it.
            slider_min_ = ImGui::GetCursorScreenPos();
            ImGui::SetNextItemWidth(150.0f);
            *changed = draw_audio_buffer_slider("##t", ms) || *changed;
        });
    }
    // Where the slider's grab was drawn, from 0 (left end) to 1 (right end).
    static float grab_place()
    {
        // Finds the grab by its colour, so mark(ImGuiCol_SliderGrab) has to come before the
        // drawing. With no such vertices the result is -1, which matches no expected place.
        const std::vector<ImVec2> v = vertices_in(window("panel"), kMarker);
        if (v.empty())
            return -1.0f;
        float lo = v[0].x, hi = v[0].x;
        for (const ImVec2 &p : v) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        const float grab = hi - lo;
        // ImGui keeps 2 pixels free at either end of a slider, so the grab's left edge travels 150
        // - 4 - grab pixels. A grab 10 pixels wide has 136 to travel, and at place 0.25 its left
        // edge is 2 + 34 pixels from the slider's.
        return (lo - slider_min_.x - 2.0f) / (150.0f - 4.0f - grab);
    }

    inline static ImVec2 slider_min_;
    KestalLauncherCModProvider provider_{};
};

TEST_F(AudioPanel, SeventyTwoStaysUntilMovedThenSnapsToTheGrid)
{
    int ms = 72;
    bool changed = false;
    slider(&ms, &changed);
    EXPECT_TRUE(drew("72 ms - More reserve")) << text();
    // Drawing an off-grid value must not count as an edit, or opening the panel would rewrite the
    // user's setting.
    EXPECT_FALSE(changed);
    EXPECT_EQ(ms, 72);
    // 100 of 150 pixels is about two thirds of the way: 20 + 160 * 2 / 3 is near 127, well above
    // 72. The exact result depends on the grab's width, so the checks below ask for the grid and
    // the direction.
    click_at(ImVec2(slider_min_.x + 100.0f, slider_min_.y + 8.0f));
    EXPECT_TRUE(changed);
    EXPECT_NE(ms, 72);
    // The grid starts at the minimum of 20. An unsnapped 72 would leave 52 % 5 = 2.
    EXPECT_EQ((ms - 20) % 5, 0) << ms;
    EXPECT_GT(ms, 72) << "two thirds along";
}

TEST_F(AudioPanel, TheCaptionsAndTheGrabAtTheEnds)
{
    struct Case {
        int ms;
        const char *caption;
        float place;
    };
    // The place is (ms - 20) / 160, so 65 stands at 45 / 160. The values 5 and 500 lie outside the
    // range: their captions keep the real number while the grab stops at the end.
    const Case kCases[] = {{5, "5 ms - Experimental", 0.0f},           {20, "20 ms - Experimental / Unstable", 0.0f},
                           {65, "65 ms - Experimental", 45.0f / 160},  {70, "70 ms - Recommended", 50.0f / 160},
                           {500, "500 ms - More reserve", 1.0f},      {180, "180 ms - More reserve", 1.0f}};
    mark(ImGuiCol_SliderGrab);
    for (const Case &c : kCases) {
        int ms = c.ms;
        bool changed = false;
        slider(&ms, &changed);
        EXPECT_TRUE(drew(c.caption)) << text();
        // The tolerance of 0.02 is about 3 ms of the 160, less than one step of 5 / 160 = 0.031,
        // so neighbouring steps are still told apart.
        EXPECT_NEAR(grab_place(), c.place, 0.02) << c.ms;
        EXPECT_FALSE(changed);
    }
}

TEST_F(AudioPanel, ResetToDefaultsWritesSeventyEvenAtSeventy)
{
    std::strcpy(g_fake.target.value, "70");
    ps1();
    audio();
    EXPECT_TRUE(in_order({"Volume", "Audio Buffer", "70 ms - Recommended", "Reset to Defaults",
                          "Applies at next game start."}))
        << text();
    EXPECT_TRUE(g_fake.writes.empty());
    press_reset();
    // Comparing the whole list also shows that the reset wrote once and left the diagnostics
    // option alone.
    EXPECT_EQ(g_fake.writes, std::vector<std::string>{"psx.audio.low-latency/low-latency-audio/target_ms=70"});
}

TEST_F(AudioPanel, TheBlockIsDisabledWithTheFeatureOffOrTheModsViewClosed)
{
    // One cause at a time: first the feature is off with no job running, then the feature is on
    // while a job runs.
    for (const bool feature_off : {true, false}) {
        ps1();
        g_fake.feature.enabled = feature_off ? 0 : 1;
        if (!feature_off)
            m().job.running = 1; // the Mods view may not open
        audio();
        // Disabled does not mean hidden; the current value is still shown.
        EXPECT_TRUE(drew("72 ms - More reserve")) << text();
        click_in("audio", {"audio_buffer_settings", "##buffer", "Reset to Defaults"});
        click_in("audio", {"audio_buffer_settings", "diagnostics", "##bool"});
        EXPECT_TRUE(g_fake.writes.empty()) << feature_off;
        m().job.running = 0;
    }
    // With both causes gone the same checkbox does write, which shows that the clicks above failed
    // because of the disabled block and not because they missed.
    g_fake.feature.enabled = 1;
    frame();
    press_in("audio", {"audio_buffer_settings", "diagnostics", "##bool"});
    EXPECT_EQ(g_fake.writes, std::vector<std::string>{"psx.audio.low-latency/low-latency-audio/diagnostics=true"});
}

TEST_F(AudioPanel, AnotherRangeOrAnotherFeatureIsNoSlider)
{
    struct Case {
        int64_t max, step;
        const char *feature;
    };
    // Each case departs in one respect: the maximum, the step, then the feature's id. All three
    // fields are set each time, so no case inherits from the one before.
    for (const Case c : {Case{200, 5, kAudioBufferFeature}, Case{180, 10, kAudioBufferFeature},
                         Case{180, 5, "other-feature"}}) {
        g_fake.target.maximum = c.max;
        g_fake.target.step = c.step;
        std::strcpy(g_fake.feature.feature_id, c.feature);
        ps1();
        audio();
        EXPECT_FALSE(drew("Audio Buffer")) << text();
        // This fragment is common to the slider's captions, so it catches a slider drawn without
        // its heading.
        EXPECT_FALSE(drew("ms - ")) << text();
    }
}

TEST_F(AudioPanel, ARejectedWriteShowsTheProvidersErrorAndTheNextFrameItsValue)
{
    g_fake.reject = true;
    std::strcpy(g_fake.target.value, "90");
    ps1();
    audio();
    press_reset();
    EXPECT_EQ(g_fake.writes.size(), 1u);
    EXPECT_STREQ(m().status_text, "The buffer cannot be set while a game runs.");
    // The value comes from the provider again, which kept 90 because set_option returned before
    // storing.
    frame();
    EXPECT_TRUE(drew("90 ms - More reserve")) << text();
    // A provider may have no error callback; the panel then falls back to a message of its own.
    provider_.error = nullptr;
    press_reset();
    EXPECT_STREQ(m().status_text, "The mod operation failed.");
}

TEST_F(AudioPanel, TheOutputDeviceRowOnlyWithADeviceList)
{
    ps1();
    audio();
    EXPECT_FALSE(drew("Output device")) << text();
    EXPECT_TRUE(drew("Volume"));
    // Static because the model is given a pointer to the list, and the fixture's TearDown still
    // uses the model after the test body has returned.
    static const char *const kDevices[] = {"Speakers", "", "Headphones"};
    m().audio_devices = {kDevices, 3};
    frame();
    EXPECT_TRUE(in_order({"Volume", "Output device", "(system default)"})) << text();
    press_in("audio", {"##audiodev"});
    // The popup has to be open before choose() can pick from it, so the test stops here if it is
    // not.
    ASSERT_NE(combo(), nullptr);
    EXPECT_TRUE(in_order({"(system default)", "Speakers", "Headphones"})) << text();
    choose("Headphones", 2);
    EXPECT_STREQ(m().settings.audio_device, "Headphones");
    press_in("audio", {"##audiodev"});
    choose("(system default)");
    EXPECT_STREQ(m().settings.audio_device, "");
}

TEST_F(AudioPanel, TheSampleRateOnlyWhereTheProfileLeavesItOpen)
{
    ps1();
    audio();
    EXPECT_FALSE(drew("Sample rate")) << "the PlayStation fixes the output rate\n" << text();
    cartridge_game();
    start();
    m().settings.audio_rate = 32000;
    audio();
    EXPECT_TRUE(in_order({"Sample rate", "32000 Hz", "Volume"})) << text();
    press_in("audio", {"Sample rate", "32000 Hz"});
    // A press moves on to the next rate, here from 32000 to 44100.
    EXPECT_EQ(m().settings.audio_rate, 44100);
}

TEST_F(AudioPanel, VolumeStepsByFiveWithinItsRange)
{
    ps1();
    // 98 + 5 would be 103, so the step stops at 100. The step down then starts from 100 and gives
    // 95, not the 93 that counting from 98 would.
    m().settings.volume = 98;
    audio();
    EXPECT_TRUE(drew("98%")) << text();
    press_in("audio", {"vol", "+"});
    EXPECT_EQ(m().settings.volume, 100);
    press_in("audio", {"vol", "-"});
    EXPECT_EQ(m().settings.volume, 95);
    frame();
    EXPECT_TRUE(drew("95%")) << text();
}

TEST_F(AudioPanel, TheHighQualityAndLanguageRows)
{
    ps1();
    audio();
    // Neither the offer nor the language list is set yet; the rows appear in the next frame after
    // they are.
    EXPECT_FALSE(drew("High-quality SPU"));
    static const char *const kLanguages[] = {"English", "Deutsch"};
    m().offers.hq_sound = 1;
    m().languages = {kLanguages, 2};
    frame();
    EXPECT_TRUE(in_order({"High-quality SPU", "Language", "English"})) << text();
    press_in("audio", {"##spuhq"});
    EXPECT_EQ(m().settings.hq_sound, 1);
    press_in("audio", {"Language", "English"});
    // The setting holds the index into the language list, so a press on English (0) moves to
    // Deutsch (1).
    EXPECT_EQ(m().settings.language, 1);
}

} // namespace
