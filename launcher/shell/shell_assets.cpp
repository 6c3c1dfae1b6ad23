// Images, fonts and style. This ImGui (1.86, 16-bit characters) has no
// rasterizer density: fonts are rasterized at the font size times the UI
// scale and drawn with the global font scale 1/scale, which gives the same
// pixel size P in logical units. Emoji ranges above U+FFFF cannot be named
// with 16-bit characters, so the emoji font is merged only where a build
// has 32-bit characters.
#include "shell_assets.h"

#include "emoji_sprites.h"
#include "lm_text.h"
#include "panel_draw.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// Turns files found beside the executable into textures, a font atlas with its GL texture, and the
// ImGui style. Sprite pixels stay in g_emoji_sprites across atlas rebuilds, while their atlas
// rectangles last only until the next one. A rebuild in apply_scale therefore keeps a fixed order:
// fonts, sprite rectangles, Build, pixel copy, GL upload. A font file that fails font_usable is
// left out before ImGui sees it.
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
ImFont *g_emoji_font = nullptr;
bool g_emoji_atlas_dirty = false;

namespace {

// Ranges are inclusive pairs ended by 0. The atlas keeps only the pointer until Build, so these
// arrays must outlive the font calls.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
#ifdef IMGUI_USE_WCHAR32
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
#endif

bool is_absolute(const std::string &s)
{
    if (!s.empty() && s[0] == '/')
        return true;
    return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/';
}

std::string slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

uint32_t big_endian(const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// A font file the atlas can take: its first font's table directory and
// tables lie inside the file and its tables are found. ImGui stops the
// program on data that is no font and reads past the end of a cut one, so
// such a file counts as missing.
bool font_usable(const std::string &path)
{
    std::string data;
    if (!lm_read_file(path.c_str(), data) || data.size() < 16)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    const int first = stbtt_GetFontOffsetForIndex(p, 0);
    if (first < 0 || static_cast<size_t>(first) + 12 > data.size())
        return false;
    // The directory is 12 bytes plus 16 for each table, so 10 tables at offset 0 need 172 bytes.
    const size_t at = static_cast<size_t>(first), tables = big_endian(p + at + 4, 2);
    if (at + 12 + 16 * tables > data.size())
        return false;
    for (size_t i = 0; i < tables; ++i) {
        const unsigned char *entry = p + at + 12 + 16 * i;
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
        // bits and pass.
        if (static_cast<uint64_t>(big_endian(entry + 8, 4)) + big_endian(entry + 12, 4) > data.size())
            return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, p, first) != 0;
}

std::string image_path(const char *file)
{
    return asset((std::string("assets/img/") + file).c_str());
}

void load_plain(LauncherTexture &t, const char *file)
{
    launcher_texture_load(&t, image_path(file).c_str());
}

void load_controller(LauncherTexture &t, const char *file)
{
    launcher_controller_texture_load(&t, image_path(file).c_str());
}

ImFontConfig font_config(bool merge, bool snap)
{
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    c.MergeMode = merge;
    c.PixelSnapH = snap;
    return c;
}

// Merging adds to the font added last, so the main font must be in the atlas first. Characters it
// already has are kept, which makes the order of the merge_font calls a priority. An unusable file
// just leaves its characters out.
void merge_font(const std::string &path, float size, bool snap, const ImWchar *ranges)
{
    if (!font_usable(path))
        return;
    ImFontConfig c = font_config(true, snap);
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, &c, ranges);
}

// The budget is tested before a sprite is drawn, so the total can pass it by one sprite. Those
// after it lose their old pixels, stay not ready and get no glyph.
void render_sprites(int px)
{
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite &s : g_emoji_sprites) {
        s.ready = false;
        s.rgba.clear();
        s.rgba.shrink_to_fit();
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget)
            continue;
        KestalEmojiImage r{};
        if (!kestal_emoji_render(s.key.c_str(), static_cast<int>(s.key.size()), px, &r))
            continue;
        s.width = r.width;
        s.height = r.height;
        s.rgba.assign(r.pixels, r.pixels + static_cast<size_t>(r.width) * r.height * 4);
        s.ready = true;
        kestal_emoji_free(&r);
        g_emoji_sprite_bytes += s.rgba.size();
    }
}

