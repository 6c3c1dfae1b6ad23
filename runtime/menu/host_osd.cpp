// The on-screen display: toast, status and diagnostic lines, the volume bar,
// their images and their drawing with an SDL renderer.
#include "host_osd.h"

#include "disc_menu.h"
#include "menu_hooks.h"
#include "core/base/font8x8.h"
#include "savestate/rewind.h"
#include "savestate/savestate_menu.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>
#include <cstring>

namespace {

constexpr int kLines = HOST_OSD_MAX_LINES;
constexpr int kLineChars = HOST_OSD_WRAP_CHARS;
constexpr int kCell = 16;  // a character cell: 8 font pixels, each 2 x 2
constexpr int kMargin = 4; // around the text inside the image
constexpr int kFrame = 4;  // the volume bar's frame
constexpr int kInnerRows = HOST_OSD_VOLUME_H - 2 * kFrame;
constexpr int kBaseRows = 480; // the drawing scale is the target's height in these
constexpr int kMaxScale = 8;

// Texts are NUL-terminated and at most 63 bytes.
struct Line {
    char text[HOST_OSD_TEXT_MAX + 1];
};

struct OsdTexture {
    SDL_Texture *texture;
    int w, h;
    SDL_Renderer *renderer; // the renderer that made it
};

struct OsdState {
    Line msg;
    uint32_t expire_ms;
    bool active;
    Line status;
    bool status_active;
    Line diagnostic[2];
    bool diagnostic_active;
    bool img_current, status_current, diagnostic_current; // the OSD image shows them
    int vol_pct = 100;
    uint32_t vol_expire_ms;
    bool vol_active;
    bool vol_current;
    bool needs_clear;
    uint32_t img[HOST_OSD_MAX_W * HOST_OSD_MAX_H];
    int img_w, img_h;
    uint32_t vol_img[HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H];
    OsdTexture osd_texture, volume_texture;
};

OsdState s;

uint32_t now_ms()
{
    return g_menu_services.ticks_ms();
}

bool passed(uint32_t deadline)
{
    return static_cast<int32_t>(now_ms() - deadline) >= 0;
}

uint32_t deadline_after(int ms)
{
    return now_ms() + static_cast<uint32_t>(ms > 0 ? ms : HOST_OSD_DEFAULT_MS);
}

// The length of a UTF-8 sequence starting with lead, 1 for a byte that
// starts none.
int sequence_length(unsigned char lead)
{
    return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The bytes of the character at p: its UTF-8 sequence, or one byte that
// starts none or whose sequence is cut.
int character_length(const unsigned char *p)
{
    const int n = sequence_length(*p);
    for (int i = 1; i < n; ++i)
        if (!continuation(p[i]))
            return 1;
    return n;
}

// Copies text, cut to 63 bytes without splitting a UTF-8 sequence.
void set_line(Line &line, const char *text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > HOST_OSD_TEXT_MAX) {
        n = HOST_OSD_TEXT_MAX;
        while (n > 0 && continuation(static_cast<unsigned char>(text[n])))
            --n;
    }
    if (n)
        std::memcpy(line.text, text, n);
    line.text[n] = '\0';
}

// The characters of a text, decoded: a UTF-8 sequence counts as one
// character, as does every byte that is not part of one (a stray byte is
// U+FFFD, which the font draws as "?").
template <class Each> void for_each_character(const char *text, Each each)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        const int n = character_length(p);
        uint32_t code_point = *p;
        if (n > 1) {
            code_point = *p & (0x7Fu >> n);
            for (int i = 1; i < n; ++i)
                code_point = code_point << 6 | (p[i] & 0x3Fu);
        } else if (*p >= 0x80) {
            code_point = 0xFFFDu;
        }
        each(code_point);
        p += n;
    }
}

int character_count(const char *text)
{
    int n = 0;
    for_each_character(text, [&](uint32_t) { ++n; });
    return n;
}

void expire_toast()
{
    if (!s.active || !passed(s.expire_ms))
        return;
    s.active = false;
    s.msg.text[0] = '\0';
    s.needs_clear = true;
    s.img_current = false;
}

void expire_volume()
{
    if (!s.vol_active || !passed(s.vol_expire_ms))
        return;
    s.vol_active = false;
    s.needs_clear = true;
    s.vol_current = false;
}

bool text_shown()
{
    return s.active || s.status_active || s.diagnostic_active;
}

// ---- The OSD image ----

void draw_glyph(uint32_t code_point, int x0, int y0)
{
    const uint8_t *glyph = font8x8_glyph(code_point);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            if (!(glyph[row] >> col & 1))
                continue;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = x0 + 2 * col + dx, y = y0 + 2 * row + dy;
                    if (x < s.img_w && y < s.img_h)
                        s.img[y * s.img_w + x] = kHostOsdText;
                }
        }
}

