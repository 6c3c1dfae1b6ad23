// The shader row: the preset scan, matching a stored path, and the row.
#include "shader_row.h"

#include "launcher_pick.h"
#include "launcher_platform.h"
#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "settings_rows.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Finds shader presets by walking a folder and draws the row that picks one of them, browses for
// another file, opens the folder or clears the choice. Each scan empties g_shader_presets, refills
// it through walk_folder and sorts it; the row then compares every entry with the path in the
// settings. Choices leave through the model's set and clear calls, and the next frame reads the
// settings again. The list and s_shaders are shared without a lock, so scanning and drawing belong
// on one thread. A pointer into the list is good only until the next scan.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

namespace fs = std::filesystem;

// draw_shader_row subtracts these three button widths from the line to size the combo, and
// row_buttons draws with the same ones, so a new button has to enter both places.
constexpr float kBrowseWidth = 78.0f, kFolderWidth = 72.0f, kClearWidth = 64.0f;
constexpr float kMinComboWidth = 120.0f;

// Where asset names resolve (the program's folder unless a test moved it)
// and the preset root taken from there on first use.
struct ShaderRowState {
    // Tells a given base from none, so that resolve_asset knows which lookup to use.
    bool base_given = false;
    std::string base;
    // Set once root is resolved; until then root is empty and must be read through
    // shader_preset_root.
    bool root_fixed = false;
    std::string root;
};
ShaderRowState s_shaders;

std::string resolve_asset(const char *name)
{
    return s_shaders.base_given ? asset_in(s_shaders.base.c_str(), name) : asset(name);
}

std::string forward_slashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Whether the file name ends in ".glsl" or ".glslp", in any case.
bool preset_extension(const char *name)
{
    // The last dot decides, so "a.glsl.bak" is judged by ".bak" and refused. The length check has
    // to come first: with n of 5 only ".glsl" is compared, with 6 the whole ".glslp", and without
    // it a bare "." or ".gl" would pass as a prefix.
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    const size_t n = std::strlen(dot);
    return (n == 5 || n == 6) && strncasecmp(dot, ".glslp", n) == 0;
}

// What an entry of a walked folder is: a folder to enter (links to folders
// are not), a regular file (links followed), or something else.
enum class EntryKind { kFolder, kFile, kOther };

