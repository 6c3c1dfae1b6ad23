// The game.toml hand-off: every value of the title's configuration goes to
// the subsystem that owns it, through that subsystem's setter or into a
// host global, in one fixed order. The setters are reached through a table
// so that a test can record the calls.
#pragma once
#include "config/game_config.h"
#include "core/time/cycle_scale.h"
#include "host/common/startup_session.h"
#include "mods/mod_runtime.h"
#include "overlay/patch_sites.h"

#include <cstdint>
#include <filesystem>

// The receivers of the widescreen tables, named after the functions they
// stand for.
struct WidescreenSinks {
    void (*gpu_ws_set_auto_ui_squash)(int on);
    void (*gpu_ws_set_auto_ui_in_place)(int on);
    void (*gpu_ws_set_auto_ui_proportional)(int on);
    void (*gpu_ws_set_full_2d)(int on);
    void (*gpu_ws_set_gte_game_mode)(int on);
    void (*gpu_ws_set_precise_nclip)(int on);
    void (*gpu_ws_set_gameplay_state_gate)(uint32_t addr, const uint32_t *values, int n);
    void (*gpu_ws_set_nw_hud_corners)(int on);
    void (*gpu_ws_set_nw_left_hud_packet_range)(uint32_t lo, uint32_t hi);
    void (*gpu_ws_set_nw_backdrop)(int on);
    void (*gpu_ws_set_nw_flat_backdrop)(int on);
    void (*gpu_ws_set_nw_phase_backdrop)(int on);
    void (*gpu_ws_set_nw_textured_edges)(int on, int pct);
    int (*gl_renderer_set_wide_fast)(int on);
    void (*gpu_ws_set_signed_x_bound_sites)(const uint32_t *pcs, const uint32_t *expected, int n);
    void (*gpu_ws_set_clear_reveal)(int on);
    void (*gpu_ws_set_cull_guard_pixels)(int pixels);
    void (*gpu_ws_set_activation_guard_pixels)(int pixels);
    void (*gpu_ws_set_explicit_cull_sites)(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                           const uint32_t *range, int range_n);
    void (*gpu_ws_set_slti_lower_cull_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_bias_lower_cull_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_negsub_cull_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_vxrange_cull_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_depth_cull_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_plane_nx_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_xclip_load_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_branch_cull_sites)(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                         const uint32_t *keep, int keep_n);
    void (*gpu_ws_set_clip_edge_x_load_sites)(const uint32_t *pcs, int n, int width);
    void (*gpu_ws_set_cull_keep_sites)(const uint32_t *pcs, const uint32_t *expected, const uint32_t *results, int n);
    void (*gpu_ws_set_sxy_cull_sites)(const uint32_t *kinds, const uint32_t *fold_pcs, const uint32_t *fold_expected,
                                      const uint32_t *vertex_regs, const uint32_t *consumer_pcs,
                                      const uint32_t *consumer_expected, int n);
    void (*gpu_ws_set_packed_x_sites)(const uint32_t *pcs, const uint32_t *expected, int n);
    void (*gpu_ws_set_masked_reject_sites)(const uint32_t *pcs, const uint32_t *expected, const uint32_t *masks,
                                           int n);
    void (*gpu_ws_set_cull_scale_sites)(const uint32_t *pcs, const uint32_t *expected, const uint32_t *operands,
                                        const int32_t *half_extents, int n);
    void (*gpu_ws_set_angle_sites)(const uint32_t *pcs, const uint32_t *expected, int n);
    void (*gpu_ws_set_aspect_cone)(const uint32_t *pcs, const uint32_t *expected, const int32_t *thresholds,
                                   const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                                   const uint32_t *y_regs, const uint32_t *queue_guards, int n,
                                   uint32_t forward_addr, const int32_t *forward_offsets, int32_t object_type_offset,
                                   int32_t hysteresis_pixels, uint32_t queue_reserve,
                                   const uint32_t *queue_count_addrs, const uint32_t *queue_capacities,
                                   const uint32_t *queue_type_masks);
    void (*gte_ws_configure_dome_sites)(const uint32_t *sites, int n);
    void (*gpu_ws_set_auto_hooks)(int cull, int backdrop);
    void (*gpu_ws_set_cull_screen_x_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_set_cull_imms)(const uint32_t *w, int wn, const uint32_t *h, int hn);
    void (*psx_ws_set_backdrop_sites)(const uint32_t *pcs, int n);
    void (*gpu_ws_bg2d_configure)(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                                  uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                                  uint32_t layer_struct_stride, uint32_t packet_cap);
    void (*gpu_ws_bg2d_set_sites)(const uint32_t *sites, uint32_t init_func);
    void (*gpu_ws_set_sprite_tag_funcs)(const uint32_t *pcs, int n);
};