void draw_line(const std::string &text, int line)
{
    int c = 0;
    for_each_character(text.c_str(), [&](uint32_t code_point) {
        if (c < kLineChars)
            draw_glyph(code_point, kMargin + kCell * c, kMargin + kCell * line);
        ++c;
    });
}

// A text as the lines the image holds: at most kLineChars characters each,
// broken after the last space that fits (a word longer than a line is cut
// where the line ends), so that a long message stays inside the window.
void wrap_text(const char *text, std::vector<std::string> &lines)
{
    std::string line;
    size_t last_space = std::string::npos;
    int count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        const int n = character_length(p);
        if (count == kLineChars) {
            const bool at_space = *p == ' ';
            std::string rest;
            if (!at_space && last_space != std::string::npos) {
                rest = line.substr(last_space + 1);
                line.resize(last_space);
            }
            lines.push_back(line);
            line = rest;
            count = character_count(rest.c_str());
            last_space = std::string::npos;
            if (at_space) {
                p += 1;
                continue;
            }
        }
        if (*p == ' ')
            last_space = line.size();
        line.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        ++count;
        p += n;
    }
    if (!line.empty())
        lines.push_back(line);
}

// The toast (else the status line), then the diagnostic lines, each shown
// text wrapped on lines of its own.
void compose_image()
{
    std::vector<std::string> lines;
    const char *main_text = s.active ? s.msg.text : s.status_active ? s.status.text : "";
    for (const char *t : {main_text, static_cast<const char *>(s.diagnostic[0].text),
                          static_cast<const char *>(s.diagnostic[1].text)})
        if (*t)
            wrap_text(t, lines);
    if (lines.size() > static_cast<size_t>(kLines))
        lines.resize(kLines);
    int longest = 0;
    for (const std::string &line : lines)
        longest = std::max(longest, std::min(character_count(line.c_str()), kLineChars));
    const int count = static_cast<int>(lines.size());
    s.img_w = std::clamp(kCell * longest + 2 * kMargin, 1, static_cast<int>(HOST_OSD_MAX_W));
    s.img_h = kCell * count + 2 * kMargin;
    std::fill(s.img, s.img + s.img_w * s.img_h, kHostOsdBackground);
    for (int i = 0; i < count; ++i)
        draw_line(lines[static_cast<size_t>(i)], i);
    s.img_current = s.status_current = s.diagnostic_current = true;
}

// ---- The volume bar ----

void compose_volume()
{
    constexpr int w = HOST_OSD_VOLUME_W, h = HOST_OSD_VOLUME_H;
    std::fill(s.vol_img, s.vol_img + w * h, kHostOsdBackground);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y < kFrame || y >= h - kFrame || x < kFrame || x >= w - kFrame)
                s.vol_img[y * w + x] = kHostOsdVolumeFrame;
    const int filled = (kInnerRows * s.vol_pct + 50) / 100;
    for (int y = h - kFrame - filled; y < h - kFrame; ++y)
        std::fill(s.vol_img + y * w + kFrame, s.vol_img + y * w + w - kFrame, kHostOsdVolumeFill);
    s.vol_current = true;
}

void no_image(const uint32_t **pixels, int *w, int *h)
{
    if (pixels)
        *pixels = nullptr;
    if (w)
        *w = 0;
    if (h)
        *h = 0;
}

void give_image(const uint32_t *image, int iw, int ih, const uint32_t **pixels, int *w, int *h)
{
    if (pixels)
        *pixels = image;
    if (w)
        *w = iw;
    if (h)
        *h = ih;
}

// ---- Drawing with an SDL renderer ----

void forget_texture(OsdTexture &t)
{
    if (t.texture)
        SDL_DestroyTexture(t.texture);
    t = OsdTexture{};
}

// Uploads an image into its cached texture (made again for another size or
// renderer) and draws it at (x, y), dw x dh (w x h when not positive); the
// draw's result, or 0 when no texture could be made.
int sdl_blit_argb(SDL_Renderer *renderer, OsdTexture &t, const uint32_t *pixels, int w, int h, int x, int y, int dw,
                  int dh)
{
    if (t.texture && (t.w != w || t.h != h || t.renderer != renderer)) {
        if (t.renderer == renderer)
            SDL_DestroyTexture(t.texture);
        t = OsdTexture{};
    }
    if (!t.texture) {
        t.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!t.texture)
            return 0;
        SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t.texture, SDL_ScaleModeNearest);
        t.w = w;
        t.h = h;
        t.renderer = renderer;
    }
    void *locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t.texture, nullptr, &locked, &pitch) == 0) {
        for (int row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t *>(locked) + static_cast<size_t>(row) * pitch, pixels + row * w,
                        static_cast<size_t>(w) * 4);
        SDL_UnlockTexture(t.texture);
    }
    const SDL_Rect dst = {x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    return SDL_RenderCopy(renderer, t.texture, nullptr, &dst) == 0 ? 1 : 0;
}

