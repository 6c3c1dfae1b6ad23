// Running a request line: the command's name and id, the table of commands,
// and the lockstep verifier kept out of the command's memory traffic.
#include "debug_commands.h"
#include "core_handlers_internal.h"
#include "debug_handlers_internal.h"
#include "debug_reply.h"
#include "device_handlers_internal.h"

#include "overlay/lockstep.h"

#include <cstring>
#include <exception>

namespace {

// Size of the name buffer, terminator included. bare_name takes only a pointer, so its caller must
// pass an array of at least this many bytes, as debug_commands_run does. The longest name in the
// table, "cdrom_command_history_clear", has 27 characters and fits with room to spare.
constexpr size_t kNameBytes = 64;

// One row of the table. Rows are searched from the top and the first match wins, so a second row
// with the same name would never be reached.
struct DebugCommand {
    // Compared byte for byte, so case counts: "ping" matches and "Ping" doesn't. A null here ends
    // the table, so that row has to stay last; rows placed after it would not be found.
    const char *name;
    // Gets the reply's id and the whole request line, but not the name that matched. Rows that
    // share a handler, such as "read_ram" and "dump_ram", or the five clear commands on
    // handle_trace_clear, therefore reach it with nothing but the line to tell them apart. The
    // null of the end row is never called, because the search stops on its name first.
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
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {"sio_state", handle_sio_state},
    {"mc_status", handle_mc_status},
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_stats", handle_audio_stats},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"pace_state", handle_pace_state},
    {"chain_trace", handle_chain_trace},
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_pc_trace", handle_sio_pc_trace},
    {"sio_pc_window", handle_sio_pc_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},
    {"card_trace_dump", handle_card_trace_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_read_summary", handle_card_read_summary},
    {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},
    {"card_data_writes_reset", handle_card_data_writes_reset},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"sio_irq_window", handle_sio_irq_window},
    {"imask_trace", handle_imask_trace},
    {"card_handoff", handle_card_handoff},
    {"mdec_state", handle_mdec_state},
    {"mdec_trace", handle_mdec_trace},
    {"fmv_state", handle_fmv_state},
    {"mdec_trace_clear", handle_mdec_trace_clear},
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
    {"cd_read_log", handle_cd_read_log},
    {"runtime_menu", handle_runtime_menu},
    {"disc_tray_log", handle_disc_tray_log},
    {"disc_select", handle_disc_select},
    {"cd_reinsert", handle_cd_reinsert},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {"mem_words", handle_mem_words},
    {"vram_peek", handle_vram_peek},
    {"kernel_bless", handle_kernel_bless},
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"bioscall_dump", handle_bioscall_dump},
    {"guest_tty_dump", handle_guest_tty_dump},
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    {"freeze_check", handle_freeze_check},
    {"d44_ring", handle_d44_ring},
    {"irqctx_ring", handle_irqctx_ring},
    {"irq_exc_stats", handle_irq_exc_stats},
    {"dma_hold_stats", handle_dma_hold_stats},
    {"dma_hold_ring", handle_dma_hold_ring},
    {"sp_ring", handle_sp_ring},
    {"disp_ring", handle_disp_ring},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_trace_clear},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_trace_clear},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_trace_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_trace_clear},
    {"dispatch_stats", handle_dispatch_stats},
    {"segment_misses", handle_segment_misses},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_trace_clear},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"display_aspect", handle_display_aspect},
    {"phase_profile", handle_phase_profile},
    {"phase_hot", handle_phase_hot},
    {"starv_ring", handle_starv_ring},
    {"gcp_ring", handle_gcp_ring},
    {"latency", handle_latency},
    {"vk_perf", handle_vk_perf},
    {"stack_profile", handle_stack_profile},
    {"ce_profile", handle_ce_profile},
    {"host_profile", handle_host_profile},
    {"host_span_ring", handle_host_span_ring},
    {"frame_wall_ring", handle_frame_wall_ring},
    {"host_launch_timings", handle_host_launch_timings},
    {"mod_counters", handle_mod_counters},
    {"mod_cmd", handle_mod_cmd},
    {"resident_status", handle_resident_status},
    {"resident_events", handle_resident_events},
    {"netplay_status", handle_netplay_status},
    {"func_override", handle_func_override},
    {nullptr, nullptr},
};

// The name of a line without a quoted "cmd" key: the line itself, cut to 63
// characters, without trailing spaces and carriage returns.
void bare_name(const char *line, char *name)
{
    // The bound leaves one byte for the terminator: n is at most 63, so name[n] below stays inside
    // the 64-byte buffer. It also stops the scan of a very long line early.
    size_t n = strnlen(line, kNameBytes - 1);
    // Copies the characters without a terminator, which is added only once the final length is
    // known.
    std::memcpy(name, line, n);
    // Trims after the cut, and only at the end: "ping \r" starts with n = 6 and ends with n = 4,
    // giving "ping". Leading spaces, tabs and line feeds stay part of the name. A line of nothing
    // but spaces shrinks to an empty name; testing n > 0 first keeps name[n - 1] from reading
    // before the buffer.
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r'))
        --n;
    // Needed even when nothing was trimmed, since the caller's buffer starts uninitialised and
    // strcmp reads up to the terminator.
    name[n] = '\0';
}

// A command that runs out of memory answers with an error instead of
// unwinding into the emulator's poll point.
void run_handler(const DebugCommand &c, int id, const char *line)
{
    // Catching here, rather than in the caller, lets debug_commands_run go on to ls_suppress_end
    // after a std::exception.
    try {
        c.handler(id, line);
    } catch (const std::exception &) {
        // Sent under the request's own id. Whatever the handler had changed before it threw is not
        // undone here.
        send_error(id, "command failed");
    }
}

} // namespace

// Resolves the name, then the id, then searches the table and runs at most one handler. The name
// only selects the row; parameters are left for the handler to read from the same line.
void debug_commands_run(const char *line)
{
    // Null is tested before the first character is read. Returning here sends no reply, not even
    // an error.
    if (!line || !*line)
        return;
    char name[kNameBytes];
    // The bare form is a fallback for when no name could be read from "cmd". It takes the whole
    // line as the name, so "ping 5" looks for a command called "ping 5" and finds none.
    if (!json_get_str(line, "cmd", name, sizeof name))
        bare_name(line, name);
    // Read before the search so that the unknown-command error carries the id as well.
    const int id = json_get_int(line, "id", 0);
    // A linear search that ends at the row with the null name.
    for (const DebugCommand *c = s_commands; c->name; ++c) {
        if (std::strcmp(c->name, name) == 0) {
            // Begun only once a row has matched, so each begin is paired with the end below and
            // the unknown-name path touches neither.
            ls_suppress_begin();
            run_handler(*c, id, line);
            // Has to follow the handler on the failure path too; without it the suppression begun
            // above would carry on past this command.
            ls_suppress_end();
            // Leaves before the error below, which would otherwise follow the handler's own reply.
            return;
        }
    }
    // Reached only when the search ran into the end row, which includes an empty name.
    send_error(id, "unknown command");
}
