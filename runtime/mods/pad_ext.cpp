// The pad-extension resolver with the local pad alone (see pad_ext.h).
#include "pad_ext.h"

namespace {

constexpr uint8_t kNegcon = 3;

} // namespace

extern "C" {

int pad_ext_resolve(const PsxPadExtHost *host, int port, PsxNetPad *out)
{
    if (!host || !out)
        return 0;
    void *user = host->user_data;
    const int guarded = host->guard_active ? host->guard_active(user, port) : 0;
    const int produced = host->capture_local && host->capture_local(user, port, out, guarded) ? 1 : 0;
    if (port != 0)
        return produced;
    if (produced && !guarded && out->type != kNegcon && host->mouse_fold) {
        host->mouse_fold(user, port, out->local, out->type, out->buttons, &out->axes[2], &out->axes[3]);
        return 1;
    }
    if (host->mouse_reset)
        host->mouse_reset(user, port);
    return produced;
}

void mod_controller_source_begin_frame(void) {}

int mod_controller_source_sample(int, PSXModControllerState *, int *released)
{
    if (released)
        *released = 0;
    return 0;
}

int mod_controller_source_connected(int)
{
    return 0;
}

int mod_pad_transform_run(int, const PSXModPadFrame *, const PSXModPadOutput *, PSXModPadOutput *)
{
    return 0;
}
}
