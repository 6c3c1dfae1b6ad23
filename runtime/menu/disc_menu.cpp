// The fallback disc menu.
#include "disc_menu.h"

#include "disc_tray.h"
#include "core/exec/host_hooks.h"
#include "savestate/savestate_menu.h"

#include "runtime_ui.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Drives a small disc picker on the kestal runtime UI. Engine callbacks lead back into the public
// psx_runtime_menu functions, which keep the chosen disc in one shared state struct and hand
// insertion to the disc tray. Init has to run first, because opening is refused until it has
// created a UI, and it creates one only for two or more discs. While the menu is open, the overlay
// call draws it into a static pixel buffer.
constexpr uint32_t kBackground = 0xFF10151Cu;
constexpr uint32_t kLastInputCode = KESTAL_RUNTIME_UI_IN_ACCEPT;
// Input codes are passed to the engine as plain integers without translation, so the two enums
// must keep equal values.
static_assert(int(RUNTIME_MENU_IN_BACK) == KESTAL_RUNTIME_UI_IN_BACK && int(RUNTIME_MENU_IN_UP) == KESTAL_RUNTIME_UI_IN_UP &&
                  int(RUNTIME_MENU_IN_DOWN) == KESTAL_RUNTIME_UI_IN_DOWN &&
                  int(RUNTIME_MENU_IN_LEFT) == KESTAL_RUNTIME_UI_IN_LEFT &&
                  int(RUNTIME_MENU_IN_RIGHT) == KESTAL_RUNTIME_UI_IN_RIGHT &&
                  int(RUNTIME_MENU_IN_ACCEPT) == KESTAL_RUNTIME_UI_IN_ACCEPT,
              "the menu's input codes are the engine's");

// Not const, because init writes the real disc count into the first row. The disc row must
// therefore stay at index 0, and the "media." key prefix decides which rows can be disabled.
KestalRuntimeUiItem s_items[] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
     KESTAL_RUNTIME_UI_RANGE, 1, 2, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     KESTAL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", KESTAL_RUNTIME_UI_ACTION, 0,
     0, 0, nullptr, 0, nullptr},
};

struct DiscMenuState {
    KestalRuntimeUi *ui = nullptr;
    int disc = 1;
    bool fallback_enabled = true;
    char mounted[64] = {};
    char status[128] = {};
};

DiscMenuState s;
// 640 x 480 is 307200 pixels, about 1.2 MB, so it is static storage and not a local array.
uint32_t s_image[RUNTIME_MENU_IMAGE_W * RUNTIME_MENU_IMAGE_H];

bool netplay()
{
    return g_psx_host.netplay_active() != 0;
}

bool disc_allowed(int disc)
{
    // With three discs, 1 to 3 pass while 0 and 4 are refused.
    return psx_runtime_menu_is_open() && disc >= 1 && disc <= psx_disc_tray_disc_count() && !netplay();
}

int get_value(void *, const KestalRuntimeUiItem *, int *out)
{
    *out = s.disc;
    return 1;
}

int set_value(void *, const KestalRuntimeUiItem *, int value)
{
    return psx_runtime_menu_select_disc(value);
}

int action(void *, const KestalRuntimeUiItem *item)
{
    // Every action key other than "media.insert" closes the menu, so a new action row needs its
    // own branch here.
    if (std::strcmp(item->key, "media.insert") == 0)
        psx_runtime_menu_insert();
    else
        psx_runtime_menu_close();
    return 0;
}

int enabled(void *, const KestalRuntimeUiItem *item)
{
    // Compares the six characters of "media."; the resume row fails the match and stays selectable
    // even during netplay.
    if (std::strncmp(item->key, "media.", 6) != 0)
        return 1;
    return psx_disc_tray_disc_count() >= 2 && !netplay();
}

KestalRuntimeUiConfig menu_config()
{
    KestalRuntimeUiConfig c{};
    c.title = "Game menu";
    // Points into the static state, so the address stays valid for the life of the UI and later
    // rewrites of the text use the same buffer.
    c.subtitle = s.mounted;
    c.items = s_items;
    c.item_count = std::size(s_items);
    c.get = get_value;
    c.set = set_value;
    c.action = action;
    c.enabled = enabled;
    c.theme = "psx";
    c.confirm_hint = "Enter / Cross";
    c.back_hint = "Esc / Circle";
    return c;
}

// The reason an insert failed, shown until the menu closes or the next try.
void show_status(const char *text)
{
    std::snprintf(s.status, sizeof s.status, "%s", text);
    kestal_runtime_ui_set_toast(s.ui, "Disc not changed", s.status);
}

} // namespace

