// Netplay rules and texts that need no transport: how the players of a
// session agree on a BIOS, the text form of a BIOS CRC, the player-facing
// texts of netplay exits and start failures, socket bind errors, the
// boot-mismatch time-out, the transport decision and the mapping of lobby
// seats onto hub session slots. Pure functions.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
// One player's BIOS situation.
typedef struct PsxNetplayBiosOffer {
    int32_t present;          // the seat is taken
    int32_t has_openbios;
    int32_t has_dump;         // a usable retail dump
    int32_t prefers_openbios;
    uint32_t dump_crc;        // CRC-32 of the dump; 0: none
    int32_t prefers_dump;
} PsxNetplayBiosOffer;

enum { NETPLAY_BIOS_OPENBIOS = 0, NETPLAY_BIOS_DUMP = 1, NETPLAY_BIOS_REFUSED = 2 };

// The agreement.
typedef struct PsxNetplayBiosSettle {
    int32_t kind;  // NETPLAY_BIOS_*
    uint32_t crc;  // the common dump's CRC-32 (kind 1)
    int32_t first; // disagreeing players (-1: none)
    int32_t second;
} PsxNetplayBiosSettle;

// The agreement of count offers, also written to out when given.
PsxNetplayBiosSettle netplay_bios_settle(PsxNetplayBiosSettle *out, const PsxNetplayBiosOffer *offers, int count);
// "openbios", "scph1001" or "".
const char *netplay_bios_token(int kind);
// "%08x", or an empty text for 0; nothing without a text or size.
void netplay_bios_format_crc(uint32_t crc, char *text, size_t size);
// Blanks and tabs, exactly eight hex digits, then only white space; 0 for
// anything else.
uint32_t netplay_bios_parse_crc(const char *text);
// The model of a known retail image ("SCPH-1001" ...), else "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char *text, size_t size);
// Why a refused agreement (kind 2) was refused; empty for other kinds.
void netplay_bios_describe_refusal(const PsxNetplayBiosSettle *settle, const PsxNetplayBiosOffer *offers, int count,
                                   char *text, size_t size);
// The exit text of a reason tag ("netplay_peer_disconnect" ...), or null.
const char *netplay_exit_reason_text(const char *reason);
// The text of a failed netplay start: code -3 with the stage that failed
// (1 opening the port, 2 the bind address, 3 the socket, 4 the peer
// address), -4 the online connection, others by number.
void netplay_start_failure_text(int code, int netplay_built, const char *bind, const char *peer, int stage,
                                int system_code, const char *system_text, char *text, size_t size);
// 0 other, 1 address in use, 2 access denied, 3 address not available.
int bind_error_kind(int system_code);
// 1 when since_ms is set and at least hold_ms have passed (32-bit clock).
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);
// The transport to use (requested: 1 ICE, 2 LAN): -1, 0, 1 or 2.
int psx_transport_decide(int requested, int flag1, int flag2, int flag3, int flag4, int flag5, int flag6);
// Maps seat_count seats onto hub slots 1..slot_count-1, by connection id
// (looked up in ids[1..]) or by seat number plus offset (counted as 1 when
// non-zero): 0, or -1 with the error code (1 bad arguments, 2 a seat holds
// no slot, 3 two connections for one seat, 4 a slot without connection).
int psx_ice_hub_map_seats(const int32_t *ids, int by_id, int slot_count, int offset, const int32_t *seats,
                          int seat_count, int32_t *slots_out, int32_t *error_out);
const char *psx_ice_hub_map_error_text(int code);
}
