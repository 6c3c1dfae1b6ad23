// Commands that act on the host side of input: key, gamepad-button and
// mouse events queued for the host as if the player had made them (a
// headless run reads no window events, so it refuses them and says why),
// the host debug toggle keys, the host pause a tool may hold, and the
// in-game menu host's state.
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_reply.h"

#include "mods/mod_runtime.h"
#include "present/vblank_presenter.h"

#include <cstring>

namespace {

constexpr size_t kNameBytes = 64;
constexpr size_t kStateBytes = 256;
constexpr int kMenuHostBytes = 768;

const char *yes_no(bool v)
{
    return v ? "true" : "false";
}

void send_result(int id, bool ok)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, yes_no(ok));
}

// True when the run is headless, having answered with the reason: nothing
// there reads host events, so none is queued.
bool refused_headless(int id)
{
    if (!present_settings().headless)
        return false;
    send_error(id, "no window: a headless run takes no host input");
    return true;
}

// One event when down is 0 or more; otherwise a press and, once that was
// queued, a release.
template <typename Push> bool press_or_edge(int32_t down, Push push)
{
    if (down >= 0)
        return push(down != 0 ? 1 : 0) != 0;
    return push(1) != 0 && push(0) != 0;
}

} // namespace

void handle_debug_key(int id, const char *line)
{
    const int32_t key = json_get_int(line, "key", -1);
    char state[kStateBytes] = {};
    int ok = 0;
    if (key >= 0 && key <= 9)
        ok = g_debug_host.debug_toggle_key('0' + key, state, sizeof state);
    else if (key >= 110 && key <= 112)
        ok = g_debug_host.debug_toggle_key(key - 12, state, sizeof state);
    state[kStateBytes - 1] = '\0';
    for (char *p = state; *p; ++p)
        if (*p == '"' || *p == '\\')
            *p = '\'';
    char escaped[kStateBytes * 6 + 1];
    json_escape_string(state, escaped, sizeof escaped - 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, yes_no(ok), escaped);
}

void handle_host_pause(int id, const char *line)
{
    const int32_t on = json_get_int(line, "on", -1);
    bool ok = true;
    if (on == 1)
        ok = psx_host_pause_push("debug") != 0;
    else if (on == 0)
        psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, yes_no(ok), psx_host_pause_depth());
}

void handle_host_key(int id, const char *line)
{
    if (refused_headless(id))
        return;
    char name[kNameBytes] = {};
    json_get_str(line, "name", name, sizeof name);
    const uint16_t mod = static_cast<uint16_t>(json_get_int(line, "mod", 0));
    send_result(id, press_or_edge(json_get_int(line, "down", -1),
                                  [&](int down) { return g_debug_host.push_host_key(name, down, mod); }));
}

void handle_host_button(int id, const char *line)
{
    if (refused_headless(id))
        return;
    char name[kNameBytes] = {};
    json_get_str(line, "name", name, sizeof name);
    send_result(id, press_or_edge(json_get_int(line, "down", -1),
                                  [&](int down) { return g_debug_host.push_host_button(name, down); }));
}

void handle_menu_host(int id, const char *)
{
    char fragment[kMenuHostBytes] = {};
    g_debug_host.menu_host_json(fragment, sizeof fragment);
    fragment[sizeof fragment - 1] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, fragment[0] ? "," : "", fragment);
}

void handle_host_mouse(int id, const char *line)
{
    if (refused_headless(id))
        return;
    const float x = static_cast<float>(json_get_int(line, "x", 0));
    const float y = static_cast<float>(json_get_int(line, "y", 0));
    send_result(id, g_debug_host.push_host_mouse(x, y, json_get_int(line, "wheel", 0)) != 0);
}
