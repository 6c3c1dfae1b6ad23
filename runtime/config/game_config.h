// The title's configuration: game.toml read once at start-up into one plain
// value record, every value validated as it is read. The first invalid value
// ends the read with std::runtime_error naming the field (and in most tables
// the file); a missing required key or a value of the wrong TOML type ends it
// with the TOML library's own error. Addresses are kept as written in the
// file (KUSEG, KSEG0 or KSEG1 form); rules that compare locations compare
// physical addresses (address & 0x1FFFFFFF).
#pragma once
#include "draw_distance.h"
#include "runtime_config.h"
#include "widescreen_sites.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

// One [[vidazeiler.patch]] entry: a replacement instruction word for the one
// expected at an address.
struct VidazeilerPatch {
    std::string id; // unique within the file, not empty
    uint32_t address;
    uint32_t expected;
    uint32_t replacement;
    std::string note;
};

struct GameConfig {
    // ---- File identity ----
    std::filesystem::path config_path;  // absolute path of the file read
    std::filesystem::path project_root; // relative paths of the file resolve here

    // ---- Program identity and layout ([game], else [program]) ----
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0u;

    // ---- Disc identity ----
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // ---- Netplay disc requirements and the local viewport ([netplay]) ----
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool has_required_leadout_lba = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // ---- Code generation ([vidazeiler]) ----
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<VidazeilerPatch> patches;

    // ---- Runtime preferences ----
    RuntimeConfig runtime;

    // ---- Widescreen: sprite tagging and the automatic HUD ([widescreen]) ----
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0; // 0: not set
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    uint8_t auto_ui_anchor = 0; // 0 "edges", 1 "in_place"
    uint8_t auto_ui_size = 0;   // 0 "original", 1 "proportional"

    // ---- Code-generation function lists ----
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;

    // ---- Load acceleration: the game's vsync query ([load_accel.vsync_query]) ----
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> vsync_query_event_horizon_sites;
    std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
    bool vsync_query_event_horizon_any = false;

    // ---- Widescreen cull sites ([widescreen.cull]) ----
    std::vector<uint32_t> bias_sites;
    std::vector<uint32_t> bias_lower_sites;
    std::vector<uint32_t> range_sites;
    std::vector<uint32_t> a1_sites;
    std::vector<uint32_t> screen_x_sites;
    std::vector<uint32_t> slti_sites;
    std::vector<uint32_t> slti_lower_sites;
    std::vector<uint32_t> bltz_sites;
    std::vector<uint32_t> negsub_sites;
    std::vector<uint32_t> vxrange_sites;
    std::vector<uint32_t> depth_sites;
    std::vector<uint32_t> plane_nx_sites;
    std::vector<uint32_t> xclip_load_sites;
    std::vector<uint32_t> nclip_keep_sites;
    std::vector<uint32_t> nclip_exact_sites;
    std::vector<uint32_t> branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenSxyCullSite> cull_sxy_sites;

    // ---- Widescreen cull geometry ----
    std::vector<WidescreenCullScaleSite> cull_scale_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    WidescreenAspectCone aspect_cone;
    uint32_t guard_pixels = 0;            // 0..256
    uint32_t activation_guard_pixels = 0; // 0..256

    // ---- Widescreen screen immediates, backdrop and dome ----
    std::vector<uint32_t> screen_w_imms = {320, 321};
    std::vector<uint32_t> screen_h_imms = {224, 241};
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;

    // ---- Widescreen: how the title draws, native-wide options, offers ----
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0; // above lo when set
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0; // percent: 0, or 100..400
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false; // [video]
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // ---- Widescreen 2D background, then the last cull sites ----
    WidescreenBg2d bg2d;
    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    uint32_t clip_edge_width = 0; // 0: unset, else 1..1024
    std::vector<WidescreenMaskedRejectSite> cull_masked_reject_sites;

    // ---- Interpreter sites: draw-distance clamps and mod immediates ----
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> cull_packed_x_sites;
};

// Reads game.toml, or throws (see the top of this header).
GameConfig load_game_config(const std::filesystem::path &file);

// The bytes of the PS-X EXE a disc image boots (SYSTEM.CNF's BOOT line);
// false with why when there is none to read. The disc readers lie above
// this layer: start-up installs one, and until then (or after null) a
// title's program is read from its exe alone.
using DiscBootProgramReader = bool (*)(const std::filesystem::path &disc, std::vector<uint8_t> *exe,
                                       std::string *why);
void game_config_set_disc_program_reader(DiscBootProgramReader reader);

// A hexadecimal text as game.toml writes every address, word, size and CRC:
// leading blanks, an optional sign, an optional 0x, then hex digits up to
// the first other character; a minus negates modulo 2^32. No digit or a
// value above 0xFFFFFFFF throws "config field '{label}': expected hex
// string, got '{text}' ({why})".
uint32_t parse_hex(const std::string &text, const std::string &label);

// The default output stem: the file name without a final ".bin" or ".exe"
// (any case), else the name unchanged.
std::string derive_out_stem(const std::string &file_name);

} // namespace VelmorantV4
