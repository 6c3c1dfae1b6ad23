// Commands that drive the emulated controllers: hold or press a pad word on
// either port, queue and play a scripted route, clear the overrides, and
// read both pads with every override. They only change the override state;
// the frame loop reads it once per frame. A refusal changes nothing.
#include "debug_handlers_internal.h"
#include "debug_overrides.h"
#include "debug_reply.h"

#include "core/time/video_timing.h"
#include "devices/sio/sio_pad.h"

#include <cctype>
#include <cstring>

namespace {

using u64 = unsigned long long;

// Overloading is avoided by taking bool, so the int flags of the override state and of the pad
// getters can be passed as they are: 0 prints false, and 1 or 2 prints true.
const char *yes_no(bool v)
{
    return v ? "true" : "false";
}

// A hexadecimal parameter that is present and is a hexadecimal number ("0x"
// optional; a bare decimal number arrives as its hexadecimal text).
bool hex_value(const char *line, const char *key, uint32_t *value)
{
    char text[32];
    // On each false return *value is left as the caller set it; store_host_layer relies on that to
    // keep its default word.
    if (!json_get_str(line, key, text, sizeof text))
        return false;
    // The optional prefix is skipped for the check only. "0x" alone leaves no digits and is
    // refused below.
    const char *digits = text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
    if (!*digits)
        return false;
    // isxdigit is undefined for negative values, hence the cast for bytes above 127.
    for (const char *p = digits; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    json_get_hex(line, key, value);
    return true;
}

// Saturates instead of wrapping: -5 gives 0 and 300 gives 255, where a plain cast would turn 300
// into 44.
uint8_t byte_clamped(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The validated parameters every override starts from.
struct OverrideParams {
    // Both numbers use -1 for automatic, which is also what a missing parameter reads as.
    int32_t pad_type;
    int32_t connected;
    bool port2;
};

// The connection is checked before anything else; false with the reply
// sent when it is refused.
bool read_connected(int id, const char *line, OverrideParams *p)
{
    p->pad_type = json_get_int(line, "pad_type", -1);
    p->connected = json_get_int(line, "connected", -1);
    // Port 2 must be named exactly; a missing port or another number selects port 1.
    // handle_input_route_start is stricter and refuses such a number.
    p->port2 = json_get_int(line, "port", 1) == 2;
    if (p->connected < -1 || p->connected > 1) {
        send_error(id, "connected must be -1 (automatic), 0, or 1");
        return false;
    }
    return true;
}

// Kept apart from read_connected because handle_set_input has work in between: a host-layer
// request never gets here, and missing buttons are reported before a bad type. Sends the reply
// itself when it returns false, so the caller must just return.
bool pad_type_valid(int id, const OverrideParams &p)
{
    if (p.pad_type >= -1 && p.pad_type <= 2)
        return true;
    send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    return false;
}

// Stores the word (port 2: cut to 16 bits) with its frame count.
void store_word(const OverrideParams &p, uint32_t buttons, int32_t frames)
{
    DebugOverrides &o = debug_overrides();
    // Port 2 takes only the connection, the word and its count. Its pad_type was validated but is
    // not stored, as pad_type_override belongs to port 1.
    if (p.port2) {
        o.pad_connected_override[1] = p.connected;
        o.input_override_p2 = static_cast<int>(buttons & 0xFFFF);
        o.input_frames_p2 = frames;
        return;
    }
    o.pad_type_override = p.pad_type;
    o.pad_connected_override[0] = p.connected;
    o.input_override = static_cast<int>(buttons);
    o.input_frames = frames;
}

// Port 1's axes: forced when any is given; a missing one is centred.
void store_axes(const char *line)
{
    // The order of the names fixes the order of axis_st, which handle_pad_status prints in the
    // same order.
    static const char *const kAxes[4] = {"lx", "ly", "rx", "ry"};
    DebugOverrides &o = debug_overrides();
    // Starts from 0 so that a request without axes drops the forcing left by an earlier one. With
    // only lx=200 the result is axis_override 1 and axis_st 200, 128, 128, 128.
    o.axis_override = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t v = json_get_int(line, kAxes[i], -1);
        o.axis_override |= v >= 0;
        o.axis_st[i] = v < 0 ? 0x80 : byte_clamped(v);
    }
}

// Either trigger forces both: the missing one reads -1 and is clamped to 0, so rt=300 alone stores
// lt 0 and rt 255. With neither given, trigger_override becomes 0.
void store_triggers(const char *line)
{
    DebugOverrides &o = debug_overrides();
    const int32_t lt = json_get_int(line, "lt", -1);
    const int32_t rt = json_get_int(line, "rt", -1);
    o.trigger_override = lt >= 0 || rt >= 0;
    o.trigger_lt = byte_clamped(lt);
    o.trigger_rt = byte_clamped(rt);
}

// The injected host gamepad state of "layer":"host".
void store_host_layer(const char *line)
{
    static const char *const kAxes[4] = {"lx", "ly", "rx", "ry"};
    DebugOverrides &o = debug_overrides();
    // Pad words are active low, so a missing or malformed "buttons" leaves 0xFFFF, nothing
    // pressed, instead of causing a refusal.
    uint32_t buttons = 0xFFFF;
    hex_value(line, "buttons", &buttons);
    o.host_buttons = static_cast<uint16_t>(buttons);
    for (int i = 0; i < 4; ++i) {
        // Missing and negative axes both end at the centre, 128; larger values saturate at 255.
        const int32_t v = json_get_int(line, kAxes[i], 128);
        o.host_axes[i] = v >= 0 ? byte_clamped(v) : 0x80;
    }
    const int32_t lt = json_get_int(line, "lt", 0);
    const int32_t rt = json_get_int(line, "rt", 0);
    o.host_lt = lt >= 0 ? byte_clamped(lt) : 0;
    o.host_rt = rt >= 0 ? byte_clamped(rt) : 0;
    // Stays set until handle_clear_input resets it for port 0 or 1; a later plain set_input does
    // not touch it.
    o.host_layer = 1;
}

// Port 0 stands for both ports, so it stops a route on either; otherwise a route playing on the
// other port goes on.
void stop_route_on(int port)
{
    if (port == 0 || port == debug_overrides().route_port)
        debug_overrides_stop_route();
}

// Sends one object as a fragment of handle_pad_status's reply. Slots count from 0, so slot 0 is
// port 1. The text in after closes the fragment, a comma while more members follow.
void send_slot(int slot, const char *after)
{
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(slot, sticks);
    SioPadNegcon negcon{};
    sio_get_pad_negcon(slot, &negcon);
    const int analog = sio_get_pad_analog(slot);
    // The analog number is printed twice, as a flag and as the type. i_ii packs two byte values,
    // low byte first: 0x1234 prints as 52,18.
    debug_server_send_fmt("\"slot%d\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,"
                          "\"sticks\":[%u,%u,%u,%u],\"negcon\":[%u,%u,%u],\"mode_locked\":%s}%s",
                          slot, sio_get_pad_buttons_slot(slot), yes_no(sio_get_pad_connected(slot)), yes_no(analog),
                          analog, sticks[0], sticks[1], sticks[2], sticks[3], negcon.i_ii & 0xFFu, negcon.i_ii >> 8,
                          negcon.l, yes_no(sio_get_pad_mode_locked(slot)), after);
}

} // namespace

// Holds a word on a port, or with "layer":"host" fills the injected gamepad state instead. The
// refusals come before the first store, so a bad request leaves the earlier override intact.
void handle_set_input(int id, const char *line)
{
    OverrideParams p{};
    if (!read_connected(id, line, &p))
        return;
    char layer[16];
    // The host layer branches off before the buttons and pad_type checks, so neither can refuse
    // it; port and pad_type have no effect there.
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        store_host_layer(line);
        send_ok(id);
        return;
    }
    uint32_t buttons = 0;
    if (!hex_value(line, "buttons", &buttons)) {
        send_error(id, "missing buttons");
        return;
    }
    if (!pad_type_valid(id, p))
        return;
    // The count 0 marks a held word, in contrast to the frame count handle_press stores.
    store_word(p, buttons, 0);
    if (!p.port2) {
        store_axes(line);
        store_triggers(line);
    }
    send_ok(id);
}

