// The first-run setup wizard: the toolchain page, the media page (BIOS,
// the game image or every disc of a set, the host's prepare step) and
// their buttons. The three project links are configuration values: the
// toolchain repository is the toolchain feed's address when one is set.
#include "setup_wizard.h"

#include "builtin_picker.h"
#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "lm_text.h"
#include "panel_draw.h"
#include "shell_assets.h"
#include "verdict_block.h"
#include "core/base/text_compare.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Draws the setup popup and turns its buttons into calls on the launcher model.
// draw_setup_wizard_modal is the entry point, run each frame: it polls the job, then shows the
// progress modal, an embedded file picker, the toolchain page or the media page. Each page reads
// its state afresh from the model, so picks and job results appear without being passed between
// functions. A page returns true when a job has started, and the entry point then swaps the popup
// for the progress modal in the same frame. The setup_ functions after the namespace derive rows,
// colours and hints without drawing, except setup_url_link.
constexpr const char *kDash = "\xE2\x80\x94";
constexpr const char *kToolchainRepoName = "quenlet-toolchains";
constexpr const char *kReReleaseExample = "e.g. a re-release bought from a console's digital store";

// draw_disc_rows passes this table with a literal count of 6, so adding or removing a pattern
// means changing that number, and the label below, as well.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char *kDiscLabel = "Disc image (.cue .bin .img .iso .car .chd)";

void coloured(const LauncherTheme &t, int slot, const char *text)
{
    ImGui::TextColored(theme_slot(t, slot), "%s", text);
}

