// The built-in browser: opening, the listing rebuilt from the disk every
// frame, the confirm steps of the three kinds and the frame that draws
// them.
#include "builtin_picker.h"

#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "core/base/text_compare.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

// The one browse in progress, shared by the drawing, the listing, the confirm steps and the
// finish. Assigning a fresh BuiltinPickerState drops everything at once, callback included, so
// what is needed after builtin_picker_finish has to be copied or moved out first.
BuiltinPickerState g_picker;

namespace {

namespace fs = std::filesystem;

constexpr const char *kNoSuchFolder = "That folder does not exist or cannot be opened.";
constexpr const char *kCannotList = "Unable to open this folder.";

template <size_t N> void set_text(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

bool is_folder(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

bool is_regular(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

std::string working_folder()
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

std::string full_path(const fs::path &p)
{
    std::error_code ec;
    const fs::path full = fs::absolute(p, ec);
    return (ec ? p : full).lexically_normal().string();
}

// Whether the bytes are well-formed UTF-8: names that are not cannot be
// shown or typed back unchanged, so the listing leaves them out.
bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many continuation bytes must follow, -1 when it cannot lead. C3
        // A9 passes: C3 >> 5 is 6, so one more byte is due, and A9 has the top bits 10. A lone E9
        // fails: E9 >> 4 is 14, which asks for two bytes that are not there.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // C0 and C1 are refused because they could only spell an ASCII character in two bytes. The
        // length test catches a sequence cut off by the end of the name before the loop below
        // would read past it.
        if (extra < 0 || (extra == 1 && c < 0xC2) || i + extra >= s.size() + (extra == 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The folder text without trailing separators (the root keeps its own).
fs::path folder_path()
{
    std::string f = g_picker.folder;
    // With the separator left on, parent_path of "/games/" would be "/games", the same folder, and
    // Up would seem to do nothing.
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\'))
        f.pop_back();
    return fs::path(f);
}

void show_folder(const std::string &folder)
{
    set_text(g_picker.folder, folder);
    g_picker.file[0] = g_picker.status[0] = '\0';
}

// The start location: the first of the request's path, the selected image,
// the packaged program's folder, HOME and the working folder.
std::string start_location(LauncherModel *m, const std::string &requested)
{
    if (is_regular(requested) || is_folder(requested))
        return requested;
    if (m && is_regular(launcher_model_rom_path(m)))
        return launcher_model_rom_path(m);
    if (const char *image = std::getenv("KESTAL_APPIMAGE_PATH")) {
        const std::string parent = fs::path(image).parent_path().string();
        if (is_folder(parent))
            return parent;
    }
    if (const char *home = std::getenv("HOME"))
        return home;
    return working_folder();
}

// The typed save name as the target: kept when absolute (drive and root,
// or two leading separators), else joined to the folder shown.
fs::path save_target(const char *typed)
{
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    // The tests run left to right and stop at the terminating null, so a name of one or two
    // characters is not read past its end.
    const bool drive_root = std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':' && sep(typed[2]);
    if (drive_root || (sep(typed[0]) && sep(typed[1])))
        return fs::path(typed);
    // With "/games" shown, "sub/a.sav" becomes "/games/sub/a.sav". A name with a single leading
    // separator is absolute on POSIX, where the / operator drops the folder and keeps the name as
    // typed.
    return fs::path(g_picker.folder) / fs::path(typed);
}

void close_popup(bool in_popup)
{
    if (in_popup)
        ImGui::CloseCurrentPopup();
}

// Returns true so that the confirm steps can pass the result straight on. Afterwards g_picker is
// reset, or holds a new browse begun by the callback, so a caller must not go on using its fields.
bool finish_with(bool in_popup, const std::string &path)
{
    close_popup(in_popup);
    builtin_picker_finish(path.c_str());
    return true;
}

bool confirm_folder(bool in_popup)
{
    if (is_folder(g_picker.folder))
        return finish_with(in_popup, g_picker.folder);
    set_text(g_picker.status, "Open an existing folder first.");
    return false;
}

bool confirm_save(bool in_popup)
{
    const fs::path typed(g_picker.file);
    // A text that ends in a separator, such as "/games/", has no file name and is refused like an
    // empty field.
    if (!g_picker.file[0] || typed.filename().empty()) {
        set_text(g_picker.status, "Type a file name to save as.");
        return false;
    }
    const fs::path target = save_target(g_picker.file);
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(g_picker.folder);
    // No folder is made for a save: "/games/sub/a.sav" is refused until "/games/sub" exists.
    if (!is_folder(parent.string())) {
        set_text(g_picker.status, "That folder does not exist.");
        return false;
    }
    std::error_code ec;
    const bool exists = fs::exists(fs::status(target, ec));
    // A new target finishes on the first press. An existing one arms the flag below and returns
    // false, which turns the button into Overwrite through confirm_label, and the next confirm
    // gets through here.
    if (ec || !exists || g_picker.overwrite_armed)
        return finish_with(in_popup, full_path(target));
    g_picker.overwrite_armed = true;
    set_text(g_picker.status, "That file already exists. Press Overwrite to replace it.");
    return false;
}

bool confirm_open(bool in_popup)
{
    if (is_regular(g_picker.file) && builtin_picker_matches(g_picker.file))
        return finish_with(in_popup, g_picker.file);
    if (!g_picker.filter_label.empty())
        std::snprintf(g_picker.status, sizeof g_picker.status, "Select an existing file matching: %s",
                      g_picker.filter_label.c_str());
    else
        set_text(g_picker.status, "Select an existing file of the right type.");
    return false;
}

void draw_heading(const LauncherTheme &theme)
{
    ImGui::TextColored(theme_slot(theme, LT_PRIMARY), "%s", g_picker.title);
    ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "%s",
                       launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    if (!g_picker.filter_label.empty())
        ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "Showing: %s", g_picker.filter_label.c_str());
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void draw_folder_row()
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_enter_folder();
    if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82.0f, 30.0f)))
        builtin_picker_up();
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82.0f, 30.0f)))
        builtin_picker_home();
}

