// Running a request line: the command's name and id, the table of commands,
// and the lockstep verifier kept out of the command's memory traffic.
#include "debug_commands.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "overlay/lockstep.h"

#include <cstring>
#include <exception>

namespace {

constexpr size_t kNameBytes = 64;

struct DebugCommand {
    const char *name;
    void (*handler)(int id, const char *line);
};

// One row per command; an alias names the handler of its command.
const DebugCommand s_commands[] = {
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"idle_skip", handle_idle_skip},
    {"ping", handle_ping},
    {"xlate", handle_xlate},
    {"game_options", handle_game_options},
    {"frame", handle_frame},
    {"frame_fingerprint", handle_frame_fingerprint},
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {"write_bulk", handle_write_bulk},
    {"debug_key", handle_debug_key},
    {"host_pause", handle_host_pause},
    {"host_key", handle_host_key},
    {"host_button", handle_host_button},
    {"menu_host", handle_menu_host},
    {"host_mouse", handle_host_mouse},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"rewind_status", handle_rewind_status},
    {"overlay_status", handle_overlay_status},
    {"overlay_image", handle_overlay_image},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"snapshot_status", handle_snapshot_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"screenshot", handle_screenshot},
    {"screenshot_file", handle_screenshot_file},
    {"screenshot_hires", handle_screenshot_hires},
    {"present_shot", handle_present_shot},
    {"present_shot_seq", handle_present_shot_seq},
    {"host_osd_shot", handle_host_osd_shot},
    {"dump_buffer", handle_dump_buffer},
    {"wide_full", handle_wide_full},
    {"screenshot_wide_hires", handle_screenshot_wide_hires},
    {"wide_shot", handle_wide_shot},
    {"quit", handle_quit},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {nullptr, nullptr},
};

// The name of a line without a quoted "cmd" key: the line itself, cut to 63
// characters, without trailing spaces and carriage returns.
void bare_name(const char *line, char *name)
{
    size_t n = strnlen(line, kNameBytes - 1);
    std::memcpy(name, line, n);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r'))
        --n;
    name[n] = '\0';
}

// A command that runs out of memory answers with an error instead of
// unwinding into the emulator's poll point.
void run_handler(const DebugCommand &c, int id, const char *line)
{
    try {
        c.handler(id, line);
    } catch (const std::exception &) {
        send_error(id, "command failed");
    }
}

} // namespace

void debug_commands_run(const char *line)
{
    if (!line || !*line)
        return;
    char name[kNameBytes];
    if (!json_get_str(line, "cmd", name, sizeof name))
        bare_name(line, name);
    const int id = json_get_int(line, "id", 0);
    for (const DebugCommand *c = s_commands; c->name; ++c) {
        if (std::strcmp(c->name, name) == 0) {
            ls_suppress_begin();
            run_handler(*c, id, line);
            ls_suppress_end();
            return;
        }
    }
    send_error(id, "unknown command");
}
