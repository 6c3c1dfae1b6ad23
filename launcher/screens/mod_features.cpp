// The Mods view's features list (see the header).
#include "mod_features.h"

#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "mod_links.h"
#include "mod_options.h"
#include "mod_resources.h"
#include "mods_page.h"
#include "panel_draw.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *kExperimentalNote = "Works, but has not been validated on this game. Expect rough edges, "
                                          "and turn it off if something looks wrong.";
constexpr const char *kDeveloperNote = "A work-in-progress instrument rather than a player feature. Released builds "
                                       "do not include it -- you are seeing it because this is a local build.";

// For the launcher's own strings only; names, groups and descriptions from a provider are drawn as
// they come.
const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// Takes the array by reference so that N is its real size; a plain pointer does not compile. A
// 64-byte field keeps at most 63 characters.
template <size_t N> void cut(char (&text)[N])
{
    text[N - 1] = '\0';
}

// Every text a provider fills ends inside its field, however it was filled.
void cut_record(KestalLauncherCModFeature &f)
{
    cut(f.feature_id), cut(f.package_id), cut(f.package_version), cut(f.package_name), cut(f.feature_name);
    cut(f.author), cut(f.description), cut(f.source_name), cut(f.source_url), cut(f.group), cut(f.diagnostic_text);
    for (KestalLauncherCModAuthorLink &l : f.author_links)
        cut(l.name), cut(l.url);
}

bool fetch_feature(const KestalLauncherCModProvider *p, int index, KestalLauncherCModFeature &out)
{
    // Cleared before each call, so a field the provider leaves alone reads as empty or zero, not
    // as a value from the previous feature when the caller reuses its record.
    out = {};
    if (!p->feature_get(p->user_data, index, &out))
        return false;
    cut_record(out);
    return true;
}

// The tag of a channel: short and long text, colour slot and explanation.
struct ChannelTag {
    const char *short_text, *long_text, *note;
    int slot;
};
// Null for channels other than 1 and 2, which are drawn without a tag. The tags are static, so the
// pointer stays valid.
const ChannelTag *channel_tag(int channel)
{
    static const ChannelTag experimental{"EXP", "EXPERIMENTAL", kExperimentalNote, LT_WARNING};
    static const ChannelTag developer{"DEV", "DEVELOPER", kDeveloperNote, LT_ACCENT};
    return channel == 1 ? &experimental : channel == 2 ? &developer : nullptr;
}

const char *shown_package_name(const KestalLauncherCModFeature &f)
{
    return f.package_name[0] ? f.package_name : f.package_id;
}

std::string lowered(std::string s)
{
    // The cast matters because tolower is undefined for negative char values. Folding goes byte by
    // byte, so a letter stored in several bytes is not folded as one letter.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool feature_matches(const char *search, const KestalLauncherCModFeature &f)
{
    if (!search[0])
        return true;
    // The search text is one substring, not a set of words. Fields are joined with spaces, so a
    // match may span two of them: the name "Wide Camera" with the id "cam" gives "Wide Camera
    // cam", which "camera cam" finds. The channel's untranslated long text is added too, so
    // "experimental" finds channel 1.
    std::string hay;
    for (const char *part : {f.feature_name, f.feature_id, f.group, f.author, f.description, f.package_name,
                             f.package_id, f.diagnostic_text})
        hay += (hay.empty() ? "" : " ") + std::string(part);
    if (const ChannelTag *tag = channel_tag(f.channel))
        hay += std::string(" ") + tag->long_text;
    return lowered(hay).find(lowered(search)) != std::string::npos;
}

// ---- The list ----

struct FeatureList {
    // items holds the features that match the search, while listed counts those the view may show
    // whatever the search says. The difference lets draw_list tell an empty installation from a
    // search without matches.
    std::vector<ModFeatureListItem> items;
    int listed = 0;
};

// Rebuilt from the provider every frame. It also repairs mod_feature_selected, which is a provider
// index and not a row number, so sorting and searching do not move the selection.
FeatureList build_list(LauncherModel *m)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    FeatureList list;
    const int n = p->feature_count(p->user_data);
    if (n <= 0) {
        m->mod_feature_selected = 0;
        return list;
    }
    // Features may have gone since the last frame: with selection 7 and 5 features left, the
    // selection becomes 4.
    if (m->mod_feature_selected >= n)
        m->mod_feature_selected = n - 1;
    list.items.reserve(static_cast<size_t>(n));
    int first_listed = -1;
    bool selection_listed = false;
    KestalLauncherCModFeature f;
    for (int i = 0; i < n; ++i) {
        if (!fetch_feature(p, i, f) || !launcher_mod_feature_listed(p, &f))
            continue;
        ++list.listed;
        if (first_listed < 0)
            first_listed = i;
        // Noted before the search test, so a selected feature that the search hides stays selected
        // and its details stay open while the player types.
        selection_listed = selection_listed || i == m->mod_feature_selected;
        if (feature_matches(m->mod_search, f))
            list.items.push_back({i, f});
    }
    // draw_list needs this order, since it forms its groups from neighbouring items.
    std::stable_sort(list.items.begin(), list.items.end(), mod_feature_less);
    // Reached when the selected index is no longer listed. The top visible row takes over, or,
    // when the search matches nothing, the first listed feature.
    if (list.listed > 0 && !selection_listed)
        m->mod_feature_selected = list.items.empty() ? first_listed : list.items.front().index;
    return list;
}

