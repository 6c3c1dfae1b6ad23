// The menu's ImGui renderer in an ImGui context of the test's own with no
// OpenGL behind it (the layout needs none): the window's size, place and
// panes on desktop and touch layouts, the status line's time at two frame
// rates, the range buttons and row clicks with ImGui's mouse, hovering and
// clicking sections, the value texts, and nothing drawn when closed.
#include "runtime_ui_fixture.h"

#include "runtime_ui_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using rui_test::Host;
using rui_test::item;
using rui_test::Ui;

// An ImGui context with its font atlas built, current for the test's
// length; the context that was current before comes back afterwards.
class ImGuiFrames {
public:
    // previous_ is read before ctx_ is created, as members are initialised in the order they are
    // declared. The destructor relies on it to give back the context that was current, which may
    // be null.
    ImGuiFrames() : previous_(ImGui::GetCurrentContext()), ctx_(ImGui::CreateContext())
    {
        // Needed even right after CreateContext, which leaves an already current context in place
        // and makes the new one current only when there was none.
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO &io = ImGui::GetIO();
        // No ini file: window places saved by an earlier run can't move the layout, and the tests
        // leave no file behind.
        io.IniFilename = nullptr;
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels is what builds the font atlas, which NewFrame needs. The pixels
        // themselves go unused, as nothing uploads a texture here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = 1.0f / 60.0f;
        // ImGui looks keys up through KeyMap, so these two entries tie its Enter and Escape to the
        // KeysDown slots that key() sets.
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        io.KeyMap[ImGuiKey_Escape] = kEscape;
    }

    // Indexes into KeysDown; they only have to be distinct, within that array and the same in
    // KeyMap and key().
    static constexpr int kEnter = 13, kEscape = 27;
    ~ImGuiFrames()
    {
        // Destroying the current context leaves none current, so previous_ goes back only after
        // it.
        ImGui::DestroyContext(ctx_);
        ImGui::SetCurrentContext(previous_);
    }

    // Takes effect in the next frame. A width of 0 is allowed, and the last test uses it for a
    // display without a size.
    void display(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }

    // One frame of the menu, with the mouse where given (nowhere by default).
    void frame(KestalRuntimeUi *ui, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false)
    {
        ImGuiIO &io = ImGui::GetIO();
        // ImGui reads -FLT_MAX in both coordinates as no mouse at all, so a plain frame() hovers
        // nothing.
        io.MousePos = mouse;
        // Written in each frame, so a frame without the argument also releases the button.
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        kestal_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }

    // A key pressed in one frame and released in the next.
    void key(KestalRuntimeUi *ui, int key)
    {
        // ImGui sees a press as a change between two frames, hence one frame with the key down and
        // one with it up. The second also leaves the key ready for another press.
        ImGui::GetIO().KeysDown[key] = true;
        frame(ui);
        ImGui::GetIO().KeysDown[key] = false;
        frame(ui);
    }

    // A click: pressed in one frame, released in the next.
    void click(KestalRuntimeUi *ui, ImVec2 at)
    {
        // The mouse arrives with the button up first: hovering takes effect before the press, and
        // the press is then a change from up to down at a place already hovered.
        frame(ui, at);
        frame(ui, at, true);
        frame(ui, at, false);
    }

    // The window whose name ends with the given id ("##sections" finds the
    // child "##kestal-runtime-ui/##sections_..."), or null.
    static ImGuiWindow *window(const char *id)
    {
        // ImGui keeps windows it has seen in earlier frames in this list. Active is set only for
        // those begun in the latest frame, so a pane that is no longer drawn counts as absent.
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
            const std::string name = w->Name;
            if (w->Active && (name == id || name.find(std::string("/") + id + "_") != std::string::npos))
                return w;
        }
        return nullptr;
    }

private:
    // Must stay declared above ctx_, or the constructor would read the current context after
    // creating the new one.
    ImGuiContext *previous_;
    ImGuiContext *ctx_;
};

