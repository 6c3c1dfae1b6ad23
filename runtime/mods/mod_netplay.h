// What a netplay session commits of the mods: nothing (vanilla), the host's
// offered plan, this machine's selections with a verified fingerprint
// (direct), or only this player's own-view features; and the offline
// selections restored when netplay ends.
#pragma once

#include "mod_runtime.h"
#include "netplay_match.h"

#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

// The lobby's agreed match record, or null: start-up installs the lobby's
// query; without one there is no match.
using ModMatchCapsFn = const PsxLobbyMatchCaps *(*)(void);
void mod_runtime_set_match_caps_source(ModMatchCapsFn fn);
const PsxLobbyMatchCaps *mod_runtime_match_caps();

// A match record's offer with its texts copied out of their fields.
struct ModNetplayOffer {
    struct Entry {
        std::string package_id, version, features;
    };
    std::string fingerprint;
    std::vector<Entry> entries;
};
// False for a record from a peer that cannot be read safely: a text without
// its terminating zero inside its field, or more packages than the record
// holds.
bool mod_netplay_read_offer(const PsxLobbyMatchCaps &caps, ModNetplayOffer &offer);

// The vanilla session: every plugin session reset, an empty plan committed
// and nothing of the last plan's disc changes or writes left. Always true.
bool mod_runtime_clear_for_netplay(std::string *error);
// Commits the host's offer (falls back to the direct commit without a
// valid match record); false with the reason, the catalog restored.
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error);
// Commits this machine's selections with a verified portable fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error);
// Commits only this player's own-view features (never fails: vanilla then).
bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error);
// The title netplay commit (mod_title_netplay.cpp): the plan of the
// registered profile's plugins; without a profile the vanilla session.
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error);
// The settings fingerprint of the host's offer under the profile.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps *match, std::string &fingerprint,
                                              std::string *error);
// The catalog with only the profile's loading feature left selectable.
ModPackageManager title_loading_selection(const ModPackageManager &catalog);
// Leaves netplay: title netplay cleared, the offline catalog put back.
void mod_runtime_end_netplay();

// The "<package>/<feature>" keys of the resolution's features whose plugins
// all carry a netplay role and which own no write or overlay, leaving out
// packages with a derived disc; in key order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &resolution);
// An own-view plan with a plugin of the input role is committed.
bool mod_runtime_netplay_input_active();
// An own-view plan with at least one plugin is committed.
bool mod_runtime_netplay_view_active();

// Feature selection texts: "turbo=speed~2+hud~off,mirror".
void feat_token_split(const std::string &token, std::string &name, std::string &value);
bool feat_csv_wants(const std::string &text, const std::string &feature_id);
bool feat_csv_apply_options(ModPackageManager &catalog, const std::string &package_id,
                            const std::string &feature_id, const std::string &text, std::string *error);

} // namespace VelmorantV4