void draw_header(LauncherModel *m, const LauncherTheme &t)
{
    draw_mod_install_button(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all")))
        disable_all_mod_features(m);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                             sizeof m->mod_search);
    if (m->status_text[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_WARNING));
        mod_wrapped(m->status_text);
        ImGui::PopStyleColor();
    }
    mod_gap();
}

void draw_entry(LauncherModel *m, const LauncherTheme &t, const ModFeatureListItem &item)
{
    const KestalLauncherCModFeature &f = item.feature;
    // Both ids go on the ID stack because every row uses the same widget labels, and two packages
    // may use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    // ImGui edits this local copy. The record keeps its old state for this frame, and the next
    // rebuild shows what the provider accepted, so a refused change falls back by itself.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on))
        change_mod_feature(m, f, on);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s\n%s%s%s", tr(f.enabled ? "Disable" : "Enable"), f.feature_name, f.description,
                          f.diagnostic_text[0] ? "\n" : "", f.diagnostic_text);
    if (f.has_diagnostic) {
        ImGui::SameLine();
        mod_coloured(t, LT_WARNING, "!");
        if (f.diagnostic_text[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.diagnostic_text);
    }
    if (const ChannelTag *tag = channel_tag(f.channel)) {
        ImGui::SameLine();
        mod_coloured(t, tag->slot, tr(tag->short_text));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", tr(tag->long_text), tr(tag->note));
    }
    ImGui::SameLine();
    char label[320];
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.feature_name, shown_package_name(f),
                  f.package_version[0] ? "  " : "", f.package_version);
    // draw_detail runs later in the same frame and reads the new selection, so the pane follows
    // the click at once.
    if (mod_text_selectable("##entry", label, item.index == m->mod_feature_selected, ImVec2(0.0f, 44.0f)))
        m->mod_feature_selected = item.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_list(LauncherModel *m, const LauncherTheme &t, const FeatureList &list)
{
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    const std::vector<ModFeatureListItem> &items = list.items;
    // Each pass draws one run of items with equal group names. For the groups A, A, B the first
    // run covers items 0 and 1 and the second item 2. The first item of a run matches itself, so
    // end moves on and the loop finishes.
    for (size_t run = 0; run < items.size();) {
        const char *group = items[run].feature.group;
        size_t end = run;
        while (end < items.size() && std::strcmp(items[end].feature.group, group) == 0)
            ++end;
        // The headers share one label, so the group name on the ID stack is what tells them apart.
        // An empty group gets a fixed id of its own.
        ImGui::PushID(group[0] ? group : "##general");
        // Applied every frame while there is search text, so a match is not hidden inside a
        // collapsed group.
        if (m->mod_search[0])
            ImGui::SetNextItemOpen(true);
        if (mod_text_header("###group", group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t i = run; i < end; ++i)
                draw_entry(m, t, items[i]);
        ImGui::PopID();
        run = end;
    }
    if (items.empty())
        mod_coloured(t, LT_DIM_TEXT, tr(list.listed == 0 ? "No mod features installed." : "No matching features."));
    ImGui::EndChild();
}

// ---- The detail pane ----

void draw_quick_box(LauncherModel *m, const KestalLauncherCModFeature &f)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (!m->quick_controls || !p->feature_set_quick)
        return;
    bool shown = f.quick_visible != 0;
    // The && calls the provider only in the frame of the click; a zero result is a refusal and
    // puts its reason on the status line.
    if (ImGui::Checkbox(tr("Show in Quick Mods"), &shown) &&
        !p->feature_set_quick(p->user_data, f.package_id, f.feature_id, shown ? 1 : 0))
        mod_note_error(m);
}