// Uses the type readdir already gave and calls fstatat only for links and for file systems that
// report DT_UNKNOWN. A link to a folder ends as kOther, which keeps the walk from going round in a
// loop of links.
EntryKind entry_kind(int folder, const dirent &e)
{
    if (e.d_type == DT_DIR)
        return EntryKind::kFolder;
    if (e.d_type == DT_REG)
        return EntryKind::kFile;
    struct stat st {};
    if (e.d_type == DT_UNKNOWN && fstatat(folder, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return EntryKind::kFolder;
    if ((e.d_type == DT_LNK || e.d_type == DT_UNKNOWN) && fstatat(folder, e.d_name, &st, 0) == 0 &&
        S_ISREG(st.st_mode))
        return EntryKind::kFile;
    return EntryKind::kOther;
}

// Walks the open folder (closing it) whose path is path, relative to the
// root from prefix on: presets appended, hidden and private entries and
// everything below them skipped. False when a folder could not be opened
// or read, which ends the whole walk.
bool walk_folder(DIR *dir, std::string &path, size_t prefix)
{
    bool ok = true;
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    while (const dirent *e = readdir(dir)) {
        const char first = e->d_name[0];
        if (first == '.' || first == '_')
            continue;
        const EntryKind kind = entry_kind(dirfd(dir), *e);
        if (kind == EntryKind::kOther || (kind == EntryKind::kFile && !preset_extension(e->d_name)))
            continue;
        // One path string serves the whole recursion: each entry is appended and then cut off
        // again at this length, also when the walk below it failed.
        const size_t length = path.size();
        path += '/';
        path += e->d_name;
        if (kind == EntryKind::kFile) {
            // prefix is the root's length plus one, for the slash. With the root "/a/shaders" it
            // is 11, so "/a/shaders/crt/x.glsl" is named from "crt/x.glsl" while the full path is
            // kept.
            g_shader_presets.push_back({shader_preset_name(path.substr(prefix)), forward_slashes(path)});
        } else {
            // Opened relative to the folder being read, and O_NOFOLLOW makes it fail if the entry
            // has become a link since entry_kind looked.
            const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR *sub = fd >= 0 ? fdopendir(fd) : nullptr;
            // fdopendir takes over the descriptor only when it succeeds; after a failure it still
            // has to be closed here.
            if (!sub && fd >= 0)
                close(fd);
            ok = sub && walk_folder(sub, path, prefix);
        }
        path.resize(length);
        if (!ok)
            break;
        // The calls in the body may have left errno set, which would make a normal end of the
        // folder look like a read error.
        errno = 0;
    }
    ok = ok && errno == 0;
    // Comes after the errno test, since closedir may change errno. It also closes the descriptor
    // that fdopendir took over.
    closedir(dir);
    return ok;
}

// The path the settings keep for a preset chosen from the list.
std::string stored_path_for(const LauncherModel *m, const ShaderPresetEntry &preset)
{
    // On the one named platform the path is kept under "assets/shaders", on the others relative to
    // the working directory. shader_path_matches tries both readings. When no relative path can be
    // formed, the preset's full path is stored.
    std::error_code ec;
    const fs::path file(preset.path);
    fs::path stored;
    if (m->platform_name && std::strcmp(m->platform_name, "SUPER NINTENDO") == 0) {
        // Works on the text of the paths alone. With the root "/g/assets/shaders",
        // "/g/assets/shaders/crt/a.glslp" gives "crt/a.glslp" and is stored as
        // "assets/shaders/crt/a.glslp".
        const fs::path relative = file.lexically_relative(shader_preset_root());
        if (!relative.empty())
            stored = fs::path("assets/shaders") / relative;
    } else {
        stored = fs::relative(file, ec);
        if (ec)
            stored.clear();
    }
    return forward_slashes(stored.empty() ? preset.path : stored.string());
}

// The name of the first preset matching the stored path; null when none.
const char *matching_name(const char *stored)
{
    // The result points into the list entry's own string, so it must not be used after another
    // refresh.
    for (const ShaderPresetEntry &e : g_shader_presets)
        if (shader_path_matches(e.path, stored))
            return e.name.c_str();
    return nullptr;
}

void preset_list(LauncherModel *m)
{
    const char *stored = m->settings.shader_path;
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), !stored[0]))
        launcher_model_clear_shader_path(m);
    // Remembers whether a listed preset is the stored one; if none is, a greyed "Custom" entry at
    // the end stands for the file.
    bool matched = false;
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
        const ShaderPresetEntry &e = g_shader_presets[i];
        const bool selected = shader_path_matches(e.path, stored);
        matched = matched || selected;
        // Names can repeat, as "a-b.glsl" and "a_b.glsl" both show "A B"; the index keeps their
        // ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(e.name.c_str(), selected))
            launcher_model_set_shader_path(m, stored_path_for(m, e).c_str());
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", e.path.c_str());
        ImGui::PopID();
    }
    if (stored[0] && !matched) {
        ImGui::BeginDisabled();
        ImGui::Selectable(launcher_i18n_text("Custom"), true);
        ImGui::EndDisabled();
    }
}

void open_preset_folder()
{
    // Creates the folder first so that there is one to open. The error code keeps a failure from
    // throwing, and the result is not looked at.
    std::error_code ec;
    fs::create_directories(shader_preset_root(), ec);
    if (launcher_platform_has_folder_opener())
        launcher_platform_open_folder(shader_preset_root().c_str());
}

