// The Mods view and its installed-packages list (see the header).
#include "mods_page.h"

#include "mod_features.h"
#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "mod_links.h"
#include "mod_options.h"
#include "panel_draw.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The dot belongs to the extension: the file pattern puts only "*" in front of it, giving
// "*.psxmod".
constexpr const char *kDefaultExtension = ".psxmod";
constexpr const char *kDefaultTypeName = "Velmorant mod package (.psxmod)";

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

void gap(float height = 8.0f)
{
    mod_gap(height);
}

void coloured(const LauncherTheme &t, int slot, const char *text)
{
    mod_coloured(t, slot, text);
}

void wrapped(const char *text)
{
    mod_wrapped(text);
}

// Every text a provider fills ends inside its field, however it was filled.
template <size_t N> void cut(char (&text)[N])
{
    text[N - 1] = '\0';
}
// One overload for each record type a provider fills. They must run before a text is measured,
// compared or drawn, and a text field added to a record needs its cut here. All author link slots
// are cut, whatever the link count says.
void cut_record(KestalLauncherCModPackage &p)
{
    cut(p.id), cut(p.version), cut(p.name), cut(p.author), cut(p.description), cut(p.license);
    cut(p.source_name), cut(p.source_url);
    for (KestalLauncherCModAuthorLink &l : p.author_links)
        cut(l.name), cut(l.url);
}
void cut_record(KestalLauncherCModOption &o)
{
    cut(o.id), cut(o.label), cut(o.description), cut(o.group), cut(o.value), cut(o.default_value);
}
void cut_record(KestalLauncherCModVersion &v)
{
    cut(v.version);
}
void cut_record(KestalLauncherCModDiagnostic &d)
{
    cut(d.title), cut(d.message), cut(d.other_package), cut(d.other_feature);
}

// The record is zeroed first, so fields the provider leaves alone read as empty. package_get is
// called unchecked; draw_mod_packages tests it before the code that leads here.
bool fetch_package(const KestalLauncherCModProvider *p, int index, KestalLauncherCModPackage &out)
{
    out = {};
    if (!p->package_get(p->user_data, index, &out))
        return false;
    cut_record(out);
    return true;
}

// Listed: fetched, and not hidden with the features the provider hides.
bool fetch_listed_package(const KestalLauncherCModProvider *p, int index, KestalLauncherCModPackage &out)
{
    // The order matters: the id is passed on as text only after fetch_package has ended it inside
    // its field.
    return fetch_package(p, index, out) && launcher_mod_package_listed(p, out.id);
}

const char *package_extension(const KestalLauncherCModProvider *p)
{
    return p->package_extension && *p->package_extension ? p->package_extension : kDefaultExtension;
}

const char *package_type_name(const KestalLauncherCModProvider *p)
{
    return p->package_filter_label && *p->package_filter_label ? p->package_filter_label : kDefaultTypeName;
}

// ---- The failed packages ----

void draw_failed_packages(LauncherModel *m, const LauncherTheme &t)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (!p->load_error_count || !p->load_error_get)
        return;
    const int count = p->load_error_count(p->user_data);
    if (count <= 0)
        return;
    char label[128];
    std::snprintf(label, sizeof label,
                  tr(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
                  count);
    // ImGui takes the id from the part after "###" alone, so the header stays open or closed when
    // the count, and with it the visible text, changes from 1 to 2.
    lm_appendf(label, sizeof label, "###mod_failed_packages");
    if (ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen)) {
        // The project's own check of a package names the command that runs it.
        coloured(t, LT_DIM_TEXT,
                 tr("These are not installed. Fix the manifest and restart, or run: "
                    "velmorant --audit-mod-plugins <path>"));
        for (int i = 0; i < count; ++i) {
            KestalLauncherCModDiagnostic d{};
            // An error that cannot be read is left out here, though the heading's number still
            // counts it.
            if (!p->load_error_get(p->user_data, i, &d))
                continue;
            cut_record(d);
            ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_WARNING));
            wrapped(d.message);
            ImGui::PopStyleColor();
            if (d.title[0])
                wrapped(d.title);
        }
        gap(4.0f);
    }
    ImGui::Separator();
    gap();
}

// ---- The list switch ----

