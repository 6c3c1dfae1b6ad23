// Netplay mod negotiation: the vanilla session, the host's offer, the
// direct commit, the own-view commit and the end of netplay.
#include "mod_netplay.h"
#include "mod_commit.h"
#include "mod_hooks.h"
#include "func_override.h"
#include "live_options.h"
#include "plugin_activation.h"
#include "plugin_registry.h"

#include "devices/disc/disc_content.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>

namespace VelmorantV4 {
namespace {

// While this is null, mod_runtime_match_caps reports no match, and mod_runtime_commit_for_netplay
// takes the direct path.
ModMatchCapsFn s_match_caps_source = nullptr;

// Lets the code below report a reason without testing for a null error at each place.
void set_error(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// A text field of the remote record, read only within its bytes; false
// when it has no terminating zero there.
template <size_t N> bool field_text(const char (&field)[N], std::string &out)
{
    // strnlen looks at no more than N bytes, so a result of N means no zero was found. A four-byte
    // field holding "abc" and a zero gives "abc"; one filled with "abcd" is refused.
    const size_t len = strnlen(field, N);
    if (len == N)
        return false;
    out.assign(field, len);
    return true;
}

using OfferEntry = ModNetplayOffer::Entry;
using Offer = ModNetplayOffer;

} // namespace

// Appends to offer.entries without clearing them, so the caller passes a fresh offer. On false the
// offer may be partly filled and must not be used.
bool mod_netplay_read_offer(const PsxLobbyMatchCaps &caps, Offer &offer)
{
    if (!field_text(caps.plan_fingerprint, offer.fingerprint))
        return false;
    // The count comes from the remote record; checking it before the loop keeps packages[i] from
    // running past the end of the array.
    if (caps.package_count > PSX_LOBBY_MATCH_PACKAGES)
        return false;
    for (int32_t i = 0; i < caps.package_count; ++i) {
        const PsxLobbyMatchPackage &p = caps.packages[i];
        OfferEntry e;
        if (!field_text(p.package_id, e.package_id) || !field_text(p.version, e.version) ||
            !field_text(p.features, e.features))
            return false;
        offer.entries.push_back(std::move(e));
    }
    return true;
}

namespace {

// Keeps empty parts and returns at least one: "a,b" gives "a" and "b", "a," gives "a" and an empty
// text, and an empty text gives one empty part. Callers can therefore use back() on the result
// without a size test.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// A package of one feature carrying the package-as-a-whole marker.
bool whole_package(const ModPackage &package)
{
    // The size test comes first because features[0] needs an element. Such a package is switched
    // with set_enabled, others feature by feature with set_feature_enabled.
    return package.features.size() == 1 && package.features[0].legacy;
}

// The pointer leads into offer.entries and holds only while that vector is unchanged. If an id
// occurs twice, the first entry wins.
const OfferEntry *find_entry(const Offer &offer, const std::string &package_id)
{
    for (const OfferEntry &e : offer.entries)
        if (e.package_id == package_id)
            return &e;
    return nullptr;
}

// The catalog's own reason is preferred; the fallback covers a failure that left its text empty.
std::string catalog_error(const std::string &own, const std::string &fallback)
{
    return own.empty() ? fallback : own;
}

// Offered versions selected in the catalog.
bool select_offered_versions(ModPackageManager &catalog, const Offer &offer, std::string *error)
{
    for (const OfferEntry &e : offer.entries) {
        // An entry without a version leaves the player's selected version in place; one without an
        // id names nothing to select.
        if (e.package_id.empty() || e.version.empty())
            continue;
        std::string why;
        if (!catalog.select_version(e.package_id, e.version, &why)) {
            set_error(error, catalog_error(why, e.package_id + " " + e.version + " is not installed"));
            return false;
        }
    }
    return true;
}

// One alignment change: enabling must succeed, disabling may fail.
bool align_switch(bool now, bool wanted, bool &changed, std::string *error, auto &&set)
{
    // Nothing is called when the state already matches, so changed stays as it was. It is only
    // ever set here, never cleared, and apply_offer reads it to decide whether another pass is
    // worthwhile.
    if (now == wanted)
        return true;
    std::string why;
    if (set(wanted, &why))
        changed = true;
    else if (wanted) {
        set_error(error, why);
        return false;
    }
    return true;
}

// One pass switching every stored package to what the offer holds.
bool align_pass(ModPackageManager &catalog, const Offer &offer, bool &changed, std::string *error)
{
    // The ids are copied out first, so the loop below does not walk the selections map while calls
    // that can modify the catalog run.
    std::vector<std::string> ids;
    for (const auto &[id, selection] : catalog.selections)
        ids.push_back(id);
    for (const std::string &id : ids) {
        const ModPackage *package = catalog.selected_package(id);
        if (!package)
            continue;
        // A null entry means the host did not offer this package: a whole package is then switched
        // off, and so is each feature that is not host-only.
        const OfferEntry *entry = find_entry(offer, id);
        if (whole_package(*package)) {
            const bool now = catalog.selections[id].enabled;
            if (!align_switch(now, entry != nullptr, changed, error,
                              [&](bool on, std::string *why) { return catalog.set_enabled(id, on, why); }))
                return false;
            continue;
        }
        for (const ModFeature &f : package->features) {
            // Host-only features are not matched against the offer; they keep the player's own
            // setting here and in validate_offer.
            if (f.host_only)
                continue;
            // An offered package with an empty feature text wants all of them, since
            // feat_csv_wants answers true for an empty text.
            const bool wanted = entry && feat_csv_wants(entry->features, f.id);
            const std::string fid = f.id;
            if (!align_switch(catalog.feature_enabled(id, fid), wanted, changed, error,
                              [&](bool on, std::string *why) {
                                  return catalog.set_feature_enabled(id, fid, on, why);
                              }))
                return false;
        }
    }
    return true;
}

// Each offered package installed, its offered features on and their options set.
bool validate_offer(ModPackageManager &catalog, const Offer &offer, std::string *error)
{
    // Alignment walks the stored selections, so an offered package without one has not been
    // touched yet. This walk goes over the offer instead and turns such a package into an error or
    // switches it on.
    for (const OfferEntry &e : offer.entries) {
        if (e.package_id.empty())
            continue;
        const ModPackage *package = catalog.selected_package(e.package_id);
        if (!package) {
            set_error(error, e.package_id + " is not installed");
            return false;
        }
        std::string why;
        if (whole_package(*package)) {
            if (!catalog.set_enabled(e.package_id, true, &why)) {
                set_error(error, why);
                return false;
            }
            continue;
        }
        // Names are checked before any feature of this package is switched, so a feature this
        // machine does not know is refused by name instead of being silently ignored. An empty
        // text has no names to check and means every feature that is not host-only.
        if (!e.features.empty())
            for (const std::string &token : split(e.features, ',')) {
                std::string name, value;
                feat_token_split(token, name, value);
                if (!find_feature(*package, name)) {
                    set_error(error, e.package_id + ": unknown netplay feature " + name);
                    return false;
                }
            }
        for (const ModFeature &f : package->features) {
            if (f.host_only)
                continue;
            const bool wanted = feat_csv_wants(e.features, f.id);
            const std::string fid = f.id;
            if (!catalog.set_feature_enabled(e.package_id, fid, wanted, &why)) {
                set_error(error, why);
                return false;
            }
            // Options follow the successful switch of their feature; those of an unwanted feature
            // are left alone.
            if (wanted && !feat_csv_apply_options(catalog, e.package_id, fid, e.features, error))
                return false;
        }
    }
    return true;
}

// The catalog made to hold exactly the offer.
bool apply_offer(ModPackageManager &catalog, const Offer &offer, std::string *error)
{
    if (!select_offered_versions(catalog, offer, error))
        return false;
    // A switch-off that fails in one pass is tried again in the next, as long as that pass changed
    // something else. The loop stops at the first pass without a change and after eight at the
    // latest, so switches that keep undoing each other cannot run forever.
    bool changed = true;
    for (int pass = 0; changed && pass < 8; ++pass) {
        changed = false;
        if (!align_pass(catalog, offer, changed, error))
            return false;
    }
    return validate_offer(catalog, offer, error);
}

// Only the first copy is kept. A second commit in the same netplay stretch copies a catalog
// already altered for the first one, and storing that would lose the player's offline choices.
// mod_runtime_end_netplay empties the slot again.
void save_offline_catalog(ModPackageManager &&copy)
{
    if (!mod_runtime_offline_catalog())
        mod_runtime_offline_catalog() = std::move(copy);
}

// The player's selections with every feature outside keep disabled, the
// package-as-a-whole features left as chosen.
std::map<std::string, ModSelection> own_view_selections(const ModPackageManager &catalog,
                                                        const std::vector<std::string> &keep)
{
    // Works on a copy; the catalog's own selections stay as they are until the caller swaps the
    // result in.
    std::map<std::string, ModSelection> selections = catalog.selections;
    for (auto &[id, selection] : selections) {
        const ModPackage *package = catalog.selected_package(id);
        if (!package)
            continue;
        for (const ModFeature &f : package->features) {
            if (f.legacy)
                continue;
            const std::string key = id + "/" + f.id;
            if (std::find(keep.begin(), keep.end(), key) != keep.end())
                continue;
            // The index creates a missing entry on purpose: a feature the player never touched
            // also gets an explicit "off". With keep holding "p/view", a feature "p/speed" is
            // disabled whether or not it had an entry.
            ModFeatureSelection &fs = selection.features[f.id];
            fs.enabled = false;
            fs.enabled_set = true;
        }
    }
    return selections;
}

// Resolves twice: once with the player's full selections to learn which features qualify, then
// with only those enabled, and installs the second result. Wherever it stops early, the vanilla
// session set up at the start remains.
void commit_netplay_own_features(const std::filesystem::path &disc, std::string *error, bool host_only_filter)
{
    std::string scratch;
    mod_runtime_clear_for_netplay(&scratch);
    RuntimeMods &m = state();
    if (!m.initialized)
        return;
    // The digest is kept per disc path, so the disc is not hashed again for the same path. A
    // failed measurement leaves it empty, which makes the next call try again.
    if (disc != m.measured_disc_path || m.measured_digest.empty()) {
        std::string digest;
        if (!disc_content_sha256(disc, digest, nullptr))
            digest.clear();
        m.measured_disc_path = disc;
        m.measured_digest = digest;
    }
    const ModResolution first = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
    if (!first.ok)
        return;
    std::vector<std::string> keep = mod_runtime_netplay_view_features(first);
    // Used for an empty host offer, where only features marked host-only may stay. The key is cut
    // at its first slash: "p/view" asks about feature "view" of package "p".
    if (host_only_filter)
        std::erase_if(keep, [](const std::string &key) {
            const size_t slash = key.find('/');
            return !mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1));
        });
    if (keep.empty())
        return;
    std::map<std::string, ModSelection> player = own_view_selections(m.catalog, keep);
    // The narrowed selections are in the catalog only for this one resolve. The second swap puts
    // the player's own back before anything can fail, so the catalog leaves this function with the
    // choices it came with.
    m.catalog.selections.swap(player);
    ModResolution second = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
    m.catalog.selections.swap(player);
    std::string why;
    if (!install_plan(std::move(second), false, false, &why)) {
        std::fprintf(stderr, "velmorant: netplay own-view mods unavailable (%s)\n", why.c_str());
        // Clearing again removes whatever a failed install left behind. It also empties error, so
        // the reason appears only on stderr and the session goes on as vanilla.
        mod_runtime_clear_for_netplay(error);
        return;
    }
    // Set last because clearing resets it; until then the plan does not count as an own view for
    // the two queries at the end.
    m.own_view = true;
    for (const std::string &key : keep)
        std::printf("velmorant: netplay keeps %s for this player's own view only\n", key.c_str());
    if (error)
        error->clear();
}

// The offer commit once a valid match record is read.
bool commit_offer(const std::filesystem::path &disc, const Offer &offer, std::string *error)
{
    RuntimeMods &m = state();
    // Copied before apply_offer, which edits the live catalog step by step and can stop halfway.
    // The copy then serves one of two ends: kept as the offline catalog on success, or moved back
    // on failure.
    ModPackageManager copy = m.catalog;
    const std::string previous_fp = mod_runtime_session_plan_fp();
    // The host's fingerprint is in place before mod_runtime_commit runs; a failure below puts the
    // previous one back.
    mod_runtime_set_session_plan_fp(offer.fingerprint);
    // Without an initialised runtime there is no catalog to align, so the offer is not applied and
    // the commit alone decides.
    if ((!m.initialized || apply_offer(m.catalog, offer, error)) && mod_runtime_commit(disc, error, false)) {
        save_offline_catalog(std::move(copy));
        return true;
    }
    m.catalog = std::move(copy);
    mod_runtime_set_session_plan_fp(previous_fp);
    return false;
}

} // namespace

