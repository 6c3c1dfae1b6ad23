// The files and folders a mod feature needs (see the header).
#include "mod_resources.h"

#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "mod_links.h"
#include "mods_page.h"
#include "panel_draw.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compared byte for byte with a resource's file_description, so it stays untranslated. It selects
// both the green of a ready pack and the wording of its button.
constexpr const char *kTexturePack = "HD texture pack";
const ImVec4 kReadyPackGreen{0.25f, 0.8f, 0.35f, 1.0f};

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// Forces a terminator into the last byte, so the provider's text can be used as a C string; a text
// that fills the array loses its last byte. Taking the array by reference lets the size be deduced
// and keeps plain pointers out.
template <size_t N> void cut(char (&text)[N])
{
    text[N - 1] = '\0';
}

void cut_record(KestalLauncherCModResource &r)
{
    cut(r.id), cut(r.label), cut(r.description), cut(r.path), cut(r.status), cut(r.file_patterns);
    cut(r.file_description), cut(r.kind);
}

// Drawing and prompting need all three slots. The helpers below call them unchecked, so this test
// has to come first.
bool has_resource_slots(const KestalLauncherCModProvider *p)
{
    return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

// Fills a fresh record and terminates its texts. The provider must already have passed
// has_resource_slots.
bool fetch_resource(const KestalLauncherCModProvider *p, const char *package_id, const char *feature_id, int index,
                    KestalLauncherCModResource &out)
{
    out = {};
    if (!p->feature_resource_get(p->user_data, package_id, feature_id, index, &out))
        return false;
    cut_record(out);
    return true;
}

bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The order of the tests matters: ready wins over everything, and the two "not installed" texts
// are dim even for a required resource. After that a required resource, or one with a path that is
// not ready, gets the warning colour, while an optional one with no path stays dim.
ImVec4 status_colour(const LauncherTheme &t, const KestalLauncherCModResource &r)
{
    if (r.ready)
        return std::strcmp(r.file_description, kTexturePack) == 0 ? kReadyPackGreen : theme_slot(t, LT_ACCENT);
    if (starts_with(r.status, "Not installed") || starts_with(r.status, "No texture pack installed"))
        return theme_slot(t, LT_DIM_TEXT);
    return r.required || r.path[0] ? theme_slot(t, LT_WARNING) : theme_slot(t, LT_DIM_TEXT);
}

// The text after the last '/' or '\'.
const char *last_component(const char *path)
{
    // Both separators count on every platform: "C:\Packs\HD" gives "HD". A path without a
    // separator is returned whole.
    const char *last = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            last = c + 1;
    return last;
}

const char *select_label(const KestalLauncherCModResource &r)
{
    // Tested before the kind, so a texture pack keeps this wording whether or not a folder is
    // already selected.
    if (std::strcmp(r.file_description, kTexturePack) == 0)
        return "Select Texture Pack Folder";
    const bool folder = mod_resource_is_directory(r);
    if (r.path[0])
        return folder ? "Change folder" : "Change file";
    return folder ? "Select folder" : "Select file";
}

// The terminator acts as a last comma, so the final piece is stored before returning.
// "*.zip,,*.bin" gives two patterns because empty pieces are dropped; spaces are kept, and an
// empty text gives an empty list.
std::vector<std::string> split_patterns(const char *patterns)
{
    std::vector<std::string> out;
    std::string piece;
    for (const char *c = patterns;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
            if (!*c)
                return out;
        } else {
            piece += *c;
        }
    }
}

void clear_selection(LauncherModel *m, const KestalLauncherCModFeature &f, const KestalLauncherCModResource &r)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // An empty path is how a selection is cleared; there is no separate slot for it.
    if (p->feature_resource_set_path(p->user_data, f.package_id, f.feature_id, r.id, ""))
        std::snprintf(m->status_text, sizeof m->status_text, tr("%s selection cleared. Changes apply on PLAY."),
                      r.label);
    else
        mod_note_error(m);
}

void open_folder(LauncherModel *m, const KestalLauncherCModResource &r)
{
    std::string url, error;
    // The opener runs only if the URL could be built, and either step leaves its reason in error.
    // The opener may give none, hence the general text below.
    if (launcher_directory_url(r.path, url, error) && mod_open_url(url.c_str(), error) == 0) {
        std::snprintf(m->status_text, sizeof m->status_text, tr("%s opened."), r.label);
        return;
    }
    std::snprintf(m->status_text, sizeof m->status_text, tr("Could not open folder: %s"),
                  error.empty() ? tr("The system folder opener failed.") : error.c_str());
}