void draw_entries(const std::vector<PickerEntry> &entries)
{
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true);
    const PickerEntry *chosen = nullptr;
    for (const PickerEntry &e : entries) {
        const std::string name = fs::path(e.path).filename().string();
        const std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + e.path;
        const bool selected = !e.is_dir && e.path == g_picker.file;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick))
            chosen = &e;
    }
    ImGui::EndChild();
    if (chosen)
        builtin_picker_choose(*chosen);
}

void draw_file_row()
{
    if (g_picker.kind == PICK_FOLDER)
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == PICK_SAVE ? "Save as" : "File"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    // SetKeyboardFocusHere acts on the next widget, so it has to stand right before the field.
    // Clearing the flag takes the focus once per browse; otherwise it would be pulled back here
    // every frame.
    if (g_picker.focus_file) {
        ImGui::SetKeyboardFocusHere();
        g_picker.focus_file = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g_picker.file, sizeof g_picker.file))
        builtin_picker_file_edited();
}

const char *confirm_label()
{
    if (g_picker.kind == PICK_FOLDER)
        return "Use this folder";
    if (g_picker.kind == PICK_SAVE)
        return g_picker.overwrite_armed ? "Overwrite" : "Save here";
    return "Use selected file";
}

} // namespace

void open_builtin_picker(LauncherModel *m, PickRequest &&request)
{
    g_picker = BuiltinPickerState{};
    BuiltinPickerState &p = g_picker;
    p.open = true;
    p.kind = request.kind;
    p.embedded = request.embedded;
    p.filters = std::move(request.filters);
    p.filter_label = std::move(request.filter_label);
    p.on_pick = std::move(request.on_pick);
    const char *fallback = p.kind == PICK_FOLDER ? "Select folder" : p.kind == PICK_SAVE ? "Save file" : "Select file";
    set_text(p.title, request.title.empty() ? fallback : request.title);
    std::string location = start_location(m, request.start_path);
    // A file as the start location, say "/games/a.bin", fills the file field and opens "/games"; a
    // folder browse takes the folder alone. full_path comes first because a bare "a.bin" has no
    // parent folder to show.
    if (is_regular(location)) {
        if (p.kind != PICK_FOLDER)
            set_text(p.file, full_path(location));
        location = fs::path(full_path(location)).parent_path().string();
    }
    if (location.empty() || !is_folder(location))
        location = working_folder();
    set_text(p.folder, location);
    p.focus_file = true;
}

