// The mod option editors in ImGui frames driven by synthesized mouse and
// keyboard input: the integer field's clamping and step grid, commits only
// when a field loses focus, the boolean's exact "true", the choice preview,
// and the feature option row's provider calls.
#include "fake_mod_provider.h"
#include "mod_options.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace launcher_test {
namespace {

// Option records are drawn by the editors, and the tests click and type at positions taken from
// the last drawing, so show() has to run before a click. Each reported change lands in changes_,
// but the record keeps its old value unless the test writes the new one, as with a provider that
// has not taken it. ModFeatureOption goes one level up and checks the provider calls and status
// texts that a row produces.
KestalLauncherCModOption integer(const char *id, const char *value, int64_t min, int64_t max, int64_t step,
                                 int type = KESTAL_MOD_OPTION_INT)
{
    KestalLauncherCModOption o = fake_mod::option(id, id, type, value).record;
    o.minimum = min;
    o.maximum = max;
    o.step = step;
    return o;
}

class ModOptions : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        fake_mod::reset();
        mod_options_forget();
    }
    void TearDown() override
    {
        mod_options_forget();
        fake_mod::reset();
        PagesTest::TearDown();
    }

    // Frames of the options, each editor under the scope of its id; every
    // change it reports is kept as "id=value".
    void show(const std::vector<KestalLauncherCModOption> *options, int frames = 2)
    {
        panel_frames(
            700,
            [this, options] {
                for (const KestalLauncherCModOption &o : *options) {
                    ImGui::PushID(o.id);
                    // The buffer is refilled from the record in every frame, so text that is still
                    // being typed has to be kept by the editor itself.
                    char buffer[128];
                    std::snprintf(buffer, sizeof buffer, "%s", o.value);
                    if (draw_mod_option_editor(o, {nullptr, "pkg", nullptr}, buffer, sizeof buffer, false))
                        changes_.push_back(std::string(o.id) + "=" + buffer);
                    // ImGui's item rectangle is that of the last item submitted, so it has to be
                    // read directly after the editor.
                    rects_[o.id] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                    ImGui::PopID();
                }
            },
            frames);
    }
    // A click at x, y: pressed in one frame, released in the next.
    void click(ImVec2 at)
    {
        // ImGui sees a click as a change between two frames, so press and release need a frame
        // each. The third lets what follows from the release, such as a field losing focus, reach
        // the editors.
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        frame();
    }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c) {
            // Each byte is sent as one character, so this suits ASCII only. The cast keeps a
            // negative char from turning into a huge code point.
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
            frame();
        }
    }
    // The number field's text box, and its minus and plus buttons (the
    // editor's last item is the whole field).
    ImVec2 field(const char *id) { return ImVec2(rects_[id].first.x + 10, centre_y(id)); }
    // The buttons are squares as wide as a frame is high, with plus at the right edge. With a
    // height of 20 and a spacing of 4, plus is centred 10 from the edge and minus 34.
    ImVec2 plus(const char *id) { return ImVec2(rects_[id].second.x - ImGui::GetFrameHeight() * 0.5f, centre_y(id)); }
    ImVec2 minus(const char *id)
    {
        const float h = ImGui::GetFrameHeight();
        return ImVec2(rects_[id].second.x - h * 1.5f - ImGui::GetStyle().ItemInnerSpacing.x, centre_y(id));
    }
    float centre_y(const char *id) { return (rects_[id].first.y + rects_[id].second.y) * 0.5f; }
    // A point away from the editors; clicking it takes the focus from a field and so commits it.
    ImVec2 outside() { return ImVec2(650, 820); }

    std::vector<std::string> changes_;
    // Looking up an id that was not drawn yields a rectangle of zeros and a click near the corner,
    // not an error.
    std::map<std::string, std::pair<ImVec2, ImVec2>> rects_;
};