void mod_runtime_set_match_caps_source(ModMatchCapsFn fn)
{
    s_match_caps_source = fn;
}

const PsxLobbyMatchCaps *mod_runtime_match_caps()
{
    return s_match_caps_source ? s_match_caps_source() : nullptr;
}

// "turbo=speed~2" gives the name "turbo" and the value "speed~2"; "mirror" gives an empty value.
// Only the first '=' separates, so later ones stay in the value.
void feat_token_split(const std::string &token, std::string &name, std::string &value)
{
    const size_t eq = token.find('=');
    name = token.substr(0, eq);
    value = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

// An empty text wants every feature, not none. Names must match whole: "turbo=speed~2,mirror"
// wants "turbo" and "mirror" but not "mir".
bool feat_csv_wants(const std::string &text, const std::string &feature_id)
{
    if (text.empty())
        return true;
    for (const std::string &token : split(text, ',')) {
        std::string name, value;
        feat_token_split(token, name, value);
        if (name == feature_id)
            return true;
    }
    return false;
}

// Applies the options of the first token that names the feature and carries a value; later tokens
// for it are not read. Options set before a failing one stay set, so the caller has to restore the
// catalog, as commit_offer does.
bool feat_csv_apply_options(ModPackageManager &catalog, const std::string &package_id,
                            const std::string &feature_id, const std::string &text, std::string *error)
{
    if (text.empty())
        return true;
    const std::string where = package_id + "/" + feature_id;
    for (const std::string &token : split(text, ',')) {
        std::string name, value;
        feat_token_split(token, name, value);
        if (name != feature_id || value.empty())
            continue;
        // For "speed~2+hud~off" the items are "speed~2" and "hud~off". One trailing '+' is
        // accepted by dropping the empty last item; an empty item elsewhere has no '~' and is
        // refused.
        std::vector<std::string> items = split(value, '+');
        if (items.back().empty())
            items.pop_back();
        for (const std::string &item : items) {
            // Only the first '~' separates, so an option's value may contain more of them. A '~'
            // at the very start would leave the option without a name.
            const size_t tilde = item.find('~');
            if (tilde == std::string::npos || tilde == 0) {
                set_error(error, where + ": malformed option in netplay mod plan");
                return false;
            }
            const std::string option = item.substr(0, tilde);
            std::string why;
            if (!catalog.set_feature_option(package_id, feature_id, option, item.substr(tilde + 1), &why)) {
                set_error(error, catalog_error(why, where + ": unsupported netplay option " + option));
                return false;
            }
        }
        return true;
    }
    return true;
}

// The catalog and the measured disc digest are left alone, so a later commit can still resolve
// from them.
bool mod_runtime_clear_for_netplay(std::string *error)
{
    // These steps run even without an initialised mod runtime, so no netplay flag or options
    // identity survives in that case either.
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods &m = state();
    if (m.initialized) {
        mod_runtime_clear_disc_request_provider();
        clear_function_entry_hooks();
        m.disc_extents.clear();
        m.derived_disc_patches.clear();
        m.extent_payloads.clear();
        m.audio_tracks.clear();
        m.extent_start_sector = 0;
        m.plan = {};
        // The empty plan counts as committed: vanilla is a finished choice here, not a pending
        // one.
        m.committed = true;
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        m.last_resolution = {};
        for (RuntimeMods::SectorMap &index : m.sector_indexes)
            index.clear();
        m.effective_disc_path.clear();
        m.writes_applied = false;
        m.disc_patches_enabled = false;
        m.disc_overlay_disabled = false;
        m.own_view = false;
        m.error.clear();
        func_override_reset_package_armed();
        for (FunctionOverridePlugin &o : function_override_plugins())
            o.armed = false;
        std::printf("velmorant: mods cleared for netplay (vanilla session)\n");
    }
    if (error)
        error->clear();
    return true;
}

// The cases are tried in order: a title profile takes over completely, no valid record means the
// direct commit, and only then is the record's offer read.
bool mod_runtime_commit_for_netplay(const std::filesystem::path &disc, std::string *error)
{
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps *caps = mod_runtime_match_caps();
    if (!caps || !caps->valid)
        return mod_runtime_commit_for_direct_netplay(disc, error);
    Offer offer;
    if (!mod_netplay_read_offer(*caps, offer)) {
        set_error(error, "Netplay mod plan offer is malformed.");
        return false;
    }
    // A host without mods leaves this player only host-only features that qualify for the own
    // view. This counts as success even if none could be installed.
    if (offer.entries.empty()) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    // Checked after the empty offer, which needs no fingerprint; an offer with packages cannot be
    // committed without one.
    if (offer.fingerprint.empty()) {
        set_error(error, "Netplay mod plan is missing its fingerprint.");
        return false;
    }
    return commit_offer(disc, offer, error);
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path &disc, std::string *error)
{
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc, error);
    RuntimeMods &m = state();
    if (!m.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    ModPackageManager copy = m.catalog;
    const std::string previous_fp = mod_runtime_session_plan_fp();
    // Emptied before the commit so that the last session's fingerprint is not in force while this
    // plan is built.
    mod_runtime_set_session_plan_fp("");
    if (mod_runtime_commit(disc, error, false)) {
        // The portable fingerprint is taken from the plan just committed and becomes the session's
        // only at its full length of 64 characters. Anything else counts as a failed commit.
        const std::string portable = mod_runtime_plan_fingerprint_portable(m.measured_disc_path, nullptr);
        if (portable.size() == 64) {
            mod_runtime_set_session_plan_fp(portable);
            save_offline_catalog(std::move(copy));
            return true;
        }
        set_error(error, "LAN mods did not produce a verified content fingerprint.");
    }
    // Reached both when the commit failed, with its own error, and when the fingerprint was
    // unusable; either way the catalog and the earlier fingerprint return.
    m.catalog = std::move(copy);
    mod_runtime_set_session_plan_fp(previous_fp);
    return false;
}

bool mod_runtime_commit_netplay_view(const std::filesystem::path &disc, std::string *error)
{
    if (psx_mod_netplay_profile())
        return mod_runtime_commit_netplay(disc, error);
    // Passing false keeps every feature that qualifies for the own view, not just the host-only
    // ones kept after an empty offer.
    commit_netplay_own_features(disc, error, false);
    return true;
}

void mod_runtime_end_netplay()
{
    if (psx_mod_netplay_is_active())
        mod_runtime_clear_for_netplay(nullptr);
    // A saved catalog exists only if an offer or direct commit succeeded. After an own-view or
    // vanilla session the live selections were never replaced, so there is nothing to put back.
    std::optional<ModPackageManager> &saved = mod_runtime_offline_catalog();
    if (!saved)
        return;
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods &m = state();
    m.catalog = std::move(*saved);
    // Moving out of the optional leaves it engaged; without the reset the next session would find
    // it filled and not save the player's catalog.
    saved.reset();
    mod_runtime_set_session_plan_fp("");
    // Only the resolution is refreshed from the restored selections. The plan stays as empty as
    // clearing left it; nothing is installed here.
    m.last_resolution = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, true);
}

