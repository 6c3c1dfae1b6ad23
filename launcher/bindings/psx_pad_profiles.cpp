// Gamepad rows and remembered gamepads (see psx_pad_profiles.h).
#include "psx_pad_profiles.h"

#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "pad_front_ends.h"
#include "psx_binds.h"
#include "core/base/text_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Keeps the launcher's player rows in line with the stored gamepad profiles of the PS1 and the
// N64. Functions that change a model first check that its active profile is their console, then
// build a PadProfiles with that console's store and file and work on the rows through it. A row, a
// connected device and a stored profile are matched by GUID, while the instance id tells which
// device is plugged in now. Syncing, filling in names and preparing a launch exist for the PS1;
// save, rename and delete share their helpers between both consoles.
enum { kKeyboard = 1, kGamepad = 2 };

// Includes the terminator. set_row_name passes it as the size of a row's name field, so that field
// must not be smaller.
constexpr int kNameSize = 64;
constexpr size_t kFallbackTail = 8;

// The store and file of one console's gamepad profiles, and whether a
// change of a row rebuilds that row or all of them.
struct PadProfiles {
    // Points at a constant that lives as long as the program, so copies of this struct can share
    // it.
    const PadBindsSpec *spec;
    const char *id;
    char path[KUI_PAD_PATH];
    bool rebuild_all;
};

// Built afresh on each call and returned by value, so the path is looked up anew and there is no
// cached copy to go stale.
PadProfiles psx_profiles()
{
    PadProfiles p{&kPsxPadSpec, "psx", {}, false};
    launcher_binds_psx_input_path(p.path, sizeof p.path);
    return p;
}

PadProfiles n64_profiles()
{
    PadProfiles p{&kN64PadSpec, "n64", {}, true};
    launcher_binds_n64_input_path(p.path, sizeof p.path);
    return p;
}