// Must run before Build, which packs the rectangles. Old indices mean nothing after the atlas was
// cleared, so each is reset first. The offset centres the sprite in a line of height p: p 20 and
// sprite height 16 put it 2 pixels down.
void add_sprite_glyphs(ImFont *font, float p)
{
    for (EmojiSprite &s : g_emoji_sprites) {
        s.glyph = -1;
        if (s.ready && font)
            s.glyph = ImGui::GetIO().Fonts->AddCustomRectFontGlyph(
                font, s.code_point, s.width, s.height, static_cast<float>(s.width + 1),
                ImVec2(0.0f, (p - static_cast<float>(s.height)) * 0.5f));
    }
}

void copy_sprites_into_atlas()
{
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    unsigned char *pixels = nullptr;
    int aw = 0, ah = 0;
    if (std::none_of(g_emoji_sprites.begin(), g_emoji_sprites.end(),
                     [](const EmojiSprite &s) { return s.ready && s.glyph >= 0; }))
        return;
    // The atlas owns this buffer and hands the same one to the GL backend, so the colours written
    // here must be in place before CreateFontsTexture.
    atlas->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    for (const EmojiSprite &s : g_emoji_sprites) {
        if (!s.ready || s.glyph < 0)
            continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.glyph);
        if (!r->IsPacked())
            continue;
        const int rows = std::min<int>(s.height, r->Height), bytes = 4 * std::min<int>(s.width, r->Width);
        // For a rectangle at X 10, Y 2 in an atlas 512 wide, row 0 starts at byte (2 * 512 + 10) *
        // 4 = 4136.
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels + (static_cast<size_t>(r->Y + y) * aw + r->X) * 4,
                        s.rgba.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(bytes));
    }
}

} // namespace

std::string asset_in(const char *base, const char *name)
{
    const std::string n = slashes(name ? name : "");
    if (!n.empty() && is_absolute(n))
        return n;
    std::string b = slashes(base ? base : "");
    // The slash goes only between two non-empty parts, since after an empty base it would make a
    // relative name absolute. "/opt/app" and "assets\x.tga" give "/opt/app/assets/x.tga".
    if (!n.empty() && !b.empty() && b.back() != '/')
        b += '/';
    return b + n;
}

std::string asset(const char *name)
{
    // SDL allocates this string for the caller. Null, its answer on failure, leaves the path
    // relative to the working folder.
    char *base = SDL_GetBasePath();
    const std::string out = asset_in(base ? base : "", name);
    SDL_free(base);
    return out;
}

LauncherTexture launcher_controller_texture_load(LauncherTexture *t, const char *path)
{
    if (tga_is_32_bit(path))
        return launcher_texture_load(t, path);
    return launcher_texture_load_colorkey(t, path, 24);
}

// Byte 16 of the 18-byte TGA header is the pixel depth. A null path, a file that does not open or
// one shorter than the header gives false, which sends launcher_controller_texture_load to the
// colour key.
bool tga_is_32_bit(const char *path)
{
    unsigned char header[18];
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return whole && header[16] == 32;
}

