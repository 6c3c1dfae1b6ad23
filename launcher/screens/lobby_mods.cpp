/*
 * Draws the lobby's two mod dialogs afresh each frame from the mod provider, the netplay service
 * table and the frame's snapshot. The mods dialog gives a host switchable feature rows and a guest
 * the plan rows with download arrows; actions in either report failures through the model's status
 * text, which is drawn below the list in the same frame. The files dialog keeps two statics
 * between frames, a wanted flag and the last key list, so a dismissed dialog stays away until the
 * list grows again. Neither popup is opened while the picker is open.
 */
#include "lobby_mods.h"

#include "builtin_picker.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_options.h"
#include "mod_resources.h"
#include "mods_page.h"
#include "panel_draw.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <vector>

bool s_lobby_files_open = false;
// Starts empty, so the first non-empty key list already counts as growth and brings the files
// dialog up.
std::string s_lobby_files_seen;

namespace {

// The wrap position is window-local, hence the cursor's own x plus 520, the width of the list
// boxes. Text goes out unformatted, so a percent sign in a service message is drawn as it stands.
void wrapped_in(const LauncherTheme &t, int slot, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// For optional service calls: the caller picks the value that stands for a missing entry, for
// example -1 for "no download running".
int ask(int (*op)(void *), void *user, int otherwise)
{
    return op ? op(user) : otherwise;
}

// Falls back to a general message when the provider has no error call, or when that call gives
// null or an empty text.
void provider_failure(LauncherModel *m, const KestalLauncherCModProvider *p)
{
    const char *e = p->error ? p->error(p->user_data) : nullptr;
    lm_copy(m->status_text, e && e[0] ? e : "The mod operation failed.");
}

void host_feature_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                      const KestalLauncherCModFeature &f)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // Both ids are pushed because every row's checkbox has the same "##en" label; the pair keeps
    // equal feature ids of two packages apart.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
        // The checkbox changes only the local copy. The provider holds the real state and is read
        // again next frame, so a refused switch shows its old value again.
        if (p->feature_enable && p->feature_enable(p->user_data, f.package_id, f.feature_id, on ? 1 : 0)) {
            // The service is told only after the provider accepted the change, in either
            // direction; the prompt for missing files follows only when a feature is turned on.
            if (np->mod_offer_changed)
                np->mod_offer_changed(np->user);
            if (on)
                prompt_missing_mod_resources(m, f.package_id, f.feature_id, 0);
        } else {
            provider_failure(m, p);
        }
    }
    if (f.has_diagnostic) {
        ImGui::SameLine();
        mod_coloured(t, LT_WARNING, "!");
        if (f.diagnostic_text[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.diagnostic_text);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.feature_name);
    if (f.package_name[0] || f.package_version[0]) {
        ImGui::SameLine();
        char line[300];
        // The package id stands in for an empty name: id "abc" with version "1.0" reads "(abc
        // 1.0)".
        std::snprintf(line, sizeof line, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                      f.package_version);
        mod_coloured(t, LT_DIM_TEXT, line);
    }
    // Uses the copy read before the checkbox was handled, so the options of a feature just
    // switched on appear from the next frame.
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
        ImGui::Indent(24.0f);
        for (int i = 0; i < f.option_count; ++i) {
            KestalLauncherCModOption o{};
            if (p->feature_option_get(p->user_data, f.package_id, f.feature_id, i, &o))
                draw_mod_feature_option(m, f, o);
        }
        ImGui::Unindent(24.0f);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
}

void host_list(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520.0f, 300.0f), true);
    const int count = p->feature_count ? p->feature_count(p->user_data) : 0;
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        KestalLauncherCModFeature f{};
        // Unreadable and unlisted features are passed over but keep their index, as i is the
        // provider's own numbering.
        if (!p->feature_get || !p->feature_get(p->user_data, i, &f) || !launcher_mod_feature_listed(p, &f))
            continue;
        host_feature_row(m, t, np, f);
        ++drawn;
    }
    if (!drawn)
        mod_coloured(t, LT_DIM_TEXT,
                     launcher_mod_listed_feature_count(p) > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                              : "No mod features installed.");
    ImGui::EndChild();
}

