// What the host input layer asks of the subsystems that may own the input
// for a while or watch it: save states, rewind and the self-check, the
// in-game menu, its on-screen display and mod overlays, the mod runtime's
// controller sources and transforms, and the debug server. Until a subsystem
// installs its entries they answer as if it had nothing to say (nothing
// open, nothing installed, no override).
#pragma once
#include <stdint.h>

struct PadInputHooks {
    // ---- Save states, rewind and the self-check ----
    int (*selfcheck_input_locked)(void);
    int (*selfcheck_resim_active)(void);
    int (*savestate_menu_open)(void);
    int (*rewind_is_open)(void);
    int (*savestate_input_guard_active)(void); // input held neutral after a state load
    int (*rewind_enabled)(void);
    int (*rewind_title_blocked)(void); // rewind refused on the title screen
    int (*selfcheck_mash_override)(int *word); // 1 with a mashed button word for this frame
    void (*selfcheck_note_pad)(int port, uint16_t buttons, const uint8_t axes[4], int type);

    // ---- In-game menu and mod runtime ----
    int (*host_ui_capture_active)(void);
    int (*mod_controller_source_present)(int port);
    int (*mod_pad_transform_initial_type)(int port); // -1: no transform declares one
    void (*osd_push)(const char *text, int duration_ms); // a timed on-screen message

    // ---- Debug server ----
    int (*debug_pad_override)(int port); // the overriding pad word, -1 when none
    int (*debug_input_override_active)(void);
    int (*debug_pad_injected_this_frame)(void);
};

extern PadInputHooks g_pad_input;

// Takes over every non-null entry of hooks; null restores the answers of
// absent subsystems.
void pad_input_hooks_install(const PadInputHooks *hooks);
