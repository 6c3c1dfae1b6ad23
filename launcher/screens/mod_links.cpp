// The author line, the link widget and folder URLs (see the header).
#include "mod_links.h"

#include "launcher_settings_file.h"
#include "panel_draw.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;

int sdl_open_url(const char *url)
{
    return SDL_OpenURL(url);
}

// Shared by the whole process and not null: the setter swaps a null argument for the SDL opener,
// so mod_open_url calls it unchecked.
ModUrlOpener s_opener = sdl_open_url;

// Bounded by the array's size, so a name or URL that fills its fixed array without a terminator is
// not read past its end.
size_t text_length(const char *text, size_t limit)
{
    return strnlen(text, limit);
}

// Bytes [begin, end) in the dim colour; the next item follows on the same
// line with no spacing.
void dim_text(const char *begin, const char *end, const LauncherTheme &t)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::TextUnformatted(begin, end);
    ImGui::PopStyleColor();
}

// Copies the char8_t bytes one for one into a plain string, because the URL builder encodes byte
// by byte.
std::string utf8(const fs::path &p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// Plain ASCII ranges keep the answer independent of the locale. The colon is left out on purpose:
// launcher_directory_path_url lets it through only in a drive prefix.
bool url_safe(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

} // namespace

ModUrlOpener mod_links_set_url_opener(ModUrlOpener opener)
{
    const ModUrlOpener old = s_opener;
    s_opener = opener ? opener : sdl_open_url;
    return old;
}

int mod_open_url(const char *url, std::string &error)
{
    error.clear();
    // Clearing first keeps an older SDL message from being reported as the reason for this
    // failure. An opener that sets no SDL error leaves error empty.
    SDL_ClearError();
    if (s_opener(url) == 0)
        return 0;
    const char *why = SDL_GetError();
    error = why ? why : "";
    return -1;
}

bool mod_link_url_allowed(const char *url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

void draw_mod_link(const char *label, const char *label_end, const char *url, const LauncherTheme &t)
{
    if (!label_end)
        label_end = label + std::strlen(label);
    if (!mod_link_url_allowed(url)) {
        dim_text(label, label_end, t);
        return;
    }
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // The id is the same for each link, so a caller drawing several in one window must push an id
    // of its own around each.
    const ImGuiID id = window->GetID("##link");
    const ImVec2 size = ImGui::CalcTextSize(label, label_end);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // The space is reserved before the clipping test, so a link scrolled out of view still takes
    // its place in the layout although nothing is drawn.
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(bb, id))
        return;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImVec4 colour = theme_slot(t, LT_ACCENT);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderText(pos, label, label_end, false);
    ImGui::PopStyleColor();
    if (hovered) {
        window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y), bb.Max, ImGui::GetColorU32(colour));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    std::string error;
    if (pressed)
        (void)mod_open_url(url, error); // a link the system will not open does nothing more
}

void draw_linkified_mod_author(const char *author, const KestalLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &t)
{
    if (!author || !*author)
        return;
    const char *by = launcher_i18n_text("by: ");
    dim_text(by, by + std::strlen(by), t);
    ImGui::SameLine(0.0f, 0.0f);
    const std::string text = author;
    // A null array counts as no links, and the whole text is then drawn dim.
    count = links ? std::min(count, static_cast<int>(KESTAL_MOD_AUTHOR_LINKS)) : 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // Finds the link whose name occurs first from pos on; with equal positions the earlier
        // entry wins, as the comparison is strict. For "Ann and Bob" with links Bob and Ann, Bob
        // is found at 8, then Ann at 0 replaces it; the next round starts at 3 and draws " and "
        // before Bob.
        size_t best = std::string::npos, best_length = 0;
        int best_link = -1;
        for (int i = 0; i < count; ++i) {
            const size_t name_length = text_length(links[i].name, sizeof links[i].name);
            // An empty name would match at pos with length 0, and the outer loop would then not
            // advance.
            if (name_length == 0 || text_length(links[i].url, sizeof links[i].url) == 0)
                continue;
            const size_t at = text.find(links[i].name, pos, name_length);
            if (at < best) {
                best = at;
                best_length = name_length;
                best_link = i;
            }
        }
        if (best_link < 0) {
            dim_text(text.c_str() + pos, text.c_str() + text.size(), t);
            return;
        }
        if (best > pos) {
            dim_text(text.c_str() + pos, text.c_str() + best, t);
            ImGui::SameLine(0.0f, 0.0f);
        }
        const std::string url(links[best_link].url, text_length(links[best_link].url, sizeof links[best_link].url));
        // The byte offset differs for each link in the text, which keeps repeated names apart.
        ImGui::PushID(static_cast<int>(best));
        draw_mod_link(text.c_str() + best, text.c_str() + best + best_length, url.c_str(), t);
        ImGui::PopID();
        pos = best + best_length;
        // Skipped after the last piece, so whatever is drawn next starts on a new line.
        if (pos < text.size())
            ImGui::SameLine(0.0f, 0.0f);
    }
}

bool launcher_directory_url(const char *folder, std::string &url, std::string &error)
{
    url.clear();
    error.clear();
    if (!folder || !*folder) {
        error = "No folder selected.";
        return false;
    }
    try {
        // The char8_t form makes the path read the bytes as UTF-8 on every platform. Building the
        // path can throw, which the handler below turns into an error message.
        const fs::path path(std::u8string(reinterpret_cast<const char8_t *>(folder)));
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        // Only a real query failure reports the system's message. A missing path, or one that
        // names a file, gets the "does not exist" text.
        const fs::file_status status = fs::status(absolute, ec);
        if (fs::is_directory(status)) {
            url = launcher_directory_path_url(absolute);
            return true;
        }
        // A path that is not there is no failure of the query.
        error = ec && status.type() != fs::file_type::not_found ? ec.message() : "The selected folder does not exist.";
        return false;
    } catch (const std::exception &e) {
        url.clear();
        error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

std::string launcher_directory_path_url(const fs::path &path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = utf8(path.lexically_normal());
    std::replace(s.begin(), s.end(), '\\', '/');
    const std::string given = utf8(path);
    // Normalising may fold a share's two leading slashes into one, which would turn the server
    // name into a local folder; the missing slashes are put back here.
    if (given.size() >= 2 && is_separator(given[0]) && is_separator(given[1]) && s.rfind("//", 0) != 0)
        s.insert(0, s.rfind('/', 0) == 0 ? "/" : "//");
    std::string url = s.rfind("//", 0) == 0 ? "file:" : s.rfind('/', 0) == 0 ? "file://" : "file:///";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A colon stays bare only as the second byte with a slash after it, as in "C:/"; elsewhere
        // it becomes %3A.
        if (url_safe(c) || (i == 1 && c == ':' && s.size() > 2 && s[2] == '/')) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}
