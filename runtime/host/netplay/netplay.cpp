// Netplay configuration, the inert session facade of this build and the
// start diagnostics.
#include "netplay.h"

#include "core/base/psx_env.h"
#include "devices/sio/sio_pad.h"
#include "mods/mod_runtime.h"
#include "present/host_timing.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Loopback, so that a transport never listens on every interface unasked.
constexpr char kDefaultBind[] = "127.0.0.1:7777";

// The variable's text when set and not empty, else null.
const char *env_value(const char *name)
{
    // psx_env_text may give null or an empty string; both become null here, so a variable set to
    // nothing counts as unset for every helper below.
    const char *v = psx_env_text(name);
    return v && v[0] ? v : nullptr;
}

// A decimal override; a value that does not parse or does not fit the
// field leaves it as it was.
template <class Field> void env_number(const char *name, Field &field)
{
    // Parsing goes through 64 bits so that the range test sees the true number before the cast.
    // 4294967295 fits the unsigned session id but is refused for an int32_t field such as the
    // slot, and -1 is the reverse case.
    int64_t value = 0;
    const char *v = env_value(name);
    if (v && psx_env_parse_int(v, &value) && value >= std::numeric_limits<Field>::min() &&
        value <= static_cast<int64_t>(std::numeric_limits<Field>::max()))
        field = static_cast<Field>(value);
}

// Copies an address override, cut to the 63 characters the field can hold; an unset or empty
// variable keeps the current address.
void env_address(const char *name, char (&field)[64])
{
    if (const char *v = env_value(name)) {
        std::strncpy(field, v, sizeof field - 1);
        // strncpy writes no terminator when the value has 63 characters or more, so the last byte
        // is set by hand.
        field[sizeof field - 1] = '\0';
    }
}

// Whether a set, non-empty variable begins with something other than "0";
// -1 when unset or empty.
int env_not_zero(const char *name)
{
    // Only the first character counts: "0" and "01" give 0, while "1", "no" and "false" all give
    // 1. The separate -1 lets a caller tell "turned off" from "not mentioned".
    const char *v = env_value(name);
    return v ? v[0] != '0' : -1;
}

// Exact, case-sensitive match against two spellings: "ice" and "ICE" match, "Ice" does not. A null
// value matches neither, so an unset variable falls through a whole if/else chain without changing
// the field.
bool is_one_of(const char *v, const char *a, const char *b)
{
    return v && (std::strcmp(v, a) == 0 || std::strcmp(v, b) == 0);
}

} // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig *config)
{
    if (!config)
        return;
    // Clears first, because the lines below set only the non-zero defaults. Not enabled, slot 0,
    // transport 0, delay-based mode and an empty peer address all come from this fill.
    std::memset(config, 0, sizeof *config);
    config->slots = 2;
    config->input_player = -1;
    config->delay = 2;
    config->prediction = 4;
    config->session_id = 1;
    // The array's size includes its terminator: 14 characters and the zero make 15 bytes, well
    // within the 64 of bind_addr.
    std::memcpy(config->bind_addr, kDefaultBind, sizeof kDefaultBind);
}

// Changes only the fields whose variable holds a usable value, so the record must already be
// filled, for instance by psx_netplay_config_defaults. ice_hub has no variable and is left alone.
void psx_netplay_apply_env(PsxNetplayConfig *config)
{
    if (!config)
        return;
    // One-way switch: "0" does not clear an enabled flag that was set before this call.
    // PSX_NET_FORCE_TURN below works the same way.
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
    // Any other word, or no word, keeps the transport already in the record; no spelling selects 0
    // again.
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
    // Unlike the one-way switches, a value beginning with "0" is stored here and so can turn the
    // option off; only -1, unset or empty, keeps the old value. host_spectates follows the same
    // rule.
    if (const int memcard = env_not_zero("PSX_NET_GUEST_MEMCARD"); memcard >= 0)
        config->guest_memcard = memcard;
    if (const int spectates = env_not_zero("PSX_NET_HOST_SPECTATES"); spectates >= 0)
        config->host_spectates = spectates;
    // Must stay after the PSX_NET_MODE step. It also overrides a rollback mode that was in the
    // record before the call, not only one taken from the environment.
    if (!psx_mod_netplay_rollback_supported())
        config->mode = 0;
}


// The one entry of the facade that reaches a device: it calls into the SIO pad code even though no
// session exists.
int psx_netplay_release_pads(void)
{
    sio_netplay_canonicalize_session_pads();
    return 0;
}

int psx_netplay_diag_snapshot(char *text, size_t size, int32_t *max_players, int32_t *players)
{
    psx_netplay_link_diag(text, size);
    if (max_players)
        *max_players = 0;
    if (players)
        *players = 0;
    return 0;
}