void draw_resource(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModFeature &f,
                   const KestalLauncherCModResource &r)
{
    if (r.required)
        ImGui::TextUnformatted(r.label);
    else
        ImGui::Text("%s %s", r.label, tr("(optional)"));
    if (r.description[0])
        mod_wrapped(r.description);
    ImGui::PushStyleColor(ImGuiCol_Text, status_colour(t, r));
    mod_wrapped(r.status[0] ? r.status : tr("Not selected"));
    ImGui::PopStyleColor();
    if (r.path[0]) {
        mod_coloured(t, LT_DIM_TEXT, last_component(r.path));
        // Only the last part of the path is shown in the row; the tooltip gives the whole path,
        // passed through "%s" so that a percent sign in it is not read as a format.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", r.path);
    }
    if (ImGui::Button(tr(select_label(r))))
        pick_mod_feature_resource(m, f.package_id, f.feature_id, r);
    // A required resource can be changed but not cleared from here.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        // r is a copy taken before the row was drawn, so the rest of this row still shows the old
        // path; the cleared state appears when the record is fetched again.
        if (ImGui::Button(tr("Clear selection")))
            clear_selection(m, f, r);
    }
    if (mod_resource_is_directory(r) && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Open folder")))
            open_folder(m, r);
    }
    mod_gap();
}

} // namespace

// Any other kind, including an empty one, is treated as a file.
bool mod_resource_is_directory(const KestalLauncherCModResource &r)
{
    return std::strcmp(r.kind, "directory") == 0 || std::strcmp(r.kind, "folder") == 0;
}

void draw_mod_feature_resources(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCModFeature &f)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    if (!has_resource_slots(p))
        return;
    // Counted before anything is drawn, so a feature without resources gets no separator and no
    // heading.
    const int count = p->feature_resource_count(p->user_data, f.package_id, f.feature_id);
    if (count <= 0)
        return;
    mod_gap();
    ImGui::Separator();
    mod_gap();
    mod_coloured(t, LT_PRIMARY, tr("Files"));
    for (int j = 0; j < count; ++j) {
        KestalLauncherCModResource r;
        if (!fetch_resource(p, f.package_id, f.feature_id, j, r))
            continue;
        // Rows repeat the same button labels; the resource id keeps their ImGui ids apart.
        ImGui::PushID(r.id);
        draw_resource(m, t, f, r);
        ImGui::PopID();
    }
}

// The resource record carries no import flag, so every answer goes to
// feature_resource_set_path.
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const KestalLauncherCModResource &r, std::function<void(const char *, bool)> then)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_resource_set_path)
        return;
    // The picker may answer after this call has returned, so the answer owns copies of the ids and
    // the label instead of pointing into the caller's record. The model and provider are held as
    // plain pointers and must still exist when the answer comes.
    auto answer = [m, p, package = std::string(package_id), feature = std::string(feature_id),
                   id = std::string(r.id), label = std::string(r.label), then](const char *path) {
        bool accepted = false;
        // A null path means nothing was chosen: the provider is not called and the status line is
        // left alone.
        if (path) {
            accepted = p->feature_resource_set_path(p->user_data, package.c_str(), feature.c_str(), id.c_str(), path);
            if (accepted)
                std::snprintf(m->status_text, sizeof m->status_text, tr("%s verified. Changes apply on PLAY."),
                              label.c_str());
            else
                mod_note_error(m);
        }
        // Runs last, so a status text written by the continuation replaces the one set above.
        if (then)
            then(path, accepted);
    };
    // Patterns and their description go only to the file picker; an empty description is passed as
    // null.
    if (mod_resource_is_directory(r))
        ui_pick_folder(m, r.label, answer);
    else
        ui_pick_file(m, r.label, split_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                     answer);
}

// Asks for one missing required resource at a time, starting at index first. With four resources
// of which 1 and 3 are missing, the first call asks for 1; once that is accepted, the search
// resumes at 2 and asks for 3, then resumes at 4 and ends.
void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id, int first)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!has_resource_slots(p))
        return;
    const int count = p->feature_resource_count(p->user_data, package_id, feature_id);
    for (int i = std::max(0, first); i < count; ++i) {
        KestalLauncherCModResource r;
        // A resource that already has a path is passed over even if it is not ready.
        if (!fetch_resource(p, package_id, feature_id, i, r) || !r.required || r.path[0])
            continue;
        auto next = [m, package = std::string(package_id), feature = std::string(feature_id), i,
                     label = std::string(r.label)](const char *path, bool accepted) {
            // Only an accepted path carries the chain on. A refused one ends it with the
            // provider's error still on the status line, and a dismissed picker ends it with the
            // reminder below.
            if (accepted)
                prompt_missing_mod_resources(m, package.c_str(), feature.c_str(), i + 1);
            else if (!path)
                std::snprintf(m->status_text, sizeof m->status_text,
                              tr("%s not selected. Select it under Files before PLAY."), label.c_str());
        };
        pick_mod_feature_resource(m, package_id, feature_id, r, next);
        // Leaves after one request; the continuation looks for the next, so pickers do not pile
        // up.
        return;
    }
}
