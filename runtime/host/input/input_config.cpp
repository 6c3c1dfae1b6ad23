// Host input configuration and player 1's gamepad (see input_config.h).
#include "input_config.h"

#include "pad_sampling.h"
#include "config/ascii_text.h"
#include "devices/sio/sio_pad.h"
#include "host/bindings/binding_files.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "core/exec/host_hooks.h"
#include "host/media/bios_disc_location.h"
#include "host/netplay/netplay.h"
#include "menu/host_keymap.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds the gamepad button maps from input.ini and keeps player 1's pad and SIO port 1 in step
// with them. Loading resets the maps and deadzone to the built-in values, then reads the file line
// by line, with an IniReader carrying the current section and device map between lines.
// refresh_player_devices closes a pad that no longer fits, chooses and opens another, then
// configures the port unless netplay is active. The maps, the deadzone and g_players[0] are shared
// globals used without a lock.
constexpr int kAxisMax = 32767;
// The default file text spells this number out as "deadzone = 3277", so the two have to change
// together.
constexpr int kDefaultDeadzone = 3277;
constexpr const char *kIniName = "input.ini";

bool is_input_name(const std::string &key)
{
    return controller_map_find(controller_map, key.c_str()) != nullptr;
}

// The reader's place in input.ini.
struct IniReader {
    std::string path; // for warnings
    int line = 0;
    std::string section;
    // Points into controller_maps_by_guid and is null outside a device section, so no entry of
    // that container may be removed while a file is being read.
    ControllerMap *device = nullptr; // the [mapping.<guid>] map being read
    bool enabled = true;
};

// A value the reader cannot use, said with the file, its line and section.
void warn(const IniReader &r, const std::string &what)
{
    std::fprintf(stderr, "%s:%d: [%s] %s\n", r.path.c_str(), r.line, r.section.c_str(), what.c_str());
}

// The sources of an input, each piece that names none said and left out.
void apply_sources(const IniReader &r, ControllerMap &map, const std::string &key, const std::string &value)
{
    if (!is_input_name(key)) {
        warn(r, "'" + key + "' is no input of the pad; the line is ignored");
        return;
    }
    for (const std::string &bad : unreadable_sources(value))
        warn(r, key + ": '" + bad + "' is no gamepad button or axis; ignored");
    // The whole value goes in, including the pieces warned about above; unreadable_sources serves
    // just the messages.
    apply_sources_to_map(map, key, value);
}

// A section line: "[mapping.<guid>]" selects the GUID's device map, made
// as a copy of the general map as it stands now when it is new.
void open_section(IniReader &r, const std::string &name)
{
    r.section = VelmorantV4::lower_ascii(name);
    // Cleared first, so that keys under an unknown section header do not land in the map of the
    // device section before it.
    r.device = nullptr;
    if (const std::string guid = bindfile_device_guid(r.section); !guid.empty())
        r.device = &controller_maps_by_guid.try_emplace(guid, controller_map).first->second;
}

void read_controller_key(IniReader &r, const std::string &key, const std::string &value)
{
    if (key == "deadzone") {
        char *end = nullptr;
        // strtoll stops at the first character it cannot use: "12x" warns and gives 12, while
        // "abc" or an empty value warns and gives 0. The clamp then bounds the result, so -5
        // becomes 0 and 99999 becomes 32767; a number too big for long long saturates and is
        // clamped as well.
        const long long n = std::strtoll(value.c_str(), &end, 10);
        if (end == value.c_str() || *end)
            warn(r, "deadzone: '" + value + "' is no whole number; read as " + std::to_string(n));
        controller_deadzone = static_cast<int>(std::clamp<long long>(n, 0, kAxisMax));
    } else if (key == "enabled") {
        const std::string v = VelmorantV4::lower_ascii(value);
        if (v == "1" || v == "on" || v == "yes" || v == "true")
            r.enabled = true;
        else if (v == "0" || v == "no" || v == "off" || v == "false")
            r.enabled = false;
        else
            warn(r, "enabled: '" + value + "' is neither on nor off; ignored");
    }
}

// The game reads input.ini with comments after any "#" or ";".
void read_line(IniReader &r, const std::string &raw)
{
    const BindfileLine line = bindfile_parse_line(raw, true);
    if (line.kind == BindfileLine::kSection) {
        open_section(r, line.name);
        return;
    }
    if (line.kind != BindfileLine::kEntry)
        return;
    const std::string &key = line.name;
    // The general and controller sections are tested by name and a device section by its non-null
    // pointer. Entries in other sections are dropped without a warning.
    if (r.section == kBindfileMappingSection)
        apply_sources(r, controller_map, key, line.value);
    else if (r.section == kBindfileControllerSection)
        read_controller_key(r, key, line.value);
    else if (r.device)
        apply_sources(r, *r.device, key, line.value);
}

