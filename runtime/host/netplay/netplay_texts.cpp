// Netplay rules and texts (see netplay_texts.h).
#include "netplay_texts.h"

#include "psx_bios.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sizes the taken array in psx_ice_hub_map_seats. That function rejects a larger slot_count before
// it indexes the array, so raising the limit needs only this constant.
constexpr int kMaxHubSlots = 32;
constexpr int kMaxSeats = 8;
// In split_bind the index of the colon equals the length of the host, so a 63-character host is
// accepted and a 64-character one yields empty parts.
constexpr size_t kHostMax = 63;
constexpr size_t kSystemTextMax = 80;
// Characters without the terminator. The longest detail takes 108: 14 for "(system error ", up to
// 11 for the number, 2 for ": ", 80 for the message and 1 for the bracket.
constexpr size_t kDetailMax = 111;
constexpr size_t kDescriptionMax = 31;

// Agreement flags gathered over the offers.
struct SettleWalk {
    // Turns false at the first offer without a usable dump or with a differing CRC. From then on
    // first and second stay as recorded, so they name the earliest disagreement.
    bool all_same = true;
    bool everyone_openbios = true;
    bool someone_prefers_openbios = false;
    bool someone_insists_on_dump = false;
    // Index of the first offer with a usable dump; later dumps are compared with that one.
    int reference = -1;
};

// A CRC of 0 stands for no dump, so an offer with has_dump set but a zero CRC does not count as
// having one.
bool usable_dump(const PsxNetplayBiosOffer &o)
{
    return o.present && o.has_dump && o.dump_crc != 0;
}

