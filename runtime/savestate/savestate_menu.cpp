// The save-state menu's state and image.
#include "savestate_menu.h"

#include "overlay_draw.h"
#include "savestate.h"
#include "savestate_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Keeps the menu's state in one static object and draws its picture on demand. The setters only
// compare, store and clear the valid flag; psx_savestate_menu_overlay_image does the drawing, and
// only while the menu is open and the flag is clear. A redraw rebuilds the whole panel:
// background, header, thumbnails read from the slots, three cards, then the hints. Pixels handed
// out point into the state's own buffer.
constexpr size_t kReasonMax = 95;
// Also the stride between slots in the thumbs buffer: 128 * 96 = 12288 pixels, so slot 2 starts at
// pixel 24576.
constexpr uint32_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kLabel = 0xFFE2E5EBu;
constexpr uint32_t kDim = 0xFF707887u;
constexpr uint32_t kHeader = 0xFF171B25u;

struct MenuState {
    bool open = false;
    int selected = 0;
    bool valid = false; // the image matches the state
    char unavailable[kReasonMax + 1] = {};
    std::vector<uint32_t> panel;
    bool have_thumb[SAVESTATE_MENU_SLOTS] = {};
    std::vector<uint32_t> thumbs; // twelve 128 x 96 thumbnails
};

MenuState s;

// A view that owns nothing, so it may only be taken once draw_menu has sized the panel.
overlay_draw::Canvas canvas()
{
    return {s.panel.data(), SAVESTATE_MENU_W, SAVESTATE_MENU_H};
}

// Reads all the slots at each redraw, which is why a slot change needs no more than a cleared
// valid flag. Where have_thumb is false, the slot's pixels must not be used.
void read_thumbs()
{
    s.thumbs.resize(SAVESTATE_MENU_SLOTS * kThumbPixels);
    for (int slot = 0; slot < SAVESTATE_MENU_SLOTS; ++slot)
        s.have_thumb[slot] =
            savestate_read_thumb(slot, &s.thumbs[slot * kThumbPixels], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H) != 0;
}

void draw_header()
{
    const auto c = canvas();
    overlay_draw::fill_rect(c, 0, 0, SAVESTATE_MENU_W, 46, kHeader);
    overlay_draw::draw_text(c, 24, 14, 2, kGold, "SAVE STATES");
    const char *key = g_savestate_host.key_label(6);
    char text[64];
    // The default hook answers null and a real one may answer an empty string; both fall back to
    // F7.
    std::snprintf(text, sizeof text, "%s MENU", key && *key ? key : "F7");
    overlay_draw::draw_text(c, 432, 18, 1, 0xFFB8BDC8u, text);
}

