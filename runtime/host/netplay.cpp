// Netplay configuration and the inert session facade of this build.
#include "netplay.h"

#include "core/base/psx_env.h"
#include "mods/mod_runtime.h"

#include <cstring>
#include <limits>

namespace {

// Fills a netplay configuration from defaults and environment variables, and answers every session
// query as if no session exists. The defaults have to be set first, because the environment step
// changes only fields whose variable holds a usable value. Starting a session always fails, so the
// remaining calls have no state to keep.
constexpr char kDefaultBind[] = "0.0.0.0:7777";

// The variable's text when set and not empty, else null.
const char *env_value(const char *name)
{
    const char *v = psx_env_text(name);
    return v && v[0] ? v : nullptr;
}

// A decimal override; a value that does not parse or does not fit the
// field leaves it as it was.
template <class Field> void env_number(const char *name, Field &field)
{
    int64_t value = 0;
    const char *v = env_value(name);
    // The range is tested before the cast, so a value is not cut to fit: 300 for an 8-bit unsigned
    // field is ignored, not stored as 44.
    if (v && psx_env_parse_int(v, &value) && value >= std::numeric_limits<Field>::min() &&
        value <= static_cast<int64_t>(std::numeric_limits<Field>::max()))
        field = static_cast<Field>(value);
}

void env_address(const char *name, char (&field)[64])
{
    if (const char *v = env_value(name)) {
        std::strncpy(field, v, sizeof field - 1);
        // strncpy adds no terminator when the text fills the space, so longer addresses are cut to
        // 63 characters and ended here.
        field[sizeof field - 1] = '\0';
    }
}

// Whether a set, non-empty variable begins with something other than "0";
// -1 when unset or empty.
int env_not_zero(const char *name)
{
    const char *v = env_value(name);
    // Only the first character counts: "0" and "01" give 0, "no" gives 1.
    return v ? v[0] != '0' : -1;
}

bool is_one_of(const char *v, const char *a, const char *b)
{
    // A null v matches nothing, so callers may pass an unset variable. Case matters: "Ice" is
    // neither "ice" nor "ICE".
    return v && (std::strcmp(v, a) == 0 || std::strcmp(v, b) == 0);
}

} // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig *config)
{
    if (!config)
        return;
    // Fields not set below, such as enabled, transport and peer_addr, start at zero.
    std::memset(config, 0, sizeof *config);
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    std::memcpy(config->bind_addr, kDefaultBind, sizeof kDefaultBind);
}

void psx_netplay_apply_env(PsxNetplayConfig *config)
{
    if (!config)
        return;
    // This can only switch netplay on; "0" leaves an enabled configuration enabled.
    if (env_not_zero("PSX_NETPLAY") == 1)
        config->enabled = 1;
    env_number("PSX_NET_SLOT", config->slot);
    env_number("PSX_NET_SLOTS", config->slots);
    env_number("PSX_NET_INPUT_PLAYER", config->input_player);
    env_number("PSX_NET_DELAY", config->delay);
    env_number("PSX_NET_PREDICTION", config->prediction);
    env_number("PSX_NET_SESSION_ID", config->session_id);
    env_address("PSX_NET_BIND", config->bind_addr);
    env_address("PSX_NET_PEER", config->peer_addr);
    const char *transport = env_value("PSX_NET_TRANSPORT");
    if (is_one_of(transport, "ice", "ICE"))
        config->transport = 1;
    else if (is_one_of(transport, "lan", "LAN"))
        config->transport = 2;
    if (env_not_zero("PSX_NET_FORCE_TURN") == 1)
        config->force_relay = 1;
    const char *mode = env_value("PSX_NET_MODE");
    if (is_one_of(mode, "rollback", "rb"))
        config->mode = 1;
    else if (is_one_of(mode, "delay", "delay-sync"))
        config->mode = 0;
    // Unlike the switches above, these two also store 0; only an unset or empty variable keeps the
    // old value.
    if (const int memcard = env_not_zero("PSX_NET_GUEST_MEMCARD"); memcard >= 0)
        config->guest_memcard = memcard;
    if (const int spectates = env_not_zero("PSX_NET_HOST_SPECTATES"); spectates >= 0)
        config->host_spectates = spectates;
    // Has to come last, so that it overrides rollback whether the environment or the caller asked
    // for it.
    if (!psx_mod_netplay_rollback_supported())
        config->mode = 0;
}

int psx_netplay_start(const PsxNetplayConfig *)
{
    return -1;
}

int psx_netplay_active(void)
{
    return 0;
}

int psx_netplay_is_host(void)
{
    return 0;
}

int psx_netplay_is_resimulating(void)
{
    return 0;
}

void psx_netplay_poll_snap(CPUState *, uint32_t) {}

void psx_netplay_shutdown(void) {}
}