int psx_netplay_peer_seats(void)
{
    return 0;
}

// ---- Session facade ----
const char *psx_netplay_transport_name(void)
{
    return "none";
}

// -1 rather than 0, because 0 is a real seat: it is the local seat of a default configuration.
int psx_netplay_local_slot(void)
{
    return -1;
}

int psx_netplay_local_port(void)
{
    return -1;
}

int psx_netplay_start(const PsxNetplayConfig *)
{
    return -1;
}

uint32_t psx_netplay_running_liveness_timeout_ms(void)
{
    return 1500;
}

int psx_netplay_poll_admit(void)
{
    return 1;
}

// A constant equal to the default delay. A PSX_NET_DELAY override lands only in the configuration
// record and does not show up here.
int psx_netplay_input_delay(void)
{
    return 2;
}

// Pad bits are active low, so all ones means released. The word is written although the result is
// 0, so a caller that ignores the result still reads an idle pad.
int psx_netplay_live_pad_buttons(uint16_t *out)
{
    if (out)
        *out = 0xFFFF;
    return 0;
}

void psx_netplay_link_diag(char *text, size_t size)
{
    // snprintf cuts and terminates: a size of 3 leaves "of", a size of 1 an empty string. A size
    // of 0 has no room even for the terminator and writes nothing.
    if (text && size > 0)
        std::snprintf(text, size, "off");
}

void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *tick, uint32_t *remote_lead)
{
    psx_netplay_link_diag(text, size);
    if (tick)
        *tick = 0;
    if (remote_lead)
        *remote_lead = 0;
}

// ---- Queries answering 0 ----
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
// Answers 0 whatever the configuration's input_player holds, including its default of -1.
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_content_note(void) { return 0; }
int psx_netplay_seat_count(void) { return 0; }
// The pad record is not written; a caller must look at the result before reading it.
int psx_netplay_sim_pad(int, PsxNetPad *) { return 0; }
int psx_netplay_local_view_shed(void) { return 0; }
int psx_netplay_local_view(int) { return 0; }
int psx_netplay_ice_stash_from_lobby(void) { return 0; }
int psx_netplay_ice_stash_held(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_input_desync(void) { return 0; }
int psx_netplay_peer_disconnected(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
// Stays 0 even for a configuration whose mode is 1, since psx_netplay_start keeps nothing of the
// record it is given.
int psx_netplay_rollback_mode(void) { return 0; }

// ---- Actions with no effect ----
void psx_netplay_diag_tick(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_local_view_clear(void) {}
void psx_netplay_ice_stash_discard(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_stage_local(const PsxNetPad *) {}
void psx_netplay_pad_trace_dev(void) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_wait_recv(int) {}
void psx_netplay_bind_cpu(CPUState *) {}
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
}

// ---- Start diagnostics ----
namespace {

// A switch read once: the marker is forgotten with the other PSX_ switches,
// and a switch read again starts its trace over.
struct StartSwitch {
    // Holds the variable's name and the read state; a negative state means not read yet.
    PsxEnvSwitch marker;
    const char *banner; // null: none
    bool on;
    // Run at each fresh read, whether the switch turns out on or off; null when the switch has no
    // trace of its own.
    void (*restart)(void);
};

// The last sample printed for one pad slot, against which psx_start_consumer_note compares the
// next one.
struct ConsumerSlot {
    // False until the slot's first line, so that the zeros in sim and start are not taken for a
    // real sample.
    bool noted;
    uint32_t sim;
    bool start;
};

// Counters and last samples of both traces. Each restart function clears only its own trace's
// part, so rereading one switch leaves the other's numbering intact.
struct StartTrace {
    uint32_t bisect_lines;
    uint32_t consumer_frames;
    uint32_t consumer_lines;
    ConsumerSlot slots[2];
};

StartTrace s_trace = {};

void restart_bisect()
{
    s_trace.bisect_lines = 0;
}

void restart_consumer()
{
    s_trace.consumer_frames = 0;
    s_trace.consumer_lines = 0;
    s_trace.slots[0] = s_trace.slots[1] = {};
}

StartSwitch s_bisect = {
    PSX_ENV_SWITCH("PSX_START_BISECT", PSX_ENV_BEGINS_WITH_1),
    "velmorant: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; hold Start 1s "
    "offline + online; compare streams)\n",
    false, restart_bisect};
StartSwitch s_no_gc_update = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", PSX_ENV_BEGINS_WITH_1),
                              "velmorant: start-bisect NO GameControllerUpdate in admit spin\n", false, nullptr};
StartSwitch s_no_tiphold = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_TIPHOLD_CAPTURE", PSX_ENV_BEGINS_WITH_1),
                            "velmorant: start-bisect NO TipHold capture refresh\n", false, nullptr};
StartSwitch s_no_catchup = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_CATCHUP", PSX_ENV_BEGINS_WITH_1),
                            "velmorant: start-bisect NO catch-up budget\n", false, nullptr};
StartSwitch s_no_replay = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_REPLAY_PRODUCE", PSX_ENV_BEGINS_WITH_1),
                           "velmorant: start-bisect NO Replay tip produce\n", false, nullptr};
