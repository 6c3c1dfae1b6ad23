// Commands that inspect and tune the widescreen layer: an aspect-cone
// site's counters, the X margin override, the HUD tag-rectangle switch and
// the presented display aspect.
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_reply.h"

#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_predicates.h"

#include <cstdio>

namespace {

using u64 = unsigned long long;

// Marks a missing parameter. It lies below -1, so it stays distinct from the -1 that clears the
// margin, and a plain range check catches it.
constexpr int32_t kAbsent = -0x7FFFFFFF;

// Widescreen counts as active while a squash is configured and the frame
// is not presented 4:3.
int ws_active()
{
    // Both terms start equal, which counts as no squash. Only a pair with different terms, such as
    // 3 and 4, can make the layer active.
    int xnum = 1, xden = 1;
    gpu_ws_get_squash(&xnum, &xden);
    return xnum != xden && !gpu_ws_present_native_43();
}

} // namespace

void handle_ws_aspect_cone_site(int id, const char *line)
{
    uint32_t address = 0;
    char probe[32];
    // Reads the address as a string only to learn whether the key is present, since a parsed value
    // of 0 could not tell a missing address from a real one. The number itself comes from the hex
    // read below.
    if (!json_get_str(line, "address", probe, sizeof probe)) {
        send_error(id, "missing address");
        return;
    }
    json_get_hex(line, "address", &address);
    GpuWsAspectConeSiteDebug d{};
    if (!gpu_ws_get_aspect_cone_site_debug(address, &d)) {
        send_error(id, "aspect-cone site not configured");
        return;
    }
    // The order is fixed by position: c[0] is the call count and c[1] to c[7] are the outcomes in
    // the order of the format string. A change in the counter order must be made here too.
    const uint64_t *c = d.counters;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                          "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                          "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                          id, d.address, u64(c[0]), u64(c[1]), u64(c[2]), u64(c[3]), u64(c[4]), u64(c[5]), u64(c[6]),
                          u64(c[7]));
}

void handle_ws_margin(int id, const char *line)
{
    const int32_t value = json_get_int(line, "value", kAbsent);
    // One test refuses both a missing value and anything below -1, while -1 itself passes through
    // to clear the override.
    if (value < -1) {
        send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(value);
    // The margins are queried after the override is set, so the reply shows its effect next to the
    // value requested.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
                          "\"active\":%d}",
                          id, value, psx_ws_x_margin(), psx_ws_activation_margin(), ws_active());
}

void handle_ws_hud_mode(int id, const char *line)
{
    const int32_t value = json_get_int(line, "tag_rects", kAbsent);
    if (value < 0) {
        send_error(id, "missing tag_rects (0|1)");
        return;
    }
    // The reply carries what the setter returns, not the number from the request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, gpu_ws_set_nw_hud_tag_rects(value));
}

void handle_display_aspect(int id, const char *line)
{
    // A missing term becomes -1, which the cast below turns into 4294967295, far outside the range
    // that the host hook's error message names. The hook decides whether the aspect is accepted.
    const int32_t num = json_get_int(line, "num", -1);
    const int32_t den = json_get_int(line, "den", -1);
    const int32_t adaptive = json_get_int(line, "adaptive", 0);
    if (!g_debug_host.display_aspect(static_cast<uint32_t>(num), static_cast<uint32_t>(den), adaptive)) {
        send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
        return;
    }
    // Any nonzero adaptive value is reported as 1, so a request with 5 reads back as 1. Leaving it
    // out passes 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den,
                          adaptive != 0 ? 1 : 0);
}