void unbind_all(ControllerMap &map)
{
    for (PsxButtonMap &entry : map)
        entry.sources.clear();
}

void read_ini(std::istream &in, const std::string &path)
{
    IniReader reader;
    reader.path = path;
    for (std::string line; std::getline(in, line);) {
        ++reader.line;
        read_line(reader, line);
    }
    // The switch takes effect after the last line, so "enabled = false" works wherever its section
    // stands. The device maps are emptied too, because they hold their own copies of the bindings.
    if (reader.enabled)
        return;
    unbind_all(controller_map);
    for (auto &[guid, map] : controller_maps_by_guid)
        unbind_all(map);
}

std::string build_default_text()
{
    std::string text = "; Velmorant input mapping. PSX buttons are active when any listed source is pressed.\n"
                       "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
                       "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
                       "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
                       "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
                       "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
                       "\n"
                       "[controller]\n"
                       "enabled = true\n"
                       "device = 0\n"
                       "deadzone = 3277\n"
                       "\n"
                       "[mapping]\n";
    // The mapping lines come from the same table that controller_map_builtin reads, which keeps a
    // freshly written file equal to the built-in map.
    for (const BindfilePadInput &input : kBindfilePadInputs)
        text += bindfile_mapping_line(input.key, input.default_source, 0);
    return text;
}

// ---- Player 1's gamepad ----

std::string guid_text(SDL_JoystickGUID guid)
{
    static const SDL_JoystickGUID kNone{};
    // A GUID of all zero bytes gives an empty string, which keep_open_pad takes as unknown and
    // therefore as no reason to close the pad.
    if (std::memcmp(&guid, &kNone, sizeof guid) == 0)
        return {};
    // Room for 32 hex digits and the terminating null.
    char text[33];
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return text;
}

std::string open_pad_guid(SDL_GameController *pad)
{
    return guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)));
}

// Whether the open pad stays: a gamepad player's pad that is still
// connected and matches the remembered GUID (or either GUID is unknown).
bool keep_open_pad(const PlayerInput &p)
{
    if (p.mode != 2 || !SDL_GameControllerGetAttached(p.gamepad))
        return false;
    const std::string guid = open_pad_guid(p.gamepad);
    return !p.device_guid[0] || guid.empty() || guid == VelmorantV4::lower_ascii(p.device_guid);
}

// The joystick index of the gamepad to open, or -1: the remembered
// instance with a matching GUID, else the remembered GUID, else the first.
int choose_gamepad(const PlayerInput &p)
{
    // SDL writes GUIDs in lower-case hex, so the remembered text is lowered before the comparison.
    // If it is empty, the instance ID alone can decide.
    const std::string wanted = VelmorantV4::lower_ascii(p.device_guid);
    int by_guid = -1, first = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i))
            continue;
        const std::string guid = guid_text(SDL_JoystickGetDeviceGUID(i));
        const bool guid_matches = wanted.empty() || guid == wanted;
        // The instance ID tells two pads of the same model apart. With both GUIDs equal, instances
        // 3 and 5 at indices 0 and 1, and 5 remembered, index 0 sets by_guid but index 1 is
        // returned. If neither instance matched, by_guid would give 0.
        if (SDL_JoystickGetDeviceInstanceID(i) == p.remembered_instance_id && guid_matches)
            return i;
        if (by_guid < 0 && !wanted.empty() && guid == wanted)
            by_guid = i;
        if (first < 0)
            first = i;
    }
    return by_guid >= 0 ? by_guid : first;
}

