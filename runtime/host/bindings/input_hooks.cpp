// The input layer's hook table and the answers of absent subsystems.
#include "input_hooks.h"

#include "core/base/hook_table.h"
#include "core/exec/host_hooks.h"

namespace {

int no(void)
{
    return 0;
}

int no_port(int)
{
    return 0;
}

int none_for_port(int)
{
    return -1;
}

int no_mash(int *)
{
    return 0;
}

void no_note(int, uint16_t, const uint8_t *, int) {}

void no_message(const char *, int) {}

// The debug server's overrides reach the input layer through the console's
// hooks, which answer "no override" until start-up wires the server.
int debug_override_active()
{
    return g_psx_host.debug_input_override_active();
}

int debug_pad_injected()
{
    return g_psx_host.debug_pad_injected();
}

const PadInputHooks kAbsent = {
    .selfcheck_input_locked = no,
    .selfcheck_resim_active = no,
    .savestate_menu_open = no,
    .rewind_is_open = no,
    .savestate_input_guard_active = no,
    .rewind_enabled = no,
    .rewind_title_blocked = no,
    .selfcheck_mash_override = no_mash,
    .selfcheck_note_pad = no_note,
    .host_ui_capture_active = no,
    .mod_controller_source_present = no_port,
    .mod_pad_transform_initial_type = none_for_port,
    .osd_push = no_message,
    .debug_pad_override = none_for_port,
    .debug_input_override_active = debug_override_active,
    .debug_pad_injected_this_frame = debug_pad_injected,
};

} // namespace

PadInputHooks g_pad_input = kAbsent;

void pad_input_hooks_install(const PadInputHooks *hooks)
{
    psx_hook_table_add(g_pad_input, kAbsent, hooks);
}
