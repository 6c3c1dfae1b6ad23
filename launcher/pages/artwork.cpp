// The cover art catalogue and gallery.
#include "artwork.h"

#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "shell_assets.h"
#include "shell_visuals.h"
#include "core/base/text_compare.h"

#include <imgui.h>

#include <algorithm>
#include <system_error>

// Keeps the pictures of one disc serial in g_artwork and draws them. draw_artwork_gallery compares
// the disc's serial with the stored one and on a difference calls load, which has scan list the
// folder's files and turns them into textures. The shown index and the enlarged flag live in
// g_artwork too, so arrow clicks and the popup carry over from frame to frame. The textures in
// covers belong to the gallery and are released by clear, which load runs before anything else.
// hero_boxart_centered uses none of this state.
ArtworkGallery g_artwork;

namespace launcher_artwork {

namespace fs = std::filesystem;

namespace {

// Copies the UTF-8 bytes one by one, since u8string yields char8_t text in C++20 and std::string
// cannot take it directly.
std::string utf8(const fs::path &p)
{
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

bool serial_byte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool image_extension(const fs::path &p)
{
    const std::string ext = text_lower(utf8(p.extension()));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// Whether the entry is a regular file of an image type and small enough.
bool accepted(const fs::directory_entry &e)
{
    std::error_code ec;
    // The link test comes first because is_regular_file follows links and would accept one that
    // points at an image. An error in any of these queries refuses the entry.
    if (e.is_symlink(ec) || ec)
        return false;
    if (!e.is_regular_file(ec) || ec || !image_extension(e.path()))
        return false;
    const std::uintmax_t size = e.file_size(ec);
    return !ec && size <= kMaxFileBytes;
}

} // namespace

bool serial_valid(const std::string &serial)
{
    // With separators outside the accepted bytes and a leading '.' refused here, neither ".." nor
    // "a/b" can pass as a folder name.
    if (serial.empty() || serial.size() > 64 || serial[0] == '.')
        return false;
    return std::all_of(serial.begin(), serial.end(), [](char c) { return serial_byte(static_cast<unsigned char>(c)); });
}

// An empty dir gives the relative path "artwork"; "ui/assets/" and "ui/assets" both give
// "ui/assets/artwork".
fs::path root(fs::path dir)
{
    fs::path p = dir.lexically_normal();
    if (!p.empty() && p.filename().empty())
        p = p.parent_path();
    return p / "artwork";
}

fs::path folder(const fs::path &base, const std::string &serial)
{
    if (!serial_valid(serial))
        return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(base, ec);
    if (ec)
        return {};
    return absolute.lexically_normal() / serial;
}

Catalog scan(const fs::path &base, const std::string &serial)
{
    try {
        if (!serial_valid(serial))
            return {};
        const fs::path dir = folder(base, serial);
        std::error_code ec;
        // folder's empty path, its answer on failure, cannot be opened either, so it ends in the
        // same empty catalogue.
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec)
            return {};
        Catalog out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (accepted(*it))
                out.push_back(it->path());
        }
        // Rank decides first, then the bytes of the path, so a_back.jpg, b_front.png and c.png
        // (ranks 1, 0, 3) come out as b_front.png, a_back.jpg, c.png. The order does not depend on
        // how the file system lists the folder.
        std::stable_sort(out.begin(), out.end(), [](const fs::path &a, const fs::path &b) {
            const int ra = rank(a), rb = rank(b);
            return ra != rb ? ra < rb : utf8(a) < utf8(b);
        });
        // Path building and string copies can throw; the catch below turns that into an empty
        // catalogue, so a drawing caller sees no exception.
        return out;
    } catch (...) {
        return {};
    }
}

int rank(const fs::path &path)
{
    const std::string name = text_lower(utf8(path.filename()));
    // The first word found wins, wherever it stands in the name: "disc_front.png" is 0, not 2.
    for (int r = 0; const char *word : {"front", "back", "disc"}) {
        if (name.find(word) != std::string::npos)
            return r;
        ++r;
    }
    return 3;
}

} // namespace launcher_artwork

void ArtworkGallery::clear()
{
    // The textures must be freed while covers still holds their ids; clearing the vector first
    // would lose them.
    for (LauncherTexture &t : covers)
        launcher_texture_free(&t);
    covers.clear();
    catalog.clear();
    serial.clear();
    index = 0;
    enlarged = false;
}