// Shows a small progress bar while this entry downloads (0 to 99), otherwise a drawn arrow over an
// invisible button. Any other progress value, such as -1 or -2, gives the arrow, so a failed entry
// can be tried again.
void download_arrow(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                    const KestalLauncherCNetplayPlanEntry &e, int index, int progress, bool supported)
{
    const float side = ImGui::GetTextLineHeight() + 4.0f;
    // Puts the square flush with the right edge of the content area, on the same line as the row's
    // text.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
    if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(progress / 100.0f, ImVec2(side, side), "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
        return;
    }
    // Taken before the button is placed, because the button moves the cursor and the arrow is
    // drawn by hand at this spot.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!supported);
    const bool pressed = ImGui::InvisibleButton("##get", ImVec2(side, side));
    ImGui::EndDisabled();
    const ImU32 col = ImGui::GetColorU32(theme_slot(t, supported ? LT_TEXT : LT_BORDER));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float cx = at.x + side * 0.5f;
    dl->AddLine(ImVec2(cx, at.y + 3.0f), ImVec2(cx, at.y + side - 6.0f), col, 1.5f);
    dl->AddTriangleFilled(ImVec2(cx - 4.0f, at.y + side - 8.0f), ImVec2(cx + 4.0f, at.y + side - 8.0f),
                          ImVec2(cx, at.y + side - 4.0f), col);
    // A disabled item normally reports no hover; the flag lets the tooltip explain why the arrow
    // is greyed out. The draw list calls above add no item, so this still asks about the button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (!supported)
            ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", e.title, e.version);
        else if (e.installed)
            ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                              "not working)",
                              e.title, e.version);
        else
            ImGui::SetTooltip("Download %s %s from the host", e.title, e.version);
    }
    if (!pressed)
        return;
    // 0 means started and clears an older message, -2 means another download is still running, and
    // anything else, including the -1 used for a missing call, counts as not started.
    const int answer = np->download_entry ? np->download_entry(np->user, index) : -1;
    if (answer == 0)
        m->status_text[0] = '\0';
    else if (answer == -2)
        std::snprintf(m->status_text, sizeof m->status_text,
                      "Already downloading \xE2\x80\x94 let it finish, then get %s.", e.title);
    else
        std::snprintf(m->status_text, sizeof m->status_text, "Could not start the download for %s.", e.title);
}