// The renderer's target: its logical size when set, else its output size
// (0 where it reports none).
void target_size(SDL_Renderer *renderer, int &w, int &h)
{
    w = h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (w > 0 && h > 0)
        return;
    w = h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
}

} // namespace

void host_osd_push(const char *text, int ms)
{
    if (!text || !*text)
        return;
    set_line(s.msg, text);
    s.expire_ms = deadline_after(ms);
    s.active = true;
    s.needs_clear = false;
    s.img_current = false;
}

void host_osd_set_status(const char *text)
{
    if (text && *text) {
        set_line(s.status, text);
        s.status_active = true;
        s.needs_clear = false;
    } else {
        if (s.status_active)
            s.needs_clear = true;
        s.status.text[0] = '\0';
        s.status_active = false;
    }
    s.status_current = false;
}

int host_osd_set_diagnostics(const char *line1, const char *line2)
{
    Line next[2];
    set_line(next[0], line1);
    set_line(next[1], line2);
    if (!std::strcmp(next[0].text, s.diagnostic[0].text) && !std::strcmp(next[1].text, s.diagnostic[1].text))
        return 0;
    s.diagnostic[0] = next[0];
    s.diagnostic[1] = next[1];
    const bool shown = next[0].text[0] || next[1].text[0];
    if (!shown && s.diagnostic_active)
        s.needs_clear = true;
    s.diagnostic_active = shown;
    s.diagnostic_current = false;
    return shown ? 1 : 0;
}

void host_osd_show_volume(int percent, int ms)
{
    s.vol_pct = std::clamp(percent, 0, 100);
    s.vol_expire_ms = deadline_after(ms);
    s.vol_active = true;
    s.needs_clear = false;
    s.vol_current = false;
}

int host_osd_needs_present(void)
{
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present() || psx_runtime_menu_is_open())
        return 1;
    expire_toast();
    if (text_shown())
        return 1;
    if (!s.vol_active)
        return s.needs_clear ? 1 : 0;
    expire_volume();
    return 1; // shown, or one more present to remove it
}

int host_osd_image(const uint32_t **pixels, int *w, int *h)
{
    expire_toast();
    if (!text_shown()) {
        no_image(pixels, w, h);
        return 0;
    }
    if (!s.img_current || !s.status_current || !s.diagnostic_current)
        compose_image();
    give_image(s.img, s.img_w, s.img_h, pixels, w, h);
    return 1;
}

int host_osd_volume_image(const uint32_t **pixels, int *w, int *h)
{
    expire_volume();
    if (!s.vol_active) {
        no_image(pixels, w, h);
        return 0;
    }
    if (!s.vol_current)
        compose_volume();
    give_image(s.vol_img, HOST_OSD_VOLUME_W, HOST_OSD_VOLUME_H, pixels, w, h);
    return 1;
}

void host_osd_present_done(void)
{
    if (!text_shown() && !s.vol_active)
        s.needs_clear = false;
}

void host_osd_draw_sdl(SDL_Renderer *renderer)
{
    if (!renderer)
        return;
    int tw = 0, th = 0;
    target_size(renderer, tw, th);
    const int e = std::clamp((th > 0 ? th : kBaseRows) / kBaseRows, 1, kMaxScale), m = 8 * e;
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&pixels, &w, &h))
        sdl_blit_argb(renderer, s.osd_texture, pixels, w, h, m, m, e * w, e * h);
    if (host_osd_volume_image(&pixels, &w, &h)) {
        const int W = tw > 0 ? tw : 640, H = th > 0 ? th : kBaseRows;
        const int x = m + 32 * e < W ? W - m - 32 * e : m;
        const int y = 240 * e < H ? (H - 240 * e) / 2 : m;
        sdl_blit_argb(renderer, s.volume_texture, pixels, w, h, x, y, 32 * e, 240 * e);
    }
    host_osd_present_done();
}

void host_osd_release_textures(void)
{
    forget_texture(s.osd_texture);
    forget_texture(s.volume_texture);
}

const char *host_osd_toast(void)
{
    expire_toast();
    return s.msg.text;
}

const char *host_osd_status(void)
{
    return s.status.text;
}

void host_osd_reset(void)
{
    host_osd_release_textures();
    s.msg = s.status = s.diagnostic[0] = s.diagnostic[1] = Line{};
    s.expire_ms = s.vol_expire_ms = 0;
    s.active = s.status_active = s.diagnostic_active = s.vol_active = false;
    s.img_current = s.status_current = s.diagnostic_current = s.vol_current = false;
    s.needs_clear = false;
    s.vol_pct = 100;
    s.img_w = s.img_h = 0;
}