void psx_runtime_menu_init(void)
{
    kestal_runtime_ui_destroy(s.ui);
    s.ui = nullptr;
    s.disc = 1;
    s.fallback_enabled = true;
    s.mounted[0] = s.status[0] = '\0';
    const int count = psx_disc_tray_disc_count();
    if (count < 2)
        return;
    // Must come before the UI is created, since the config hands the item table over.
    s_items[0].max = count;
    const KestalRuntimeUiConfig c = menu_config();
    s.ui = kestal_runtime_ui_create(&c);
}

int psx_runtime_menu_open(void)
{
    if (!s.ui || !s.fallback_enabled || netplay())
        return 0;
    // The selection restarts from the mounted disc at each opening, so a choice left uninserted
    // last time is forgotten. With disc 2 mounted, the subtitle reads "Mounted: Disc 2" and the
    // selection is 2; with none it falls back to 1.
    const int mounted = psx_disc_tray_mounted_disc();
    if (mounted <= 0) {
        std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
        s.disc = 1;
    } else {
        std::snprintf(s.mounted, sizeof s.mounted, "Mounted: Disc %d", mounted);
        s.disc = mounted;
    }
    kestal_runtime_ui_open(s.ui);
    kestal_runtime_ui_set_status(s.ui, "");
    kestal_runtime_ui_set_toast(s.ui, "", "");
    s.status[0] = '\0';
    return 1;
}

void psx_runtime_menu_close(void)
{
    kestal_runtime_ui_close(s.ui);
}

int psx_runtime_menu_is_open(void)
{
    return kestal_runtime_ui_is_open(s.ui);
}

void psx_runtime_menu_input(uint32_t code, int repeat)
{
    // The code is unsigned, so a negative value converted by a caller becomes huge and is dropped,
    // as is 7 or above.
    if (code <= kLastInputCode)
        kestal_runtime_ui_handle_input(s.ui, static_cast<int>(code), 1, repeat);
}

int psx_runtime_menu_select_disc(int disc)
{
    if (!disc_allowed(disc))
        return 0;
    s.disc = disc;
    return 1;
}

int psx_runtime_menu_selected_disc(void)
{
    return s.disc;
}

int psx_runtime_menu_insert(void)
{
    if (!psx_runtime_menu_is_open())
        return 0;
    // The selection is at least 1 on every path that sets it, so the menu never sends 0, which the
    // tray takes as a re-insert.
    const int r = psx_disc_tray_cycle(s.disc, PSX_DISC_TRAY_MENU);
    if (r == PSX_DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    if (psx_disc_tray_mounted_disc() <= 0)
        std::snprintf(s.mounted, sizeof s.mounted, "No disc inserted");
    // Only a failed open gets its own text; the no-roster, out-of-range and netplay results share
    // the second message.
    show_status(r == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                           : "Disc changes are unavailable in this game mode.");
    return 0;
}

KestalRuntimeUi *psx_runtime_menu_model(void)
{
    return s.ui;
}

void psx_runtime_menu_set_fallback_enabled(int enabled_flag)
{
    // Turning the flag back on only permits opening again; it does not reopen a menu that was
    // closed here.
    s.fallback_enabled = enabled_flag != 0;
    if (!s.fallback_enabled)
        psx_runtime_menu_close();
}

const char *psx_runtime_menu_status(void)
{
    return s.status;
}

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h)
{
    if (!psx_runtime_menu_is_open())
        return 0;
    // The buffer is reused for each picture, so it is filled with the opaque background before
    // drawing. Callers get a pointer to this same memory, and the next call overwrites it.
    std::fill(std::begin(s_image), std::end(s_image), kBackground);
    kestal_runtime_ui_render_argb8888(s.ui, s_image, RUNTIME_MENU_IMAGE_W, RUNTIME_MENU_IMAGE_H,
                                      RUNTIME_MENU_IMAGE_W * 4);
    *pixels = s_image;
    *w = RUNTIME_MENU_IMAGE_W;
    *h = RUNTIME_MENU_IMAGE_H;
    return 1;
}

int psx_host_menu_overlay_image(const uint32_t **pixels, int *w, int *h)
{
    // The fallback menu wins when both are open. When it is closed it leaves the outputs alone, so
    // the save-state menu can fill them.
    if (psx_runtime_menu_overlay_image(pixels, w, h))
        return 1;
    return psx_savestate_menu_overlay_image(pixels, w, h);
}