// An open menu over a fake host. The six items fall into four sections, Display, Audio, System and
// Disc; Audio is section 1 and System section 2 in the tests below.
class MenuImGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        items_ = {
            item("display.scale", "Display"),
            item("display.mode", "Display", KESTAL_RUNTIME_UI_CHOICE, 0, 2),
            item("audio.volume", "Audio", KESTAL_RUNTIME_UI_RANGE, 0, 100, 5),
            item("audio.muted", "Audio", KESTAL_RUNTIME_UI_RANGE, 0, 100, 5),
            item("system.resume", "System", KESTAL_RUNTIME_UI_ACTION),
            item("disc.disc", "Disc", KESTAL_RUNTIME_UI_RANGE, 1, 2),
        };
        // Both ranges start at 50 with room to step either way, and only audio.muted is disabled,
        // so any difference in how they answer clicks comes from that.
        host_.values["audio.volume"] = 50;
        host_.values["audio.muted"] = 50;
        host_.disabled.insert("audio.muted");
    }

    // Layout 0 is the desktop layout. The menu comes back already open, with the focus still on
    // the section list.
    Ui make(uint32_t layout = 0)
    {
        KestalRuntimeUiConfig c = host_.config(items_.data(), items_.size());
        c.theme = "psx";
        c.subtitle = "Mounted: Disc 1";
        c.layout_flags = layout;
        Ui ui = rui_test::make_ui(c);
        kestal_runtime_ui_open(ui.get());
        return ui;
    }

    // The page row under each y of the items pane, found by hovering it
    // (hovering selects the row and gives the page the focus).
    std::map<uint64_t, float> row_centres(ImGuiFrames &f, KestalRuntimeUi *ui, const char *pane)
    {
        // Collects, for each row, the heights at which hovering reached it. Rows that don't answer
        // the mouse, and the gaps between rows, leave no entry.
        std::map<uint64_t, std::vector<float>> ys;
        const ImGuiWindow *w = ImGuiFrames::window(pane);
        EXPECT_NE(w, nullptr) << pane;
        if (!w)
            return {};
        // A copy, so the sweep keeps its limits while the frames inside it lay the window out
        // again.
        const ImRect r = w->InnerRect;
        for (float y = r.Min.y; y < r.Max.y; y += 2.0f) {
            // Cleared before each frame, so a nonzero value afterwards can only come from this
            // hover and not from the one 2 pixels above.
            ui->in_section = 0;
            f.frame(ui, ImVec2(r.Min.x + 20.0f, y));
            if (ui->in_section)
                ys[ui->row].push_back(y);
        }
        // The heights were added from top to bottom, so front and back are the row's first and
        // last hit. Hits from 100 to 142 give a centre of 121.
        std::map<uint64_t, float> centres;
        for (const auto &[row, at] : ys)
            centres[row] = (at.front() + at.back()) / 2.0f;
        return centres;
    }

    Host host_;
    std::vector<KestalRuntimeUiItem> items_;
};

