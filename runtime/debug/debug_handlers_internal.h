// The handlers of the debug commands, one per command (aliases share the
// handler of the command they stand for). Each reads its parameters from
// the request line and appends its reply.
#pragma once

// Runtime switches and status.
void handle_data_shards(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_ping(int id, const char *line);
void handle_xlate(int id, const char *line);
void handle_game_options(int id, const char *line);
void handle_frame(int id, const char *line);

// Frame fingerprints and the reads of one frame.
void handle_frame_fingerprint(int id, const char *line);
void handle_record_frame(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);

// Registers and memory.
void handle_get_registers(int id, const char *line);
void handle_read_ram(int id, const char *line);
void handle_write_ram(int id, const char *line);
void handle_write_bulk(int id, const char *line);

// Host input, the debug toggle keys, the host pause and the menu host.
void handle_debug_key(int id, const char *line);
void handle_host_pause(int id, const char *line);
void handle_host_key(int id, const char *line);
void handle_host_button(int id, const char *line);
void handle_menu_host(int id, const char *line);
void handle_host_mouse(int id, const char *line);

// The emulated controllers: overrides and scripted routes.
void handle_set_input(int id, const char *line);
void handle_press(int id, const char *line);
void handle_pad_status(int id, const char *line);
void handle_clear_input(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_status(int id, const char *line);

// Save states, rewind, the event ring, turbo and the run.
void handle_rewind_status(int id, const char *line);
void handle_overlay_status(int id, const char *line);
void handle_savestate(int id, const char *line);
void handle_savestate_status(int id, const char *line);
void handle_snapshot_status(int id, const char *line);
void handle_turbo(int id, const char *line);
void handle_turbo_state(int id, const char *line);
void handle_pause(int id, const char *line);
void handle_continue(int id, const char *line);
void handle_step(int id, const char *line);
void handle_run_to_frame(int id, const char *line);
void handle_quit(int id, const char *line);
void handle_event_ring_dump(int id, const char *line);
void handle_event_ring_tail(int id, const char *line);
void handle_event_ring_clear(int id, const char *line);

// Screenshots.
void handle_overlay_image(int id, const char *line);
void handle_screenshot(int id, const char *line);
void handle_screenshot_file(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
void handle_host_osd_shot(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_wide_full(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
void handle_wide_shot(int id, const char *line);

// The widescreen layer.
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
void handle_display_aspect(int id, const char *line);

// Profiling: the phase sampler, data collected elsewhere, the host profiler.
void handle_phase_profile(int id, const char *line);
void handle_phase_hot(int id, const char *line);
void handle_starv_ring(int id, const char *line);
void handle_gcp_ring(int id, const char *line);
void handle_latency(int id, const char *line);
void handle_vk_perf(int id, const char *line);
void handle_stack_profile(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_host_profile(int id, const char *line);
void handle_host_span_ring(int id, const char *line);
void handle_frame_wall_ring(int id, const char *line);
void handle_host_launch_timings(int id, const char *line);

// Mods, resident packs, netplay and function overrides.
void handle_mod_counters(int id, const char *line);
void handle_mod_cmd(int id, const char *line);
void handle_resident_status(int id, const char *line);
void handle_resident_events(int id, const char *line);
void handle_netplay_status(int id, const char *line);
void handle_func_override(int id, const char *line);