void draw_card(int k, int slot)
{
    const auto c = canvas();
    const bool selected = slot == s.selected;
    // Cards are 108 high with a gap of 6: k = 0, 1, 2 gives y = 58, 172, 286. The last one ends at
    // 394, above the hint bar at 410.
    const int y = 58 + 114 * k;
    overlay_draw::fill_rect(c, 28, y, 584, 108, selected ? 0xFF2B2830u : 0xFF191D27u);
    overlay_draw::stroke_rect(c, 28, y, 584, 108, selected ? kGold : 0xFF303746u);
    char text[64];
    std::snprintf(text, sizeof text, "SLOT %02d", savestate_slot_number(slot));
    overlay_draw::draw_text(c, 46, y + 18, 1, selected ? kGold : kLabel, text);
    if (s.have_thumb[slot]) {
        overlay_draw::blit_thumb(c, &s.thumbs[slot * kThumbPixels], 146, y + 3, 136, 102);
    } else {
        overlay_draw::fill_rect(c, 146, y + 3, 136, 102, 0xFF242A35u);
        overlay_draw::stroke_rect(c, 146, y + 3, 136, 102, 0xFF3A4352u);
        overlay_draw::draw_text(c, 197, y + 46, 1, kDim, "NEW");
    }
    time_t mtime = 0;
    std::tm local{};
    // Both the file time and its conversion must succeed; otherwise the card reads as a new slot.
    if (savestate_slot_mtime(slot, &mtime) && localtime_r(&mtime, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    else
        std::snprintf(text, sizeof text, "NEW SLOT");
    overlay_draw::draw_text(c, 306, y + 42, 1, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u, text);
    if (selected)
        overlay_draw::draw_text(c, 524, y + 82, 1, kGold, "SELECT");
}

void draw_hints()
{
    const auto c = canvas();
    overlay_draw::fill_rect(c, 0, 410, SAVESTATE_MENU_W, 70, kHeader);
    const bool unavailable = s.unavailable[0] != 0;
    // Only LOAD and SAVE are dimmed, since choosing a slot and going back still work without save
    // states.
    const uint32_t action = unavailable ? kDim : kLabel;
    constexpr int kRow = 428;
    overlay_draw::draw_psx_button(c, 32, kRow, 'd');
    overlay_draw::draw_text(c, 56, kRow, 1, kLabel, "SLOT");
    overlay_draw::draw_psx_button(c, 132, kRow, 'x');
    overlay_draw::draw_text(c, 156, kRow, 1, action, "LOAD");
    overlay_draw::draw_psx_button(c, 230, kRow, 's');
    overlay_draw::draw_text(c, 254, kRow, 1, action, "SAVE");
    overlay_draw::draw_psx_button(c, 328, kRow, 'o');
    overlay_draw::draw_text(c, 352, kRow, 1, kLabel, "BACK");
    if (unavailable)
        overlay_draw::draw_text(c, 32, 454, 1, kGold, s.unavailable);
    else
        overlay_draw::draw_text(c, 32, 454, 1, 0xFFB8BDC8u,
                                "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK");
}

void draw_menu()
{
    s.panel.resize(SAVESTATE_MENU_W * SAVESTATE_MENU_H);
    std::fill(s.panel.begin(), s.panel.end(), 0xFF0F1118u);
    draw_header();
    read_thumbs();
    // Keeps the selected slot on the middle card except at the two ends, so that first + 2 stays a
    // valid slot. Selected 0 gives first 0, selected 5 gives 4, and selected 11 gives 9.
    const int first = std::min(std::max(s.selected, 1), SAVESTATE_MENU_SLOTS - 2) - 1;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", savestate_slot_number(first), savestate_slot_number(first + 2),
                  SAVESTATE_MENU_SLOTS);
    overlay_draw::draw_text(canvas(), 24, 42, 1, 0xFF7F8796u, text);
    for (int k = 0; k < 3; ++k)
        draw_card(k, first + k);
    draw_hints();
    s.valid = true;
}

} // namespace

extern "C" {

void psx_savestate_menu_reset(void)
{
    // Frees the panel, so a pixel pointer handed out earlier is dead after this.
    s = MenuState{};
}

int psx_savestate_menu_set_state(int open, int slot)
{
    // Clamped before the comparison, so asking for slot 40 while slot 11 is selected causes no
    // redraw.
    slot = std::clamp(slot, 0, SAVESTATE_MENU_SLOTS - 1);
    if ((open != 0) != s.open || slot != s.selected)
        s.valid = false;
    s.open = open != 0;
    s.selected = slot;
    return slot;
}

// The text is cut to 95 characters before it is compared, so passing the same long text again
// counts as unchanged. Clearing a reason returns 0 as well, but that does invalidate the image.
int psx_savestate_menu_set_unavailable(const char *text)
{
    char next[kReasonMax + 1] = {};
    if (text)
        std::snprintf(next, sizeof next, "%s", text);
    if (std::strcmp(next, s.unavailable) == 0)
        return 0;
    std::memcpy(s.unavailable, next, sizeof next);
    s.valid = false;
    return static_cast<int>(std::strlen(s.unavailable));
}

void psx_savestate_menu_get_state(int *open, int *slot, int *has_reason)
{
    if (open)
        *open = s.open ? 1 : 0;
    if (slot)
        *slot = s.selected;
    if (has_reason)
        *has_reason = s.unavailable[0] ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed(void)
{
    s.valid = false;
}

int psx_savestate_menu_needs_present(void)
{
    return s.open ? 1 : 0;
}

int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    // A closed menu costs no drawing; changes made meanwhile are picked up by the first call after
    // it opens.
    if (s.open && !s.valid)
        draw_menu();
    if (pixels)
        *pixels = s.open ? s.panel.data() : nullptr;
    if (width)
        *width = s.open ? SAVESTATE_MENU_W : 0;
    if (height)
        *height = s.open ? SAVESTATE_MENU_H : 0;
    return s.open ? 1 : 0;
}
}