bool builtin_picker_matches(const char *path)
{
    if (g_picker.filters.empty())
        return true;
    const std::string name = text_lower(fs::path(path ? path : "").filename().string());
    for (const std::string &raw : g_picker.filters) {
        const std::string p = text_lower(raw);
        if (p.empty() || p == "*" || p == "*.*")
            return true;
        // A star counts only as the first character, where the rest must end the name: "*.bin"
        // accepts "GAME.BIN". Any other pattern has to equal the whole name, so the star in
        // "disc*.bin" is taken literally.
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

void builtin_picker_finish(const char *path)
{
    // Moved out before the reset, which would destroy the callback along with the rest of the
    // state.
    std::function<void(const char *)> callback = std::move(g_picker.on_pick);
    // The path may point into g_picker, which the reset clears.
    const std::string chosen = path ? path : "";
    g_picker = BuiltinPickerState{};
    if (callback)
        callback(path ? chosen.c_str() : nullptr);
}

std::vector<PickerEntry> builtin_picker_list(void)
{
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder_path(), fs::directory_options::skip_permission_denied, ec);
    if (ec || !g_picker.folder[0]) {
        // The listing runs every frame, so it leaves a message already on show alone; otherwise
        // the one set by Enter earlier in the same frame would be replaced at once.
        if (!g_picker.status[0])
            set_text(g_picker.status, kCannotList);
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break; // a step that fails ends the listing
        const fs::path &path = it->path();
        if (!valid_utf8(path.filename().string()))
            continue;
        // A separate error code keeps one unreadable entry from ending the whole listing, as an
        // error in ec does. The status follows links, so a link to a folder counts as a folder.
        std::error_code type_ec;
        const fs::file_status st = fs::status(path, type_ec);
        if (type_ec || !fs::exists(st))
            continue; // dangling links, link loops, unreadable types
        const bool dir = fs::is_directory(st);
        // Folders stay in the list whatever the filters say, since they are the way to files
        // further down; a folder browse drops the files instead.
        if (g_picker.kind == PICK_FOLDER ? !dir : !dir && !builtin_picker_matches(path.c_str()))
            continue;
        out.push_back({path.string(), dir});
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry &a, const PickerEntry &b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return text_lower(fs::path(a.path).filename().string()) < text_lower(fs::path(b.path).filename().string());
    });
    return out;
}

void builtin_picker_enter_folder(void)
{
    if (is_folder(g_picker.folder))
        g_picker.status[0] = '\0';
    else
        set_text(g_picker.status, kNoSuchFolder);
}

void builtin_picker_up(void)
{
    // On POSIX the root is its own parent and is simply shown again; a relative folder of one name
    // has an empty parent and stays.
    const fs::path parent = folder_path().parent_path();
    if (!parent.empty())
        show_folder(parent.string());
}

void builtin_picker_home(void)
{
    if (const char *home = std::getenv("HOME"))
        show_folder(home);
}

void builtin_picker_choose(const PickerEntry &entry)
{
    if (entry.is_dir)
        show_folder(entry.path);
    else
        set_text(g_picker.file, entry.path);
    g_picker.status[0] = '\0';
}

void builtin_picker_file_edited(void)
{
    // An edited name may mean another file, so the next save asks again if its target exists.
    g_picker.overwrite_armed = false;
}

bool builtin_picker_confirm(bool in_popup)
{
    if (g_picker.kind == PICK_FOLDER)
        return confirm_folder(in_popup);
    if (g_picker.kind == PICK_SAVE)
        return confirm_save(in_popup);
    return confirm_open(in_popup);
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool in_popup)
{
    // The folder row comes before the listing so that Enter, Up and Home take effect in the same
    // frame, and the status line comes after it because the listing may set one.
    draw_heading(theme);
    draw_folder_row();
    draw_entries(builtin_picker_list());
    draw_file_row();
    if (g_picker.status[0])
        ImGui::TextColored(theme_slot(theme, LT_WARNING), "%s", g_picker.status);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // After a successful confirm the frame stops here: g_picker has already been reset, and a
    // Cancel handled afterwards would end whatever browse the callback began.
    if (ImGui::Button(launcher_i18n_text(confirm_label()), ImVec2(180.0f, 34.0f)) && builtin_picker_confirm(in_popup))
        return;
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f))) {
        close_popup(in_popup);
        builtin_picker_finish(nullptr);
    }
}

void draw_builtin_picker_host(LauncherModel *m, const LauncherTheme &theme)
{
    if (!g_picker.open || g_picker.embedded)
        return;
    const char *id = "##builtin_picker_modal";
    // The popup is opened on the first frame drawn after a browse starts, and again if it was
    // closed while the browse still runs, so the browse state decides whether it shows, not
    // ImGui's.
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
        draw_builtin_rom_picker_contents(m, theme, true);
        ImGui::EndPopup();
    }
}