void draw_origin(const LauncherTheme &t, const KestalLauncherCModFeature &f)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::Text("%s %s%s%s", tr("From"), shown_package_name(f), f.package_version[0] ? " " : "", f.package_version);
    ImGui::PopStyleColor();
    draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
    if (f.source_url[0]) {
        mod_coloured(t, LT_DIM_TEXT, tr("Source: "));
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(f.source_name[0] ? f.source_name : tr("Project page"), nullptr, f.source_url, t);
    }
}

void draw_camera_note(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModFeature &f)
{
    if (!f.camera_input)
        return;
    ImGui::Separator();
    mod_gap();
    mod_coloured(t, LT_PRIMARY, tr("3D camera controls"));
    mod_wrapped(tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                               "bindings before playing."
                             : "Enable this feature to expose its camera bindings on the Controller page."));
    if (f.enabled && ImGui::Button(tr("Review Camera Bindings")))
        launcher_model_open_config(m, 0);
    mod_gap();
}

void draw_feature_options(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModFeature &f)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (f.option_count <= 0)
        return;
    mod_gap();
    ImGui::Separator();
    // Starts empty, so leading options without a group get no heading. Options keep the provider's
    // order and a heading appears at each change: the groups "", "Audio", "" give no heading, then
    // "Audio", then "Configuration". A group that comes back later gets its heading again.
    std::string group;
    for (int j = 0; j < f.option_count; ++j) {
        KestalLauncherCModOption o{};
        if (!p->feature_option_get(p->user_data, f.package_id, f.feature_id, j, &o))
            continue;
        o.group[sizeof o.group - 1] = '\0';
        if (group != o.group) {
            group = o.group;
            mod_gap();
            mod_coloured(t, LT_PRIMARY, o.group[0] ? o.group : tr("Configuration"));
            ImGui::Separator();
        }
        draw_mod_feature_option(m, f, o);
    }
}

void draw_detail(LauncherModel *m, const LauncherTheme &t, const FeatureList &list)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    KestalLauncherCModFeature f;
    // Fetches the record again instead of searching the list, because the search may have filtered
    // the selected feature out and a checkbox in the list may have changed it this frame.
    if (list.listed == 0 || !fetch_feature(p, m->mod_feature_selected, f) || !launcher_mod_feature_listed(p, &f)) {
        mod_coloured(t, LT_DIM_TEXT, tr("Install or select a feature to configure it."));
        // ImGui needs EndChild for every BeginChild, on this early return as well.
        ImGui::EndChild();
        return;
    }
    mod_coloured(t, LT_ACCENT, f.feature_name);
    draw_quick_box(m, f);
    const ChannelTag *tag = channel_tag(f.channel);
    if (tag) {
        ImGui::SameLine();
        mod_coloured(t, tag->slot, tr(tag->long_text));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        mod_coloured(t, LT_DIM_TEXT, f.group);
    }
    draw_origin(t, f);
    if (tag) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, tag->slot));
        mod_wrapped(tr(tag->note));
        ImGui::PopStyleColor();
        mod_gap();
    }
    if (f.description[0]) {
        mod_wrapped(f.description);
        mod_gap();
    }
    draw_camera_note(m, t, f);
    draw_mod_feature_resources(m, t, f);
    draw_mod_feature_diagnostics(m, t, f);
    draw_feature_options(m, t, f);
    ImGui::EndChild();
}

} // namespace

// Compares group, name, package id and feature id in that order, the ids settling equal names.
// strcmp orders by byte value: the empty group comes first, and "Zoom" sorts before "audio". Equal
// items must give false, as stable_sort needs a strict ordering.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b)
{
    const KestalLauncherCModFeature &x = a.feature, &y = b.feature;
    // std::pair turns the character arrays into pointers, which gives all four pairs one type
    // although the fields may differ in size.
    for (const auto &[l, r] : {std::pair{x.group, y.group}, std::pair{x.feature_name, y.feature_name},
                               std::pair{x.package_id, y.package_id}, std::pair{x.feature_id, y.feature_id}})
        if (const int c = std::strcmp(l, r); c != 0)
            return c < 0;
    return false;
}