// Differs from handle_set_input in three ways: the word is read as an integer, where a negative
// one counts as missing; it carries a frame count, 2 by default; and the triggers are left as they
// were.
void handle_press(int id, const char *line)
{
    OverrideParams p{};
    if (!read_connected(id, line, &p))
        return;
    const int32_t buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) {
        send_error(id, "missing buttons");
        return;
    }
    if (!pad_type_valid(id, p))
        return;
    store_word(p, static_cast<uint32_t>(buttons), json_get_int(line, "frames", 2));
    if (!p.port2)
        store_axes(line);
    send_ok(id);
}

void handle_clear_input(int id, const char *line)
{
    const int32_t port = json_get_int(line, "port", 0);
    // Runs before the words are reset, so that a route on this port is not left active after the
    // clear.
    stop_route_on(port);
    DebugOverrides &o = debug_overrides();
    // -1 means no override in these fields; 0 would be a real pad word or a forced disconnection.
    if (port == 0 || port == 2) {
        o.pad_connected_override[1] = -1;
        o.input_override_p2 = -1;
        o.input_frames_p2 = 0;
        if (port == 2) {
            send_ok(id);
            return;
        }
    }
    // Port 2 has returned by now, so its request leaves port 1 and the host layer alone. Port 0
    // falls through and resets both ports.
    o.input_override = -1;
    o.input_frames = 0;
    o.axis_override = 0;
    o.pad_type_override = -1;
    o.pad_connected_override[0] = -1;
    // 0x80 in each byte is the centre position; memset works because the axes are single bytes.
    std::memset(o.axis_st, 0x80, sizeof o.axis_st);
    o.host_layer = 0;
    o.host_buttons = 0xFFFF;
    std::memset(o.host_axes, 0x80, sizeof o.host_axes);
    o.host_lt = o.host_rt = 0;
    send_ok(id);
}