void draw_list_switch(LauncherModel *m)
{
    // Without the feature callbacks there is nothing to switch to, so the flag is forced to the
    // package list. draw_mods reads it right after this call, in the same frame.
    if (!mod_features_available(m->mod_provider)) {
        m->mods_view_packages = 1;
        return;
    }
    if (ImGui::RadioButton(tr("Features"), !m->mods_view_packages))
        m->mods_view_packages = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), m->mods_view_packages != 0))
        m->mods_view_packages = 1;
    gap();
}

// ---- The installed packages ----

void install_picked(LauncherModel *m, const char *path)
{
    if (!path)
        return;
    const KestalLauncherCModProvider *p = m->mod_provider;
    // A missing provider, a missing install callback and a refused package all end in the same
    // error note.
    if (p && p->install && p->install(p->user_data, path))
        lm_copy(m->status_text, tr("Package installed. Changes apply when you press PLAY."));
    else
        mod_note_error(m);
}

} // namespace

// The provider must not be null here, as both helpers read from it. With the defaults the button
// reads "Install .psxmod" and the picker filters on "*.psxmod".
void draw_mod_install_button(LauncherModel *m)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    char label[96], pattern[64];
    std::snprintf(label, sizeof label, "%s %s", tr("Install"), package_extension(p));
    std::snprintf(pattern, sizeof pattern, "*%s", package_extension(p));
    // The callback keeps the pointer m, so the model has to outlive an open picker.
    if (ImGui::Button(label))
        ui_pick_file(m, tr("Install Mod Package"), {pattern}, package_type_name(p),
                     [m](const char *path) { install_picked(m, path); });
}

namespace {

void draw_header_line(LauncherModel *m, const LauncherTheme &t)
{
    draw_mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->status_text[0]) {
        ImGui::SameLine();
        coloured(t, LT_WARNING, m->status_text);
    }
    gap();
}

// Draws the rows and also keeps mod_package_selected on a listed package, which is why it runs
// before the detail pane. With features on, the rows leave out the enabled state, as the pane
// leaves out the Enabled box and the options.
void draw_package_list(LauncherModel *m, const LauncherTheme &t, bool features)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
    const int count = p->package_count(p->user_data);
    int first_listed = -1;
    bool selection_listed = false, drawn = false;
    KestalLauncherCModPackage pkg;
    for (int i = 0; i < count; ++i) {
        if (!fetch_listed_package(p, i, pkg))
            continue;
        // Noted before the search filter, like selection_listed below, so typing a search that
        // hides the selected row does not move the selection.
        if (first_listed < 0)
            first_listed = i;
        const bool selected = i == m->mod_package_selected;
        selection_listed = selection_listed || selected;
        if (!mod_text_matches(m->mod_search, pkg))
            continue;
        char label[196];
        if (features)
            std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                          tr(pkg.has_enabled_feature ? "[enabled]" : "[disabled]"));
        // Every row uses the same "##package" id, so the index is pushed to tell them apart.
        ImGui::PushID(i);
        if (mod_text_selectable("##package", label, selected, ImVec2(0.0f, 52.0f)))
            m->mod_package_selected = i;
        ImGui::PopID();
        drawn = true;
    }
    if (!drawn)
        coloured(t, LT_DIM_TEXT, tr("No matching packages."));
    // Replaces a selection that is no longer listed. If package 0 is selected but hidden and 1 is
    // the first one listed, 1 becomes selected. With no listed package the index stays as it is.
    if (!selection_listed && first_listed >= 0)
        m->mod_package_selected = first_listed;
    ImGui::EndChild();
}

void draw_enabled_box(LauncherModel *m, const KestalLauncherCModPackage &pkg)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // The box edits a local copy only. The package is fetched again on the next frame, so after a
    // refused change it shows whatever the provider then reports.
    bool on = pkg.has_enabled_feature != 0;
    if (!ImGui::Checkbox(tr("Enabled"), &on))
        return;
    if (!p->enable || !p->enable(p->user_data, pkg.id, on ? 1 : 0))
        mod_note_error(m);
    mod_refresh_bios_status(m);
}

