// Console wiring: the one place that connects the layers. The core reaches
// the devices, the overlay subsystem and the host subsystems (debug server,
// save states, mods, netplay) only through hook tables and registrations;
// start-up fills them here before the console is brought up, and the tests
// wire their console the same way.
#include "console_wiring.h"
#include "render_pass_wiring.h"
#include "menu/unsaved_files.h"
#include "menu/host_events.h"

#include "content/hd_textures.h"
#include "content/text_xlate.h"
#include "core/bus/console_devices.h"
#include "core/exec/host_hooks.h"
#include "core/exec/overlay_hooks.h"
#include "core/exec/report_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"
#include "debug/crash_trace.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_overrides.h"
#include "debug/debug_rings.h"
#include "debug/debug_server.h"
#include "devices/cdrom/cdrom.h"
#include "devices/cdrom/cdrom_host_hooks.h"
#include "devices/disc/iso_interface.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"
#include "gpu/gpu_diag.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"
#include "host/audio/audio_handoff.h"
#include "host/audio/audio_output.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/debug_input.h"
#include "host/netplay/netplay.h"
#include "host/title/mod_presentation.h"
#include "host/video/dynres.h"
#include "host/video/internal_resolution.h"
#include "host/video/live_video.h"
#include "host/title/session_enhancements.h"
#include "host/session/session_shutdown.h"
#include "menu/menu_host.h"
#include "mods/mod_disc_extents.h"
#include "mods/host_enh.h"
#include "mods/mod_hooks.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_runtime.h"
#include "mods/openxr.h"
#include "mods/render_pass.h"
#include "mods/texture_banks.h"
#include "overlay/data_shard.h"
#include "overlay/data_shard_threads.h"
#include "overlay/dirty_ram.h"
#include "overlay/boundary_probe.h"
#include "overlay/lockstep.h"
#include "overlay/autocompile/autocompile.h"
#include "host/video/video_hooks.h"
#include "overlay/capture/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/precise_slice.h"
#include "overlay/shard/shard_loader.h"
#include "overlay/segment_miss.h"
#include "present/gpu_timeline.h"
#include "render/gl_backend.h"
#include "render/gl_mod_hooks.h"
#include "render/gl_fg.h"
#include "render/gl_texture_banks.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_render_pass.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/vk_backend.h"
#include "savestate/boot_state.h"
#include "savestate/event_ring.h"
#include "savestate/fntrace.h"
#include "savestate/netplay_rollback.h"
#include "savestate/parity_trace.h"
#include "savestate/parity_trace_record.h"
#include "savestate/rewind.h"
#include "savestate/safe_point.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"