void ArtworkGallery::load(const std::string &s, const std::filesystem::path &base, std::uint64_t pixel_budget)
{
    // Empties serial as well, so s must not be a reference to this gallery's own serial.
    clear();
    // Recorded even if no cover loads; otherwise draw_artwork_gallery would scan the folder again
    // on each frame for a disc without art. Files added later under the same serial are therefore
    // not noticed until the serial changes.
    serial = s;
    catalog = launcher_artwork::scan(base, s);
    std::uint64_t pixels = 0;
    for (const std::filesystem::path &file : catalog) {
        LauncherTexture t{};
        launcher_texture_load(&t, file.c_str()); // the native form is UTF-8 here
        if (t.id == 0)
            continue;
        // Negative sizes are raised to 0 before the cast, as they would become huge unsigned
        // numbers.
        const std::uint64_t size = static_cast<std::uint64_t>(std::max(t.width, 0)) *
                                   static_cast<std::uint64_t>(std::max(t.height, 0));
        // With the default budget of 33554432, a 6000x4000 cover (24000000) fits, a 4000x3000 one
        // after it (36000000 in total) is freed, and a 3000x3000 one still fits (33000000). covers
        // can thus be shorter than catalog, and index counts in covers.
        if (pixels + size > pixel_budget) {
            launcher_texture_free(&t);
            continue;
        }
        pixels += size;
        covers.push_back(t);
    }
}

namespace {

ImTextureID texture_id(const LauncherTexture &t)
{
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

// The size tests keep fitted and hero_boxart_centered from dividing by zero.
bool usable(const LauncherTexture &t)
{
    return t.id != 0 && t.width > 0 && t.height > 0;
}

// The texture scaled to fit inside w x h, keeping its aspect.
ImVec2 fitted(const LauncherTexture &t, float w, float h)
{
    if (!usable(t))
        return ImVec2(0.0f, 0.0f);
    // The smaller ratio wins: 600x800 into 300x300 gives min(0.5, 0.375), so 225x300. Small
    // textures are scaled up the same way.
    const float s = std::min(w / static_cast<float>(t.width), h / static_cast<float>(t.height));
    return ImVec2(static_cast<float>(t.width) * s, static_cast<float>(t.height) * s);
}

ImU32 colour(const LauncherTheme &theme, int slot)
{
    return theme_colour(theme, slot);
}

void draw_placeholder(const LauncherTheme &theme, float height, float width)
{
    // For height 200 and width 300 the card is 144 wide and starts 78 from the left; a narrower
    // area limits the width but leaves the height.
    const float pw = std::min(width, 0.72f * height), ph = height;
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const ImVec2 p(c.x + (width - pw) * 0.5f, c.y);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + pw, p.y + ph), colour(theme, LT_HOVERED), 6.0f);
    dl->AddRect(p, ImVec2(p.x + pw, p.y + ph), colour(theme, LT_BORDER), 6.0f);
    const float s = 0.52f * pw, h = 1.04f * s;
    const ImVec2 b(p.x + (pw - s) * 0.5f, p.y + (ph - h) * 0.5f);
    dl->AddRectFilled(b, ImVec2(b.x + s, b.y + h), colour(theme, LT_PRESSED), 0.1f * s);
    // Three marks, each 0.12 of the body's width, straddle its top edge; they start at 0.2 and end
    // at 0.8, so the row is centred.
    for (float at : {0.2f, 0.44f, 0.68f}) {
        const ImVec2 q(b.x + at * s, b.y - 0.05f * h);
        dl->AddRectFilled(q, ImVec2(q.x + 0.12f * s, q.y + 0.1f * h), colour(theme, LT_PRIMARY), 0.03f * s);
    }
    dl->AddRectFilled(ImVec2(b.x + 0.16f * s, b.y + 0.3f * h), ImVec2(b.x + s - 0.16f * s, b.y + h - 0.16f * h),
                      colour(theme, LT_PANEL), 0.04f * s);
    // Draw list shapes do not move the layout cursor, so the Dummy reserves the card's area for
    // what follows.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(pw, ph));
}