// Resets g without freeing what it holds, so a filled one has to go through launcher_images_free
// first. Optional images that are not loaded keep the zero state.
void launcher_images_load(LauncherImages &g, const LauncherModel *m)
{
    g = {};
    const SystemProfile *p = m ? m->profile : nullptr;
    load_plain(g.boxart, "boxart.tga");
    load_controller(g.pad, p && p->pad_image ? p->pad_image : "pad.tga");
    if (p && p->pad_analog_image)
        load_plain(g.pad_analog, p->pad_analog_image);
    if (p && p->pad_digital_image)
        load_plain(g.pad_digital, p->pad_digital_image);
    // Null takes the default mark, while an empty name means no brand image at all.
    const char *brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
    if (*brand)
        load_plain(g.brand, brand);
    if (p && p->wordmark_image && *p->wordmark_image)
        load_plain(g.wordmark, p->wordmark_image);
    if (launcher_model_pak_ports(m) > 0) {
        static const char *const kCarts[] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                             "cart_green.tga"};
        for (int i = 0; i < 5; ++i)
            load_plain(g.cart[i], kCarts[i]);
        load_plain(g.tpak, "tpak_empty.tga");
    }
    load_plain(g.verdict_ok, "verdict_ok.tga");
    load_plain(g.verdict_warn, "verdict_warn.tga");
    load_plain(g.verdict_bad, "verdict_bad.tga");
    load_plain(g.verdict_none, "verdict_none.tga");
    load_plain(g.memcard, "memcard.tga");
    if (!kestal_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[kui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void launcher_images_free(LauncherImages &g)
{
    for (LauncherTexture *t : {&g.boxart, &g.pad, &g.pad_analog, &g.pad_digital, &g.brand, &g.verdict_ok,
                               &g.verdict_warn, &g.verdict_bad, &g.verdict_none, &g.memcard, &g.wordmark, &g.tpak})
        launcher_texture_free(t);
    for (LauncherTexture &t : g.cart)
        launcher_texture_free(&t);
    g = {};
}

LauncherFontPaths launcher_font_paths(void)
{
    return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
            asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

// Must run outside a frame, because ImGui locks the atlas between NewFrame and Render, and after
// the OpenGL backend has started. Font pointers taken earlier, g_emoji_font included, die with
// Clear. A font size of 16 at scale 1.5 is rasterized at 24 pixels and drawn at 24 / 1.5 = 16
// units.
void apply_scale(const LauncherTheme &theme, float scale, const LauncherFontPaths &fonts)
{
    ImGuiIO &io = ImGui::GetIO();
    // Zero, negative and NaN scales all fail the test and become 1, which keeps the division for
    // FontGlobalScale valid.
    const float s = scale > 0.0f ? scale : 1.0f;
    const float p = theme.metric[LT_METRIC_FONT_SIZE];
    io.Fonts->Clear();
    ImFontConfig c = font_config(false, false);
    ImFont *main = font_usable(fonts.main) ? io.Fonts->AddFontFromFileTTF(fonts.main.c_str(), p * s, &c, kRanges)
                                          : nullptr;
    // The merges below need a font to merge into, so ImGui's built-in one steps in at the same
    // size.
    if (!main) {
        ImFontConfig d;
        d.SizePixels = p * s;
        main = io.Fonts->AddFontDefault(&d);
    }
    merge_font(fonts.japanese, p * s, false, io.Fonts->GetGlyphRangesJapanese());
    merge_font(fonts.symbols, p * s, true, kSymbolRanges);
#ifdef IMGUI_USE_WCHAR32
    merge_font(fonts.emoji, p * s, true, kEmojiRanges);
#endif
    io.FontGlobalScale = 1.0f / s;
    g_emoji_font = main;
    const int e = static_cast<int>(p + 0.5f);
    // Sprites are drawn at the unscaled font size, rounded (15.5 gives 16), so a change of scale
    // alone reuses their pixels.
    if (e != g_emoji_px)
        render_sprites(e);
    add_sprite_glyphs(main, p * s);
    io.Fonts->Build();
    copy_sprites_into_atlas();
    g_emoji_atlas_dirty = false;
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        std::fprintf(stderr, "[kui] color emoji backend: %s; flags: %s\n", kestal_emoji_backend_name(),
                     kestal_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    ImGui::GetStyle() = launcher_style(theme);
}

// StyleColorsDark fills every colour first, so those not set from the theme still have a value.
// Sizes stay in logical units, as the UI scale is not applied here. apply_scale assigns the result
// whole, which discards style changes made elsewhere.
ImGuiStyle launcher_style(const LauncherTheme &t)
{
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    const float *m = t.metric;
    st.WindowPadding = ImVec2(m[3], m[3]);
    st.WindowRounding = st.ChildRounding = m[5];
    st.FrameRounding = st.GrabRounding = m[4];
    st.FramePadding = ImVec2(m[2], m[1]);
    st.ItemSpacing = ImVec2(m[2], m[1]);
    st.ChildBorderSize = st.FrameBorderSize = 1.0f;
    ImVec4 *c = st.Colors;
    c[ImGuiCol_Text] = theme_slot(t, LT_TEXT);
    c[ImGuiCol_TextDisabled] = theme_slot(t, LT_DIM_TEXT);
    c[ImGuiCol_WindowBg] = theme_slot(t, LT_BACKGROUND);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = theme_slot(t, LT_PANEL);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = theme_slot(t, LT_BORDER);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = theme_slot(t, LT_BUTTON);
    for (ImGuiCol k : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                       ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered})
        c[k] = theme_slot(t, LT_SELECTED);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = theme_slot(t, LT_PRIMARY);
    c[ImGuiCol_NavHighlight] = theme_slot(t, LT_OUTLINE);
    return st;
}