void draw_versions(LauncherModel *m, const KestalLauncherCModPackage &pkg)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (!p->version_count || !p->version_get || !p->select)
        return;
    const int count = p->version_count(p->user_data, pkg.id);
    // With a single version there is no choice to offer. SameLine comes after this test, so a
    // package without the combo does not pull the next item onto this line.
    if (count < 2)
        return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int j = 0; j < count; ++j) {
            KestalLauncherCModVersion v{};
            if (!p->version_get(p->user_data, pkg.id, j, &v))
                continue;
            cut_record(v);
            ImGui::PushID(j);
            // select runs only on a click, because the && stops at an unclicked row; the error
            // note then means the provider refused the version.
            if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user_data, pkg.id, v.version))
                mod_note_error(m);
            if (v.selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

void draw_remove(LauncherModel *m, const KestalLauncherCModPackage &pkg)
{
    if (!pkg.removable)
        return;
    // OpenPopup and BeginPopupModal must be given this same string at the same id level, or the
    // dialog would not open.
    constexpr const char *kPopup = "Remove mod package?";
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove")))
        ImGui::OpenPopup(kPopup);
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The text is a format string, so a translation has to keep both %s, the name first and the
    // version second.
    ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
    if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f)))
        ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
        const KestalLauncherCModProvider *p = m->mod_provider;
        if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
            // The removed package leaves the list, so the index steps back to stay in range:
            // removing index 2 of three selects 1, and index 0 stays 0. If that package is hidden,
            // draw_package_list picks another on the next frame.
            if (m->mod_package_selected > 0)
                --m->mod_package_selected;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The option as a package record: its label for the name, its description
// and group for the description, so that the search reads them with the
// package's id and author.
bool option_matches(const char *search, const KestalLauncherCModPackage &pkg, const KestalLauncherCModOption &o)
{
    // Without a search every option matches, and the copy of the package record is saved.
    if (!search[0])
        return true;
    KestalLauncherCModPackage as_package = pkg;
    lm_copy(as_package.name, o.label);
    lm_copy(as_package.description, (std::string(o.description) + " " + o.group).c_str());
    return mod_text_matches(search, as_package);
}

void draw_package_options(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModPackage &pkg)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (!p->option_get)
        return;
    std::string group;
    for (int j = 0; j < pkg.option_count; ++j) {
        KestalLauncherCModOption o{};
        if (!p->option_get(p->user_data, pkg.id, j, &o))
            continue;
        cut_record(o);
        if (!option_matches(m->mod_search, pkg, o))
            continue;
        // Headings follow changes between neighbouring shown options, so a group that comes back
        // later gets its heading again. The search filter runs first, so a group whose options are
        // all filtered out gets none.
        if (group != o.group) {
            group = o.group;
            gap();
            coloured(t, LT_PRIMARY, o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        ImGui::PushID(o.id);
        // The editor works on this copy, and set_option gets the edited text. o keeps the
        // provider's value.
        char buffer[128];
        lm_copy(buffer, o.value);
        const bool changed = draw_mod_option_editor(o, {p, pkg.id, nullptr}, buffer, sizeof buffer, false);
        mod_option_tooltip(o);
        if (changed) {
            if (!p->set_option || !p->set_option(p->user_data, pkg.id, o.id, buffer))
                mod_note_error(m);
            mod_refresh_bios_status(m);
        }
        ImGui::PopID();
    }
}

void draw_package_detail(LauncherModel *m, const LauncherTheme &t, bool features)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    KestalLauncherCModPackage pkg;
    // Fetched again by index, after the list may have changed the selection in this frame. The
    // early return still needs its own EndChild, because ImGui wants one for every BeginChild.
    if (!fetch_listed_package(p, m->mod_package_selected, pkg)) {
        coloured(t, LT_DIM_TEXT, tr("Install or select a package to configure it."));
        ImGui::EndChild();
        return;
    }
    coloured(t, LT_ACCENT, pkg.name);
    ImGui::SameLine();
    coloured(t, LT_DIM_TEXT, pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
    if (pkg.description[0])
        wrapped(pkg.description);
    if (pkg.source_url[0]) {
        coloured(t, LT_DIM_TEXT, tr("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(pkg.source_name[0] ? pkg.source_name : tr("Project page"), nullptr, pkg.source_url, t);
    }
    if (pkg.license[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
        ImGui::Text(tr("License: %s"), pkg.license);
        ImGui::PopStyleColor();
    }
    gap();
    if (!features)
        draw_enabled_box(m, pkg);
    draw_versions(m, pkg);
    draw_remove(m, pkg);
    ImGui::Separator();
    if (!features && pkg.option_count > 0)
        draw_package_options(m, t, pkg);
    ImGui::EndChild();
}

// The text drawn from at, clipped to the box, without reading "##" in it;
// the text log records it as it records a label.
void literal_label(const ImVec2 &at, const ImRect &box, const char *text)
{
    // Passing the end explicitly keeps ImGui from looking for "##", so a package named "A##B" is
    // shown in full.
    const char *end = text + std::strlen(text);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), at, box.Max, text, end, nullptr, ImVec2(0.0f, 0.0f),
                               &box);
    // RenderTextClippedEx only draws; without this call the text would be missing when ImGui logs
    // the window.
    if (GImGui->LogEnabled)
        ImGui::LogRenderedText(&at, text, end);
}

} // namespace

// Draws an ImGui selectable whose visible text is separate from its id, so provider text cannot
// alter the id or lose its part after "##".
bool mod_text_selectable(const char *id, const char *text, bool selected, const ImVec2 &size)
{
    const ImGuiWindow *window = ImGui::GetCurrentWindow();
    // Read before Selectable, which moves the cursor on. The base offset lines the text up with
    // other items on the same line.
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // A height of 0 is taken from the text, so "Name\n1.0" gets two lines; ImGui itself would
    // measure only the id.
    const float height = size.y != 0.0f ? size.y : ImGui::CalcTextSize(text).y;
    const bool clicked = ImGui::Selectable(id, selected, 0, ImVec2(size.x, height));
    literal_label(at, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), text);
    return clicked;
}