void note_preferences(const PsxNetplayBiosOffer &o, SettleWalk &w)
{
    if (!o.present)
        return;
    if (!o.has_openbios)
        w.everyone_openbios = false;
    if (o.prefers_openbios)
        w.someone_prefers_openbios = true;
    // An offer that sets both preferences counts for OpenBIOS only, and a wish for a dump has no
    // weight without a dump to back it.
    if (o.prefers_dump && o.has_dump && !o.prefers_openbios)
        w.someone_insists_on_dump = true;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_hex(char c)
{
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

void put_text(char *text, size_t size, const char *value)
{
    if (text && size > 0)
        std::snprintf(text, size, "%s", value);
}

// The host and port of a bind address split at its last ":".
struct BindParts {
    std::string host;
    std::string port;
};

BindParts split_bind(const char *bind)
{
    const std::string b = bind ? bind : "";
    // Searching from the end keeps colons inside the host: "::1:7000" splits into "::1" and
    // "7000".
    const size_t colon = b.rfind(':');
    if (colon == std::string::npos || colon > kHostMax)
        return {};
    BindParts parts{b.substr(0, colon), b.substr(colon + 1)};
    // ":7000" names no host, so the messages show the IPv4 wildcard address instead of a gap.
    if (parts.host.empty())
        parts.host = "0.0.0.0";
    return parts;
}

bool printable_ascii(const char *text)
{
    for (const char *c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
            return false;
    return true;
}

// Falls back to the bare number when the message is null, empty, longer than 80 characters or not
// plain ASCII. Code 5 with "Input/output error" gives "(system error 5: Input/output error)".
std::string system_detail(int code, const char *text)
{
    char detail[kDetailMax + 1];
    const size_t length = text ? std::strlen(text) : 0;
    if (length > 0 && length <= kSystemTextMax && printable_ascii(text))
        std::snprintf(detail, sizeof detail, "(system error %d: %s)", code, text);
    else
        std::snprintf(detail, sizeof detail, "(system error %d)", code);
    return detail;
}

void port_failure_text(const BindParts &b, int code, const std::string &detail, char *text, size_t size)
{
    const char *host = b.host.c_str(), *port = b.port.c_str();
    // These are the codes that bind_error_kind reports as 2, and the next branch lists those of
    // kind 1. A code added there has to be added here too, or it falls through to the general
    // text.
    if (code == 13 || code == 10013)
        std::snprintf(text, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does not "
                      "allow this port. Choose another port and start again.",
                      port, host, code);
    else if (code == 48 || code == 98 || code == 10048)
        std::snprintf(text, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                      "operating system holds that port. Choose another port and start again.",
                      port, host, code);
    else if (bind_error_kind(code) == 3)
        std::snprintf(text, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                      "computer's addresses. Check the listen address and start again.",
                      host, code);
    else
        std::snprintf(text, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, detail.c_str());
}

// bind and peer go straight to "%.60s", so they must not be null; netplay_start_failure_text
// replaces null with an empty string before calling. The detail is built for every stage but shown
// only by 1 and 3.
void stage_failure_text(int stage, const char *bind, const char *peer, int code, const char *system_text,
                        char *text, size_t size)
{
    const std::string detail = system_detail(code, system_text);
    switch (stage) {
    case 1:
        port_failure_text(split_bind(bind), code, detail, text, size);
        break;
    case 2:
        std::snprintf(text, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                      bind);
        break;
    case 3:
        std::snprintf(text, size, "Netplay could not open a network socket %s.", detail.c_str());
        break;
    case 4:
        std::snprintf(text, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                      peer);
        break;
    default:
        std::snprintf(text, size, "Netplay could not start its connection on %.60s.", bind);
        break;
    }
}

// The hub slot of one seat: by connection id, or by number plus offset;
// 0 when none (error 2).
int seat_slot(const int32_t *ids, bool by_id, int slot_count, int offset, int32_t seat)
{
    if (by_id) {
        // Starts at 1 because slot 0 is never handed out, which leaves 0 free as the result for
        // "none". ids[0] is not read.
        for (int k = 1; k < slot_count; ++k)
            if (ids[k] == seat)
                return k;
        return 0;
    }
    // Widened to 64 bits so that adding 1 to the largest seat number cannot overflow. With offset
    // 5, seat 0 becomes slot 1, since any non-zero offset adds just 1; with offset 0, seat 0 has
    // no slot.
    const int64_t slot = int64_t{seat} + (offset != 0 ? 1 : 0);
    return slot > 0 && slot < slot_count ? static_cast<int>(slot) : 0;
}

bool seen_before(const int32_t *seats, int i)
{
    for (int j = 0; j < i; ++j)
        if (seats[j] == seats[i])
            return true;
    return false;
}

} // namespace

extern "C" {

// One pass over the offers gathers the flags and the earliest disagreement, then the flags decide.
// Equal dumps everywhere lead to the dump or OpenBIOS, depending on the preferences; otherwise
// OpenBIOS is used if everyone has it, and the agreement is refused if not.
PsxNetplayBiosSettle netplay_bios_settle(PsxNetplayBiosSettle *out, const PsxNetplayBiosOffer *offers, int count)
{
    // Also the answer when there are no offers: OpenBIOS with nobody disagreeing.
    PsxNetplayBiosSettle r = {NETPLAY_BIOS_OPENBIOS, 0, -1, -1};
    if (offers && count > 0) {
        SettleWalk w;
        for (int i = 0; i < count; ++i) {
            const PsxNetplayBiosOffer &o = offers[i];
            if (!usable_dump(o) && w.all_same) {
                // second stays -1 because a missing dump has no counterpart.
                // netplay_bios_describe_refusal relies on that to choose its text.
                r.first = i;
                w.all_same = false;
            }
            // Must come before the continue below, so that players without a dump still count in
            // the OpenBIOS flags.
            note_preferences(o, w);
            if (!usable_dump(o))
                continue;
            if (w.reference < 0) {
                w.reference = i;
            } else if (o.dump_crc != offers[w.reference].dump_crc && w.all_same) {
                // Comparing with the reference alone is enough: for CRCs A, A, B the result is
                // first 0 and second 2.
                r.first = w.reference;
                r.second = i;
                w.all_same = false;
            }
        }
        if (w.all_same) {
            // With equal dumps, OpenBIOS wins only if someone prefers it, everyone has it and
            // nobody insists on the dump. The reference index is valid here, because all_same
            // survives only when every offer had a usable dump.
            const bool dump = w.someone_insists_on_dump || !w.someone_prefers_openbios || !w.everyone_openbios;
            r = {dump ? NETPLAY_BIOS_DUMP : NETPLAY_BIOS_OPENBIOS, dump ? offers[w.reference].dump_crc : 0, -1, -1};
        } else if (w.everyone_openbios) {
            // Overwrites the whole result, since the disagreement recorded in the loop no longer
            // matters once OpenBIOS settles it.
            r = {NETPLAY_BIOS_OPENBIOS, 0, -1, -1};
        } else {
            // Keeps first and second from the loop for the refusal text; crc is still 0.
            r.kind = NETPLAY_BIOS_REFUSED;
        }
    }
    if (out)
        *out = r;
    return r;
}

const char *netplay_bios_token(int kind)
{
    return kind == NETPLAY_BIOS_OPENBIOS ? "openbios" : kind == NETPLAY_BIOS_DUMP ? "scph1001" : "";
}

// Pads to eight digits because netplay_bios_parse_crc accepts no other length: 0x1a2b becomes
// "00001a2b". The empty text for 0 parses back to 0 as well.
void netplay_bios_format_crc(uint32_t crc, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    if (crc == 0)
        text[0] = '\0';
    else
        std::snprintf(text, size, "%08x", crc);
}

uint32_t netplay_bios_parse_crc(const char *text)
{
    if (!text)
        return 0;
    while (is_blank(*text))
        ++text;
    // The terminator is not a hex digit, so a short text ends the loop before anything past its
    // end is read.
    for (int i = 0; i < 8; ++i)
        if (!is_hex(text[i]))
            return 0;
    // A ninth hex digit is refused here rather than cut off.
    for (const char *rest = text + 8; *rest; ++rest)
        if (!is_blank(*rest) && *rest != '\r' && *rest != '\n')
            return 0;
    // Eight hex digits always fit in 32 bits. "00000000" gives 0, the same as unreadable text.
    return static_cast<uint32_t>(std::strtoul(std::string(text, 8).c_str(), nullptr, 16));
}

void netplay_bios_describe_crc(uint32_t crc, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    for (const PsxKnownBiosImage &known : psx_known_bios_images)
        if (known.crc32 == crc) {
            std::snprintf(text, size, "%s", known.model);
            return;
        }
    std::snprintf(text, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const PsxNetplayBiosSettle *settle, const PsxNetplayBiosOffer *offers, int count,
                                   char *text, size_t size)
{
    if (!text || size == 0)
        return;
    text[0] = '\0';
    if (!settle || settle->kind != NETPLAY_BIOS_REFUSED)
        return;
    // Rejects the -1 markers as well as an index beyond the offers passed in.
    const auto valid = [count](int32_t i) { return i >= 0 && i < count; };
    if (offers && valid(settle->first) && valid(settle->second)) {
        char a[kDescriptionMax + 1], b[kDescriptionMax + 1];
        netplay_bios_describe_crc(offers[settle->first].dump_crc, a, sizeof a);
        netplay_bios_describe_crc(offers[settle->second].dump_crc, b, sizeof b);
        std::snprintf(text, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same "
                      "BIOS dump.",
                      a, b);
        return;
    }
    put_text(text, size,
             "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}

const char *netplay_exit_reason_text(const char *reason)
{
    // The returned pointers refer to string literals, so callers may keep them and must not free
    // them.
    static const struct {
        const char *tag, *text;
    } kReasons[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    if (!reason)
        return nullptr;
    for (const auto &r : kReasons)
        if (std::strcmp(reason, r.tag) == 0)
            return r.text;
    return nullptr;
}

void netplay_start_failure_text(int code, int netplay_built, const char *bind, const char *peer, int stage,
                                int system_code, const char *system_text, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    text[0] = '\0';
    bind = bind ? bind : "";
    peer = peer ? peer : "";
    // Tested before the code, so a build without netplay gives this answer whatever code came with
    // it.
    if (!netplay_built)
        put_text(text, size, "This build has no netplay: it was built without the netplay library.");
    else if (code == -3)
        stage_failure_text(stage, bind, peer, system_code, system_text, text, size);
    else if (code == -4)
        put_text(text, size, "Netplay could not start the online connection.");
    else
        std::snprintf(text, size, "Netplay could not start (code %d).", code);
}

int bind_error_kind(int system_code)
{
    switch (system_code) {
    case 13:
    case 10013:
        return 2;
    case 48:
    case 98:
    case 10048:
        return 1;
    case 49:
    case 99:
    case 10049:
        return 3;
    default:
        return 0;
    }
}

int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms)
{
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is 512
    // ms, which passes a hold of 500. A start time of 0 means not set.
    return since_ms != 0 && now_ms - since_ms >= hold_ms ? 1 : 0;
}

// The first matching rule wins. flag1 outranks the rest and gives 2, or -1 if LAN was requested or
// flag6 is clear. After that flag2 or a LAN request gives 0, and flag3 or flag4 leave the choice
// to flag5. ICE (1) is reached only with none of those and flag6 set.
int psx_transport_decide(int requested, int flag1, int flag2, int flag3, int flag4, int flag5, int flag6)
{
    if (flag1)
        return requested == 2 || !flag6 ? -1 : 2;
    if (flag2 || requested == 2)
        return 0;
    if (flag3 || flag4)
        return flag5 ? 0 : -1;
    return requested == 1 && flag6 ? 1 : 0;
}

// slots_out is filled while the seats are checked, so after a failure it may hold part of a
// mapping; use it only when the result is 0.
int psx_ice_hub_map_seats(const int32_t *ids, int by_id, int slot_count, int offset, const int32_t *seats,
                          int seat_count, int32_t *slots_out, int32_t *error_out)
{
    if (error_out)
        *error_out = 0;
    const auto fail = [error_out](int32_t code) {
        if (error_out)
            *error_out = code;
        return -1;
    };
    if (slot_count < 2 || slot_count > kMaxHubSlots || seat_count <= 0 || seat_count > kMaxSeats || !seats ||
        !slots_out || (by_id && !ids))
        return fail(1);
    bool taken[kMaxHubSlots] = {};
    for (int i = 0; i < seat_count; ++i) {
        if (seats[i] < 0)
            return fail(2);
        // Checked before the slot lookup, so a repeated seat reports 3 rather than 2.
        if (seen_before(seats, i))
            return fail(3);
        const int slot = seat_slot(ids, by_id != 0, slot_count, offset, seats[i]);
        if (slot == 0)
            return fail(2);
        if (taken[slot])
            return fail(3);
        taken[slot] = true;
        slots_out[i] = slot;
    }
    // Every slot from 1 up needs a seat: slot_count 4 with two valid seats fills two of three
    // slots and fails with 4.
    for (int k = 1; k < slot_count; ++k)
        if (!taken[k])
            return fail(4);
    return 0;
}

const char *psx_ice_hub_map_error_text(int code)
{
    // The position in the table is the error code that psx_ice_hub_map_seats reports.
    static const char *const kTexts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                                         "two connections for one seat", "a session slot has no connection"};
    return code >= 0 && code <= 4 ? kTexts[code] : "unknown";
}
}