// The table of the widescreen layer's real setters.
const WidescreenSinks &widescreen_sinks_live();

// The receivers of the hand-off, named after the functions they stand for.
struct HandoffSinks {
    void (*gpu_ws_set_local_viewport_width_sites)(const uint32_t *sites, int count);
    void (*gpu_ws_set_local_viewport_native_wide)(int on);
    void (*gpu_ws_set_local_viewport_state_gate)(uint32_t address, const uint32_t *values, int count);
    const PSXModNetplayProfile *(*psx_mod_netplay_profile)(void);
    void (*mod_runtime_set_netplay_content_negotiation)(bool on);
    void (*text_xlate_init)(const char *project_root, const char *language);
    void (*psx_idle_skip_set_host_writer)(void (*write)(uint32_t address, uint32_t value));
    void (*psx_idle_skip_set_store_tracker)(int32_t *track_flag, uint32_t *last_address, uint32_t *last_value);
    void (*psx_idle_skip_set_store_counter_sites)(const uint32_t *sites, int count);
    int (*psx_build_idle_wait_configure)(void);
    const char *(*psx_precise_slice_init_from_env)(void);
    void (*psx_vsync_query_hle_add_event_horizon_site)(uint32_t address);
    void (*psx_vsync_query_hle_add_extra_event_horizon_site)(uint32_t address);
    double (*psx_projection_scale_load_config)(const std::filesystem::path &game_toml);
    int (*gl_renderer_set_texture_window_batching)(int on);
    void (*psx_guest_cycle_scale_set_gated)(int gated);
    void (*psx_guest_cycle_scale_ram_gate_clear)(void);
    void (*psx_guest_cycle_scale_set_ram_reader)(PsxGcsRamReader reader);
    int (*psx_guest_cycle_scale_ram_gate_add)(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
    void (*psx_guest_cycle_scale_set)(uint32_t scale);
    uint32_t (*psx_guest_cycle_scale_config)(void);
    int (*psx_draw_distance_set_clamp_sites)(const PSXDrawDistanceClampSite *sites, int count);
    int (*psx_mod_immediate_set_sites)(const PSXModImmediateSite *sites, int count);
    void (*mod_runtime_set_hide_hidden_features)(bool on);
    void (*psx_hle_scheduler_set_default)(int on);
    void (*sio_set_multitap_port)(int port2);
    int (*sio_set_multitap_analog)(int analog);
    void (*sio_set_legacy_cfg)(int on);
    WidescreenSinks ws;
};

// The table of the real receivers.
const HandoffSinks &handoff_sinks_live();

// The guest-RAM reader of the guest-cycle-scale gates: size bytes
// (1, 2 or 4) little-endian at address masked to the RAM size; 0 when no
// RAM is mapped.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);

// The hand-off of a loaded configuration (path_text: the file as located).
void game_config_handoff(const VelmorantV4::GameConfig &config, const std::string &path_text, StartupSession &session,
                         const HandoffSinks &sinks);

// The widescreen part of the hand-off: the widescreen layer's switches and
// site lists (record lists split into one array per field), the
// interpreter's draw-distance clamps and mod immediates, and the start-up
// globals of the sprite anchor, HUD sprites, proportional UI and
// native-wide preference.
void widescreen_handoff(const VelmorantV4::GameConfig &config, const HandoffSinks &sinks);