bool profile_is(const LauncherModel *m, const char *id)
{
    // This doubles as the null check for the model: callers test it first and use m freely
    // afterwards.
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// A text field of a record, never read past its end.
template <size_t N> std::string_view field(const char (&text)[N])
{
    // N comes from the array type, so a field filled to its last character without a terminator
    // still gives a correct view. The view points into the record and changes with it.
    return {text, strnlen(text, N)};
}

bool meaningful(std::string_view name)
{
    // The text Gamepad counts as a placeholder, just like an empty name, so that a real name or a
    // fallback can replace it. The match is exact, including case.
    return !name.empty() && name != "Gamepad";
}

bool gamepad_row(const LauncherModel *m, int row)
{
    // The index starts at 0 and is not checked here; callers keep it within LM_PLAYERS.
    return m->settings.input_source[row] == kGamepad;
}

std::string_view row_guid(const LauncherModel *m, int row)
{
    // This is a view into the model, so copy it to a string before a call that may change the row.
    return field(m->settings.gamepad_guid[row]);
}

void set_row_name(LauncherModel *m, int row, std::string_view name)
{
    // A view need not end in a null, so a temporary string supplies the terminator.
    launcher_ini_copy_text(m->gamepad_name[row], kNameSize, std::string(name).c_str());
}

std::string fallback_name(std::string_view guid)
{
    char name[kNameSize];
    launcher_binds_pad_fallback_name(std::string(guid).c_str(), name, sizeof name);
    return name;
}

std::string remembered_name(const PadProfiles &p, std::string_view guid)
{
    // Zeroed first, so that the name is empty if the store writes nothing.
    char name[kNameSize] = {};
    kui_pad_binds_name(p.spec, p.path, std::string(guid).c_str(), name, sizeof name);
    return name;
}

bool name_is_custom(const PadProfiles &p, std::string_view guid)
{
    return kui_pad_binds_name_is_custom(p.spec, p.path, std::string(guid).c_str()) != 0;
}

const LauncherGamepadInfo *connected(const LauncherGamepadInfo *pads, int count, std::string_view guid)
{
    // Null pads end the loop at once, whatever count says. The pointer returned leads into the
    // caller's array.
    for (int i = 0; pads && i < count; ++i)
        if (text_same_guid(field(pads[i].guid), guid))
            return &pads[i];
    return nullptr;
}

void take_pad(LauncherModel *m, int row, const LauncherGamepadInfo &pad)
{
    launcher_model_set_source(m, row, kGamepad, static_cast<int>(pad.id), std::string(field(pad.name)).c_str(),
                              std::string(field(pad.guid)).c_str());
}

// Without any gamepad connected: the first remembered one that no other
// row holds.
void take_remembered_pad(LauncherModel *m, int row, const PadProfiles &p)
{
    const int known = kui_pad_binds_known_count(p.spec, p.path);
    for (int i = 0; i < known; ++i) {
        char guid[KUI_PAD_GUID] = {}, label[kNameSize] = {};
        // An entry the store cannot deliver is passed over like one already in use, so it does not
        // end the search.
        if (!kui_pad_binds_known_at(p.spec, p.path, i, guid, sizeof guid, label, sizeof label) ||
            launcher_binds_psx_guid_claimed_by_other(m, row, guid))
            continue;
        const std::string name = remembered_name(p, guid);
        // Instance 0 stands for no device plugged in, as in sync_absent. If no remembered pad is
        // free, this is not reached and the row stays without a GUID.
        launcher_model_set_source(m, row, kGamepad, 0, meaningful(name) ? name.c_str() : fallback_name(guid).c_str(),
                                  guid);
        return;
    }
}

void give_row_a_pad(LauncherModel *m, int row, const LauncherGamepadInfo *pads, int count, const PadProfiles &p)
{
    if (count <= 0 || !pads) {
        take_remembered_pad(m, row, p);
        return;
    }
    // First choice is a pad with a GUID that no other row holds: with pads A and B and row 0 on A,
    // row 1 gets B.
    for (int i = 0; i < count; ++i)
        if (!field(pads[i].guid).empty() &&
            !launcher_binds_psx_guid_claimed_by_other(m, row, std::string(field(pads[i].guid)).c_str())) {
            take_pad(m, row, pads[i]);
            return;
        }
    // When none is free, the first pad is shared. It may lack a GUID, which is why the sync tests
    // the row's GUID again afterwards.
    take_pad(m, row, pads[0]);
}

void sync_connected(LauncherModel *m, int row, const LauncherGamepadInfo &pad, const PadProfiles &p)
{
    const std::string guid(row_guid(m, row));
    // Set on each pass, since a pad that was unplugged can come back under another id.
    launcher_model_set_gamepad_instance(m, row, static_cast<int>(pad.id));
    // A custom name wins over the device's own, and this path writes nothing to the store.
    if (name_is_custom(p, guid)) {
        if (const std::string name = remembered_name(p, guid); !name.empty())
            set_row_name(m, row, name);
        return;
    }
    // The device's name as a row keeps it, so that a name cut there is not
    // taken (and written) again every frame.
    char device[kNameSize];
    launcher_ini_copy_text(device, sizeof device, std::string(field(pad.name)).c_str());
    if (!meaningful(device) || field(m->gamepad_name[row]) == device)
        return;
    set_row_name(m, row, device);
    kui_pad_binds_remember(p.spec, p.path, guid.c_str(), device, -1);
}

void sync_absent(LauncherModel *m, int row, const PadProfiles &p)
{
    const std::string guid(row_guid(m, row));
    launcher_model_set_gamepad_instance(m, row, 0);
    // Without the device the stored name comes first, then a real name the row already has, then
    // one made from the GUID.
    if (const std::string name = remembered_name(p, guid); meaningful(name))
        set_row_name(m, row, name);
    else if (!meaningful(field(m->gamepad_name[row])))
        set_row_name(m, row, fallback_name(guid));
}

// The row of a player whose row is a gamepad row with a GUID; -1 otherwise.
int gamepad_row_of(const LauncherModel *m, int player, const char *id)
{
    // Players count from 1 and rows from 0, so player 2 is row 1. profile_is stands first because
    // it covers a null model.
    if (!profile_is(m, id) || player < 1 || player > LM_PLAYERS)
        return -1;
    const int row = player - 1;
    return gamepad_row(m, row) && !row_guid(m, row).empty() ? row : -1;
}

void rebuild(LauncherModel *m, int row, const PadProfiles &p)
{
    // The single-row function takes a player number, hence the plus one.
    if (p.rebuild_all)
        launcher_binds_refresh(m);
    else
        launcher_binds_reload_player_display(m, row + 1);
}

void save_gamepad(LauncherModel *m, int player, const PadProfiles &p)
{
    const int row = gamepad_row_of(m, player, p.id);
    if (row < 0)
        return;
    const std::string guid(row_guid(m, row));
    const std::string_view own = field(m->gamepad_name[row]);
    // Copied out of the view, because own points into the very field that set_row_name rewrites
    // below.
    const std::string name = meaningful(own) ? std::string(own) : fallback_name(guid);
    // The custom flag is read from the store and passed back unchanged, so saving does not turn a
    // device name into a custom one. The deadzone is held to 0..100: 130 is saved as 100.
    kui_pad_binds_save_profile(p.spec, p.path, guid.c_str(), name.c_str(), name_is_custom(p, guid) ? 1 : 0,
                               std::clamp(m->settings.deadzone_pct[row], 0, 100));
    // Shows the name that was saved, which matters when it was the fallback.
    set_row_name(m, row, name);
    rebuild(m, row, p);
}

void rename_gamepad(LauncherModel *m, int player, const char *name, const PadProfiles &p)
{
    const int row = gamepad_row_of(m, player, p.id);
    // An empty name is ignored, so a rename cannot blank the row.
    if (row < 0 || !name || !name[0])
        return;
    kui_pad_binds_rename(p.spec, p.path, std::string(row_guid(m, row)).c_str(), name);
    set_row_name(m, row, name);
}

void delete_gamepad(LauncherModel *m, int player, const PadProfiles &p)
{
    const int row = gamepad_row_of(m, player, p.id);
    if (row < 0)
        return;
    const std::string guid(row_guid(m, row)); // a copy: the rows change below
    kui_pad_binds_delete(p.spec, p.path, guid.c_str());
    // Rows can share a GUID, so each one that holds it goes back to the keyboard; otherwise a row
    // would still point at the deleted profile.
    for (int r = 0; r < LM_PLAYERS; ++r)
        if (gamepad_row(m, r) && text_same_guid(row_guid(m, r), guid))
            launcher_model_set_source(m, r, kKeyboard, 0, nullptr, nullptr);
    // More than one row may have changed, so everything is refreshed whatever rebuild_all says.
    launcher_binds_refresh(m);
}

// Whether a gamepad row before row holds the GUID.
bool held_by_earlier_row(const LauncherModel *m, int row, std::string_view guid)
{
    for (int r = 0; r < row; ++r)
        if (gamepad_row(m, r) && text_same_guid(row_guid(m, r), guid))
            return true;
    return false;
}

// Unlike give_row_a_pad, this looks at earlier rows alone. With pads A and B, row 0 empty and row
// 1 on A, row 0 takes A here, where give_row_a_pad would choose B.
void give_launch_pad(LauncherModel *m, int row, const LauncherGamepadInfo *pads, int count)
{
    for (int i = 0; i < count; ++i)
        if (!held_by_earlier_row(m, row, field(pads[i].guid))) {
            take_pad(m, row, pads[i]);
            return;
        }
    // Needs at least one pad; the caller tests count, which it has set to 0 for null pads.
    take_pad(m, row, pads[0]);
}

// The name a row's profile is saved with at launch.
std::string launch_name(LauncherModel *m, int row, const LauncherGamepadInfo *pads, int count, const PadProfiles &p)
{
    const std::string guid(row_guid(m, row));
    // A custom name is used as stored and the row is left alone; the code after this branch may
    // change the row.
    if (name_is_custom(p, guid)) {
        const std::string name = remembered_name(p, guid);
        return name.empty() ? fallback_name(guid) : name;
    }
    const std::string_view own = field(m->gamepad_name[row]);
    std::string name = meaningful(own) ? std::string(own) : fallback_name(guid);
    // A connected device's real name beats the one in the row, and the row's name and instance id
    // are updated along with it.
    for (int i = 0; i < count; ++i)
        if (text_same_guid(field(pads[i].guid), guid) && meaningful(field(pads[i].name))) {
            name = field(pads[i].name);
            set_row_name(m, row, name);
            launcher_model_set_gamepad_instance(m, row, static_cast<int>(pads[i].id));
            break;
        }
    return name;
}

} // namespace

