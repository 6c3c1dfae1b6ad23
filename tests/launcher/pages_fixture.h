// What the page tests share: an ImGui context of the test's own (the font
// atlas built in memory, no window), frames of the whole launcher window or
// of one panel in a window of a given width, the text each frame drew (as
// ImGui's text log records it: labels, values and button faces, not the
// drawn captions), windows found by their names, and buttons pressed as
// keyboard navigation presses them. The pages' own state is back at its
// start before and after each test.
#pragma once

#include "artwork.h"
#include "builtin_picker.h"
#include "controller_panel.h"
#include "controller_view.h"
#include "launcher_backend.h"
#include "launcher_frame.h"
#include "launcher_pick.h"
#include "model_fixture.h"
#include "save_panel.h"
#include "settings_panels.h"
#include "shader_row.h"
#include "shell_assets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

namespace launcher_test {

// An ImGui context of the test's own: no ini file, the display size given,
// frames of 1/60 s and the font atlas built in memory.
inline void create_test_imgui_context(ImVec2 display)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}

// Base: ModelTest, or a fixture made from it (BindsTest for pages that
// reach the binding files).
template <class Base = ModelTest> class PagesTestOf : public Base {
protected:
    using Base::dir_;
    using Base::info_;
    using Base::m;
    using Base::psx_game;
    using Base::start;

    void SetUp() override
    {
        create_test_imgui_context(ImVec2(1100, 880));
        // The text log ends in the clipboard, which is the test's.
        ImGui::GetIO().SetClipboardTextFn = [](void *, const char *text) { s_logged += text; };
        theme_ = launcher_theme_by_name("psx");
        ImGui::GetStyle() = launcher_style(theme_);
        shell_ = LauncherShell{};
        shell_.theme = &theme_;
        forget_pages();
        shader_presets_use_base((dir_ / "program").c_str());
    }
    void TearDown() override
    {
        forget_pages();
        shader_presets_use_base(nullptr);
        ImGui::DestroyContext();
    }

    static void forget_pages()
    {
        controller_panel_forget();
        controller_view_forget();
        save_panel_forget();
        g_artwork.clear();
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        solar_panel_forget();
    }

    // A PlayStation game with its covers looked for in the scratch folder.
    LauncherModel &psx(int players = 1)
    {
        psx_game();
        info_.player_count = players;
        info_.bios_choice_applies = 1;
        start();
        m().artwork_dir = artwork_dir_.c_str();
        return m();
    }

    // Frames of the whole launcher window, width x height.
    void window_frames(float width = 1100, float height = 880, int frames = 3)
    {
        draw_ = [this, width] { draw_ui(&m(), shell_, static_cast<int>(width), 880); };
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
        for (int i = 0; i < frames; ++i)
            frame();
    }
    // Frames of draw inside a window whose content is width wide.
    void panel_frames(float width, std::function<void()> draw, int frames = 3)
    {
        draw_ = [width, draw] {
            const float pad = ImGui::GetStyle().WindowPadding.x;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width + 2 * pad, ImGui::GetIO().DisplaySize.y));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
            draw();
            ImGui::End();
        };
        for (int i = 0; i < frames; ++i)
            frame();
    }
    // One more frame of what was drawn last.
    void frame()
    {
        ImGui::NewFrame();
        if (activate_)
            ImGui::ActivateItem(activate_);
        activate_ = 0;
        s_logged.clear();
        ImGui::LogToClipboard();
        draw_();
        if (GImGui->LogEnabled)
            ImGui::LogFinish();
        text_ = s_logged;
        ImGui::Render();
    }

    // Whether the last frame drew the text.
    bool drew(const std::string &s) const { return text_.find(s) != std::string::npos; }
    const std::string &text() const { return text_; }

    // The window drawn in the last frame whose own name (the part after
    // the last '/', without the child's id suffix) is name; null when none.
    static ImGuiWindow *window(const std::string &name)
    {
        for (ImGuiWindow *w : GImGui->Windows) {
            if (!w->Active)
                continue;
            std::string own = w->Name;
            if (const size_t slash = own.rfind('/'); slash != std::string::npos)
                own = own.substr(slash + 1, own.rfind('_') - slash - 1);
            if (own == name)
                return w;
        }
        return nullptr;
    }
    // Presses the button labelled label in the named window, as keyboard
    // navigation would: asked for in one frame, pressed in the next.
    void press(const std::string &in, const char *label)
    {
        ImGuiWindow *w = window(in);
        ASSERT_NE(w, nullptr) << in;
        activate_ = ImHashStr(label, 0, w->ID);
        frame();
        frame();
    }

    inline static std::string s_logged;
    LauncherTheme theme_;
    LauncherShell shell_; // the shell's record the pages are handed
    std::function<void()> draw_;
    std::string text_;
    ImGuiID activate_ = 0;
    const fs::path artwork_dir_ = dir_ / "artwork";
};

using PagesTest = PagesTestOf<>;

} // namespace launcher_test
