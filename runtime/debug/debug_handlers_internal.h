// The handlers of the debug commands, one per command (aliases share the
// handler of the command they stand for). Each reads its parameters from
// the request line and appends its reply.
#pragma once

// Runtime switches and status.
void handle_data_shards(int id, const char *line);
// The handlers share one signature with the request id and the raw request line, so one whose
// command takes no parameters still has to accept line.
void handle_vsync_query_hle(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_ping(int id, const char *line);
void handle_xlate(int id, const char *line);
void handle_game_options(int id, const char *line);
void handle_frame(int id, const char *line);

// Lockstep verifiers, parity and device traces, the boundary probe.
void handle_lockstep(int id, const char *line);
void handle_lockstep_func(int id, const char *line);
void handle_parity_dump(int id, const char *line);
void handle_parity_ctl(int id, const char *line);
void handle_devtrace_dump(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_xprobe(int id, const char *line);
void handle_xprobe_arm(int id, const char *line);
void handle_xprobe_watch(int id, const char *line);

// The RAM interpreter's diagnostics and log files.
void handle_dirty_ram_stats(int id, const char *line);
void handle_dirty_ram_unsupported(int id, const char *line);
void handle_dirty_block_log(int id, const char *line);
void handle_dirty_flow_log(int id, const char *line);
void handle_dirty_insn_log(int id, const char *line);
// Dump files fall under the rules of debug_files.h. A request for "ring.json" ends up in
// "ring-1.json" when other bytes already hold the name, so a tool must use the path in the reply
// and not the name it sent.
void handle_dirty_insn_dump_file(int id, const char *line);
void handle_dirty_block_dump_file(int id, const char *line);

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
// The host pause is counted as a depth, not a flag: the menu host's default answer reports paused
// as 1 for any psx_host_pause_depth() above 0. Two pauses therefore need two releases before it
// reads 0.
void handle_host_pause(int id, const char *line);
// Host input is an event for the host's own window and menus, apart from the controller words in
// debug_overrides.cpp. The push_host_key entry gives 1 when the event was queued; with no host
// installed it gives 0 and the key is dropped.
void handle_host_key(int id, const char *line);
// Like a host key but without modifier bits: push_host_button takes just a name and a down state,
// so a full click needs a down and then an up.
void handle_host_button(int id, const char *line);
// The menu host's state arrives as JSON members without braces, so the object around them must
// come from the reply. With no menu attached the members still appear, with "attached" at 0.
void handle_menu_host(int id, const char *line);
// The position is a pair of floats and the wheel an int, handed over in one push_host_mouse call
// that gives 0 without a host.
void handle_host_mouse(int id, const char *line);

// The emulated controllers: overrides and scripted routes.
void handle_set_input(int id, const char *line);
// A press is a held word with a frame count: with 3 frames, three reads of the port return the
// word and the fourth finds -1, no override. A count of 0 would hold the word until something
// replaces it.
void handle_press(int id, const char *line);
void handle_pad_status(int id, const char *line);
// The held word and the scripted route are separate state. A playing route hides the held word of
// its port without using up its frames, so ending one does not end the other.
void handle_clear_input(int id, const char *line);
// Clearing differs from stopping: debug_overrides_stop_route keeps route_count and the stored
// steps, so emptying the route takes more than that call.
void handle_input_route_clear(int id, const char *line);
// A step is a button word and a frame count. The count should be at least 1, since playback counts
// down only from a nonzero value and a step of 0 frames would hold its word without moving on.
void handle_input_route_append(int id, const char *line);
// A route plays from its start frame, or, when it waits for a load, from the first frame after
// debug_overrides_note_savestate_loaded. Until then the port's plain word stays in effect.
void handle_input_route_start(int id, const char *line);
// Stopping rewinds to step 0 and drops a pending wait for a load, but leaves the steps in place,
// so a stopped route can be started again without appending them anew.
void handle_input_route_stop(int id, const char *line);
// A route that has run out is inactive with its index equal to the step count, while a stopped one
// is inactive with index 0, which tells the two apart.
void handle_input_route_status(int id, const char *line);

// Save states, rewind, the event ring, turbo and the run.
void handle_rewind_status(int id, const char *line);
void handle_overlay_status(int id, const char *line);
void handle_overlay_loader_status(int id, const char *line);
void handle_overlay_candidates(int id, const char *line);
void handle_overlay_dump(int id, const char *line);
void handle_overlay_static_entries(int id, const char *line);
void handle_overlay_native_ring(int id, const char *line);
void handle_overlay_shadow_dump(int id, const char *line);
void handle_overlay_shadow_detail(int id, const char *line);
void handle_overlay_cps_probe(int id, const char *line);
void handle_overlay_fp_dump(int id, const char *line);
void handle_overlay_capture_dump(int id, const char *line);
void handle_overlay_irq_suppress_on(int id, const char *line);
void handle_overlay_irq_suppress_off(int id, const char *line);
void handle_overlay_irq_ratelimit(int id, const char *line);
void handle_overlay_native_event_granularity(int id, const char *line);
void handle_overlay_diff_on(int id, const char *line);
void handle_overlay_diff_off(int id, const char *line);
void handle_overlay_native_on(int id, const char *line);
void handle_overlay_native_off(int id, const char *line);
void handle_overlay_native_block(int id, const char *line);
void handle_autocompile_status(int id, const char *line);
void handle_autocompile_run(int id, const char *line);
void handle_overlay_rescan(int id, const char *line);
// A netplay session has its own way to save and load, through netplay_request_save and
// netplay_request_load with a slot number. Without a session both answer 0, as does
// netplay_is_host.
void handle_savestate(int id, const char *line);
void handle_savestate_status(int id, const char *line);
void handle_snapshot_status(int id, const char *line);
// The turbo switch in the debug overrides is separate from the audio sink that discards sound
// during turbo loads; the sink has its own entries in the host table.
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
// Images have their own folder, "shots", apart from the raw dumps. The name must be bare, without
// a folder, and asking twice for an identical picture under one name yields the same file and no
// numbered copy.
void handle_screenshot_file(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
void handle_host_osd_shot(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_wide_full(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
void handle_wide_shot(int id, const char *line);

// Presentation: the capture mark, the presented-image and display rings,
// the owners' fragments, HD uploads, the window size and the scanlines.
void handle_capture_mark(int id, const char *line);
void handle_present_image_ring_stats(int id, const char *line);
void handle_render_thread(int id, const char *line);
void handle_frame_gen(int id, const char *line);
void handle_present_image_ring_get(int id, const char *line);
void handle_perf(int id, const char *line);
void handle_hd_uploads(int id, const char *line);
void handle_fmv_hd(int id, const char *line);
// The window_size entry answers 1 only when the window took the size, so 0 covers both a refusal
// and the absence of a window.
void handle_window_size(int id, const char *line);
// The strength runs from 0 to 1 and is separate from the on switch, so both must be passed on each
// change. Without a host a change is ignored and the state reads off with strength 0.
void handle_scanline(int id, const char *line);
void handle_display_ring_get(int id, const char *line);
void handle_display_ring_aux(int id, const char *line);
void handle_display_ring_stats(int id, const char *line);

// Renderer rings, the GPU timeline, frame costs and batch-break sites.
void handle_gl_coh_ring(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_present_ring(int id, const char *line);
void handle_gpu_timeline(int id, const char *line);
void handle_frame_perf(int id, const char *line);
void handle_batch_sites(int id, const char *line);

// Renderer switches, the frame trace and GL inspection.
void handle_post_aa(int id, const char *line);
void handle_post_shader(int id, const char *line);
void handle_fmv_chroma(int id, const char *line);
void handle_texture_lod(int id, const char *line);
void handle_accurate_blending(int id, const char *line);
void handle_texture_filter(int id, const char *line);
void handle_bloom(int id, const char *line);
void handle_dithering(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_gl_interp(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
void handle_gl_texwin_batch(int id, const char *line);
void handle_frame_trace(int id, const char *line);
void handle_synth_recurse(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_gl_vram_diff(int id, const char *line);

// Render passes, stereo pairs and the OpenXR layer.
void handle_render_pass_stats(int id, const char *line);
void handle_openxr_stats(int id, const char *line);
void handle_openxr_views(int id, const char *line);
void handle_openxr_control(int id, const char *line);
void handle_openxr_input(int id, const char *line);
void handle_openxr_hands(int id, const char *line);
void handle_stereo_stats(int id, const char *line);
void handle_stereo_dump(int id, const char *line);
void handle_render_pass_dump(int id, const char *line);
void handle_render_pass_refuse(int id, const char *line);

// Video settings, HD textures and dynamic resolution.
void handle_video_info(int id, const char *line);
// video_apply_live returns restart bits, not success: 0 is also what an absent host answers after
// applying nothing. Read the settings back to confirm a change.
void handle_video_set(int id, const char *line);
void handle_display_timing(int id, const char *line);
void handle_hd_textures(int id, const char *line);
void handle_dynres(int id, const char *line);
// dynres_force reports that dynamic resolution is off with a negative result, so 0 must not be
// taken for a refusal.
void handle_dynres_force(int id, const char *line);
void handle_dynres_check(int id, const char *line);

// The widescreen layer.
void handle_ws_aspect_cone_site(int id, const char *line);
void handle_ws_margin(int id, const char *line);
void handle_ws_hud_mode(int id, const char *line);
// With adaptive set, the ratio is the widest limit and not a fixed shape. The display_aspect entry
// gives 1 when it was taken and 0 when refused, or when no host is installed.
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
// With no session the figures are zeros and the architecture and stall texts read "off", so a tool
// can parse the same reply in both cases.
void handle_netplay_status(int id, const char *line);
void handle_func_override(int id, const char *line);