// The reply is sent in four pieces that together form one JSON object, so their order and the
// commas matter. Only the last piece closes the brace.
void handle_pad_status(int id, const char *)
{
    const DebugOverrides &o = debug_overrides();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",", id, sio_get_pad_buttons_slot(0));
    send_slot(0, ",");
    send_slot(1, ",");
    debug_server_send_fmt("\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
                          "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,"
                          "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,"
                          "\"host_rt\":%u}",
                          o.input_override, o.input_frames, o.pad_type_override, o.input_override_p2,
                          o.input_frames_p2, o.axis_st[0], o.axis_st[1], o.axis_st[2], o.axis_st[3],
                          yes_no(o.axis_override), yes_no(o.host_layer), o.host_buttons, o.host_axes[0],
                          o.host_axes[1], o.host_axes[2], o.host_axes[3], o.host_lt, o.host_rt);
}

void handle_input_route_clear(int id, const char *)
{
    // Stops playback before the count drops to 0, since an active route must have steps to play.
    debug_overrides_stop_route();
    debug_overrides().route_count = 0;
    send_ok(id);
}

void handle_input_route_append(int id, const char *line)
{
    DebugOverrides &o = debug_overrides();
    const int32_t frames = json_get_int(line, "frames", -1);
    const int32_t buttons = json_get_int(line, "buttons", -1);
    // Steps are fixed while a route plays, so the queue cannot change under the player.
    if (o.route_active) {
        send_error(id, "input route is active");
    } else if (frames <= 0) {
        send_error(id, "frames must be positive");
    } else if (buttons < 0 || buttons > 0xFFFF) {
        // The range check makes the narrowing cast below lossless.
        send_error(id, "buttons must be a 16-bit pad word");
    } else if (o.route_count >= kInputRouteSteps) {
        send_error(id, "input route is full");
    } else {
        o.route[o.route_count++] = InputRouteStep{frames, static_cast<uint16_t>(buttons)};
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}", id, o.route_count);
    }
}

void handle_input_route_start(int id, const char *line)
{
    DebugOverrides &o = debug_overrides();
    // Also guards the read of route[0] further down.
    if (o.route_count == 0) {
        send_error(id, "input route is empty");
        return;
    }
    const int32_t port = json_get_int(line, "port", 1);
    const int32_t at_frame = json_get_int(line, "at_frame", 0);
    const int32_t after_load = json_get_int(line, "after_load", 0);
    if (port != 1 && port != 2) {
        send_error(id, "port must be 1 or 2");
        return;
    }
    // Two start conditions would conflict, so after_load excludes a positive at_frame; an at_frame
    // of 0 or less counts as not given.
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at_frame > 0)) {
        send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
        return;
    }
    // State changes only from here on, after the last refusal. An active route is not refused: it
    // starts again from step 0 on the port asked for.
    o.route_port = port;
    // Drops the word an earlier set_input or press left on this port; the other port keeps its
    // own.
    if (port == 2) {
        o.input_override_p2 = -1;
        o.input_frames_p2 = 0;
    } else {
        o.input_override = -1;
        o.input_frames = 0;
        o.axis_override = 0;
        o.pad_type_override = -1;
    }
    o.pad_connected_override[port - 1] = -1;
    o.route_index = 0;
    o.route_remaining = static_cast<uint32_t>(o.route[0].frames);
    // The sign is tested first, as a negative at_frame would become huge when cast. At frame 300,
    // at_frame 500 stores 500; at frame 600 it has passed, so 0 is stored and the reply gives 600.
    const bool ahead = at_frame > 0 && s_frame_count < static_cast<uint64_t>(at_frame);
    o.route_start_frame = ahead ? static_cast<uint64_t>(at_frame) : 0;
    o.route_wait_load = after_load;
    o.route_active = 1;
    const u64 start = after_load ? 0 : ahead ? u64(at_frame) : u64(s_frame_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,"
                          "\"start_frame\":%llu}",
                          id, o.route_count, static_cast<unsigned>(port), yes_no(after_load), start);
}

// The queued steps and route_count stay, so handle_input_route_start can play the same route again
// from its beginning.
void handle_input_route_stop(int id, const char *)
{
    DebugOverrides &o = debug_overrides();
    o.route_active = 0;
    o.route_wait_load = 0;
    o.route_remaining = 0;
    send_ok(id);
}

void handle_input_route_status(int id, const char *)
{
    const DebugOverrides &o = debug_overrides();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,"
                          "\"index\":%u,\"remaining\":%u}",
                          id, yes_no(o.route_active), o.route_count, static_cast<unsigned>(o.route_port),
                          yes_no(o.route_wait_load), o.route_index, o.route_remaining);
}