namespace {

// The largest uint32_t, passed as the argument by the two deadline adapters below, whose slot in
// the device table takes no parameter. Nothing in this file returns it.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// The presenter's end of a frame: while the debug server runs it records the
// frame (history, display capture, fingerprint) as it advances the count.
// The debug server's pad word for port 1 or 2 this frame.
int debug_input_for_port(int port)
{
    // Ports are numbered from 1 here, unlike the player indexes elsewhere in start-up, which begin
    // at 0. A port other than 1 or 2 gets -1 without asking the debug server.
    if (port == 1)
        return debug_server_get_input_override();
    return port == 2 ? debug_server_get_input_override_port2() : -1;
}

// Exactly one of the two branches runs, so the frame count rises once per call. Counting here as
// well while the server listens would advance it twice for one frame.
void frame_end()
{
    // Starts at 0 so that the plain count is the fallback. The port and the third output are not
    // needed here and are passed as null.
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    if (listening)
        debug_server_record_frame();
    else
        ++s_frame_count;
}

// Designated initialisers must follow the declaration order of PsxHostHooks, so a new hook goes at
// the matching place and not simply at the end. The table is a file-scope constant, so the pointer
// psx_console_wire hands out stays valid while the program runs.
const PsxHostHooks kHostHooks = {
    .debug_poll = debug_server_poll,
    .debug_wait_if_paused = debug_server_wait_if_paused,
    .debug_log_restore_event = debug_server_log_restore_event,
    .debug_log_thread_event = debug_server_log_thread_event,
    .debug_trace_dispatch = debug_server_trace_dispatch,
    .debug_trace_mmio_read = nullptr, // the debug server keeps no read trace
    .debug_trace_mmio_write = debug_server_trace_mmio_write,
    .debug_trace_ram_read_watch = debug_server_trace_ram_read_watch,
    .debug_record_unknown_dispatch = psx_unknown_dispatch_record,
    .debug_dirty_break = debug_server_dirty_break_maybe_pause,
    .crash_dispatch_seq = crash_trace_dispatch_seq_get,
    .crash_dispatch_ring_get = crash_trace_dispatch_ring_get,
    .debug_frame_end = frame_end,
    .debug_savestate_loaded = debug_server_note_savestate_loaded,
    .debug_input_override = debug_input_for_port,
    .debug_input_override_active = debug_server_input_override_active,
    .debug_pad_injected = debug_server_pad_injected,
    .trace_event = event_ring_record_aux,
    .trace_device_irq = device_trace_note,
    .trace_function_entry = fntrace_record,
    .trace_game_started = fntrace_is_game_started,
    .trace_parity_write = parity_trace_note_write,
    .trace_parity_armed = parity_trace_is_armed,
    .trace_parity_record = parity_trace_record,
    .savestate_poll = savestate_poll,
    .selfcheck_poll = psx_selfcheck_poll,
    .rewind_poll = psx_rewind_poll,
    .selfcheck_enabled = psx_selfcheck_enabled,
    .mod_dispatch_guest_function = psx_mod_dispatch_guest_function,
    .mod_function_entry = psx_mod_function_entry,
    .mod_instruction = psx_mod_instruction,
    .mod_memory_address = psx_mod_memory_address,
    .mod_try_function_replacement = psx_mod_try_function_replacement,
    .mod_function_entry_active = psx_mod_function_entry_active,
    .mod_entry_context_save = mod_runtime_function_entry_context_save,
    .mod_entry_context_restore = mod_runtime_function_entry_context_restore,
    .mod_host_output_scope = psx_mod_host_output_scope,
    .mod_on_vblank = mod_runtime_on_vblank,
    .mod_render_pass_read_allowed = render_pass_mmio_read_allowed,
    .mod_render_pass_store_to = render_pass_store_to,
    .window_poll = drain_host_events_if_stalled,
    .file_not_saved = host_unsaved_file_c,
    .netplay_active = psx_netplay_active,
    .netplay_resimulating = psx_netplay_is_resimulating,
    .netplay_poll_snap = psx_netplay_poll_snap,
    .netplay_recover_null_pc = psx_netplay_rb_recover_null_pc,
};

// The committed mod plan's virtual disc: the plugins' extents and added
// audio tracks, and the sector patches applied to every sector the drive
// reads, all once start-up enables them.
const IsoModLayer kIsoModLayer = {
    .disc_extent_start = mod_runtime_disc_extent_start,
    .disc_sector_count = mod_runtime_disc_sector_count,
    .read_disc_extent = mod_runtime_read_disc_extent,
    .patch_disc_sector = mod_runtime_patch_disc_sector,
    .cdda_track_count = mod_runtime_cdda_track_count,
    .cdda_track_start = mod_runtime_cdda_track_start,
    .read_cdda_sector = mod_runtime_read_cdda_sector,
};

// The entries are plain function pointers, so a variable such as g_precise_mode is reached through
// a lambda without captures. The lambda reads it on each call, and a mode switched after wiring is
// therefore seen.
const PsxOverlayHooks kOverlayHooks = {
    .dispatch_ram_code = dirty_ram_dispatch,
    .run_untranslated = dirty_ram_run_untranslated,
    .discard_load_delay = dirty_ram_ld_delay_discard,
    .resync_after_restore = dirty_ram_irq_ambient_resync_after_restore,
    .segment_miss_record = psx_segment_miss_record_kind,
    .loader_code_write = overlay_loader_note_code_write,
    .loader_write_check = overlay_loader_active_write_check,
    .loader_resync_after_restore = overlay_loader_resync_validation_after_restore,
    .loader_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup,
    .loader_escape_fixup = overlay_loader_shadow_escape_fixup,
    .loader_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail,
    .loader_callbacks = overlay_loader_callbacks,
    .precise_mode_active = [] { return static_cast<int>(g_precise_mode); },
    .lockstep_read = ls_read_hook,
    .lockstep_write = ls_write_hook,
    .lockstep_unreplayable = ls_shadow_record_unreplayable,
    .lockstep_exception_entry = ls_note_exception_entry,
    .shard_read = ds_note_read,
    .shard_write = ds_note_write,
    .shard_dma_write = ds_note_dma_write,
    .shard_thread_switch = ds_note_thread_switch,
    .capture_before_dma = overlay_capture_before_dma,
    .capture_on_dma = overlay_capture_on_dma,
};

// Two entries differ from the plain register and timing functions. card_data_writes_armed holds
// the result of one call to card_data_writes_armed_flag(), made while this table is initialised.
// devices_catch_up_splits_freely answers 1 only when the CD-ROM drive agrees and no paced DMA
// transfer is active: a willing drive during such a transfer still gives 0.
const PsxConsoleDevices kDevices = {
    .sio_read = sio_read,
    .sio_read_status = sio_read_status,
    .sio_status_reads_skip = sio_status_reads_skip,
    .sio_write = sio_write,
    .dma_read = dma_read,
    .dma_write = dma_write,
    .dma_write_masked = dma_write_masked,
    .cdrom_read = cdrom_read,
    .cdrom_write = cdrom_write,
    .gpu_read_gpuread = gpu_read_gpuread,
    .gpu_read_gpustat = gpu_read_gpustat,
    .gpu_set_gp0_source = gpu_set_gp0_source,
    .gpu_write_gp0 = gpu_write_gp0,
    .gpu_write_gp1 = gpu_write_gp1,
    .mdec_read = mdec_read,
    .mdec_write = mdec_write,
    .spu_read = spu_read,
    .spu_write = spu_write,
    .sio_tick = sio_tick,
    .sio_card_handoff_on_imask = sio_card_handoff_on_imask,
    .sio_card_protocol_active = sio_card_protocol_active,
    .sio_get_seq = sio_get_seq,
    .card_data_writes_check = card_data_writes_check,
    .card_data_writes_armed = card_data_writes_armed_flag(),
    .cdrom_cycles_to_irq = cdrom_cycles_to_irq,
    .dma_cycles_to_irq = dma_cycles_to_irq,
    .sio_cycles_to_irq = sio_cycles_to_irq,
    .spu_ctrl_read = spu_ctrl_read,
    .gpu_vblank_tick = gpu_vblank_tick,
    .gpu_vblank_clear_deferred_present = gpu_vblank_clear_deferred_present,
    .gpu_vblank_flush_present = gpu_vblank_flush_present,
    .dma_cdrom_transfer_active = dma_cdrom_transfer_active,
    .cdrom_load_in_progress = cdrom_load_in_progress,
    .devices_catch_up_splits_freely =
        [] { return cdrom_catch_up_splits_freely() && !dma_paced_transfer_active() ? 1 : 0; },
    .pgxp_invalidate_word = pgxp_invalidate_word,
};

// A disc change names the disc in save-slot file names; netplay's CD-ROM
// command log asks the session.
const CdromHostHooks kCdromHooks = {
    .set_disc_scope = savestate_set_disc_scope,
    .cd_bisect_active = psx_netplay_cd_bisect_active,
    .sim_tick = psx_netplay_sim_tick,
    .resimulating = psx_netplay_is_resimulating,
};

// The hd_ entries lead from the GPU into texture replacement. Texture replacement reaches the
// OpenGL renderer through its own table, kHdTexturesRenderer, and psx_console_wire installs the
// two one after the other, so a change that crosses both directions has to touch both tables.
const GpuHostHooks kGpuHooks = {
    .timeline_note = gpu_timeline_note,
    .text_upload = text_xlate_vram_upload,
    .hd_active = gpu_hd_textures_active,
    .hd_dump_enabled = gpu_hd_textures_dump_enabled,
    .hd_set_vram = gpu_hd_textures_set_vram,
    .hd_bind_vram = gpu_hd_textures_bind_vram,
    .hd_invalidate = gpu_hd_textures_invalidate,
    .hd_begin_upload = gpu_hd_textures_begin_upload,
    .hd_track_upload = gpu_hd_textures_track_upload,
    .hd_begin_copy = gpu_hd_textures_begin_copy,
    .hd_end_copy = gpu_hd_textures_end_copy,
    .hd_observe_draw = gpu_hd_textures_observe_draw,
    .hd_acquire_gl_draw = gpu_hd_textures_acquire_gl_draw,
    .hd_release_image = gpu_hd_textures_release_image,
    .hd_note_applied = gpu_hd_textures_note_applied,
    .hd_note_gl_cache = gpu_hd_textures_note_gl_cache,
    .hd_restage = gpu_hd_textures_restage,
    .hd_suppress_dumps = gpu_hd_textures_suppress_dumps,
};

// The texture-replacement session's way to the OpenGL renderer.
const HdTexturesRendererHooks kHdTexturesRenderer = {
    .render_thread_sync = gl_renderer_render_thread_sync,
    .clear_cache = gl_renderer_clear_hd_texture_cache,
    .set_mode = gl_renderer_set_hd_texture_mode,
    .cached = gl_renderer_hd_texture_cached,
};

// The RAM-code interpreter's counters and last declined instruction.
void interp_diag(PsxInterpDiag *out)
{
    *out = PsxInterpDiag{g_dirty_ram_blocks_run,
                         g_dirty_ram_insns_run,
                         g_dirty_pump_max_gap_insns,
                         g_dirty_pump_count,
                         g_dirty_ram_unsupported_midblock,
                         g_dirty_ram_last_unsupported_pc,
                         g_dirty_ram_last_unsupported_insn,
                         g_dirty_ram_last_unsupported_entry,
                         g_dirty_ram_last_unsupported_entry_ra,
                         g_dirty_ram_last_unsupported_entry_sp,
                         g_dirty_ram_last_unsupported_insns,
                         g_dirty_ram_last_unsupported_reason};
}

// The debug server as the reports see it: running on its port, and the time
// its replies spent in sends.
int debug_server_running(int *port)
{
    // Both locals start at 0, so the answers are defined even if the status call leaves them
    // alone.
    int listening = 0;
    unsigned p = 0;
    debug_server_get_status(&listening, &p, nullptr);
    // A caller that only wants to know whether the server runs may pass null. The port is written
    // whether or not the server is listening, so the return value has to be checked before the
    // port is used.
    if (port)
        *port = static_cast<int>(p);
    return listening;
}

void debug_tcp_diag(uint64_t *send_stall_ms, uint64_t *clients_dropped)
{
    // Each output is optional on its own: a null pointer skips that value and its query, and the
    // other one is still filled.
    if (send_stall_ms)
        *send_stall_ms = debug_server_get_tcp_stall_ms();
    if (clients_dropped)
        *clients_dropped = static_cast<uint64_t>(debug_server_get_tcp_drops());
}

// The report fragments this build has: the interpreter's site counters,
// the boundary probe and the call-entry profile.
size_t report_fragment(int fragment, char *buf, size_t size)
{
    // The interpreter and probe writers take a signed 32-bit size. Without the clamp a size of
    // 0x80000000 would turn negative in the cast; with it they are told 0x7FFFFFFF. The call-entry
    // profile takes the original size.
    const int32_t room = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    // Stays 0 for a fragment this build does not know, so the caller gets an empty fragment and
    // the buffer is not touched.
    int n = 0;
    if (fragment == PSX_REPORT_INTERP_SITES)
        n = dirty_ram_re954_json(buf, room);
    else if (fragment == PSX_REPORT_XPROBE)
        n = dirty_ram_xprobe_json(buf, room);
    else if (fragment == PSX_REPORT_CE_PROFILE)
        n = ce_profile_json(buf, size);
    // A negative result from a writer becomes 0. Cast directly to size_t, -1 would turn into a
    // huge length.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The reports' producers that exist in this build; the others keep the
// table's answers of an absent subsystem.
PsxReportHooks report_hooks()
{
    // The empty braces make each entry not assigned below null, so leaving a producer out is
    // enough to say that it is absent.
    PsxReportHooks hooks{};
    hooks.debug_server_running = debug_server_running;
    hooks.debug_tcp_diag = debug_tcp_diag;
    hooks.unknown_dispatch_total = debug_unknown_dispatch_total;
    hooks.unknown_dispatch_get = debug_unknown_dispatch_get;
    hooks.freeze_section_json = debug_server_freeze_section_json;
    // One entry serves several fragments; the fragment number passed to report_fragment selects
    // the writer.
    hooks.report_fragment = report_fragment;
    hooks.interp_diag = interp_diag;
    hooks.segment_miss_total = psx_segment_miss_total;
    hooks.segment_miss_unique = psx_segment_miss_unique;
    hooks.segment_miss_summary = psx_segment_miss_summary;
    hooks.segment_miss_kind_name = psx_segment_miss_kind_name;
    hooks.mdec_recently_active = mdec_recently_active;
    hooks.overlay_loader_diag = overlay_loader_report_diag;
    hooks.autocompile_degraded_reason = autocompile_degraded_reason;
    return hooks;
}

// The netplay facade's state for "netplay_status".
void netplay_status(DebugNetplayStatus *out)
{
    out->active = psx_netplay_active();
    out->host = psx_netplay_is_host();
    out->rollback = psx_netplay_rollback_mode();
    // The snapshot fills the architecture text and both player counts in one call. The buffer's
    // size goes along, so changing the array's length in DebugNetplayStatus needs no change here.
    psx_netplay_diag_snapshot(out->architecture, sizeof out->architecture, &out->max_players, &out->players);
    // The wait info reports the lead as unsigned, while the status field is an int, so it passes
    // through a local that starts at 0.
    uint32_t lead = 0;
    // The tick comes from this call together with the stall text, so the two describe the same
    // query.
    psx_netplay_admit_wait_info(out->stall, sizeof out->stall, &out->tick, &lead);
    out->remote_lead = static_cast<int>(lead);
    out->resolved_through = psx_netplay_resolved_through();
    out->desync = psx_netplay_input_desync();
}

// The host services the debug server's commands use; the debug tools, the
// menu host and the on-screen display keep the table's answers. The device
// commands read the audio output and the movie-skip settings and switch the
// audio sink of turbo loads.
DebugHostHooks debug_host_services()
{
    // Zeroed first, so the services not assigned below are null when the table is installed.
    DebugHostHooks h{};
    h.push_host_key = psx_debug_push_host_key;
    h.push_host_button = psx_debug_push_host_button;
    h.push_host_mouse = psx_debug_push_host_mouse;
    h.netplay_is_host = psx_netplay_is_host;
    h.netplay_request_save = psx_netplay_request_save;
    h.netplay_request_load = psx_netplay_request_load;
    h.audio_out_stats = psx_audio_out_stats;
    h.fmv_config = debug_get_fmv_config;
    h.display_aspect = psx_debug_display_aspect;
    h.ws_set_native_wide = psx_ws_set_native_wide;
    h.ws_get_native_wide = psx_ws_get_native_wide;
    // The sink's settings are plain variables. These four lambdas read or write them at the time
    // of the command, so the debug server sees what the audio side last stored, not a value copied
    // during wiring.
    h.turbo_audio_sink_enabled = [] { return static_cast<int>(g_turbo_audio_sink_enabled); };
    h.turbo_audio_sink_set = [](int on) { g_turbo_audio_sink_enabled = on; };
    h.turbo_audio_sink_active = [] { return static_cast<int>(g_turbo_audio_sink_active); };
    h.turbo_audio_sink_frames = [] { return g_turbo_audio_sink_frames; };
    h.netplay_status = netplay_status;
    h.menu_host_json = [](char *buf, int size) {
        // The size arrives as an int. The check stops a zero or negative one before the cast,
        // where -1 would become the largest size_t and the buffer would look endless; the answer
        // is then 0 bytes.
        return size > 0 ? psx_debug_menu_host_json(buf, static_cast<size_t>(size)) : 0;
    };
    h.video_current = psx_video_current;
    h.video_apply_live = psx_video_apply_live;
    h.video_resolution_applied = psx_video_resolution_applied;
    h.video_resolution_info = psx_video_resolution_info;
    h.window_size = psx_debug_window_size;
    h.get_scanlines = psx_video_get_scanlines;
    h.set_scanlines = psx_video_set_scanlines;
    h.dynres_summary = psx_dynres_summary;
    h.dynres_status_json = psx_dynres_status_json;
    h.dynres_force = psx_dynres_force;
    h.debug_toggle_key = psx_debug_toggle_key;
    return h;
}

// What a session's end releases of the subsystems this build carries.
SessionHooks session_services()
{
    // Entries left null are not taken over by session_hooks_install. gl_active, gl_shutdown, the
    // Vulkan entries and destroy_window are among those not set here. Until another install
    // supplies gl_active, its default answers no and release_renderers returns before it stops the
    // render thread or releases the menu provider.
    SessionHooks h = {};
    h.local_mouse_clear = psx_local_mouse_clear;
    h.netplay_shutdown = psx_netplay_shutdown;
    h.rewind_shutdown = psx_rewind_shutdown;
    h.memcard_flush_all = memcard_flush_all;
    h.clear_return_to_lobby = psx_clear_return_to_lobby;
    h.sw_set_faithful_authority = sw_set_faithful_authority;
    h.gl_render_thread_stop = gl_renderer_render_thread_stop;
    // The attached check and the release are a pair: release_renderers calls menu_host_detach only
    // when menu_host_attached says yes, after the render thread has stopped and before the context
    // goes.
    h.menu_provider_attached = menu_host_attached;
    h.menu_provider_release = menu_host_detach;
    // Only player index 0 is acted on, which is what both shutdown orders pass; another index is
    // ignored.
    h.close_player = [](int player) {
        if (player == 0)
            close_player(g_players[0]);
    };
    // SDL never gives an open device the id 0, so a non-zero id means open. The close hook forgets
    // the id, and a second release_audio then skips the device.
    h.audio_device_open = [] { return sdl_audio_device != 0 ? 1 : 0; };
    // Needs a valid device id. release_audio keeps to that by calling it only after
    // audio_device_open has said yes, and before the close.
    h.audio_stream_clear = [] {
        ++audio_stream_clears;
        psx_sdl_audio_clear(sdl_audio_device);
    };
    h.audio_device_close = psx_sdl_audio_close;
    h.debug_server_shutdown = debug_server_shutdown;
    h.overlay_autocompile_shutdown = autocompile_shutdown;
    h.overlay_autocapture_shutdown = overlay_autocapture_shutdown;
    h.overlay_capture_wait_pending = overlay_capture_wait_pending;
    h.overlay_capture_write_json = [] { overlay_capture_write_json(); };
    h.audio_ring_ready = [] { return s_drc_ready ? 1 : 0; };
    // Clearing the flag after the free makes a repeated release harmless: when a session goes back
    // to the lobby and the process later ends through shutdown_runtime, release_audio finds the
    // ring not ready and does not free it again. The device that reads the ring has been closed by
    // then.
    h.audio_ring_release = [] {
        rab_free(&s_drc);
        s_drc_ready = false;
    };
    return h;
}

// Adapts the serial port's one-argument query to the deadline slot of its row, which takes none.
// The row also lists sio_cycles_to_irq itself, for callers that supply their own argument.
uint32_t sio_deadline()
{
    return sio_cycles_to_irq(kNoEvent);
}

// The same adapter for the drive. DMA needs none, because dma_cycles_to_internal_event already has
// the slot's shape.
uint32_t cdrom_deadline()
{
    return cdrom_cycles_to_irq(kNoEvent);
}

// The console's devices in service order: the serial port, the CD-ROM
// drive, DMA, then the core's root counters, vblank and SPU sample event.
const PsxDeviceTable *console_device_table()
{
    // Each row gives a name, a deadline, the cycles to an interrupt and an advance function. For
    // DMA the two queries differ: the first looks at its internal events, the second at interrupts
    // that can be delivered. Both statics must outlive the call, because the table points at the
    // rows and its own address is returned. The last three rows are copied in on the first call.
    static const PsxDeviceService devices[] = {
        {"sio", sio_deadline, sio_cycles_to_irq, sio_advance},
        {"cdrom", cdrom_deadline, cdrom_cycles_to_irq, cdrom_advance},
        {"dma", dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq, dma_advance},
        psx_timers_device,
        psx_vblank_device,
        psx_spu_sample_device,
    };
    // The count comes from the array, six rows at present, so adding a device means adding its row
    // at the right place in the service order.
    static const PsxDeviceTable table = {interrupts_service_scheduled_events, devices,
                                         sizeof devices / sizeof devices[0]};
    return &table;
}

// Whether PGXP runs follows the corrections that want it.
int pgxp_rederive()
{
    // Rederiving comes first so that the answer is the new state. The other way round the caller
    // would get the state from before the correction changed.
    gpu_pgxp_rederive_enable();
    return pgxp_enabled();
}

// A constexpr table can hold only constant function addresses. The lambda in it is there for its
// cast: the GTE counts vertices unsigned, the widescreen layer takes an int.
constexpr GteHostHooks kGteHooks = {
    .present_native_43 = gpu_ws_present_native_43,
    .render_projective = gpu_render_projective_enabled,
    .pgxp_rederive_enable = pgxp_rederive,
    .texture_correction_set = gpu_texture_correction_set,
    // The widescreen layer's scene classification counts projections and
    // remembers where projected points land.
    .ws_note_gte_project = [](uint32_t vertices) { psx_ws_note_gte_project(static_cast<int>(vertices)); },
    .ws_note_gte_sxy = gpu_ws_note_gte_sxy,
    .overlay_shadow_diff_active = psx_overlay_shadow_diff_active,
};

// The renderer's answers in the GPU's outside services; the rest stay the
// defaults.
void draw_projected(const double vertices[3][8], int tpage, int clut_x, int clut_y, int raw, int blend, int flags)
{
    // The three vertices of 8 doubles are passed as one flat run of 24, with vertex 1 at index 8
    // and vertex 2 at index 16. Only bit 0 of flags is forwarded: 3 arrives as 1, and 2 arrives as
    // 0.
    gl_renderer_draw_projected_triangle(&vertices[0][0], tpage, clut_x, clut_y, raw, blend, flags & 1);
}

// The GTE's frame-generation sources as the GPU reads them: the source
// hash identifies a vertex from frame to frame, the call site is the key the
// vertices of one projection share, then the camera-space position and H.
int fg_source_lookup(uint32_t word, Gp0FgSource out[2])
{
    // Room for two sources, the same as out, so the lookup's count must not exceed 2. With a count
    // of 0 the loop does not run and out keeps its old contents, so callers must go by the
    // returned count.
    GteFgSource r[2];
    const int n = gte_fg_source_lookup(word, r);
    for (int i = 0; i < n; ++i)
        out[i] = Gp0FgSource{r[i].key, r[i].site,
                             {static_cast<uint32_t>(r[i].camera_x), static_cast<uint32_t>(r[i].camera_y),
                              static_cast<uint32_t>(r[i].camera_z)},
                             r[i].effective_h};
    // The camera position was stored as unsigned words above, so a negative coordinate is carried
    // as its two's complement bits, -1 as 0xFFFFFFFF, and has to be read back as signed.
    return n;
}

const Gp0Services *gp0_services()
{
    // Built once, on the first call, and static because the caller receives its address. Later
    // calls return the same table.
    static Gp0Services table = [] {
        // Starts as a copy of the defaults rather than zeroed, so a service that is not replaced
        // below can still be called.
        Gp0Services t = *gp0_services_default();
        t.note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
        t.projective_supported = gl_renderer_projective_supported;
        t.draw_projected_triangle = draw_projected;
        t.pgxp_render_wanted = gl_renderer_pgxp_render_wanted;
        // The GPU side names a bank with an int and the renderer with an unsigned word. These two
        // wrappers only convert; a negative bank would reach the renderer as a very large number.
        t.select_texture_bank = [](int bank) { return gl_renderer_select_texture_bank(static_cast<uint32_t>(bank)); };
        t.select_texture_bank_live_clut = [](int bank) {
            return gl_renderer_select_texture_bank_live_clut(static_cast<uint32_t>(bank));
        };
        t.texture_banks_supported = gl_renderer_texture_banks_supported;
        // Frame generation needs both ends: the source entries come from the GTE, while
        // frame_generation and fg_source below come from the renderer.
        t.fg_source_enabled = gte_fg_source_enabled;
        t.fg_source_set = gte_fg_source_set;
        t.fg_source_lookup = fg_source_lookup;
        t.frame_generation = gl_renderer_frame_generation;
        t.fg_source = gl_renderer_fg_source;
        t.texture_packet_bank = mod_texture_packet_bank;
        // The service's three x/y pairs go on as one flat run of 6 floats, so the second vertex
        // starts at index 2 and the third at index 4.
        t.texture_packet_precision = [](uint32_t source, float weights[3], float positions[3][2]) {
            return mod_texture_packet_precision(source, weights, &positions[0][0]);
        };
        return t;
    }();
    return &table;
}

// Save states carry the active plugins' snapshot records as one block.
void wire_plugin_snapshots(SavestateHostHooks &h)
{
    // Adds to a table the caller has already begun and installs nothing itself, so it must run
    // before that table is handed to save states.
    h.mod_snapshot_ready = psx_mod_snapshot_ready;
    h.mod_snapshot_capture = [](uint8_t **block, uint32_t *size) {
        // The capture function writes through a void pointer's address. A local of that exact type
        // avoids casting the address of a uint8_t pointer, and because it starts null, *block is
        // null if the capture sets nothing.
        void *captured = nullptr;
        const int ok = psx_mod_snapshot_capture(&captured, size);
        *block = static_cast<uint8_t *>(captured);
        return ok;
    };
    h.mod_snapshot_layout_cookie = psx_mod_snapshot_layout_cookie;
    h.mod_snapshot_layout_cookie_matches = psx_mod_snapshot_layout_cookie_matches;
    // The check has a hook of its own, apart from the read, so a block can be refused before the
    // plugins' records are touched.
    h.mod_snapshot_validate = [](const uint8_t *data, uint32_t length) {
        return psx_mod_snapshot_validate(data, length);
    };
    h.mod_snapshot_read = [](const uint8_t *data, uint32_t length) {
        psx_mod_snapshot_read(data, length);
        // Reports success in every case, because the read's own outcome is not passed on. Whether
        // a block is acceptable is the answer of mod_snapshot_validate.
        return 1;
    };
    h.mod_snapshot_notify_loaded = [](const uint8_t *data, uint64_t length) {
        // The hook's length has 64 bits, the plugins' 32. A longer block is not announced at all,
        // since a cut length would mislead the plugins: 0x100000004 would arrive as 4.
        if (length <= UINT32_MAX)
            psx_mod_snapshot_notify_loaded(data, static_cast<uint32_t>(length));
    };
}

// The presenter's live paths apply the built-in plugins' requests again
// when a plugin's option changes in play.
void wire_enhancement_requests()
{
    // The look and the resolution have separate appliers, so a change to one request does not have
    // to go through the other's path.
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
}

// The mod runtime as the renderer reaches it: texture banks, the title
// netplay profile and the OpenXR state holders; and the renderer as the
// texture banks reach it, to drop the textures of forgotten banks.
void install_renderer_mod_hooks()
{
    GlModHooks h{};
    // Inside this lambda h is the height output and hides the hook table of the same name. The
    // lambda captures nothing, as it must to become a plain function pointer.
    h.texture_bank_pixels = [](uint32_t id, int32_t *w, int32_t *h) -> const void * {
        return mod_texture_bank_pixels(id, w, h);
    };
    h.texture_bank_batchable = [](int selected, int mask_check, int semi) {
        return mod_texture_bank_batchable(selected, mask_check, static_cast<uint32_t>(semi));
    };
    // Turned into exactly 0 or 1, so the renderer may compare the answer as well as test it.
    h.netplay_is_active = [] { return psx_netplay_active() ? 1 : 0; };
    h.netplay_requires_texture_banks = [] {
        const PSXModNetplayProfile *p = psx_mod_netplay_profile();
        // A title without a netplay profile gives null here, which counts as not requiring texture
        // banks.
        return p && p->requires_texture_banks ? 1 : 0;
    };
    h.xr_stats = [](GlXrStatsView *out) {
        // The full statistics go into a local and only four fields cross over, so the renderer
        // depends on GlXrStatsView and not on the OpenXR module's own struct.
        PsxOpenXrStats s{};
        psx_openxr_stats(&s);
        *out = GlXrStatsView{s.compiled, s.running, s.frame_open, s.swapchain_format};
    };
    h.xr_enable = psx_openxr_enable;
    h.xr_recenter = psx_openxr_recenter;
    h.xr_quad = psx_openxr_quad;
    // The renderer's table carries OpenXR data as void pointers. The cast back is unchecked, so a
    // caller must pass a PsxOpenXrSurface here, and a PsxOpenXrInput and a PsxOpenXrHands to the
    // two entries with the same kind of cast.
    h.xr_surface = [](const void *s) { return psx_openxr_surface(static_cast<const PsxOpenXrSurface *>(s)); };
    h.xr_begin = psx_openxr_begin;
    h.xr_view = psx_openxr_view;
    h.xr_input = [](void *r) { return psx_openxr_input(static_cast<PsxOpenXrInput *>(r)); };
    h.xr_hands = [](void *r) { return psx_openxr_hands(static_cast<PsxOpenXrHands *>(r)); };
    h.xr_end = psx_openxr_end;
    h.xr_pair_metadata = psx_openxr_pair_metadata;
    gl_mod_hooks_install(&h);
    // The opposite direction from the table above: the texture banks call the renderer, which
    // drops the textures of a range of banks.
    mod_texture_banks_set_renderer_forget(gl_renderer_forget_texture_bank_range);
    install_render_pass_host();
}

// The self-check freezes native shard loading during its windows.
void install_savestate_shard_hooks()
{
    // Only the four shard entries are set. The table goes in through savestate_host_hooks_add
    // because psx_console_wire has by then installed the one with the dispatch, texture and
    // snapshot entries.
    SavestateHostHooks h{};
    h.shard_load_freeze = [](int frozen) { overlay_loader_set_load_freeze(frozen); };
    h.shard_load_frozen = overlay_loader_load_frozen;
    h.shard_registered_count = overlay_loader_registered_count;
    h.shard_clear_lazy_miss = overlay_loader_clear_lazy_miss;
    savestate_host_hooks_add(&h);
}

} // namespace

// Has C linkage, so C code can call it too. It fills tables and registers providers but starts no
// device; startup_bring_up does that later, and its calls into the core rely on these tables being
// in place.
extern "C" void psx_console_wire(void)
{
    psx_host_hooks_install(&kHostHooks);
    // This table and the others returned by value are locals that live until the wiring ends,
    // whereas the file-scope constants and the static tables stay valid for the whole run.
    const DebugHostHooks debug_host = debug_host_services();
    debug_host_hooks_install(&debug_host);
    psx_overlay_hooks_install(&kOverlayHooks);
    const PsxReportHooks reports = report_hooks();
    psx_report_hooks_install(&reports);
    psx_console_devices_install(&kDevices);
    psx_devices_register_console(console_device_table());
    gpu_host_hooks_install(&kGpuHooks);
    gpu_hd_textures_renderer_hooks_install(&kHdTexturesRenderer);
    gte_host_hooks_install(&kGteHooks);
    gp0_ws_hooks_install(gpu_ws_gp0_hooks());
    gp0_services_install(gp0_services());
    install_renderer_mod_hooks();
    cdrom_host_hooks_install(&kCdromHooks);
    // The layer is in place from here on, but startup_bring_up calls
    // mod_runtime_enable_disc_patches only after it has mounted and identified the disc, so the
    // identity check comes before the patches are enabled.
    iso_set_mod_layer(&kIsoModLayer);
    // The function-entry trace hands every dispatched call to the mod
    // runtime, for the plan's writes at the game's entry, and to text
    // translation.
    SavestateHostHooks savestate = {};
    savestate.mod_on_dispatch = mod_runtime_on_dispatch;
    savestate.text_on_dispatch = text_xlate_on_dispatch;
    savestate.hd_residency_save = gpu_hd_textures_residency_save;
    savestate.hd_residency_load = gpu_hd_textures_residency_load;
    // Must stay ahead of the install below, so that the snapshot entries go in together with the
    // dispatch and texture ones.
    wire_plugin_snapshots(savestate);
    savestate_host_hooks_install(&savestate);
    const SessionHooks session = session_services();
    session_hooks_install(&session);
    SessionResetHooks reset = {};
    reset.debug_server_request = debug_server_request;
    session_reset_hooks_install(nullptr);
    session_reset_hooks_install(&reset);
    // Registering does not select a renderer. startup_bring_up chooses later with gr_set_backend,
    // which gets 1 for OpenGL and 0 for software.
    gr_register_provider(GR_OPENGL, gl_backend_get);
    // Netplay and OpenXR sessions need the emulation thread to own GL.
    gl_render_thread_set_blocked_check([] { return psx_netplay_active() || psx_openxr_session_active() ? 1 : 0; });
    gr_register_provider(GR_VULKAN, vk_backend_get);
    // Comes after savestate_host_hooks_install above, because it adds to the hooks installed
    // there.
    install_savestate_shard_hooks();
    // These two entries are assigned straight into the video host's table, with no install call,
    // so its other entries keep what they already hold.
    g_video_host.overlay_compiling = autocompile_busy;
    g_video_host.note_vsync_forced_off = mod_runtime_note_vsync_forced_off;
    wire_enhancement_requests();
}