void draw_enlarged(const LauncherTexture &cover)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    // Runs each frame and draws only while the popup is open. Passing enlarged lets the title
    // bar's close button clear it, and a false value, as left by clear, closes the popup. EndPopup
    // may be called only after a true result.
    if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.enlarged, ImGuiWindowFlags_NoSavedSettings))
        return;
    const ImVec2 room = ImGui::GetContentRegionAvail();
    // Leaves two widget rows under the picture for the Close button, and at least 1 pixel of
    // height in a tiny window.
    const float h = std::max(room.y - 2.0f * ImGui::GetFrameHeightWithSpacing(), 1.0f);
    const ImVec2 size = fitted(cover, room.x, h);
    ImGui::PushID("##large_cover");
    ImGui::Image(texture_id(cover), size);
    ImGui::PopID();
    if (ImGui::Button(launcher_i18n_text("Close"), ImVec2(-1.0f, 0.0f))) {
        g_artwork.enlarged = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_arrows(float left, float top, float width, float cover_h, size_t n)
{
    const float frame = ImGui::GetFrameHeight();
    const float y = top + cover_h * 0.5f - frame * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
        g_artwork.index = n ? (g_artwork.index + n - 1) % n : 0;
    ImGui::SetCursorScreenPos(ImVec2(left + width - frame, y));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
        g_artwork.index = n ? (g_artwork.index + 1) % n : 0;
}

} // namespace

std::filesystem::path artwork_base(const LauncherModel *m)
{
    if (m && m->artwork_dir && *m->artwork_dir)
        return m->artwork_dir;
    return launcher_artwork::root(asset("assets"));
}

void draw_artwork_gallery(LauncherModel *m, const LauncherShell &shell, float width, float height)
{
    const LauncherTheme &theme = *shell.theme;
    // strnlen stops at the field's size, so a serial without a terminator is not read past its
    // end.
    const std::string key(m->disc_serial, strnlen(m->disc_serial, sizeof m->disc_serial));
    if (key != g_artwork.serial)
        g_artwork.load(key, artwork_base(m));
    const std::vector<LauncherTexture> &covers = g_artwork.covers;
    // The shell's own box art stands in when the folder yields no cover; the placeholder and
    // message appear only if that is unusable too.
    if (covers.empty() && !usable(shell.images.boxart)) {
        hero_boxart_centered(theme, LauncherTexture{}, height, width);
        ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "%s",
                           launcher_i18n_text("No readable cover images in this folder."));
        return;
    }
    const size_t n = covers.size();
    if (g_artwork.index >= std::max<size_t>(n, 1))
        g_artwork.index = 0;
    const LauncherTexture &cover = n ? covers[g_artwork.index] : shell.images.boxart;
    // Both sides give up an arrow's width so the cover stays centred: at width 400 and a frame
    // height of 20, 352 remain.
    const float arrow = n > 1 ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
    const float room = std::max(width - 2.0f * arrow, 1.0f);
    const ImVec2 size = fitted(cover, room, height);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 at(origin.x + arrow + (room - size.x) * 0.5f, origin.y);
    ImGui::SetCursorScreenPos(at);
    ImGui::Image(texture_id(cover), size);
    ImGui::SetCursorScreenPos(at);
    // Image takes no clicks, so an invisible button is laid over it. ImGui refuses a zero-sized
    // one, hence the minimum of 1 for a texture without a size.
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)))) {
        g_artwork.enlarged = true;
        ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Click to enlarge"));
    // Taken before the arrows move the cursor, so that the counter lands below the cover.
    const ImVec2 below = ImGui::GetCursorScreenPos();
    if (n > 1) {
        draw_arrows(origin.x, origin.y, width, size.y, n);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, below.y));
        ImGui::TextColored(theme_slot(theme, LT_DIM_TEXT), "%u / %u", static_cast<unsigned>(g_artwork.index + 1),
                           static_cast<unsigned>(n));
    } else {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, below.y));
    }
    // Must be called under the same ImGui id stack as OpenPopup above, or the popup would not be
    // found.
    draw_enlarged(cover);
}

// Height comes before width here, the reverse of draw_artwork_gallery. A 600x800 texture at height
// 300 is naturally 225 wide; if width is only 200, the height shrinks to about 267 to keep the
// aspect.
void hero_boxart_centered(const LauncherTheme &theme, const LauncherTexture &t, float height, float width)
{
    if (!usable(t)) {
        draw_placeholder(theme, height, width);
        return;
    }
    const float natural = height * static_cast<float>(t.width) / static_cast<float>(t.height);
    const float w = std::min(width, natural);
    const float h = width < natural ? width * static_cast<float>(t.height) / static_cast<float>(t.width) : height;
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const ImVec2 p(c.x + (width - w) * 0.5f, c.y);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddImageRounded(texture_id(t), p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), colour(theme, LT_BORDER), 4.0f);
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(w, h));
}