void open_gamepad(PlayerInput &p, int index)
{
    SDL_GameController *pad = SDL_GameControllerOpen(index);
    // A failed open leaves the player unchanged with no gamepad, so recover_controller can try
    // again later.
    if (!pad)
        return;
    p.gamepad = pad;
    p.instance_id = p.remembered_instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // The remembered GUID is overwritten with that of the pad really opened. When choose_gamepad
    // fell back to the first pad, that pad becomes the remembered one.
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", open_pad_guid(pad).c_str());
    const char *name = SDL_GameControllerName(pad);
    p.is_wheel = psx_controller_name_is_wheel(name) != 0;
    std::printf("velmorant runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance_id,
                name ? name : "(unnamed)");
    if (p.is_wheel)
        std::printf("velmorant runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
    p.rumble_small = 0;
    p.rumble_large = 0;
}

// SIO port 1 from the player: connection, configuration capability and
// pad kind (a mod transform's, else JogCon for a wheel, analog, digital).
void configure_port_one(const PlayerInput &p)
{
    int mode = effective_player_mode_for_sio(p, 0);
    // A controller policy replaces the mode worked out above, including the digital mode forced by
    // a multitap.
    const PsxModControllerPolicy *policy = controller_policy_for(0);
    if (policy)
        mode = policy->initial_mode;
    sio_set_pad_connected(0, p.mode != 0);
    // Without a policy, just a digital pad (mode 2) that is no wheel is marked as unable to enter
    // configuration.
    sio_set_pad_config_capable(0, policy ? policy->config_capable : (mode != 2 || p.is_wheel));
    // A negative type means that no mod transform chose one. The wheel test comes before the mode,
    // so a wheel is a JogCon even in mode 1 or 2.
    int type = g_pad_input.mod_pad_transform_initial_type(0);
    if (type < 0)
        type = p.is_wheel ? SIO_PAD_JOGCON : mode == 1 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
    // These two kinds are made configurable whatever was set above, even if a policy said
    // otherwise.
    if (type == SIO_PAD_ANALOG || type == SIO_PAD_JOGCON)
        sio_set_pad_config_capable(0, 1);
    sio_set_pad_type(0, type, 128, 128, 128, 128);
}

} // namespace

ControllerMap controller_map_builtin()
{
    ControllerMap map = controller_map_unbound();
    // Entries are paired by index, so kBindfilePadInputs and the unbound map must list the inputs
    // in the same order.
    for (int i = 0; i < kPadInputCount; ++i)
        map[i].sources = parse_source_list(kBindfilePadInputs[i].default_source);
    return map;
}

const std::string &input_ini_default_text()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const std::string text = build_default_text();
    return text;
}

void load_input_config_in(const fs::path &folder)
{
    // The reset comes before any reading, so a reload keeps no old binding, and a file that is
    // missing or cannot be opened leaves the built-in map in force.
    controller_map = controller_map_builtin();
    controller_maps_by_guid.clear();
    controller_deadzone = kDefaultDeadzone; // a file without "deadzone" gives the default
    const fs::path file = folder / kIniName;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        std::string error;
        // A failed write is reported and loading goes on, since the maps already hold the
        // defaults.
        if (!ini_write_text(file.string().c_str(), input_ini_default_text(), &error))
            g_psx_host.file_not_saved(file.string().c_str(), error.c_str());
    } else if (std::ifstream in(file, std::ios::binary); in) {
        read_ini(in, file.string());
    }
    psx_keybinds_init(file.string().c_str());
}

void load_input_config(const char *argv0)
{
    load_input_config_in(exe_dir_from_argv(argv0));
}

void load_host_keymap(const char *argv0)
{
    host_keymap_load((exe_dir_from_argv(argv0) / "config.ini").string().c_str());
}

int effective_player_mode_for_sio(const PlayerInput &player, int port)
{
    return sio_pad_on_multitap(port) && !sio_get_multitap_analog() ? 2 : player.pad_mode;
}

void refresh_player_devices()
{
    PlayerInput &p = g_players[0];
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;
    // Closing comes before choosing, so a pad that was unplugged or no longer matches can be
    // replaced within the same call.
    if (p.gamepad && !keep_open_pad(p))
        close_player(p);
    if (p.mode == 2 && !p.gamepad)
        if (const int index = choose_gamepad(p); index >= 0)
            open_gamepad(p, index);
    // During netplay the port's connection, kind and capability are left as they are.
    if (!netplay)
        configure_port_one(p);
}

void psx_jogcon_ffb_set_player_enabled(int enabled)
{
    const bool was = g_jogcon_ffb;
    g_jogcon_ffb = enabled != 0;
    if (was && !g_jogcon_ffb) {
        PlayerInput &p = g_players[0];
        PsxJogconHapticBackend backend;
        psx_jogcon_haptic_backend(&backend, &p.haptic);
        // ffb_active stays set here; the next pad_rumble_vblank finds the switch off and clears it
        // through pad_force_feedback_stop.
        if (p.ffb_active && backend.stop)
            backend.stop(backend.user);
        p.ffb_last = {};
    }
    if (was != g_jogcon_ffb)
        std::printf("velmorant: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n",
                    g_jogcon_ffb ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled()
{
    return g_jogcon_ffb ? 1 : 0;
}