std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &resolution)
{
    std::map<std::string, bool> flags;
    for (const ModResolution::Plugin &p : resolution.plugins) {
        const bool role = p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        // The first plugin of a feature sets its flag and each further one can only lower it. Two
        // plugins, one with a role and one without, give true and then false, so the feature is
        // left out.
        const auto [at, fresh] = flags.emplace(p.package_id + "/" + p.feature_id, role);
        if (!fresh)
            at->second = at->second && role;
    }
    // These loops run after the plugins because they overwrite: a feature that also writes or
    // overlays is dropped whatever roles its plugins have.
    for (const ModResolution::Write &w : resolution.writes)
        flags[w.package_id + "/" + w.feature_id] = false;
    for (const ModResolution::Overlay &o : resolution.overlays)
        flags[o.package_id + "/" + o.feature_id] = false;
    for (const ModResolution::DerivedDisc &d : resolution.derived_discs)
        flags[d.package_id + "/*"] = false;
    std::vector<std::string> keys;
    for (const auto &[key, on] : flags) {
        const std::string package = key.substr(0, key.find('/'));
        if (on && !flags.count(package + "/*"))
            keys.push_back(key);
    }
    return keys;
}

bool mod_runtime_netplay_input_active()
{
    const RuntimeMods &m = state();
    // Clearing for netplay empties the plan and resets own_view, so a vanilla session answers
    // false.
    if (!m.own_view || !m.plan.ok)
        return false;
    for (const ModResolution::Plugin &p : m.plan.plugins)
        if (p.netplay_input)
            return true;
    return false;
}

bool mod_runtime_netplay_view_active()
{
    const RuntimeMods &m = state();
    return m.plan.ok && m.own_view && !m.plan.plugins.empty();
}

} // namespace VelmorantV4