// TextWrapped takes no colour argument, so the colour is pushed around it. The text goes through
// "%s" because paths and job messages may contain percent signs.
void wrapped(const LauncherTheme &t, int slot, const std::string &text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Results are cut at 1023 bytes by the fixed buffer. Arguments reach snprintf unconverted, so they
// must match the format exactly, and a std::string has to be passed as c_str().
template <typename... Args> std::string format(const char *f, Args... args)
{
    char text[1024];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// Only the haystack is raised to upper case, so the needle must already be upper case: "Game Boy"
// is found by "GAME BOY" but never by "Game Boy". A null haystack is treated as empty.
bool contains_ci(const char *haystack, const char *needle)
{
    std::string h = haystack ? haystack : "", n = needle;
    for (char &c : h)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h.find(n) != std::string::npos;
}


// The title being set up: this build's, or another title's disc's own name.
const char *game_title(const LauncherModel *m)
{
    if (launcher_model_setup_new_title_disc(m))
        return m->disc_serial[0] ? m->disc_serial : "this disc's title";
    return m->title && *m->title ? m->title : "this game";
}

const char *noun(const LauncherModel *m)
{
    return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

bool busy(const LauncherModel *m)
{
    return launcher_model_job_running(m);
}

// Decides both whether page 0 can be shown and whether the media page gets a Back button, so the
// two cannot disagree.
bool toolchain_step(const LauncherModel *m)
{
    return m->offers.setup_hooks && m->setup.offers_toolchain;
}

bool bios_step(const LauncherModel *m)
{
    return launcher_model_bios_applies(m);
}

bool has_prepare_hook(const LauncherModel *m)
{
    return m->setup.prepare_disc || m->setup.prepare_generate;
}

bool disc_checks(const LauncherModel *m)
{
    return m->profile && m->profile->disc_based;
}

// A size text of "--" counts as no usable image even when a path is selected. The prepare button
// and setup_image_ok both rest on this test.
bool image_sized(const LauncherModel *m)
{
    return m->rom_selected && m->rom_path[0] && std::strcmp(m->rom_size, "--") != 0;
}

// A button that is disabled unless enabled; true when pressed.
bool button(const char *label, bool enabled, ImVec2 size = ImVec2(0, 0))
{
    // EndDisabled adds no item of its own, so a hover_tip call placed right after this function
    // still refers to the button.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

void hover_tip(const char *tip)
{
    // Refers to the last item drawn, so it must follow that item directly. AllowWhenDisabled lets
    // a greyed-out button explain itself, and a null or empty tip draws nothing, which lets
    // callers pass a blocker or hint straight through.
    if (tip && *tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tip);
}

// The toolchain packs' repository: the configured feed; none is built in.
std::string toolchain_repo()
{
    // Read from the environment on every call. Unset and empty are treated alike, and callers test
    // the result with empty() before they offer a link.
    const char *feed = std::getenv("QUENLET_TOOLCHAIN_FEED");
    return feed && *feed ? feed : "";
}

// "owner/quenlet-toolchains" from the repository's address.
std::string toolchain_repo_label()
{
    // Trailing slashes go first, or the last slash would not mark the repository name.
    // "host/team/packs/" becomes "host/team/packs", the owner is "team", and the label is
    // "team/quenlet-toolchains": the address's own last part is replaced by the constant.
    std::string repo = toolchain_repo();
    while (!repo.empty() && repo.back() == '/')
        repo.pop_back();
    const size_t name_at = repo.find_last_of('/');
    if (name_at == std::string::npos || name_at == 0)
        return kToolchainRepoName;
    // name_at is at least 1 here, so the subtraction cannot wrap.
    const size_t owner_at = repo.find_last_of('/', name_at - 1);
    // With "team/packs" there is no earlier slash and owner_at is npos. The unsigned arithmetic
    // then wraps back to a length of name_at, 4, which together with start 0 still yields "team".
    const std::string owner = repo.substr(owner_at == std::string::npos ? 0 : owner_at + 1, name_at - owner_at - 1);
    return owner + "/" + kToolchainRepoName;
}

// The job's status and error; with_error false where the error stands
// beside the button that ran the job.
void show_setup_texts(LauncherModel *m, const LauncherTheme &t, bool with_error = true)
{
    if (m->job.status[0])
        wrapped(t, LT_GOOD, m->job.status);
    if (with_error && m->job.error[0])
        wrapped(t, LT_WARNING, m->job.error);
}

void quit_button(LauncherModel *m)
{
    // Only records the request in pending_action; the popup is not closed here and the rest of the
    // frame is drawn as usual.
    if (ImGui::Button(launcher_i18n_text("Quit")))
        m->pending_action = LM_ACTION_CLOSE;
}

// ---- The toolchain page ----

void toolchain_zip_row(LauncherModel *m, const LauncherTheme &t)
{
    LauncherWizard &w = m->wizard;
    ImGui::TextUnformatted("Toolchain zip");
    coloured(t, LT_DIM_TEXT, "Select a cmake-clang-v1-*.zip from");
    ImGui::SameLine();
    ImGui::TextUnformatted(toolchain_repo_label().c_str());
    ImGui::SameLine();
    coloured(t, LT_DIM_TEXT, "releases.");
    if (!toolchain_repo().empty())
        setup_url_link(t, "Open quenlet-toolchains releases", (toolchain_repo() + "/releases").c_str());
    coloured(t, w.toolchain_zip[0] ? LT_GOOD : LT_WARNING, w.toolchain_zip[0] ? "OK" : "Needed");
    ImGui::SameLine();
    if (w.toolchain_zip[0]) {
        char shown[LM_PATH];
        coloured(t, LT_TEXT, elide_left(w.toolchain_zip, 320.0f, shown, sizeof shown));
    } else {
        coloured(t, LT_DIM_TEXT, "(none selected)");
    }
    ImGui::SameLine();
    if (ImGui::Button("Browse zip\xE2\x80\xA6##tc")) {
        PickRequest r;
        r.kind = PICK_OPEN;
        r.title = "Select cmake-clang-v1 toolchain zip";
        r.filters = {"*.zip"};
        r.filter_label = "Toolchain zip archives";
        r.start_path = w.toolchain_zip;
        // An embedded picker is drawn inside the wizard's own popup: draw_setup_wizard_modal
        // checks this flag and shows the picker in place of the page.
        r.embedded = true;
        // The callback holds the model pointer, so the model must outlive the picker. A null path
        // leaves the earlier zip selected.
        r.on_pick = [m](const char *path) {
            if (!path)
                return;
            lm_copy(m->wizard.toolchain_zip, sizeof m->wizard.toolchain_zip, path);
            // The old error belonged to the previous choice, so a new zip clears it.
            m->job.error[0] = '\0';
        };
        ui_pick(m, std::move(r));
    }
}

// True when a job started and the progress modal takes the popup's place.
bool draw_toolchain_page(LauncherModel *m, const LauncherTheme &t)
{
    LauncherWizard &w = m->wizard;
    // The page has two modes. It offers an update when a newer pack is known, a toolchain is
    // already in place and the user has not chosen to keep it; otherwise it is the first
    // installation.
    const bool update = w.update_available && w.toolchain_done && !w.keep_toolchain;
    coloured(t, LT_PRIMARY, update ? "Toolchain update" : "Build tools");
    wrapped(t, LT_DIM_TEXT,
            update ? format("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                            "install for this session, or install from an offline zip.",
                            game_title(m))
                   : format("%s builds game sources on your machine. Install the portable cmake/clang pack "
                            "(cmake-clang-v1), or provide a matching zip for offline setup.",
                            game_title(m)));
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped(t, LT_DIM_TEXT,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
            "asset from the repo below).");
    // Appears as soon as either version is known, with a dash for the other. In update mode it is
    // drawn even when both are empty.
    if (update || w.installed_version[0] || w.latest_version[0]) {
        const std::string line = format("Installed: %s   Latest: %s",
                                        w.installed_version[0] ? w.installed_version : kDash,
                                        w.latest_version[0] ? w.latest_version : kDash);
        coloured(t, update ? LT_WARNING : LT_GOOD, line.c_str());
    }
    if (!toolchain_repo().empty()) {
        coloured(t, LT_DIM_TEXT, "Source / manual download:");
        ImGui::SameLine();
        setup_url_link(t, toolchain_repo_label().c_str(), toolchain_repo().c_str());
    }
    // Checkbox needs a bool, while the model's field is used as an integer flag, so the value goes
    // through a local and is written back only on a change.
    bool download = w.auto_download != 0;
    // ImGui hides the text after ## but makes it part of the widget's ID.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        w.auto_download = download ? 1 : 0;
        // Switching to the download makes an error about the zip out of date. Unticking leaves the
        // error alone, since the zip row clears it once a file is chosen.
        if (download)
            m->job.error[0] = '\0';
    }
    if (!w.auto_download)
        toolchain_zip_row(m, t);
    show_setup_texts(m, t);
    bool started = false;
    if (button(update ? "Update##tc_next" : "Next##tc_next", launcher_model_can_advance_toolchain(m))) {
        launcher_model_start_ensure_toolchain(m);
        // Asks whether a job is running instead of assuming that the start worked. If nothing
        // started, the page stays up and can show the error from the model.
        started = busy(m);
    }
    if (!launcher_model_can_advance_toolchain(m))
        hover_tip("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip"))
            launcher_model_skip_toolchain_update(m);
        hover_tip("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    quit_button(m);
    return started;
}

// ---- The media page ----

void draw_heading(LauncherModel *m, const LauncherTheme &t, bool confirm_only, bool regen)
{
    // The cases are tried in order of priority: a disc of another title, then a BIOS that needs a
    // rebuild, then a finished build that only wants its files confirmed, and last a first setup.
    // If several hold, the earliest sets the whole heading.
    const SetupFamily family = setup_family(m->platform_name);
    const bool bios = bios_step(m);
    std::string title, text;
    if (launcher_model_setup_new_title_disc(m)) {
        title = format("Set up %s", game_title(m));
        text = format("This disc is not the title this build was made for. Generate & rebuild translates the "
                      "program on it and builds the program for %s (minutes the first time); a game.toml for it "
                      "is written in the project folder when there is none, for you to edit.",
                      game_title(m));
    } else if (regen) {
        // When the model can prepare the BIOS itself, it also supplies the title and note, and the
        // generic rebuild text is not used.
        if (launcher_model_bios_prepare_available(m)) {
            title = launcher_model_bios_prepare_title(m);
            text = launcher_model_bios_prepare_note(m);
        } else {
            title = "Rebuild required for this BIOS";
            text = format("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                          "rebuild to compile this one in (you need a disc image for that), or switch back to "
                          "OpenBIOS to play now.",
                          game_title(m));
        }
    } else if (confirm_only) {
        title = bios ? format("Confirm BIOS and %s", noun(m)) : format("Confirm %s", noun(m));
        if (bios && family == SETUP_PS1)
            text = format("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          game_title(m));
        else if (bios)
            text = format("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          noun(m));
        else
            text = format("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          noun(m));
    } else {
        title = "Setup required";
        // Super Nintendo is tested before the BIOS check so that it keeps its own wording. The
        // branches after !bios can take it for granted that a BIOS step is shown.
        if (family == SETUP_SNES)
            text = format("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you "
                          "must legally own this dump).",
                          game_title(m), noun(m));
        else if (!bios)
            text = format("%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                          "this dump).",
                          game_title(m), noun(m));
        else if (family == SETUP_PS1)
            text = format("%s needs a %s to launch. You must legally own the dumps.", game_title(m), noun(m));
        else if (family == SETUP_GBA)
            text = format("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                          "below (you must legally own these dumps).",
                          game_title(m), noun(m));
        else
            text = format("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                          "legally own these dumps).",
                          game_title(m), noun(m));
    }
    coloured(t, LT_PRIMARY, title.c_str());
    wrapped(t, LT_DIM_TEXT, text);
}

void draw_bios_step(LauncherModel *m, const LauncherTheme &t)
{
    const SetupFamily family = setup_family(m->platform_name);
    ImGui::TextUnformatted(family == SETUP_GBA   ? "1. GBA BIOS (required)"
                           : family == SETUP_PS1 ? "1. PlayStation BIOS (optional)"
                                                 : "1. BIOS");
    wrapped(t, LT_DIM_TEXT,
            family == SETUP_GBA ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 "
                                  "dumped from a Game Boy Advance). Setup packages do not ship a redistributable GBA "
                                  "BIOS."
            : family == SETUP_PS1 ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump "
                                    "(exactly 512 KB)."
                                  : "Browse for a BIOS image required by this console.");
    // setup_bios_row makes the choices, so this function only draws them and the platform's
    // default BIOS is treated the same in the text, its colour and the button.
    const SetupBiosRow row = setup_bios_row(m);
    coloured(t, row.ok ? LT_GOOD : LT_WARNING, row.ok ? "OK" : "Needed");
    ImGui::SameLine();
    char shown[LM_PATH];
    // A real path is shortened from the left, which keeps the file name visible; placeholders such
    // as "OpenBIOS" are printed whole.
    coloured(t, row.path_colour, m->settings.bios_path[0] ? elide_left(row.path.c_str(), 300.0f, shown, sizeof shown)
                                                           : row.path.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Browse BIOS##setup"))
        request_bios_picker(m,
                            family == SETUP_GBA   ? "Select GBA BIOS (gba_bios.bin)"
                            : family == SETUP_PS1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                                  : "Select BIOS file",
                            true);
    if (family == SETUP_PS1) {
        ImGui::SameLine();
        // Enabled only while a BIOS path is set, because without one OpenBIOS is already in use.
        // The tip from the row explains either state.
        if (button("Use OpenBIOS##setup", row.use_openbios))
            launcher_model_request_bios_path(m, "");
        hover_tip(row.use_openbios_tip);
    }
    // The message is a warning if the BIOS still needs preparing or if a chosen file failed its
    // check. With no file chosen it is plain information, even when bios_ok is false.
    if (m->bios_message[0])
        wrapped(t, m->bios_needs_prepare || (m->settings.bios_path[0] && !m->bios_ok) ? LT_WARNING : LT_DIM_TEXT,
                m->bios_message);
}

void disc_set_tooltip()
{
    // Tests the item drawn just before the call, so draw_disc_set must call this directly after
    // the "(?)" text.
    if (!ImGui::IsItemHovered())
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(format("velmorant games require a .cue + .bin dump of the disc, a .chd compressed dump, or "
                                  "an official re-release image (.car, %s).\n\nA single-track .bin or .iso cannot be "
                                  "converted to multitrack. Redump-style dumps are the usual source; you can make "
                                  "your own from the original disc with a disc dumping tool.\n\nAlways point "
                                  "Generate at the .cue when one exists.",
                                  kReReleaseExample)
                               .c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void draw_disc_rows(LauncherModel *m, const LauncherTheme &t, int count)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    // The child window gets exactly the height of its rows, since its scrollbar is turned off.
    // With 27 pixels per row including 4 of spacing, three rows take 3 * 27 - 4 = 77, and padding
    // of 8 above and below makes 93.
    const float rows = static_cast<float>(count) * ImGui::GetFrameHeightWithSpacing() - style.ItemSpacing.y;
    ImGui::BeginChild("##setup_discs", ImVec2(0.0f, rows + 2.0f * style.WindowPadding.y), true,
                      ImGuiWindowFlags_NoScrollbar);
    for (int slot = 0; slot < count; ++slot) {
        // Every row has a button labelled "Browse"; the slot number on the ID stack keeps ImGui
        // from taking them for one widget.
        ImGui::PushID(slot);
        const std::string label = launcher_model_disc_label(m, slot);
        ImGui::AlignTextToFramePadding();
        coloured(t, LT_TEXT, label.c_str());
        ImGui::SameLine();
        const float right = ImGui::GetWindowContentRegionMax().x;
        // Space left for the name between the label and the 88-pixel button. With the right edge
        // at 600, spacing of 8 and the cursor at 120, that is 600 - 88 - 8 - 120 = 384. The floor
        // of 20 keeps a long label from producing a negative width.
        const float room = std::max(20.0f, right - 88.0f - style.ItemSpacing.x - ImGui::GetCursorPosX());
        char shown[LM_PATH];
        // A located disc shows its path with the full text in the tip. Otherwise a suggested file
        // name is shown dimmed, and a slot without a suggestion says that nothing is selected.
        if (launcher_model_disc_ready(m, slot)) {
            coloured(t, LT_TEXT, elide_left(launcher_model_disc_path(m, slot), room, shown, sizeof shown));
            hover_tip(launcher_model_disc_path(m, slot));
        } else if (const char *name = launcher_model_disc_suggested_name(m, slot); name && *name) {
            coloured(t, LT_DIM_TEXT, elide_left(name, room, shown, sizeof shown));
            hover_tip(format("Look for a file named:\n%s", name).c_str());
        } else {
            coloured(t, LT_DIM_TEXT, "(not selected)");
        }
        // Placed from the right edge rather than after the text, so the buttons line up in one
        // column whatever the length of the names.
        ImGui::SameLine(right - 88.0f);
        if (ImGui::Button("Browse", ImVec2(88.0f, 0.0f)))
            request_disc_slot_picker(m, slot, format("Select %s (.cue/.bin/.iso/.img/.car/.chd)", label.c_str()).c_str(),
                                     kDiscPatterns, 6, kDiscLabel, true);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void draw_disc_set(LauncherModel *m, const LauncherTheme &t, int step, int count)
{
    ImGui::TextUnformatted(format("%d. Disc images (%d)", step, count).c_str());
    const int ready = launcher_model_discs_ready_count(m);
    coloured(t, setup_disc_count_colour(m), format("%d of %d located", ready, count).c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("- all discs are required.");
    ImGui::SameLine();
    coloured(t, LT_DIM_TEXT, "(?)");
    disc_set_tooltip();
    draw_disc_rows(m, t, count);
    // The search works outwards from a disc already picked, so it needs at least one and stops
    // being useful once all are there: of 4 discs, it is enabled with 1 to 3 located.
    if (button("Find other discs", ready > 0 && ready < count)) {
        // The outcome is written to the job's status, which draw_media_page prints further down in
        // the same frame through show_setup_texts.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->job.status, sizeof m->job.status, "Located %d more disc image(s).", found);
        else
            lm_copy(m->job.status, sizeof m->job.status,
                         "No sibling disc images found next to the one you picked -- browse for them.");
    }
    if (ready == 0)
        hover_tip("Pick one disc first, then this looks for the rest.");
}

void draw_single_image(LauncherModel *m, const LauncherTheme &t, const LauncherImages &images, int step)
{
    const SetupFamily family = setup_family(m->platform_name);
    ImGui::TextUnformatted(format("%d. %s image", step, noun(m)).c_str());
    if (family == SETUP_PS1) {
        wrapped(t, LT_DIM_TEXT,
                format("NOTE: velmorant games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                       "official re-release image (.car, %s). Note the number of tracks required by this project; "
                       "multitrack discs are often Redump-formatted dumps. You can make your own from the "
                       "original disc with a disc dumping tool. You cannot convert a single-track .bin or .iso to "
                       "multitrack.",
                       kReReleaseExample));
    } else {
        wrapped(t, LT_DIM_TEXT,
                family == SETUP_GBA    ? "Select your verified Game Boy Advance ROM (.gba)."
                : family == SETUP_SNES ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                       : "Select your game ROM file.");
    }
    // OK asks more than a selected path does: the image must have a size and, on disc systems, an
    // accepted verdict. The path below can therefore appear next to "Needed".
    const bool ok = setup_image_ok(m);
    coloured(t, ok ? LT_GOOD : LT_WARNING, ok ? "OK" : "Needed");
    ImGui::SameLine();
    char shown[LM_PATH];
    if (m->rom_selected && m->rom_path[0])
        coloured(t, LT_TEXT, elide_left(m->rom_path, 360.0f, shown, sizeof shown));
    else
        coloured(t, LT_DIM_TEXT, "(none selected)");
    ImGui::SameLine();
    if (ImGui::Button(format("Browse %s##setup", noun(m)).c_str())) {
        const SystemProfile *p = m->profile;
        // Without a profile, or with one that lists no patterns, the picker receives a null list
        // with a count of 0 and no label. The three arguments must switch together.
        const bool listed = p && p->file_pattern_count > 0;
        const std::string title =
            family == SETUP_PS1 ? format("Select %s (.cue/.bin/.iso/.img/.car/.chd)", noun(m)) : format("Select %s", noun(m));
        request_rom_picker(m, title.c_str(), listed ? p->file_patterns : nullptr, listed ? p->file_pattern_count : 0,
                           listed ? p->picker_label : nullptr, true);
    }
    // Drawn for disc systems alone, the same test that makes setup_image_ok consult the verdict.
    if (disc_checks(m))
        draw_verdict_block(m, t, images, ImGui::GetContentRegionAvail().x);
    const std::string warning = setup_track_warning(m);
    if (!warning.empty())
        wrapped(t, LT_WARNING, warning);
}

// Asks for a file of its own and leaves the selected image untouched: the path goes straight to
// the prepare job.
void raw_dump_pick(LauncherModel *m)
{
    const bool ps1 = setup_family(m->platform_name) == SETUP_PS1;
    PickRequest r;
    r.kind = PICK_OPEN;
    r.title = ps1 ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
    r.filters = ps1 ? std::vector<std::string>{"*.cue", "*.bin", "*.car"}
                    : std::vector<std::string>{"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
    r.filter_label = ps1 ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
    r.embedded = true;
    // Picking a file starts the job at once, without a further confirmation, and a null path
    // starts nothing. When this runs in a later frame, the busy check at the top of
    // draw_setup_wizard_modal brings up the progress modal.
    r.on_pick = [m](const char *path) {
        if (path)
            launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(r));
}

// True when the step started a job.
bool draw_prepare_step(LauncherModel *m, const LauncherTheme &t, int step)
{
    const LauncherSetupHooks &h = m->setup;
    const bool ps1 = setup_family(m->platform_name) == SETUP_PS1;
    // The host's texts come first throughout this step; the platform wording is a fallback for a
    // null or empty title, note or label.
    const char *title = h.generate_texts[0];
    if (title && *title)
        ImGui::TextUnformatted(format("%d. %s", step, title).c_str());
    else
        ImGui::TextUnformatted(format(ps1 ? "%d. Generate from disc" : "%d. Convert raw dump (optional)", step).c_str());
    wrapped(t, LT_DIM_TEXT,
            h.prepare_note && *h.prepare_note ? h.prepare_note
            : ps1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                    "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                    "exists."
                  : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                    "written next to the game.");
    // The host's label wins, then the rebuild label when code generation is offered and a generate
    // hook exists, then the platform's default.
    const char *label = h.prepare_label && *h.prepare_label ? h.prepare_label
                        : h.codegen_offered && h.prepare_generate ? "Generate & rebuild\xE2\x80\xA6"
                        : ps1                                     ? "Prepare disc\xE2\x80\xA6"
                                                                  : "Convert raw dump\xE2\x80\xA6";
    // With a generate hook the step works on the image already selected above, so it needs one
    // with a known size and no blocker. Without the hook, the button opens a picker for the dump
    // and is always enabled.
    if (h.prepare_generate) {
        const bool blocked = h.prepare_blocker && *h.prepare_blocker;
        if (button(label, image_sized(m) && !blocked))
            launcher_model_start_prepare_disc(m, m->rom_path);
        if (!image_sized(m))
            hover_tip(format("Select a verified %s first", noun(m)).c_str());
        // Why the button is off, or why its last run failed, beside it.
        if (blocked)
            wrapped(t, LT_WARNING, h.prepare_blocker);
        else if (m->job.error[0])
            wrapped(t, LT_WARNING, m->job.error);
    } else if (ImGui::Button(label)) {
        raw_dump_pick(m);
    }
    // The page is drawn only if no job was running when the frame began, so a job running now was
    // started while drawing it.
    return busy(m);
}

// True when the popup is to close; *started when a job replaced it.
bool draw_media_buttons(LauncherModel *m, bool confirm_only, bool regen, bool prepare_shown, bool *started)
{
    if (toolchain_step(m)) {
        if (ImGui::Button("Back")) {
            m->wizard.page = 0;
            // Forgets an earlier "Skip for now", so the toolchain page can offer the update again.
            m->wizard.keep_toolchain = 0;
            // Both pages print the same job texts, so the media page's messages are cleared before
            // going back.
            m->job.status[0] = m->job.error[0] = '\0';
        }
        ImGui::SameLine();
    }
    bool close = false;
    // If the prepare step is on the page it already has a button that runs the host's hook, so the
    // rebuild buttons appear only without it.
    if (regen && !prepare_shown) {
        // One pointer drives both the button and its tip: null enables the button and shows no
        // tip, while a text disables it and says why.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        if (button(launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                            : "Generate & rebuild",
                   blocker == nullptr)) {
            launcher_model_setup_start_bios_regen(m);
            *started = busy(m);
        }
        hover_tip(blocker);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS"))
            launcher_model_request_bios_path(m, "");
        hover_tip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    } else if (m->setup.setup_required) {
        // Auto-finish: no button; done on the first frame setup can finish.
        if (launcher_model_can_finish_setup(m) && m->pending_action != LM_ACTION_RESTART) {
            launcher_model_finish_setup(m);
            close = true;
        }
    } else {
        const std::string label = !confirm_only  ? std::string("Continue to launcher")
                                  : bios_step(m) ? format("Confirm BIOS and %s", noun(m))
                                                 : format("Confirm %s", noun(m));
        if (button(label.c_str(), launcher_model_can_finish_setup(m))) {
            launcher_model_finish_setup(m);
            close = true;
        }
        // The hint is fetched only while finishing is not possible; setup_finish_hint may still
        // return null, and then no tip appears.
        if (!launcher_model_can_finish_setup(m))
            hover_tip(setup_finish_hint(m));
        ImGui::SameLine();
    }
    quit_button(m);
    return close;
}

// True when a job started and the progress modal takes the popup's place;
// *close when the wizard finished.
bool draw_media_page(LauncherModel *m, const LauncherTheme &t, const LauncherImages &images, bool *close)
{
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    // A finished build that merely needs its files confirmed gets no prepare step, even if the
    // host has a hook.
    const bool prepare_shown = !confirm_only && has_prepare_hook(m);
    draw_heading(m, t, confirm_only, regen);
    // Numbers the visible steps. With a BIOS step they run 1, 2, 3, and without it the image is
    // step 1 and the prepare step 2. draw_bios_step has "1." written into its titles, so it must
    // stay first.
    int step = 1;
    if (bios_step(m)) {
        ImGui::Separator();
        draw_bios_step(m, t);
        ++step;
    }
    ImGui::Separator();
    const int discs = launcher_model_disc_count(m);
    // A title with fewer than two discs uses the ordinary image selection, and so do cartridge
    // games.
    if (discs >= 2)
        draw_disc_set(m, t, step, discs);
    else
        draw_single_image(m, t, images, step);
    bool started = false;
    if (prepare_shown) {
        ImGui::Separator();
        started = draw_prepare_step(m, t, step + 1);
    }
    // A generate hook makes draw_prepare_step print the error beside its button, so it is left out
    // here to avoid showing it twice.
    show_setup_texts(m, t, !(prepare_shown && m->setup.prepare_generate));
    ImGui::Separator();
    // Skipped once a job has started, because the buttons could finish setup automatically in the
    // same frame. *close then keeps the value the caller gave it.
    if (!started)
        *close = draw_media_buttons(m, confirm_only, regen, prepare_shown, &started);
    return started;
}

} // namespace

// Matches anywhere in the name and ignores case, so "Sony PlayStation" gives SETUP_PS1. The first
// family that matches wins, and a null or unknown name gives SETUP_OTHER.
SetupFamily setup_family(const char *name)
{
    if (contains_ci(name, "PLAYSTATION") || contains_ci(name, "PSX") || contains_ci(name, "PS1"))
        return SETUP_PS1;
    if (contains_ci(name, "GAME BOY ADVANCE") || contains_ci(name, "GBA"))
        return SETUP_GBA;
    if (contains_ci(name, "SUPER NINTENDO") || contains_ci(name, "SNES"))
        return SETUP_SNES;
    return SETUP_OTHER;
}

SetupBiosRow setup_bios_row(const LauncherModel *m)
{
    SetupBiosRow row{};
    const bool ps1 = setup_family(m->platform_name) == SETUP_PS1;
    const bool has_path = m->settings.bios_path[0] != '\0';
    // Taken from the model's check and not from the path, so a row can name a file and still not
    // be OK.
    row.ok = m->bios_ok != 0;
    row.path = has_path ? m->settings.bios_path : ps1 ? "OpenBIOS" : "(none selected)";
    // On PlayStation an empty path means OpenBIOS, a real selection, so it gets the normal text
    // colour; elsewhere it means nothing is chosen and is dimmed.
    row.path_colour = has_path || ps1 ? LT_TEXT : LT_DIM_TEXT;
    row.use_openbios = ps1 && has_path;
    row.use_openbios_tip = has_path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.";
    return row;
}

int setup_disc_count_colour(const LauncherModel *m)
{
    const int count = launcher_model_disc_count(m);
    return launcher_model_discs_ready_count(m) == count ? LT_GOOD : LT_WARNING;
}

bool setup_image_ok(const LauncherModel *m)
{
    if (!image_sized(m))
        return false;
    // Verdicts 0 and 3 are refused and other values pass. Systems that are not disc based have no
    // verdict to wait for, so a sized image is enough.
    return !disc_checks(m) || (m->disc_verdict != 0 && m->disc_verdict != 3);
}

std::string setup_track_warning(const LauncherModel *m)
{
    if (setup_family(m->platform_name) != SETUP_PS1 || !m->rom_selected)
        return {};
    // Looks for the dot in the last path component alone, so a folder such as "my.games" is not
    // mistaken for an extension. The result includes the dot, as in ".bin", and is null for a name
    // without one.
    const char *ext = std::strrchr(lm_final_component(m->rom_path), '.');
    if (!ext || !(text_same_ci(ext, ".bin") || text_same_ci(ext, ".img")))
        return {};
    return format("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                  "handled correctly.",
                  ext);
}

const char *setup_finish_hint(const LauncherModel *m)
{
    // Keeps the formatted text alive after the return. The pointer is valid until the next call
    // that formats a hint, so use it at once and do not store it.
    static std::string hint;
    if (!m->rom_selected || !m->rom_path[0])
        return (hint = format("Select a %s first", noun(m))).c_str();
    // The tests run from the first thing the user must do to the last, and the first that fails
    // gives the hint. Null means that none of these reasons applies.
    if (busy(m))
        return "Wait for the current job to finish";
    if (bios_step(m) && m->bios_needs_prepare)
        return launcher_model_bios_prepare_available(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                        : "Generate & rebuild with this BIOS first, or switch to "
                                                          "OpenBIOS";
    if (bios_step(m) && !m->bios_ok)
        return "BIOS check required";
    // Track layout holds the user up here only where netplay is offered on a disc system.
    if (m->offers.netplay && disc_checks(m) && !m->disc_content_ok)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

void setup_url_link(const LauncherTheme &t, const char *label, const char *url)
{
    if (!url || !*url) // no address configured: no link
        return;
    const float *c = t.colour[LT_ACCENT];
    ImGui::TextColored(ImVec4(c[0], c[1], c[2], c[3]), "%s", label);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked())
        SDL_OpenURL(url);
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherShell &shell)
{
    // The theme is dereferenced before any check, so shell.theme must always be set, even in
    // frames where nothing is drawn.
    const LauncherTheme &theme = *shell.theme;
    // The model opens the wizard only where setup is required (at start,
    // after a failed job, on a click on the disabled PLAY), so its open flag
    // stands for both.
    if (!m || !(m->wizard.open || busy(m)))
        return;
    // Comes before the second busy test because polling can change the job's state; the choice
    // between progress modal and wizard then uses the current one.
    launcher_model_poll_prepare_disc(m);
    if (busy(m)) {
        draw_setup_progress_modal(m, theme);
        return;
    }
    // Reached when a running job alone let the call through and has just ended: with the wizard
    // closed there is nothing more to draw.
    if (!m->wizard.open)
        return;
    const char *id = "First-run setup";
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The picker takes over the wizard's popup instead of opening another on top, and the popup
    // widens from 640 to 720 pixels for it.
    const bool browsing = g_picker.open && g_picker.embedded;
    const float width = browsing ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Both widths are above 520, so the lower and upper limits are equal and the width is fixed.
    // The height follows the content up to 92% of the viewport, 920 pixels out of 1000.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(width, 520.0f), 0.0f), ImVec2(width, vp->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
        return;
    bool started = false, close = false;
    if (browsing)
        draw_builtin_rom_picker_contents(m, theme, false);
    else if (toolchain_step(m) && m->wizard.page == 0)
        started = draw_toolchain_page(m, theme);
    else
        started = draw_media_page(m, theme, shell.images, &close);
    // CloseCurrentPopup acts on the popup being drawn, so it has to come before EndPopup.
    if (started || close)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Called after EndPopup so that the progress modal opens at the outer level, not as a child of
    // the popup just closed. Drawing it now also avoids a frame with neither window.
    if (started)
        draw_setup_progress_modal(m, theme);
}