void launcher_binds_pad_fallback_name(const char *guid, char *out, int cap)
{
    if (!out || cap < 1)
        return;
    // A null GUID is treated as an empty one and gives plain Controller.
    const std::string_view text = guid ? guid : "";
    // Up to 7 characters are shown whole. From 8 on, an ellipsis and the last 8 are shown, so
    // 0123456789abcdef becomes Controller …89abcdef. snprintf cuts the text to cap and still
    // terminates it.
    if (text.empty())
        std::snprintf(out, static_cast<size_t>(cap), "Controller");
    else if (text.size() < kFallbackTail)
        std::snprintf(out, static_cast<size_t>(cap), "Controller %s", guid);
    else
        std::snprintf(out, static_cast<size_t>(cap), "Controller \u2026%s", guid + text.size() - kFallbackTail);
}

int launcher_binds_psx_guid_claimed_by_other(const LauncherModel *m, int row, const char *guid)
{
    // An empty GUID is never claimed, so rows still waiting for a pad do not block each other.
    if (!m || !guid || !guid[0])
        return 0;
    // The row's own GUID does not count, and neither does one left in a row that is not set to a
    // gamepad.
    for (int r = 0; r < LM_PLAYERS; ++r)
        if (r != row && gamepad_row(m, r) && text_same_guid(row_guid(m, r), guid))
            return 1;
    return 0;
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count)
{
    if (!profile_is(m, "psx"))
        return;
    const PadProfiles p = psx_profiles();
    // Null pads become a count of 0, so the code below can rely on count alone. The upper limit is
    // the number of gamepad slots.
    count = pads ? std::clamp(count, 0, static_cast<int>(LAUNCHER_GAMEPAD_SLOTS)) : 0;
    // Hidden players are left out here, while the name filling and the launch go through all
    // LM_PLAYERS rows.
    const int rows = std::min(launcher_model_visible_player_count(m), static_cast<int>(LM_PLAYERS));
    for (int row = 0; row < rows; ++row) {
        if (!gamepad_row(m, row))
            continue;
        if (row_guid(m, row).empty())
            give_row_a_pad(m, row, pads, count, p);
        // Tested a second time because the step above may have found no pad, or one without a
        // GUID.
        if (row_guid(m, row).empty())
            continue;
        if (const LauncherGamepadInfo *pad = connected(pads, count, row_guid(m, row)))
            sync_connected(m, row, *pad, p);
        else
            sync_absent(m, row, p);
    }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m)
{
    if (!profile_is(m, "psx"))
        return;
    const PadProfiles p = psx_profiles();
    for (int row = 0; row < LM_PLAYERS; ++row) {
        // Rows that already have a real name are skipped, so this fills gaps and overwrites no
        // such name.
        if (!gamepad_row(m, row) || row_guid(m, row).empty() || meaningful(field(m->gamepad_name[row])))
            continue;
        const std::string guid(row_guid(m, row));
        const std::string name = remembered_name(p, guid);
        set_row_name(m, row, meaningful(name) ? name : fallback_name(guid));
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int row)
{
    if (!profile_is(m, "psx"))
        return;
    // This takes a row from 0, not a player from 1; -1 is treated as row 0.
    row = std::clamp(row, 0, LM_PLAYERS - 1);
    if (!gamepad_row(m, row) || row_guid(m, row).empty())
        return;
    const PadProfiles p = psx_profiles();
    const std::string guid(row_guid(m, row));
    if (const std::string name = remembered_name(p, guid); meaningful(name))
        set_row_name(m, row, name);
    // The stored deadzone goes into the row before the display is reloaded from it.
    launcher_model_set_deadzone(m, row, kui_pad_binds_deadzone(p.spec, p.path, guid.c_str()));
    launcher_binds_reload_player_display(m, row + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player)
{
    // The test comes first, so the path is not looked up for another console's model.
    if (profile_is(m, "psx"))
        save_gamepad(m, player, psx_profiles());
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name)
{
    if (profile_is(m, "psx"))
        rename_gamepad(m, player, name, psx_profiles());
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player)
{
    if (profile_is(m, "psx"))
        delete_gamepad(m, player, psx_profiles());
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player)
{
    if (!profile_is(m, "psx") || player < 1 || player > LM_PLAYERS)
        return;
    // The file is rewritten from the tables for all players, though just this player's display is
    // reloaded.
    kui_psx_binds_save(launcher_binds_keybinds_file());
    launcher_binds_reload_player_display(m, player);
}

int launcher_binds_psx_known_count(void)
{
    // There is no model here and so no profile test: the PS1 store is read whichever console is
    // active.
    const PadProfiles p = psx_profiles();
    return kui_pad_binds_known_count(p.spec, p.path);
}

int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size)
{
    const PadProfiles p = psx_profiles();
    return kui_pad_binds_known_at(p.spec, p.path, index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char *guid)
{
    if (!guid || !guid[0])
        return 0;
    return name_is_custom(psx_profiles(), guid) ? 1 : 0;
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count)
{
    if (!profile_is(m, "psx"))
        return;
    const PadProfiles p = psx_profiles();
    count = pads ? std::clamp(count, 0, static_cast<int>(LAUNCHER_GAMEPAD_SLOTS)) : 0;
    for (int row = 0; row < LM_PLAYERS; ++row) {
        if (!gamepad_row(m, row))
            continue;
        // With no pad connected, a row without a GUID is skipped; remembered pads are not tried at
        // this point.
        if (row_guid(m, row).empty() && count > 0)
            give_launch_pad(m, row, pads, count);
        if (row_guid(m, row).empty())
            continue;
        // Called before the save, since it also brings the row's name and instance id up to date.
        const std::string name = launch_name(m, row, pads, count, p);
        const std::string guid(row_guid(m, row));
        // Each gamepad row with a GUID is written, even if its device is not connected.
        kui_pad_binds_save_profile(p.spec, p.path, guid.c_str(), name.c_str(), name_is_custom(p, guid) ? 1 : 0,
                                   std::clamp(m->settings.deadzone_pct[row], 0, 100));
    }
}

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player)
{
    // Goes through the same helper as the PS1; the N64 settings make it refresh all binding rows
    // afterwards.
    if (profile_is(m, "n64"))
        save_gamepad(m, player, n64_profiles());
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name)
{
    if (profile_is(m, "n64"))
        rename_gamepad(m, player, name, n64_profiles());
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player)
{
    if (profile_is(m, "n64"))
        delete_gamepad(m, player, n64_profiles());
}
