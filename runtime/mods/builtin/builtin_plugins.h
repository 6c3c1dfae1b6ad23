// The plugins compiled into the program: through them the stock
// enhancements a player selects as packages take effect. Each reads its
// package's options at activation and hands a request to the subsystem
// that owns it (or to the host enhancement record); the CRT, image,
// post-processing and internal-resolution plugins also re-apply at once
// when one of their options changes in play. None keeps state of its own.
#pragma once

extern "C" {
void psx_register_builtin_speed_plugins(void); // "psx.fast-loading" and "psx.cd-speed"
void psx_register_builtin_debug_plugin(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);
void psx_register_builtin_crt_filter_plugin(void);
void psx_register_builtin_image_filtering_plugin(void);
void psx_register_builtin_enhanced_audio_plugin(void);
void psx_register_builtin_rewind_plugin(void);
void psx_register_builtin_internal_resolution_plugin(void);
void psx_register_builtin_post_processing_plugin(void);
}

// All twelve registrations; start-up calls it before anything may activate
// plugins (and before the plugin audit, which lists them).
void psx_register_builtin_plugins();
