// The panel registry and the availability rules of its panels.
#include "panel_registry.h"

#include <cstring>

namespace {

bool avail_identity(const LauncherModel *)
{
    return false; // no host record here offers the identity panel
}

// The profile's save panel: always for memory cards, with the game's
// battery save for cartridges, never otherwise.
bool avail_save(const LauncherModel *m)
{
    if (!m->profile)
        return false;
    if (m->profile->save_kind == SYSTEM_SAVE_CARDS)
        return true;
    return m->profile->save_kind == SYSTEM_SAVE_BATTERY && m->has_battery_save;
}

// The pak layout with at least one transfer pak plugged in.
bool avail_tpak(const LauncherModel *m)
{
    if (!launcher_model_pak_layout(m))
        return false;
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port))
            return true;
    return false;
}

bool avail_input(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

bool avail_system(const LauncherModel *m)
{
    return launcher_model_bios_applies(m);
}

bool avail_solar(const LauncherModel *m)
{
    return m->offers.solar_sensor;
}

const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

const LauncherPanel *launcher_panels_all(void)
{
    return kPanelRegistry;
}

const LauncherPanel *launcher_panel_find(const char *name)
{
    if (!name)
        return nullptr;
    for (const LauncherPanel *p = kPanelRegistry; p->name; ++p)
        if (std::strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *m)
{
    if (!panel)
        return false;
    return !panel->available || panel->available(m);
}