void row_buttons(LauncherModel *m, const LauncherTheme &t)
{
    const float gap = t.metric[LT_METRIC_GAP];
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(kBrowseWidth, kSettingsCycleHeight)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char *path) {
                         // A null path leaves the setting as it was. The callback holds only the
                         // pointer m, so the model must still exist when it runs.
                         if (path)
                             launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(kFolderWidth, kSettingsCycleHeight)))
        open_preset_folder();
    settings_tooltip("Open assets/shaders to add presets.", false);
    ImGui::SameLine(0.0f, gap);
    ImGui::BeginDisabled(!m->settings.shader_path[0]);
    if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(kClearWidth, kSettingsCycleHeight)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}

} // namespace

// The reference is to shared state: shader_presets_use_base empties the string behind it, and the
// next call here fills it again.
const std::string &shader_preset_root(void)
{
    if (!s_shaders.root_fixed) {
        s_shaders.root = resolve_asset("assets/shaders");
        s_shaders.root_fixed = true;
    }
    return s_shaders.root;
}

void shader_presets_use_base(const char *base)
{
    // Replacing the whole state also drops root_fixed, which makes the next shader_preset_root
    // resolve against the new base.
    s_shaders = ShaderRowState{};
    s_shaders.base_given = base && *base;
    s_shaders.base = s_shaders.base_given ? base : "";
    g_shader_presets.clear();
}

std::string shader_preset_name(const std::string &relative)
{
    std::string name = forward_slashes(relative);
    // The cut needs a dot inside the last path part and not at its start, so "v1.2/crt" and "a/.x"
    // lose nothing.
    const size_t dot = name.rfind('.'), slash = name.rfind('/');
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1))
        name.resize(dot);
    for (char &c : name)
        if (c == '-' || c == '/' || c == '_')
            c = ' ';
    bool word_start = true;
    for (char &c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (word_start)
            c = static_cast<char>(std::toupper(u));
        word_start = std::isspace(u) != 0;
    }
    return name;
}

void refresh_shader_presets(void)
{
    g_shader_presets.clear();
    // A missing root lists nothing; the walk ends quietly where a folder
    // fails, and what it found stays.
    std::string path = shader_preset_root();
    // A trailing slash would be doubled when entries are appended and would put a slash too many
    // into the stored paths.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (DIR *dir = opendir(path.c_str()))
        walk_folder(dir, path, path.size() + 1);
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.name < b.name; });
}

bool shader_path_matches(const std::string &preset_path, const char *stored)
{
    if (!stored || !*stored)
        return false;
    // equivalent compares the files themselves, so links and different spellings of a path match.
    // A missing file sets the error code instead of throwing and counts as no match.
    std::error_code ec;
    if (fs::equivalent(preset_path, stored, ec) && !ec)
        return true;
    ec.clear();
    return fs::equivalent(preset_path, resolve_asset(stored), ec) && !ec;
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &t)
{
    if (!m || !m->offers.shader)
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text("Shader"));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
    // Has to run before matching_name, which searches the list and returns a pointer into it.
    refresh_shader_presets();
    const char *stored = m->settings.shader_path;
    const char *name = matching_name(stored);
    const char *current = name ? name : launcher_i18n_text(stored[0] ? "Custom" : "None");
    // What the three buttons and the gaps before them leave. With 500 available and a gap of 8
    // that is 500 - 78 - 72 - 64 - 24 = 262; below 120 the minimum takes over.
    const float room = ImGui::GetContentRegionAvail().x - kBrowseWidth - kFolderWidth - kClearWidth -
                       3.0f * t.metric[LT_METRIC_GAP];
    ImGui::SetNextItemWidth(std::max(kMinComboWidth, room));
    if (ImGui::BeginCombo("##shader_preset", current)) {
        // Scans again and so ends the life of name and current, which BeginCombo has already
        // drawn; neither may be read after this call.
        preset_list(m);
        ImGui::EndCombo();
    } else if (stored[0] && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", stored);
    }
    row_buttons(m, t);
}