void plan_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
              const KestalLauncherCNetplayPlanEntry &e, int index, bool supported)
{
    ImGui::PushID(index);
    // -2 marks a failed download and 0 to 99 a running one; -1 is also what a missing call gives.
    const int u = np->entry_progress ? np->entry_progress(np->user, index) : -1;
    mod_coloured(t, e.installed ? LT_GOOD : LT_WARNING, e.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(e.title);
    // A failed download outranks the entry's own note, and "not installed" is used only when there
    // is no note. Version "1.2" of an entry that is not installed and has no note reads "1.2 — not
    // installed".
    const char *note = u == -2 ? "download failed" : e.note[0] ? e.note : e.installed ? "" : "not installed";
    char line[400];
    std::snprintf(line, sizeof line, "%s%s%s%s", e.version, note[0] ? "  \xE2\x80\x94 " : "", note,
                  e.built_in ? "  [built-in]" : "");
    ImGui::SameLine();
    mod_coloured(t, LT_DIM_TEXT, line);
    download_arrow(m, t, np, e, index, u, supported);
    if (e.host_runs[0]) {
        ImGui::Indent(24.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        const char *start = e.host_runs;
        // Prints one "host runs:" line for each newline-separated piece. The length is passed to
        // the format, so the pieces need no copies and the entry is left unchanged.
        for (;;) {
            const char *end = std::strchr(start, '\n');
            const int len = static_cast<int>(end ? end - start : std::strlen(start));
            ImGui::Text("host runs: %.*s", len, start);
            if (!end)
                break;
            start = end + 1;
        }
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::Unindent(24.0f);
    }
    ImGui::Separator();
    ImGui::PopID();
}

// Draws the plan list, then either the all-clear or the warnings and download controls. The
// missing count comes from the service and is not derived from the rows drawn here.
void guest_plan(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    const int n = ask(np->plan_count, np->user, 0);
    const int missing = ask(np->plan_missing_count, np->user, 0);
    const int batch = ask(np->download_progress, np->user, -1);
    // A service without this call is taken to support downloads.
    const bool supported = ask(np->downloads_supported, np->user, 1) != 0;
    bool other_dump = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520.0f, 260.0f), true);
    if (n == 0)
        mod_coloured(t, LT_DIM_TEXT, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    for (int i = 0; i < n && np->plan_get; ++i) {
        KestalLauncherCNetplayPlanEntry e{};
        if (!np->plan_get(np->user, i, &e))
            continue;
        // The entry's texts are ended inside their fields before the string calls below read them.
        e.package[sizeof e.package - 1] = e.version[sizeof e.version - 1] = e.title[sizeof e.title - 1] = '\0';
        e.note[sizeof e.note - 1] = e.host_runs[sizeof e.host_runs - 1] = '\0';
        // Hides only installed packages that the provider does not list; an entry that is not
        // installed is shown in any case, since the player has to act on it.
        if (e.installed && !launcher_mod_package_listed(p, e.package))
            continue;
        other_dump = other_dump || (!e.installed && std::strstr(e.note, "image"));
        // Passes the plan index i, not a count of drawn rows, because the progress and download
        // calls address entries by it even when earlier ones were skipped.
        plan_row(m, t, np, e, i, supported);
    }
    ImGui::EndChild();
    // Nothing missing ends the panel here, so the download controls and transfer error below
    // belong to an incomplete set. An empty plan gets no all-clear, as the list already says so.
    if (missing <= 0) {
        if (n > 0)
            mod_coloured(t, LT_GOOD, "You have every mod this lobby needs.");
        return;
    }
    char line[400];
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    wrapped_in(t, LT_WARNING, line);
    if (other_dump)
        wrapped_in(t, LT_WARNING, "One or more mods target a different dump of this game than yours. Downloading "
                                  "will not help \xE2\x80\x94 the host and you need the same disc image.");
    if (supported) {
        std::snprintf(line, sizeof line,
                      "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                      "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                      "from a host you trust.",
                      missing);
        wrapped_in(t, LT_DIM_TEXT, line);
        // A batch value of 0 to 99 swaps the button for a bar with Cancel: 40 fills it to 0.4. At
        // -1 or 100 the download button is back.
        if (batch >= 0 && batch <= 99) {
            ImGui::ProgressBar(batch / 100.0f, ImVec2(320.0f, 0.0f));
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(100.0f, 0.0f)) && np->cancel_downloads)
                np->cancel_downloads(np->user);
        } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200.0f, 0.0f))) {
            if (np->download_all && np->download_all(np->user) == 0)
                m->status_text[0] = '\0';
            else
                lm_copy(m->status_text, "The download did not start. Leave and re-join to be offered these mods, or "
                                        "install them yourself.");
        }
    } else {
        wrapped_in(t, LT_DIM_TEXT, "This build cannot download mods from the host yet. Install them yourself to "
                                   "play. You can stay in the lobby \xE2\x80\x94 the match simply will not start "
                                   "until every player has them.");
    }
    char failure[256] = "";
    // The comma expression ends the text inside the buffer before its first character is tested,
    // so a reported error with no text draws nothing.
    if (np->transfer_error && np->transfer_error(np->user, failure, sizeof failure) &&
        (failure[sizeof failure - 1] = '\0', failure[0])) {
        std::snprintf(line, sizeof line, "Transfer failed: %s", failure);
        wrapped_in(t, LT_WARNING, line);
    }
}