TEST_F(MenuImGui, TheWindowIsCentredAndSizedForTheDisplay)
{
    // The expected sizes leave a margin around the window: 600 x 400 loses 48 each way, touch 54
    // each way. On the large desktop the window stays at 780 x 680. The touch section list takes a
    // fifth of the window, 1866 / 5 = 373.2.
    const struct {
        const char *name;
        float w, h;
        uint32_t layout;
        ImVec2 size;
        bool two_panes;
        float sections_w, row_h;
    } cases[] = {
        {"desktop 1920 x 1080", 1920, 1080, 0, ImVec2(780, 680), true, 190.0f, 44.0f},
        {"desktop 600 x 400", 600, 400, 0, ImVec2(552, 352), false, 0.0f, 44.0f},
        {"touch 1920 x 1080", 1920, 1080, KESTAL_RUNTIME_UI_LAYOUT_TOUCH, ImVec2(1866, 1026), true, 373.2f, 92.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiFrames f;
        f.display(c.w, c.h);
        Ui ui = make(c.layout);
        f.frame(ui.get());
        // A second frame is needed because ImGui works out a window's ContentSize from what the
        // frame before laid out in it.
        f.frame(ui.get());
        const ImGuiWindow *w = ImGuiFrames::window("##kestal-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, c.size.x);
        EXPECT_FLOAT_EQ(w->Size.y, c.size.y);
        // For the first case (1920 - 780) / 2 = 570 from the left, and (1080 - 680) / 2 = 200 from
        // the top.
        EXPECT_FLOAT_EQ(w->Pos.x, (c.w - c.size.x) / 2.0f);
        EXPECT_FLOAT_EQ(w->Pos.y, (c.h - c.size.y) / 2.0f);
        const ImGuiWindow *sections = ImGuiFrames::window("##sections");
        // Exactly one of the two children exists: "##sections" beside a page, or "##content" when
        // one pane shows the list and the page in turn.
        EXPECT_EQ(sections != nullptr, c.two_panes);
        EXPECT_EQ(ImGuiFrames::window("##content") != nullptr, !c.two_panes);
        const ImGuiWindow *list = c.two_panes ? sections : ImGuiFrames::window("##content");
        ASSERT_NE(list, nullptr);
        // ImGui places child windows and rows on whole pixels.
        if (c.two_panes) {
            // 373.2 becomes 373.
            EXPECT_FLOAT_EQ(sections->Size.x, std::floor(c.sections_w));
        }
        // Four section rows of the row height, parted by the small gap.
        const float gap = 8.0f * c.row_h / 44.0f;
        // On desktop 4 * 44 + 3 * 8 = 200; on touch the gap grows with the row to about 16.7,
        // giving about 418. The 4 pixels of tolerance take up the rounding of rows and gaps.
        EXPECT_NEAR(list->ContentSize.y, 4 * c.row_h + 3 * gap, 4.0f);
    }
}

TEST_F(MenuImGui, TheStatusLineLastsAsLongAtThirtyFramesASecondAsAtSixty)
{
    ImGuiFrames f;
    f.display(1280, 720);
    Ui ui = make();
    // One menu goes through all three rates, with the status set anew each time. The count is in
    // sixtieths of a second: 180 of them are 3 seconds, so about 90 frames at 30 a second and 432
    // at 144.
    for (float fps : {60.0f, 30.0f, 144.0f}) {
        SCOPED_TRACE(fps);
        ImGui::GetIO().DeltaTime = 1.0f / fps;
        kestal_runtime_ui_set_status(ui.get(), "Press again to quit");
        ASSERT_EQ(ui->status_frames, static_cast<uint32_t>(KESTAL_RUNTIME_UI_PROMPT_FRAMES));
        int frames = 0;
        // The limit of 1000 lies well above the longest case, and turns a countdown that never
        // ends into a failure instead of a hang.
        while (ui->status_frames != 0 && frames < 1000) {
            f.frame(ui.get());
            ++frames;
        }
        // Allows one frame of error, since the line can only vanish on a frame's edge.
        EXPECT_NEAR(frames / fps, static_cast<float>(KESTAL_RUNTIME_UI_PROMPT_FRAMES) / 60.0f, 1.0f / fps) << frames << " frames";
    }
}

TEST_F(MenuImGui, RangeButtonsStepOnlyEnabledRangesAndARowClickOnlySelects)
{
    ImGuiFrames f;
    f.display(1920, 1080);
    Ui ui = make();
    kestal_runtime_ui_enter_section(ui.get(), 1); // Audio
    f.frame(ui.get());
    std::map<uint64_t, float> rows = row_centres(f, ui.get(), "##items");
    ASSERT_EQ(rows.size(), 1u) << "only the enabled row answers the mouse";
    // The hover sweep can't find a disabled row, so its centre is worked out: one row height of 44
    // and one gap of 8 further down.
    rows[1] = rows[0] + 44.0f + 8.0f; // the disabled row below it
    const ImGuiWindow *pane = ImGuiFrames::window("##items");
    const float right = pane->WorkRect.Max.x;
    // The buttons are 38 wide and 6 apart, 8 in from the pane's right edge, so their centres lie
    // 27 and 71 to the left of it.
    const float plus_x = right - 8.0f - 19.0f, minus_x = right - 8.0f - 38.0f - 6.0f - 19.0f;

    // Starts on the other row, so the click has a selection to change.
    ui->row = 1;
    f.click(ui.get(), ImVec2(pane->WorkRect.Min.x + 30.0f, rows.at(0)));
    EXPECT_EQ(ui->row, 0u) << "the click selects the row";
    EXPECT_EQ(host_.values["audio.volume"], 50) << "and does not step it";
    // One step of 5 up, from 50 to 55; the two clicks on minus then make 45.
    f.click(ui.get(), ImVec2(plus_x, rows.at(0)));
    EXPECT_EQ(host_.values["audio.volume"], 55);
    f.click(ui.get(), ImVec2(minus_x, rows.at(0)));
    f.click(ui.get(), ImVec2(minus_x, rows.at(0)));
    EXPECT_EQ(host_.values["audio.volume"], 45);
    // Aimed where the buttons would be if the disabled row had them.
    f.click(ui.get(), ImVec2(plus_x, rows.at(1)));
    f.click(ui.get(), ImVec2(minus_x, rows.at(1)));
    EXPECT_EQ(host_.values["audio.muted"], 50) << "a disabled range has no buttons";
}

TEST_F(MenuImGui, HoveringASectionShowsItsPageAndInOnePaneAClickOpensIt)
{
    // 1920 x 1080 gives the two-pane window and 600 x 400 the single pane, as in the size test
    // above.
    for (const float width : {1920.0f, 600.0f}) {
        SCOPED_TRACE(width);
        ImGuiFrames f;
        f.display(width, width == 600.0f ? 400.0f : 1080.0f);
        Ui ui = make();
        f.frame(ui.get());
        const ImGuiWindow *w = ImGuiFrames::window(width == 600.0f ? "##content" : "##sections");
        ASSERT_NE(w, nullptr);
        // Down the list until the third section is hovered.
        ImVec2 third(w->InnerRect.Min.x + 20.0f, -1.0f);
        // third.y stays at -1 until a hover makes section 2 current, which also ends the loop. The
        // first hit is at most 2 pixels below the row's top edge, so 4 more put the click well
        // inside the row.
        for (float y = w->InnerRect.Min.y; y < w->InnerRect.Max.y && third.y < 0.0f; y += 2.0f) {
            f.frame(ui.get(), ImVec2(third.x, y));
            if (ui->section == 2)
                third.y = y + 4.0f;
        }
        ASSERT_GT(third.y, 0.0f) << "hovering made the section current";
        // Holds in both layouts: hovering changes the section, never the focus.
        EXPECT_EQ(ui->in_section, 0u) << "while the list keeps the focus";
        f.click(ui.get(), third);
        EXPECT_EQ(ui->section, 2u);
        EXPECT_EQ(ui->in_section, width == 600.0f ? 1u : 0u) << "one pane: the click opens it";
    }
}

TEST_F(MenuImGui, RowsShowTheirValues)
{
    static const char *const labels[] = {"Low", "High"};
    // The lowest value is 1, so a label's index is the value less 1: 2 shows "High", and 0, below
    // the range, shows "Unavailable".
    KestalRuntimeUiItem choice = item("graphics.level", "Graphics", KESTAL_RUNTIME_UI_CHOICE, 1, 2);
    choice.choices = labels;
    choice.choice_count = 2;
    // A choice without labels shows its number. The gyro sensitivity is kept in hundredths, so 125
    // reads 1.25x. A text item the host has no text for says so.
    const struct {
        KestalRuntimeUiItem item;
        int value;
        bool failing;
        const char *text;
    } cases[] = {
        {choice, 2, false, "High"},
        {choice, 0, false, "Unavailable"},
        {choice, 1, true, "Unavailable"},
        {item("graphics.plain", "Graphics", KESTAL_RUNTIME_UI_CHOICE, 0, 9), 7, false, "7"},
        {item("graphics.on", "Graphics", KESTAL_RUNTIME_UI_TOGGLE, 0, 1), 1, false, "On"},
        {item("graphics.off", "Graphics", KESTAL_RUNTIME_UI_TOGGLE, 0, 1), 0, false, "Off"},
        {item("graphics.scale", "Graphics"), 42, false, "42"},
        {item("input.gyro_sensitivity", "Input", KESTAL_RUNTIME_UI_RANGE, 10, 400), 125, false, "1.25x"},
        {item("system.reset", "System", KESTAL_RUNTIME_UI_ACTION), 0, false, "OPEN"},
        {item("system.name", "System", KESTAL_RUNTIME_UI_TEXT), 0, false, "(not set)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item.key);
        // A host for each case, so no value or failure carries over to the next.
        Host host;
        host.values[c.item.key] = c.value;
        // The value is set as well, and 1 would read "Low", so "Unavailable" can only come from
        // the failing read.
        if (c.failing)
            host.failing_get.insert(c.item.key);
        Ui ui = rui_test::make_ui(host.config(&c.item, 1));
        char text[KESTAL_RUNTIME_UI_ROW_TEXT_SIZE];
        kestal_runtime_ui_imgui_value(ui.get(), &c.item, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(MenuImGui, ATextItemIsEditedInPlaceAndEnterCommitsIt)
{
    // The two passes differ only in the last key, so what the host holds afterwards is down to
    // that key.
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "Enter" : "Escape");
        ImGuiFrames f;
        f.display(1280, 720);
        Host host;
        host.texts["player.name"] = "Old";
        const KestalRuntimeUiItem name = item("player.name", "Player", KESTAL_RUNTIME_UI_TEXT);
        Ui ui = rui_test::make_ui(host.config(&name, 1));
        kestal_runtime_ui_open(ui.get());
        kestal_runtime_ui_enter_section(ui.get(), 0);
        kestal_runtime_ui_adjust_current(ui.get(), 1, 1, 0); // accept starts the edit
        ASSERT_EQ(ui->editing, 1u);
        // Keyboard focus asked for in one frame may only be taken up by ImGui in the next, so the
        // field is checked after two.
        f.frame(ui.get());
        f.frame(ui.get());
        ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field took the keyboard";
        // Only queued here; the field takes the characters in the next frame, which is why one
        // runs before the closing key.
        ImGui::GetIO().AddInputCharactersUTF8("New");
        f.frame(ui.get());
        f.key(ui.get(), commit ? ImGuiFrames::kEnter : ImGuiFrames::kEscape);
        EXPECT_EQ(ui->editing, 0u);
        // Typing over a selection replaces it; without the selection the result would hold "Old"
        // as well.
        EXPECT_EQ(host.texts["player.name"], commit ? "New" : "Old") << "the old text was selected, then replaced";
    }
}

TEST_F(MenuImGui, ClosedItDrawsOnlyAToastAndWithoutASizeNothing)
{
    ImGuiFrames f;
    f.display(1280, 720);
    Ui ui = make();
    kestal_runtime_ui_close(ui.get());
    f.frame(ui.get());
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0) << "closed, no toast";
    kestal_runtime_ui_set_toast(ui.get(), "Disc 2", "Inserted\nResuming");
    f.frame(ui.get()); // ImGui sizes a new self-sizing window before it shows it
    f.frame(ui.get());
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    EXPECT_NE(ImGuiFrames::window("##kestal-runtime-ui-toast"), nullptr);
    EXPECT_EQ(ImGuiFrames::window("##kestal-runtime-ui"), nullptr);
    kestal_runtime_ui_open(ui.get());
    // The toast is still set and the menu open, so both have something to draw and only the
    // missing width holds them back.
    f.display(0, 720);
    f.frame(ui.get());
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0) << "no display: not even the toast";

    // The caller's style is as it was.
    const ImGuiStyle before = ImGui::GetStyle();
    f.display(1280, 720);
    f.frame(ui.get());
    // Compares the whole struct after a frame that drew both menu and toast, so a single style
    // value left changed shows up.
    EXPECT_EQ(std::memcmp(&before, &ImGui::GetStyle(), sizeof before), 0);
}

} // namespace