// ImGui sees only the id, so a size of 0 would be fitted to the id and not to text; the caller
// passes the size it wants.
bool mod_text_button(const char *id, const char *text, const ImVec2 &size)
{
    const bool pressed = ImGui::Button(id, size);
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImRect inside(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
                        ImVec2(max.x - style.FramePadding.x, max.y - style.FramePadding.y));
    const ImVec2 shown = ImGui::CalcTextSize(text, nullptr, false);
    // max keeps text that is too wide at the left edge instead of starting outside the button.
    // With 100 pixels inside, text of 60 and an alignment of 0.5 it starts 20 in; text of 140
    // starts at 0 and is cut on the right.
    const ImVec2 at(inside.Min.x + std::max(0.0f, inside.GetWidth() - shown.x) * style.ButtonTextAlign.x,
                    inside.Min.y + std::max(0.0f, inside.GetHeight() - shown.y) * style.ButtonTextAlign.y);
    literal_label(at, ImRect(min, max), text);
    return pressed;
}

// The box and its text are separate items, so a click on the text has to flip the value here. The
// group makes both count as one item for a hover test after the call.
bool mod_text_checkbox(const char *id, const char *text, bool *on)
{
    ImGui::BeginGroup();
    bool changed = ImGui::Checkbox(id, on);
    if (*text) {
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::TextUnformatted(text);
        if (ImGui::IsItemClicked()) {
            *on = !*on;
            changed = true;
        }
    }
    ImGui::EndGroup();
    return changed;
}

bool mod_text_header(const char *id, const char *text, ImGuiTreeNodeFlags flags)
{
    const ImGuiWindow *window = ImGui::GetCurrentWindow();
    const ImGuiStyle &style = ImGui::GetStyle();
    // A blank before the id gives the header a line of text's height.
    std::string label = " ";
    label += id;
    // The same place where ImGui starts a framed header's own label: past the arrow, one font size
    // wide, and three paddings. With a font size of 13 and a padding of 4 that is 25 pixels. It
    // must be read before the header moves the cursor.
    const ImVec2 at(window->DC.CursorPos.x + ImGui::GetFontSize() + style.FramePadding.x * 3.0f,
                    window->DC.CursorPos.y + std::max(style.FramePadding.y, window->DC.CurrLineTextBaseOffset));
    const bool open = ImGui::CollapsingHeader(label.c_str(), flags);
    literal_label(at, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), text);
    return open;
}