// Names one needed file as package/feature/id. The same key detects changes in the list and keeps
// the widgets of each row apart.
std::string key_of(const LobbyMissingFile &f)
{
    return f.package + "/" + f.feature + "/" + f.resource.id;
}

} // namespace

// The caller passes a non-null np, which is used here without a test. The lobby's mods_open flag
// is the request to show the dialog, and the popup follows it.
void draw_lobby_mods_dialog(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                            const LobbySnapshot &snap)
{
    LauncherLobby &l = m->lobby;
    if (!m->mod_provider)
        return;
    if (l.mods_open && !g_picker.open && !ImGui::IsPopupOpen("Lobby Mods"))
        ImGui::OpenPopup("Lobby Mods");
    bool open = l.mods_open != 0;
    if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close cross makes BeginPopupModal clear open and return false, so the
        // request has to be dropped here or the popup would open again next frame.
        if (!open)
            l.mods_open = 0;
        return;
    }
    const bool host = snap.local_is_host != 0;
    wrapped_in(t, LT_DIM_TEXT,
               host ? "Everyone in this lobby runs the mods you pick here."
                    : "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::Spacing();
    if (host)
        host_list(m, t, np);
    else
        guest_plan(m, t, np);
    if (m->status_text[0])
        wrapped_in(t, LT_WARNING, m->status_text);
    ImGui::Spacing();
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f)) || !open) {
        // Closing the popup alone is not enough: with mods_open still set, the next frame would
        // open it again.
        l.mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_files_dialog(LauncherModel *m, const LauncherTheme &t, const LobbySnapshot &snap,
                             const std::vector<LobbyMissingFile> &files)
{
    // Leaves before the key list is touched, so a need that appears meanwhile is still new when
    // the dialog may show again.
    if (m->lobby.mods_open || snap.cannot_launch)
        return;
    std::string keys;
    for (const LobbyMissingFile &f : files)
        keys += key_of(f) + ";";
    if (keys != s_lobby_files_seen) {
        // Only a longer key string raises the dialog. Selecting one of two files shortens it,
        // which is remembered without reopening a dialog the player put off.
        if (keys.size() > s_lobby_files_seen.size())
            s_lobby_files_open = true;
        s_lobby_files_seen = keys;
    }
    // With nothing left to select the flag goes false, and BeginPopupModal closes a popup that is
    // still up when it is handed a false flag.
    if (files.empty())
        s_lobby_files_open = false;
    else if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen("Mod files needed"))
        ImGui::OpenPopup("Mod files needed");
    // ImGui writes to the flag itself, so the close cross has the same lasting effect as "Later".
    if (!ImGui::BeginPopupModal("Mod files needed", &s_lobby_files_open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    wrapped_in(t, LT_TEXT,
               snap.local_is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                    "them before you start the match."
                                  : "The host enabled mods that use files from your own copy of other games. Select "
                                    "them so the match can start.");
    ImGui::Spacing();
    for (const LobbyMissingFile &f : files) {
        // Rows share the button texts "Select file" and "Change file", so each needs its own id
        // scope.
        ImGui::PushID(key_of(f).c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(f.resource.label);
        ImGui::SameLine();
        mod_coloured(t, LT_DIM_TEXT, ("(" + f.title + ")").c_str());
        if (f.resource.description[0])
            wrapped_in(t, LT_DIM_TEXT, f.resource.description);
        wrapped_in(t, LT_WARNING, f.resource.status[0] ? f.resource.status : "Not selected");
        // A file can have a path and still be in this list, because the list goes by the
        // resource's ready mark and not by its path.
        if (ImGui::Button(f.resource.path[0] ? "Change file" : "Select file"))
            pick_mod_feature_resource(m, f.package.c_str(), f.feature.c_str(), f.resource);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("Later", ImVec2(120.0f, 0.0f))) {
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
