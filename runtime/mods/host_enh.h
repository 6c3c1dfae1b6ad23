// The host enhancement requests: one process-wide record through which the
// built-in enhancement plugins ask the presenter for a look, an audio mode,
// rewind settings, an internal resolution and a post-processing chain; the
// option-text parsers that turn package options into request values; the
// two live-apply hooks the host installs; and the plugin interface's
// internal-resolution request. Emulator thread only, no lock.
#pragma once
#include <stdint.h>

extern "C" {

// A group counts only when its requested flag is 1; inside a requested
// group -1 keeps the player's setting field by field. Plain data, copied
// whole.
typedef struct PsxHostEnhRequests {
    int32_t crt_requested;
    int32_t screen_kind;       // 0 raw, 1 crt, 2 composite, 3 trinitron
    int32_t scanlines;         // 1 on, 0 off
    int32_t scanline_strength; // percent 1..100, used only with scanlines 1
    int32_t image_requested;
    int32_t smoothing;      // 1 smooth, 0 sharp
    int32_t texture_filter; // 0 nearest, 1 bilinear, 3 xbr
    int32_t fmv_filter;     // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t dithering;      // 0 off, 1 native, 2 fine
    int32_t audio_requested;
    int32_t rewind_requested;
    int32_t rewind_depth;    // 50, 100, 150 or 200
    int32_t rewind_interval; // 1, 4, 8, 12 or 15
    int32_t resolution_requested;
    int32_t resolution;         // an internal-resolution preset value; 0 leaves the player's
    int32_t resolution_minimum; // a preset value or 2..8640 lines; 0 leaves the player's
    int32_t supersample_milli;  // 1000..4000; 0 leaves the player's
    int32_t dynamic_resolution; // 0 leave, 1 off, 2 on
    int32_t post_requested;
    int32_t antialiasing;   // 0 off, 1 fxaa, 2 fxaa_hq
    int32_t bloom;          // 1 on, 0 off
    int32_t bloom_strength; // percent 1..200
    int32_t shader;         // 1 use shader_path, 0 none
    char shader_path[4096];
} PsxHostEnhRequests;

// ---- Requests (each overwrites its group) ----
void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength);
// Also resets dithering to -1.
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter);
// Stores value when it is 0..2, else -1; returns what it stored.
int32_t psx_host_enh_request_image_dithering(int32_t value);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t value);
void psx_host_enh_request_resolution_options(int32_t minimum, int32_t supersample_milli, int32_t dynamic);
// path may be null (empty); cut to 4,095 characters.
void psx_host_enh_request_post(int32_t antialiasing, int32_t bloom, int32_t bloom_strength, int32_t shader,
                               const char *path);
// Copies the whole record; nothing for a null out.
void psx_host_enh_requests(PsxHostEnhRequests *out);

// ---- Live application ----
void psx_host_enh_set_live_applier(void (*apply)(void));
void psx_host_enh_set_resolution_applier(int (*apply)(void));
// 1 after the look applier ran; 0 without one.
int psx_host_enh_apply_live(void);
// 1 when the resolution applier is installed and reports success.
int psx_host_enh_apply_resolution_live(void);

// ---- The plugin interface's internal-resolution request ----
// Accepts 0 or 120..8192 lines (1); anything else is refused (0).
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);

// ---- Option-text parsers (null allowed) ----
int32_t psx_host_enh_parse_screen_kind(const char *text);
int32_t psx_host_enh_parse_tristate(const char *text);
int32_t psx_host_enh_parse_strength(const char *text);
int32_t psx_host_enh_parse_smoothing(const char *text);
int32_t psx_host_enh_parse_dithering(const char *text);
int32_t psx_host_enh_parse_texture_filter(const char *text);
int32_t psx_host_enh_parse_fmv_filter(const char *text);
int32_t psx_host_enh_parse_rewind_depth(const char *text);
int32_t psx_host_enh_parse_rewind_interval(const char *text);
int32_t psx_host_enh_parse_internal_resolution(const char *text);
int32_t psx_host_enh_parse_resolution_min(const char *text);
int32_t psx_host_enh_parse_supersample(const char *text);
int32_t psx_host_enh_parse_post_aa(const char *text);
}

// The whole text as a base-10 number; false for null, empty or trailing
// characters. Shared by the parsers and the built-in plugins.
bool host_enh_whole_decimal(const char *text, long &value);