// The grid is counted from the minimum: 0, 7, 14 and so on. 50 + 7 = 57 becomes 56, and 50 - 7 =
// 43 becomes 42. From 56, which lies on the grid, minus gives exactly 49.
TEST_F(ModOptions, PlusStepsAndSnapsToTheGridFromTheMinimum)
{
    std::vector<KestalLauncherCModOption> options = {integer("n", "50", 0, 100, 7)};
    show(&options);
    click(plus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=56"}));
    changes_.clear();
    click(minus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=42"})) << "the provider kept 50: 43, snapped";
    changes_.clear();
    std::snprintf(options[0].value, sizeof options[0].value, "%s", "56"); // the provider takes it
    show(&options);
    click(minus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=49"}));
}

// 101 is first clamped to 100 and then moved to 98, the last grid value that fits, as 14 * 7 = 98.
TEST_F(ModOptions, ATypedNumberIsClampedAndSnappedWhenTheFieldIsLeft)
{
    const std::vector<KestalLauncherCModOption> options = {integer("n", "50", 0, 100, 7)};
    show(&options);
    click(field("n"));
    type("101");
    EXPECT_TRUE(changes_.empty()) << "nothing while typing";
    click(outside());
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=98"}));
}

TEST_F(ModOptions, AValueThatDoesNotParseShowsTheMinimumAndTypingWaitsForFocusToLeave)
{
    const std::vector<KestalLauncherCModOption> options = {integer("n", "abc", 5, 10, 1)};
    show(&options);
    click(plus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=6"})) << "the field held the minimum, 5";
    changes_.clear();
    click(field("n"));
    // The typed 8 has to replace the shown 5, not join it: 58 or 85 would be clamped to 10.
    type("8");
    show(&options, 3);
    EXPECT_TRUE(changes_.empty());
    click(outside());
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=8"}));
}

// Plus has to give 21; a field that held on to its earlier text would give 51.
TEST_F(ModOptions, ANewProviderValueShowsAtOnce)
{
    std::vector<KestalLauncherCModOption> options = {integer("n", "50", 0, 100, 1)};
    show(&options);
    std::snprintf(options[0].value, sizeof options[0].value, "%s", "20");
    show(&options);
    click(plus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=21"}));
}

// A step of 0 would leave plus without effect and -3 would turn it into a minus, so both count as
// 1 and 50 becomes 51.
TEST_F(ModOptions, AStepOfZeroOrBelowActsAsOne)
{
    for (int64_t step : {0, -3, 1}) {
        changes_.clear();
        const std::vector<KestalLauncherCModOption> options = {integer("n", "50", 0, 100, step)};
        show(&options);
        click(plus("n"));
        EXPECT_EQ(changes_, (std::vector<std::string>{"n=51"})) << step;
    }
}

// The type 7 has no editor of its own, so the field still works as a number, from 3 to 4.
TEST_F(ModOptions, AnUnknownTypeIsEditedAsAnInteger)
{
    const std::vector<KestalLauncherCModOption> options = {integer("n", "3", 0, 10, 1, 7)};
    show(&options);
    click(plus("n"));
    EXPECT_EQ(changes_, (std::vector<std::string>{"n=4"}));
}

TEST_F(ModOptions, MovingFocusBetweenTextFieldsCommitsTheFirst)
{
    const std::vector<KestalLauncherCModOption> options = {fake_mod::option("a", "First", 3, "one").record,
                                                          fake_mod::option("b", "Second", 3, "two").record};
    show(&options);
    // A click near the right end puts the cursor behind the text, so X is appended and does not
    // split the word.
    click(ImVec2(rects_["a"].second.x - 10, centre_y("a"))); // after the text
    type("X");
    EXPECT_TRUE(changes_.empty());
    // One click both commits the first field and gives the second the focus. The second must load
    // its own "two"; text left from the first would give "oneXY".
    click(ImVec2(rects_["b"].second.x - 10, centre_y("b")));
    EXPECT_EQ(changes_, (std::vector<std::string>{"a=oneX"}));
    type("Y");
    click(outside());
    EXPECT_EQ(changes_, (std::vector<std::string>{"a=oneX", "b=twoY"})) << "the second started from its own value";
}

// A click reports the opposite of what the box showed. The trailing space, the capital and the 1
// all count as unticked, so they turn to "true", and only the exact word turns to "false".
TEST_F(ModOptions, OnlyAnExactTrueTicksTheBox)
{
    for (const char *value : {"true ", "True", "1", "true"}) {
        changes_.clear();
        const std::vector<KestalLauncherCModOption> options = {
            fake_mod::option("b", "Flag", KESTAL_MOD_OPTION_BOOL, value).record};
        show(&options);
        click(ImVec2(rects_["b"].first.x + 5, centre_y("b")));
        const bool ticked = std::string(value) == "true";
        EXPECT_EQ(changes_, (std::vector<std::string>{ticked ? "b=false" : "b=true"})) << value;
    }
}

TEST_F(ModOptions, LabelsWithHashesAreShownWholeAndTheBoxTicksAsBefore)
{
    const std::vector<KestalLauncherCModOption> options = {
        fake_mod::option("b", "Fast##er ###x", KESTAL_MOD_OPTION_BOOL, "false").record};
    show(&options);
    EXPECT_TRUE(drew("Fast##er ###x")) << text();
    click(ImVec2(rects_["b"].first.x + 5, centre_y("b")));
    EXPECT_EQ(changes_, (std::vector<std::string>{"b=true"}));
    changes_.clear();
    // This click lands at the end of the label. The record still says "false", so the answer is
    // "true" once more.
    click(ImVec2(rects_["b"].second.x - 5, centre_y("b")));
    EXPECT_EQ(changes_, (std::vector<std::string>{"b=true"})) << "the text toggles the box too";
}

TEST_F(ModOptions, ChoiceLabelsWithHashesAreListedWhole)
{
    fake_mod::Package pkg = fake_mod::package("pkg", "Package");
    fake_mod::Option o = fake_mod::option("c", "Choice", KESTAL_MOD_OPTION_CHOICE, "a");
    o.choices = {{"a", "Al##pha"}, {"b", "Be###ta"}};
    // The count in the record has to match the list of choices by hand, and the option has to be
    // complete before it is copied into the package.
    o.record.choice_count = 2;
    pkg.options = {o};
    fake_mod::g.packages = {pkg};
    const KestalLauncherCModProvider provider = fake_mod::table();
    std::string picked;
    ImVec2 combo{};
    const auto draw = [&] {
        char buffer[128] = {};
        if (draw_mod_choice_option(o.record, {&provider, "pkg", nullptr}, buffer, sizeof buffer))
            picked = buffer;
        // While the list is open, the last item need not be the closed box, so the position is
        // taken only when no popup is open.
        if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
            combo = ImGui::GetItemRectMin();
    };
    panel_frames(700, draw);
    click(ImVec2(combo.x + 10, combo.y + 5));
    EXPECT_TRUE(drew("Al##pha")) << text();
    EXPECT_TRUE(drew("Be###ta")) << text();
}

TEST_F(ModOptions, TheChoicePreviewIsTheCurrentChoicesLabelOrValue)
{
    fake_mod::Package pkg = fake_mod::package("pkg", "Package");
    fake_mod::Option o = fake_mod::option("c", "Choice", KESTAL_MOD_OPTION_CHOICE, "b");
    o.choices = {{"a", "Alpha"}, {"b", ""}, {"c", "Gamma"}};
    o.record.choice_count = 3;
    pkg.options = {o};
    fake_mod::g.packages = {pkg};
    const KestalLauncherCModProvider provider = fake_mod::table();
    // The three values cover a choice with a label, a choice whose label is empty and a value that
    // is no choice at all; the last two show the value itself.
    for (const char *value : {"a", "b", "zzz"}) {
        KestalLauncherCModOption shown = o.record;
        std::snprintf(shown.value, sizeof shown.value, "%s", value);
        panel_frames(700, [&] {
            char buffer[128] = {};
            draw_mod_choice_option(shown, {&provider, "pkg", nullptr}, buffer, sizeof buffer);
        });
        const std::string want = std::string(value) == "a" ? "Alpha" : value;
        EXPECT_TRUE(drew("Choice { " + want + " }")) << text();
    }
}

class ModFeatureOption : public ModOptions {
protected:
    void row(const KestalLauncherCModOption &o)
    {
        KestalLauncherCModFeature f{};
        std::snprintf(f.package_id, sizeof f.package_id, "%s", "pkg");
        std::snprintf(f.feature_id, sizeof f.feature_id, "%s", "feat");
        // The feature and the option are captured by value, because the draw function runs again
        // in click's frames, after row() has returned.
        panel_frames(700, [this, f, o] {
            draw_mod_feature_option(&m(), f, o);
            rects_[o.id] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        });
    }
    KestalLauncherCModProvider provider_ = fake_mod::table();
};

// The record stays at 5, so each click asks for 6 again. The first is accepted, the second shows
// the provider's reason, and the third, with no reason given, shows the general sentence.
TEST_F(ModFeatureOption, AChangeGoesToTheProviderAndAFailureToTheStatusLine)
{
    psx_game();
    start();
    m().mod_provider = &provider_;
    const KestalLauncherCModOption o = integer("n", "5", 0, 10, 1);
    row(o);
    click(plus("n"));
    EXPECT_EQ(fake_mod::g.calls, (std::vector<std::string>{"feature_set_option:pkg:feat:n:6"}));
    fake_mod::g.refuse = true;
    fake_mod::g.error = "Option locked by the plan.";
    click(plus("n"));
    EXPECT_STREQ(m().status_text, "Option locked by the plan.");
    fake_mod::g.error.clear();
    click(plus("n"));
    EXPECT_STREQ(m().status_text, "The mod operation failed.");
}

TEST_F(ModFeatureOption, ADisabledOptionIsNotEdited)
{
    psx_game();
    start();
    m().mod_provider = &provider_;
    KestalLauncherCModOption o = integer("n", "5", 0, 10, 1);
    o.disabled = 1;
    row(o);
    // The row is drawn and has a rectangle, so the click does land on the plus button; the empty
    // call list shows that it had no effect.
    click(plus("n"));
    EXPECT_TRUE(fake_mod::g.calls.empty());
}

} // namespace
} // namespace launcher_test