// No banner and no restart: turning this one on is silent.
StartSwitch s_spin = {PSX_ENV_SWITCH("PSX_START_BISECT_SPIN", PSX_ENV_BEGINS_WITH_1), nullptr, false, nullptr};
StartSwitch s_consumer = {
    PSX_ENV_SWITCH("PSX_START_CONSUMER", PSX_ENV_BEGINS_WITH_1),
    "velmorant: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold Start offline + "
    "online; compare game-visible timelines)\n",
    false, restart_consumer};

// Shared by all the switches: reads the variable on first use, then answers from the cached flag.
int start_switch(StartSwitch &s)
{
    if (s.marker.state < 0) {
        psx_env_switch(&s.marker);
        // The answer comes from this exact comparison, not from the marker's looser "begins with
        // 1" rule, so "10" or "1 " leaves the switch off.
        s.on = psx_start_switch_on(psx_env_text(s.marker.name)) != 0;
        if (s.restart)
            s.restart();
        if (s.on && s.banner) {
            std::fputs(s.banner, stderr);
            std::fflush(stderr);
        }
    }
    return s.on ? 1 : 0;
}

// Three-way text for a sample: -1 gives "na", 0 gives "0", and any positive number gives "1".
const char *sample_text(int sample)
{
    return sample < 0 ? "na" : sample ? "1" : "0";
}

uint32_t wall_ms()
{
    // Keeps the low 32 bits, so the printed time wraps to 0 after about 49.7 days; subtract two
    // stamps as unsigned numbers.
    return static_cast<uint32_t>(psx_host_mono_ms());
}

} // namespace

extern "C" {

int psx_start_switch_on(const char *value)
{
    return value && std::strcmp(value, "1") == 0 ? 1 : 0;
}

int psx_start_bisect_enabled(void)
{
    return start_switch(s_bisect);
}

int psx_start_bisect_no_gc_update_in_admit(void)
{
    return start_switch(s_no_gc_update);
}

int psx_start_bisect_no_tiphold_capture(void)
{
    return start_switch(s_no_tiphold);
}

int psx_start_bisect_no_catchup(void)
{
    return start_switch(s_no_catchup);
}

int psx_start_bisect_no_replay_produce(void)
{
    return start_switch(s_no_replay);
}

int psx_start_bisect_spin_log(void)
{
    return start_switch(s_spin);
}

int psx_start_consumer_enabled(void)
{
    return start_switch(s_consumer);
}

void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim)
{
    // This call must come before the counter is used: a first read restarts the numbering, which
    // makes the first line n=1.
    if (!psx_start_bisect_enabled())
        return;
    // latch, tip_hold and resim are plain flags without an "na" form, so -1 in one of them prints
    // as 1.
    std::fprintf(stderr,
                 "velmorant: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s "
                 "latch=%d tip_hold=%d resim=%d\n",
                 ++s_trace.bisect_lines, "offline", path ? path : "?", wall_ms(), sim, sample_text(sdl),
                 sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0,
                 resim ? 1 : 0);
    std::fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void)
{
    // The increment comes first, so the first frame is 1 and 0 is left to mean that the trace is
    // off.
    return psx_start_consumer_enabled() ? ++s_trace.consumer_frames : 0;
}

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons)
{
    // The slot test guards the two-entry array below.
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 1)
        return;
    ConsumerSlot &s = s_trace.slots[slot];
    // Active low: 0xFFF7 has the Start bit clear and means pressed, 0xFFFF means released.
    const bool start = (buttons & 0x0008) == 0;
    const char *edge = "-";
    // The change is tested before the frame number, so a press within an already noted frame still
    // gets a line. Example for one slot: frame 10 released prints "-", frame 10 released again
    // prints nothing, frame 10 pressed prints the down arrow, and frame 11 still pressed prints
    // "-".
    if (s.noted && start != s.start)
        edge = start ? "\u2193" : "\u2191";
    else if (s.noted && sim == s.sim)
        return;
    // Stored only when a line is printed; a skipped sample equals the stored one anyway.
    s = {true, sim, start};
    std::fprintf(stderr,
                 "velmorant: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 ++s_trace.consumer_lines, "offline", sim, slot, start ? 1 : 0, edge, buttons, wall_ms(), 0);
    std::fflush(stderr);
}
}
