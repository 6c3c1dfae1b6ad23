// What the host input layer asks of the subsystems that may own the input
// for a while: save states, rewind and the self-check, the in-game menu and
// mod overlays, the mod runtime's controller sources, transforms and
// policies, the local mouse policy and the debug server. Until a subsystem
// installs its entries they answer as if it had nothing to say (nothing
// open, nothing installed, no override).
#pragma once

struct PadInputHooks {
    // ---- Save states, rewind and the self-check ----
    int (*selfcheck_input_locked)(void);
    int (*selfcheck_resim_active)(void);
    int (*savestate_menu_open)(void);
    int (*rewind_is_open)(void);
    int (*savestate_input_guard_active)(void); // input held neutral after a state load
    int (*rewind_enabled)(void);
    int (*rewind_title_blocked)(void); // rewind refused on the title screen

    // ---- In-game menu and mod runtime ----
    int (*host_ui_capture_active)(void);
    int (*mod_controller_source_present)(int port);
    int (*mod_pad_transform_initial_type)(int port); // -1: no transform declares one
    // 1 when a mod controller policy is installed for the port, with its
    // pad mode (1 analog, 2 digital) and configuration capability written
    // where the pointers are not null.
    int (*mod_controller_policy)(int port, int *mode, int *config_capable);
    int (*mod_controller_mode_override)(int port); // -1: none, else 1 or 2

    // ---- Local mouse policy ----
    int (*local_mouse_policy_installed)(void);
    void (*local_mouse_reset)(void);

    // ---- Debug server ----
    int (*debug_pad_override)(int port); // the overriding pad word, -1 when none
    int (*debug_input_override_active)(void);
    int (*debug_pad_injected_this_frame)(void);
};

extern PadInputHooks g_pad_input;

// Takes over every non-null entry of hooks; null restores the answers of
// absent subsystems.
void pad_input_hooks_install(const PadInputHooks *hooks);