void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &f, bool enabled)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p)
        return;
    // The tests run left to right, so feature_enable is called only when it exists, the model
    // allows mod changes and the feature is listed. Only a successful enable goes on to ask for
    // missing resources.
    if (!p->feature_enable || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(p, &f) ||
        !p->feature_enable(p->user_data, f.package_id, f.feature_id, enabled ? 1 : 0))
        mod_note_error(m);
    else if (enabled)
        prompt_missing_mod_resources(m, f.package_id, f.feature_id, 0);
    mod_refresh_bios_status(m);
}

void disable_all_mod_features(LauncherModel *m)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable)
        return;
    // A negative count becomes 0 here; converted to size_t directly it would ask for a huge
    // vector. All records are read before the first change, so a failed read leaves every feature
    // as it was.
    std::vector<KestalLauncherCModFeature> snapshot(static_cast<size_t>(std::max(0, p->feature_count(p->user_data))));
    for (size_t i = 0; i < snapshot.size(); ++i)
        if (!fetch_feature(p, static_cast<int>(i), snapshot[i])) {
            mod_note_error(m);
            return;
        }
    // Indexes into the snapshot of what has been turned off so far, kept for the undo below.
    std::vector<size_t> disabled;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const KestalLauncherCModFeature &f = snapshot[i];
        if (!f.enabled || launcher_mod_feature_concealed(p, &f))
            continue;
        if (p->feature_enable(p->user_data, f.package_id, f.feature_id, 0)) {
            disabled.push_back(i);
            continue;
        }
        // Saved before the undo, because the calls that re-enable features may replace the
        // provider's error text.
        char kept[256] = "";
        if (const char *e = p->error ? p->error(p->user_data) : nullptr; e && *e)
            lm_copy(kept, e);
        // Undone in reverse order: if 0 and 2 were turned off and 5 is refused, 2 is enabled again
        // first and then 0. The results are ignored, and the message shown is the one for the
        // first refusal.
        for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
            p->feature_enable(p->user_data, snapshot[*it].package_id, snapshot[*it].feature_id,
                              snapshot[*it].enabled);
        if (kept[0])
            lm_copy(m->status_text, kept);
        else
            mod_note_error(m);
        return;
    }
    mod_refresh_bios_status(m);
    lm_copy(m->status_text, tr("All mod features disabled. Changes apply on PLAY."));
}

void draw_mod_feature_diagnostics(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModFeature &f)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // The feature's own text needs no callback and is drawn even when the provider has no
    // diagnostics list; has_diagnostic only chooses its colour.
    if (f.diagnostic_text[0]) {
        mod_gap();
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, f.has_diagnostic ? LT_WARNING : LT_DIM_TEXT));
        mod_wrapped(f.diagnostic_text);
        ImGui::PopStyleColor();
    }
    if (!p->diagnostic_count || !p->diagnostic_get)
        return;
    const int count = p->diagnostic_count(p->user_data, f.package_id, f.feature_id);
    if (count <= 0)
        return;
    mod_gap();
    mod_coloured(t, LT_PRIMARY, tr("Validation"));
    ImGui::Separator();
    for (int j = 0; j < count; ++j) {
        KestalLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user_data, f.package_id, f.feature_id, j, &d))
            continue;
        cut(d.title), cut(d.message), cut(d.other_package), cut(d.other_feature);
        ImGui::PushID(j);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, d.severity == 2 ? LT_WARNING : LT_DIM_TEXT));
        mod_wrapped(d.message);
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
        // The translated text is used as the format string here and below, so a translation must
        // keep the same %s placeholders.
        if (d.title[0])
            ImGui::Text(tr("Resource: %s"), d.title);
        // Package "base" with feature "hud" reads "base / hud", and without a package just "hud".
        // A package without a feature is not shown.
        if (d.other_feature[0])
            ImGui::Text(tr("Also involved: %s%s%s"), d.other_package, d.other_package[0] ? " / " : "",
                        d.other_feature);
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

void draw_mod_features(LauncherModel *m, const LauncherTheme &t)
{
    // Must come first, as the helpers below call feature_count and feature_get without null tests
    // of their own.
    if (!m || !mod_features_available(m->mod_provider))
        return;
    // Drawn before the list is built, so new search text or a click on "Disable all" already shows
    // in this frame's list.
    draw_header(m, t);
    const FeatureList list = build_list(m);
    draw_list(m, t, list);
    ImGui::SameLine();
    draw_detail(m, t, list);
}
