// What save states and the function-entry trace ask of the subsystems above
// them: the mod runtime and plugin host, the text translation layer, the
// changed-code interpreter's instruction log, the front end's save-state
// notices, the HD-texture residency, netplay, the self-check's pads and
// shard-loader freeze, and the on-screen messages,
// key labels and native overlay state that rewind, the menu images and the
// device event ring show. Start-up fills the table (psx_console_wire the
// text translation hook, the session's set-up the rest); every default
// answers as an absent subsystem would: no plugin, nothing to translate, no
// notice, no residency, no netplay, no message, no key label, no native
// overlay running, no pad, no shard.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
typedef struct SavestateHostHooks {
    // ---- Mod runtime and plugin host ----
    void (*mod_on_dispatch)(uint32_t target);
    int (*mod_snapshot_ready)(void); // 0 while a plugin refuses a snapshot now
    // The plugin-state block (malloc'ed, the caller frees it; size 0: none);
    // 0 on refusal.
    int (*mod_snapshot_capture)(uint8_t **block, uint32_t *size);
    uint32_t (*mod_snapshot_layout_cookie)(void);
    int (*mod_snapshot_layout_cookie_matches)(uint32_t cookie);
    int (*mod_snapshot_validate)(const uint8_t *data, uint32_t length);
    int (*mod_snapshot_read)(const uint8_t *data, uint32_t length);
    void (*mod_snapshot_notify_loaded)(const uint8_t *data, uint64_t length);
    int (*mod_netplay_savestates_supported)(void);
    int (*func_override_active)(void);
    // The registered netplay profile's state digest, folded into the core
    // digest when it supplies one.
    int (*mod_netplay_has_state_digest)(void);
    uint32_t (*mod_netplay_state_digest)(void);

    // ---- Text translation ----
    void (*text_on_dispatch)(CPUState *cpu, uint32_t target);

    // ---- Changed-code interpreter: its instruction-log freeze flag ----
    int (*insn_log_frozen)(void);
    void (*insn_log_set_frozen)(int frozen);

    // ---- Front end (op 0 save, 1 load; slot -1 for a blob) ----
    void (*on_refused)(int op, int slot, const char *text);
    void (*on_notify)(int op, int slot, int ok);
    void (*on_loaded)(void);
    // After the self-check loads its snapshot: VRAM staged again for the
    // renderers unless a movie plays.
    void (*on_rb_snap_loaded)(void);
    // Why a save or load failed, as standard error shows it ("missing",
    // "section spu: values the machine cannot hold", "disk error: ..."): the
    // on-screen display's place to show the reason beside the result.
    void (*on_failed)(int op, int slot, const char *reason);

    // ---- HD-texture residency: 0 when there is nothing to record ----
    int (*hd_residency_save)(uint8_t **blob, uint64_t *length);
    int (*hd_residency_load)(const uint8_t *blob, uint64_t length);

    // ---- Netplay ----
    int (*netplay_is_host)(void);

    // ---- The self-check: replayed pads and the native shard loader ----
    // A recorded pad frame onto the emulated port (only player 0 has one).
    void (*pad_apply)(int player, uint16_t buttons, const uint8_t axes[4], int type);
    void (*shard_load_freeze)(int frozen); // no new native shard loads while set
    int (*shard_load_frozen)(void);
    int (*shard_registered_count)(void);
    void (*shard_clear_lazy_miss)(void);

    // ---- Rewind, the menu images and the event ring ----
    void (*osd_push)(const char *text, int duration_ms); // a timed on-screen message
    // The key bound to a host action (5 rewind, 6 save-state menu) as the
    // player reads it; null or empty when it has none.
    const char *(*key_label)(int binding);
    uint32_t (*overlay_inprogress)(void); // the native overlay function running, 0 when none
} SavestateHostHooks;

extern SavestateHostHooks g_savestate_host;

// Takes over the non-null entries of hooks; null restores the defaults.
void savestate_host_hooks_install(const SavestateHostHooks *hooks);
// Puts the non-null entries of hooks over those installed, so that the
// console's wiring and the session's each fill their own; null restores the
// defaults.
void savestate_host_hooks_add(const SavestateHostHooks *hooks);
}
