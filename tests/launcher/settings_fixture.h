// What the Settings panel tests share over the pages fixture: items found
// by their ID path (the scopes the panel pushes, then the label), pressed
// as keyboard navigation presses them; the open combo and its items; mouse
// clicks and hovers at a point; and the vertices a window drew in a colour,
// so that a highlight, a warning text or a slider's grab can be found.
// Items are pressed by navigation where they are enabled and clicked with
// the mouse where a test shows that a disabled one takes nothing (ImGui
// 1.86's activation by ID presses disabled items too).
#pragma once

#include "pages_fixture.h"
#include "panel_draw.h"
#include "scoped_env.h"

#include <initializer_list>
#include <vector>

namespace launcher_test {

class SettingsTest : public PagesTest {
protected:
    SettingsTest() : no_dialog_("PATH", (dir_ / "empty-path").c_str()) {}

    // The ID of the item reached from the window through the scopes.
    static ImGuiID id_in(ImGuiWindow *w, std::initializer_list<const char *> path)
    {
        ImGuiID id = w->ID;
        for (const char *part : path)
            id = ImHashStr(part, 0, id);
        return id;
    }
    // The ID of an item under PushID(index) in the window.
    static ImGuiID id_at(ImGuiWindow *w, int index, const char *label)
    {
        return ImHashStr(label, 0, ImHashData(&index, sizeof index, w->ID));
    }
    // Presses the item as keyboard navigation would (two frames).
    void activate(ImGuiID id)
    {
        activate_ = id;
        frame();
        frame();
    }
    void press_in(const std::string &in, std::initializer_list<const char *> path)
    {
        ImGuiWindow *w = window(in);
        ASSERT_NE(w, nullptr) << in;
        activate(id_in(w, path));
    }
    static ImGuiWindow *combo()
    {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).rfind("##Combo_", 0) == 0)
                return w;
        return nullptr;
    }
    // Presses the open combo's item of that label (under PushID(index) when
    // index is not negative).
    void choose(const char *label, int index = -1)
    {
        ImGuiWindow *w = combo();
        ASSERT_NE(w, nullptr) << "no combo open";
        activate(index < 0 ? ImHashStr(label, 0, w->ID) : id_at(w, index, label));
    }

    // A left click at the point: pressed in one frame, let go in the next.
    void click_at(ImVec2 at)
    {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
    }
    // A point where the mouse hovers the item of that ID in the window
    // (hovering marks disabled items too), scanned in steps; false when
    // there is none.
    bool find_item(ImGuiWindow *w, ImGuiID id, ImVec2 *at)
    {
        ImGuiIO &io = ImGui::GetIO();
        const ImVec2 lo = w->Pos, hi(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        bool found = false;
        for (float y = lo.y + 2; y < hi.y && !found; y += 5)
            for (float x = lo.x + 2; x < hi.x && !found; x += 8) {
                io.MousePos = ImVec2(x, y);
                frame();
                found = GImGui->HoveredId == id;
                *at = io.MousePos;
            }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
        return found;
    }
    // Clicks the item reached from the named window through the scopes
    // with the mouse, as the player would: a disabled one takes nothing.
    void click_in(const std::string &in, std::initializer_list<const char *> path)
    {
        ImGuiWindow *w = window(in);
        ASSERT_NE(w, nullptr) << in;
        ImVec2 at;
        ASSERT_TRUE(find_item(w, id_in(w, path), &at)) << "no item at the path in " << in;
        click_at(at);
    }
    // Whether, with the mouse at some point of the rectangle (in steps of
    // step pixels, frames frames at each), a frame drew the text.
    bool hover_shows(ImRect area, const std::string &needle, float step = 6.0f, int frames = 1)
    {
        ImGuiIO &io = ImGui::GetIO();
        bool seen = false;
        for (float y = area.Min.y + 1; y < area.Max.y && !seen; y += step)
            for (float x = area.Min.x + 1; x < area.Max.x && !seen; x += step) {
                io.MousePos = ImVec2(x, y);
                for (int i = 0; i < frames && !seen; ++i) {
                    frame();
                    seen = drew(needle);
                }
            }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame();
        return seen;
    }

    // The positions of the vertices the window (and its children) drew in
    // the colour.
    static std::vector<ImVec2> vertices_in(ImGuiWindow *w, ImU32 colour)
    {
        std::vector<ImVec2> out;
        for (ImGuiWindow *v : GImGui->Windows) {
            if (!v->Active || !v->DrawList)
                continue;
            if (v != w && !std::string(v->Name).starts_with(std::string(w->Name) + "/"))
                continue;
            for (const ImDrawVert &vert : v->DrawList->VtxBuffer)
                if (vert.col == colour)
                    out.push_back(vert.pos);
        }
        return out;
    }
    // A colour no theme slot has, for a style colour a test looks for.
    static constexpr ImU32 kMarker = IM_COL32(1, 254, 3, 255);
    static void mark(ImGuiCol which) { ImGui::GetStyle().Colors[which] = ImGui::ColorConvertU32ToFloat4(kMarker); }
    static ImU32 theme_u32(const LauncherTheme &t, int slot) { return ImGui::GetColorU32(theme_slot(t, slot)); }

    // The text's first position in the last frame's text; npos when absent.
    size_t at(const std::string &s) const { return text().find(s); }
    // Whether the texts were drawn in this order.
    bool in_order(std::initializer_list<const char *> texts) const
    {
        size_t last = 0;
        for (const char *s : texts) {
            const size_t p = text().find(s, last);
            if (p == std::string::npos)
                return false;
            last = p + 1;
        }
        return true;
    }

    test_support::ScopedEnv no_dialog_;
};

} // namespace launcher_test
