#include "emoji_text.h"

#include "emoji_sprites.h"
#include "shell_assets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr size_t kSpriteCharBytes = 3;

// The last marked input that was active when drawn.
ImGuiID s_emoji_input = 0;

// The longest prefix of at most room bytes that ends on a character
// boundary.
size_t fitting(const char *p, size_t length, size_t room)
{
    if (length <= room)
        return length;
    size_t k = room;
    while (k > 0 && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80)
        --k;
    return k;
}

struct Output {
    char *out;
    size_t room; // the bytes it may hold, the NUL not counted
    size_t at = 0;
    // Copies what fits of the bytes; false when some did not.
    bool copy(const char *p, size_t n)
    {
        const size_t k = fitting(p, n, room - at);
        std::memcpy(out + at, p, k);
        at += k;
        return k == n;
    }
};

void put_sprite_char(char *p, uint32_t cp)
{
    p[0] = static_cast<char>(0xE0 | (cp >> 12));
    p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (cp & 0x3F));
}

// Registers the sequence as a new sprite and draws it at g_emoji_px.
EmojiSprite &register_sprite(const char *seq, int length)
{
    const int index = static_cast<int>(g_emoji_sprites.size());
    EmojiSprite s;
    s.key.assign(seq, static_cast<size_t>(length));
    s.code_point = static_cast<ImWchar>(kEmojiCodePointBase + index);
    KestalEmojiImage image{};
    if (kestal_emoji_render(seq, length, g_emoji_px, &image)) {
        s.width = image.width;
        s.height = image.height;
        s.rgba.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height * 4);
        s.ready = true;
        kestal_emoji_free(&image);
        g_emoji_sprite_bytes += s.rgba.size();
        g_emoji_atlas_dirty = true;
    }
    g_emoji_lookup.emplace(s.key, index);
    g_emoji_sprites.push_back(std::move(s));
    return g_emoji_sprites.back();
}

// The sprite character of the sequence, or 0 when it keeps its own bytes.
uint32_t sprite_char(const char *seq, int length)
{
    if (g_emoji_px <= 0)
        return 0;
    const auto found = g_emoji_lookup.find(std::string(seq, static_cast<size_t>(length)));
    if (found != g_emoji_lookup.end()) {
        const EmojiSprite &s = g_emoji_sprites[static_cast<size_t>(found->second)];
        return s.ready ? s.code_point : 0;
    }
    if (g_emoji_sprites.size() >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteBudget)
        return 0;
    const EmojiSprite &s = register_sprite(seq, length);
    return s.ready ? s.code_point : 0;
}

// The byte length of the UTF-8 sequence at p with left bytes left, from
// its lead byte alone.
size_t sequence_length(unsigned char lead, size_t left)
{
    if (lead >= 0xC0 && lead <= 0xDF && left >= 2)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF && left >= 3)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7 && left >= 4)
        return 4;
    return 1;
}

// The registered sprite a three-byte sequence stands for, or null.
const EmojiSprite *sprite_of(const char *p)
{
    const uint32_t cp = (static_cast<unsigned char>(p[0]) & 0x0Fu) << 12 |
                        (static_cast<unsigned char>(p[1]) & 0x3Fu) << 6 | (static_cast<unsigned char>(p[2]) & 0x3Fu);
    if (cp < kEmojiCodePointBase || cp >= kEmojiCodePointBase + g_emoji_sprites.size())
        return nullptr;
    return &g_emoji_sprites[cp - kEmojiCodePointBase];
}

// Walks text one UTF-8 sequence at a time, handing put each piece (a
// registered sprite character's sequence, else the bytes themselves) while
// the pieces fit in room bytes; the bytes handed.
template <class Put> size_t restore_into(const char *text, size_t room, Put put)
{
    const size_t n = std::strlen(text);
    size_t pos = 0, at = 0;
    while (pos < n && at < room) {
        const size_t len = sequence_length(static_cast<unsigned char>(text[pos]), n - pos);
        const EmojiSprite *s = len == kSpriteCharBytes ? sprite_of(text + pos) : nullptr;
        const char *piece = s ? s->key.data() : text + pos;
        const size_t piece_len = s ? s->key.size() : len;
        if (piece_len > room - at)
            break;
        put(at, piece, piece_len);
        at += piece_len;
        pos += len;
    }
    return at;
}

} // namespace

void emoji_display(const char *text, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return;
    out[0] = '\0';
    if (!text)
        return;
    const int n = static_cast<int>(std::strlen(text));
    Output o{out, out_size - 1};
    int pos = 0;
    while (pos < n && o.room - o.at >= 1) {
        int start = n, length = 0;
        if (!kestal_emoji_scan(text, n, pos, &start, &length))
            start = n, length = 0;
        if (!o.copy(text + pos, static_cast<size_t>(start - pos)) || start >= n)
            break;
        pos = start + length;
        if (const uint32_t cp = sprite_char(text + start, length)) {
            if (o.room - o.at < kSpriteCharBytes)
                break;
            put_sprite_char(out + o.at, cp);
            o.at += kSpriteCharBytes;
        } else if (!o.copy(text + start, static_cast<size_t>(length))) {
            break;
        }
    }
    out[o.at] = '\0';
}

void emoji_restore(const char *text, char *out)
{
    out[0] = '\0';
    if (!text)
        return;
    const size_t at = restore_into(text, kEmojiRestoreSize - 1, [out](size_t at, const char *p, size_t n) {
        std::memcpy(out + at, p, n);
    });
    out[at] = '\0';
}

std::string emoji_restore_text(const char *text)
{
    std::string out;
    if (text)
        restore_into(text, SIZE_MAX, [&out](size_t, const char *p, size_t n) { out.append(p, n); });
    return out;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data)
{
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
        return 0;
    char plain[kEmojiRestoreSize], shown[kEmojiRestoreSize];
    emoji_restore(data->Buf, plain);
    emoji_display(plain, shown, sizeof shown);
    const size_t length = std::strlen(shown);
    if (std::strcmp(shown, data->Buf) == 0 || length >= static_cast<size_t>(data->BufSize))
        return 0;
    int k = data->CursorPos < 0 ? 0 : data->CursorPos;
    k = std::min(k, std::min(data->BufTextLen, static_cast<int>(kEmojiRestoreSize) - 1));
    char head[kEmojiRestoreSize], head_plain[kEmojiRestoreSize], head_shown[kEmojiRestoreSize];
    std::memcpy(head, data->Buf, static_cast<size_t>(k));
    head[k] = '\0';
    emoji_restore(head, head_plain);
    emoji_display(head_plain, head_shown, sizeof head_shown);
    const int cursor = static_cast<int>(std::strlen(head_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
    return 0;
}

void emoji_input_mark(void)
{
    if (ImGui::IsItemActive())
        s_emoji_input = ImGui::GetItemID();
}

bool emoji_input_active(void)
{
    return s_emoji_input != 0 && ImGui::GetActiveID() == s_emoji_input;
}
