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

// The widescreen part of the hand-off: the interpreter's draw-distance
// clamps and mod immediates.
void widescreen_handoff(const VelmorantV4::GameConfig &config, const HandoffSinks &sinks);
