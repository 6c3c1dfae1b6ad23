// The per-frame copy of the current lobby that the Lobby view and the
// shell's lobby footer read, the seat tables' descriptors and drop rules,
// and the mod files a lobby needs: the labels of a member's needed files
// and the files this player still has to select.
#pragma once

#include "launcher_model.h"

#include <cstdint>
#include <string>
#include <vector>

struct LobbySnapshot {
    KestalLauncherCNetplayMember players[8];    // by seat slot
    KestalLauncherCNetplayMember spectators[4]; // by slot - first_spectator
    uint8_t player_present[8];
    uint8_t spectator_present[4];
    int32_t seat_count;      // 2 to 8
    int32_t spectator_count; // places shown, 0 to 4
    int32_t first_spectator;
    int32_t seated;
    int32_t not_ready_count;
    char not_ready_names[160];
    int32_t needs_files_count;
    char needs_files_text[256];
    int32_t local_missing_count;
    char local_missing_labels[160];
    uint8_t cannot_launch;
    uint8_t local_is_host;
    uint8_t linked;
};

// One seat table: the seats ("P", first slot 0) or the spectator places
// ("S", first slot first_spectator).
struct SeatTable {
    const KestalLauncherCNetplayMember *rows;
    const uint8_t *present;
    int count;
    int first_slot;
    bool is_spectator;
    const char *prefix;
};

// A mod file this player still has to select.
struct LobbyMissingFile {
    std::string package, feature, title;
    KestalLauncherCModResource resource;
};

// The drag payload type of a seat row: its slot number, 4 bytes.
constexpr const char *kMemberSlotPayload = "NETPLAY_MEMBER_SLOT";

// missing (may be null) receives the files of lobby_local_missing_files,
// read once for the snapshot's counts and the files dialog.
void np_lobby_snapshot(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, LobbySnapshot *out,
                       std::vector<LobbyMissingFile> *missing = nullptr);
std::string lobby_files_labels(const LauncherModel *m, const char *files);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *m,
                                                        const KestalLauncherCNetplayCallbacks *np);
// The seat tables of the snapshot: the seats, then the spectator places
// when shown. Returns their number.
int lobby_seat_tables(const LobbySnapshot &snap, SeatTable out[2]);
// What dropping the row of slot dragged_slot onto row `row` of table
// `target` asks of the service; refusals land in the status line.
void seat_table_drop(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const LobbySnapshot &snap,
                     const SeatTable *tables, int table_count, int target, int row, int dragged_slot);
// Whether this player's memory card may be offered: profile "psx", slot 1
// enabled and its image not found bad.
bool lobby_card_available(const LauncherModel *m);