void mod_gap(float height)
{
    ImGui::Dummy(ImVec2(0.0f, height));
}

void mod_coloured(const LauncherTheme &t, int slot, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A wrap position of 0 wraps at the window's right edge. The text is drawn unformatted, so a "%"
// in it is shown as it is.
void mod_wrapped(const char *text)
{
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// All five callbacks are needed. With one missing, the page falls back to the package list with
// its own Enabled box and options.
bool mod_features_available(const KestalLauncherCModProvider *p)
{
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

bool mod_text_matches(const char *search, const KestalLauncherCModPackage &pkg)
{
    if (!search || !*search)
        return true;
    const auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, so bytes above 127 go through
        // unsigned char first.
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // strnlen stops at the field's size, so a record that was not cut first can be searched too.
    // The search is one substring, not separate words: "wide hud" finds the name "Wide HUD" but
    // not "HUD, wide".
    const std::string hay = lower(std::string(pkg.name, strnlen(pkg.name, sizeof pkg.name)) + " " +
                                  std::string(pkg.id, strnlen(pkg.id, sizeof pkg.id)) + " " +
                                  std::string(pkg.author, strnlen(pkg.author, sizeof pkg.author)) + " " +
                                  std::string(pkg.description, strnlen(pkg.description, sizeof pkg.description)));
    return hay.find(lower(search)) != std::string::npos;
}

void draw_rom_patch(LauncherModel *m, const LauncherTheme &t)
{
    if (!m || !m->offers.rom_patch)
        return;
    KestalLauncherCSettings &s = m->settings;
    ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true);
    eyebrow_tracked(t, tr("ROM PATCH"));
    // Taken before the first item, while the whole row is still free.
    const float row_width = ImGui::GetContentRegionAvail().x;
    bool on = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on))
        launcher_model_toggle_rom_patch(m);
    // 173 is the 95 of Browse, the gap of 8 and the 70 of Clear. With a row_width of 500, Browse
    // starts at 327 and Clear ends at 500. Changing a button's width means changing this number.
    ImGui::SameLine(row_width - 173.0f);
    if (ImGui::Button(tr("Browse..."), ImVec2(95.0f, 28.0f)))
        ui_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                     [m](const char *path) {
                         if (path)
                             launcher_model_set_rom_patch(m, path);
                     });
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::BeginDisabled(!s.rom_patch_path[0]);
    if (ImGui::Button(tr("Clear"), ImVec2(70.0f, 28.0f)))
        launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    elide_left(s.rom_patch_path[0] ? s.rom_patch_path : tr("No patch selected"), ImGui::GetContentRegionAvail().x,
               shown, sizeof shown);
    coloured(t, LT_DIM_TEXT, shown);
    // The hover test refers to the item drawn last, the shortened path above, so nothing may be
    // drawn between them. The tooltip gives the path in full.
    if (s.rom_patch_path[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", s.rom_patch_path);
    if (m->patch_message[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_PRIMARY));
        wrapped(m->patch_message);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

void draw_mod_packages(LauncherModel *m, const LauncherTheme &t)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // These two callbacks are called without a test further down, so this check has to stay ahead
    // of the panes.
    if (!p || !p->package_count || !p->package_get)
        return;
    const bool features = mod_features_available(p);
    draw_header_line(m, t);
    // The list goes first because it may move the selection, which the detail pane then reads in
    // the same frame.
    draw_package_list(m, t, features);
    ImGui::SameLine();
    draw_package_detail(m, t, features);
}

void draw_mods(LauncherModel *m, const LauncherTheme &t)
{
    // Either part is enough to draw the page: without a provider it is the ROM patch panel alone.
    if (!m || (!m->mod_provider && !m->offers.rom_patch))
        return;
    draw_rom_patch(m, t);
    if (!m->mod_provider)
        return;
    gap();
    draw_failed_packages(m, t);
    draw_list_switch(m);
    // While the wizard is open neither list is drawn, but the patch panel, the failed packages and
    // the switch above stay visible.
    if (m->wizard.open)
        return;
    if (m->mods_view_packages)
        draw_mod_packages(m, t);
    else
        draw_mod_features(m, t);
}
