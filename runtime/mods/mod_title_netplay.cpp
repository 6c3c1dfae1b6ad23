// The title netplay commit: a plan built from the registered title netplay
// profile (its simulation plugin, optionally its renderer plugin, and one
// title-controlled settings or loading choice) instead of the player's
// package selections, with the fingerprint peers compare.
#include "mod_netplay.h"
#include "mod_commit.h"
#include "plugin_registry.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>
#include <cstdio>

namespace VelmorantV4 {
namespace {

// Begins the text hashed for a settings fingerprint: 24 bytes with the newline.
constexpr char kSettingsTag[] = "velmorant title netplay\n";
// sizeof counts the ending null too, hence 25 for 24 bytes. The std::string built from the tag
// stops before the null, so it is not hashed. Changing the tag changes every settings fingerprint,
// and peers with different tags would no longer agree.
static_assert(sizeof kSettingsTag == 25);

// Returns false so that a caller can report and leave in one statement. A null error pointer drops
// the text but not the failure.
bool fail(std::string *error, const char *text)
{
    if (error)
        *error = text;
    return false;
}

bool fail_with(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

std::string sha256_hex_of(const std::string &text)
{
    // 32 digest bytes become 64 hex digits, and the 65th char holds the ending null that the
    // conversion to std::string needs.
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// The match record's offer when it is valid and readable; its first
// entry is what the title rules look at.
bool valid_offer(const PsxLobbyMatchCaps *match, ModNetplayOffer &offer)
{
    // An unreadable record counts as no offer here. When such a record lists packages,
    // mod_runtime_commit_netplay reads it again for a profile with a settings package and refuses
    // it there, so the local settings are not used in its place.
    return match && match->valid && mod_netplay_read_offer(*match, offer);
}

// Whether the host's offer decides the settings: only the declared package
// at this machine's version, with a single token for the declared feature.
bool offer_for_settings(const PSXModNetplayProfile &profile, const ModPackage &package,
                        const ModNetplayOffer &offer, std::string *error)
{
    const ModNetplayOffer::Entry &e = offer.entries.front();
    if (offer.entries.size() != 1 || e.package_id != profile.settings_package || e.version != package.version)
        return fail(error, "Title netplay profile accepts only its declared settings package");
    std::string name, value;
    feat_token_split(e.features, name, value);
    // Tokens are separated by commas, so any comma means more than one token and is refused. The
    // value part is not judged here; feat_csv_apply_options takes the features text later and can
    // still fail.
    if (e.features.find(',') != std::string::npos || name != profile.settings_feature)
        return fail(error, "Title netplay profile accepts only its declared settings feature");
    return true;
}

// Works out the settings both peers must share, puts them in resolution.selections and hashes them
// into fingerprint. A profile without a settings package succeeds with an empty fingerprint, which
// the commit takes as having no settings identity.
bool prepare_profile_settings(const PSXModNetplayProfile &profile, const PsxLobbyMatchCaps *match,
                              ModResolution &resolution, std::string &fingerprint, std::string *error)
{
    RuntimeMods &m = state();
    if (!m.initialized)
        return fail(error, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    if (!profile.settings_package)
        return true;
    const std::string pkg = profile.settings_package, feat = profile.settings_feature;
    const ModPackage *package = m.catalog.selected_package(pkg);
    if (!package || !find_feature(*package, feat))
        return fail(error, "Title netplay settings feature is not installed");
    // The changes go to a copy, so the player's own choices in m.catalog stay as they are. Its
    // setters also check the values: one they refuse ends the preparation with their message.
    ModPackageManager copy = m.catalog;
    std::string why;
    if (!copy.set_feature_enabled(pkg, feat, true, &why))
        return fail_with(error, why);
    ModNetplayOffer offer;
    // A valid record that lists no packages leaves the local choices in force.
    const bool use_offer = valid_offer(match, offer) && match->package_count != 0;
    if (use_offer && !offer_for_settings(profile, *package, offer, error))
        return false;
    std::vector<const ModOption *> options;
    for (const ModOption &o : package->options)
        if (o.feature == feat)
            options.push_back(&o);
    // With an offer, options start from their declared defaults and not from this player's
    // choices. An option the host does not mention then has the same value on both machines; a
    // local value would change the fingerprint.
    for (const ModOption *o : options) {
        const std::string value = use_offer ? o->default_value : m.catalog.feature_option_value(pkg, feat, o->id);
        if (!copy.set_feature_option(pkg, feat, o->id, value, &why))
            return fail_with(error, why);
    }
    // Has to follow the loop above, which would otherwise overwrite the host's values with the
    // defaults.
    if (use_offer && !feat_csv_apply_options(copy, pkg, feat, offer.entries.front().features, error))
        return false;
    ModSelection &selection = resolution.selections[pkg];
    selection.version = package->version;
    ModFeatureSelection &chosen = selection.features[feat];
    chosen.enabled = true;
    chosen.enabled_set = true;
    // The values are read back from the copy, so what is planned and hashed is what its setters
    // left there, with the host's values included.
    for (const ModOption *o : options)
        chosen.values[o->id] = copy.feature_option_value(pkg, feat, o->id);
    // For package "p" at version "1.0", feature "f" and option "speed" set to "2", the text after
    // the tag is "p\n1.0\nf\nspeed=2\n". Both peers must build it byte for byte alike, so its
    // order and line ends are part of the agreement.
    std::string text = std::string(kSettingsTag) + pkg + "\n" + package->version + "\n" + feat + "\n";
    for (const auto &[id, value] : chosen.values) // a map: ascending option id
        text += id + "=" + value + "\n";
    fingerprint = sha256_hex_of(text);
    return true;
}

// Step 2 of the loading choice: the offer, when there is one, decides.
bool apply_loading_offer(const PSXModNetplayProfile &profile, ModPackageManager &loading,
                         const ModNetplayOffer &offer, std::string *error)
{
    const std::string pkg = profile.loading_package, feat = profile.loading_feature;
    std::string why;
    // A valid offer without entries means the host plays without the loading feature, so it is
    // turned off here even if this player had it on.
    if (offer.entries.empty()) {
        if (!loading.set_feature_enabled(pkg, feat, false, &why))
            return fail_with(error, why);
        return true;
    }
    const ModNetplayOffer::Entry &e = offer.entries.front();
    // The features text must equal the feature's name exactly: a value after the name or a second
    // token is refused.
    if (offer.entries.size() > 1 || e.package_id != pkg || e.features != feat)
        return fail(error, "Unsupported mod in the title netplay loading plan");
    // The host's version is selected before the feature is turned on, so the feature is enabled in
    // the version the host uses. Failure of either step ends the choice with its message.
    if (!loading.select_version(pkg, e.version, &why) || !loading.set_feature_enabled(pkg, feat, true, &why))
        return fail_with(error, why);
    return true;
}

// The loading choice may do nothing but add its plugin. Any memory write, overlay, derived disc or
// resource in the resolved plan refuses it. When off, the plan must have no plugin; when on,
// exactly the declared one, and that must be registered.
bool loading_resolves_to_plugin(const PSXModNetplayProfile &profile, const ModResolution &r, bool enabled)
{
    if (!r.ok || !r.writes.empty() || !r.overlays.empty() || !r.derived_discs.empty() || !r.resources.empty())
        return false;
    if (!enabled)
        return r.plugins.empty();
    return r.plugins.size() == 1 && r.plugins[0].id == profile.loading_plugin &&
           mod_plugin_registered(profile.loading_plugin);
}

bool loading_choice(const PSXModNetplayProfile &profile, const std::filesystem::path &disc,
                    const PsxLobbyMatchCaps *match, ModPackageManager &loading, bool &enabled,
                    std::string &fingerprint, std::string *error)
{
    RuntimeMods &m = state();
    // Starts from the player's catalog with everything but the title's loading features turned
    // off, so other mods cannot get into the plan that is resolved below.
    loading = title_loading_selection(m.catalog);
    ModNetplayOffer offer;
    const bool offered = match && match->valid;
    // A peer's record that cannot be read is refused, never taken for no
    // offer: the host's fingerprint would go unchecked.
    if (offered && !mod_netplay_read_offer(*match, offer))
        return fail(error, "Netplay mod plan offer is malformed.");
    if (offered && !apply_loading_offer(profile, loading, offer, error))
        return false;
    enabled = loading.feature_enabled(profile.loading_package, profile.loading_feature);
    // The path and digest are kept in the shared state. The old digest is cleared first, so a
    // failed measurement cannot leave one that belongs to another disc, and resolve needs the new
    // one.
    m.measured_disc_path = disc;
    m.measured_digest.clear();
    if (!measured_disc_digest(disc, m.measured_digest, error))
        return false;
    const ModResolution r = loading.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
    if (!loading_resolves_to_plugin(profile, r, enabled))
        return fail(error, "Title loading option must resolve to its native plugin");
    // With one entry, the plan resolved here must have the host's fingerprint, which shows both
    // sides load the same thing. An empty offer has no entry to compare; it was already handled by
    // turning the feature off.
    if (offered && offer.entries.size() == 1 && r.fingerprint != offer.fingerprint)
        return fail(error, "Title loading option differs from the host's verified plan");
    fingerprint = r.fingerprint;
    return true;
}

bool offers_packages(const PsxLobbyMatchCaps *match)
{
    return match && match->valid && match->package_count >= 1;
}

// The renderer plugin is used when the settings select it or the agreed
// aspect is not 4:3.
bool renderer_used(const PSXModNetplayProfile &profile, const ModResolution &plan)
{
    if (!profile.renderer_plugin)
        return false;
    // The option is looked up in the plan and not among the player's choices, so
    // prepare_profile_settings must have filled the plan's selections first. Either reason alone
    // is enough to use the renderer.
    const bool option_matches =
        profile.renderer_option &&
        state().catalog.feature_option_value(plan, profile.settings_package, profile.settings_feature,
                                             profile.renderer_option) == profile.renderer_value;
    return option_matches || psx_mod_netplay_aspect() != 0;
}

ModResolution::Plugin plan_plugin(const char *id, const char *package, const char *feature)
{
    ModResolution::Plugin p;
    p.id = id;
    // A std::string may not be built from a null pointer, and the renderer plugin is planned with
    // both names null.
    p.package_id = package ? package : "";
    p.feature_id = feature ? feature : "";
    return p;
}

} // namespace

// Walks the given catalog while it changes the copy, so the loop is not disturbed by its own
// changes. Selections whose package is not found are left as they were. Without a loading package
// in the profile, every package found is turned off.
ModPackageManager title_loading_selection(const ModPackageManager &catalog)
{
    ModPackageManager copy = catalog;
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    const std::string loading = profile && profile->loading_package ? profile->loading_package : "";
    for (const auto &[id, selection] : catalog.selections) {
        const ModPackage *package = catalog.selected_package(id);
        if (!package)
            continue;
        if (id != loading)
            copy.set_enabled(id, false);
        for (const ModFeature &f : package->features)
            if (!psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str()))
                copy.set_feature_enabled(id, f.id, false);
    }
    return copy;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps *match, std::string &fingerprint,
                                              std::string *error)
{
    fingerprint.clear();
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    // Exactly one package is required, because the settings offer can carry just the declared one.
    if (!profile || !profile->settings_package || !match || !match->valid || match->package_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    // The selections are filled in as for a real commit and then dropped; the caller gets the
    // fingerprint alone.
    ModResolution scratch;
    return prepare_profile_settings(*profile, match, scratch, fingerprint, error);
}

// Clears the earlier plan, settles the settings or loading choice, checks it against the host and
// then publishes the plan. The plan and the committed flag are set after the last check, so a
// refusal leaves no new plan committed. Without a profile, clearing is all that happens, and that
// is a success.
bool mod_runtime_commit_netplay(const std::filesystem::path &disc, std::string *error)
{
    mod_runtime_clear_for_netplay(error);
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    if (!profile)
        return true;
    RuntimeMods &m = state();
    if (!m.initialized || !mod_plugin_registered(profile->simulation_plugin))
        return fail(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps *match = mod_runtime_match_caps();
    ModResolution plan;
    std::string settings_fp;
    ModPackageManager loading;
    bool loading_on = false;
    // A profile with a loading plugin takes the loading path and its settings are not prepared.
    // Either path leaves its fingerprint in settings_fp, which the steps below treat alike.
    if (!profile->loading_plugin) {
        if (!prepare_profile_settings(*profile, match, plan, settings_fp, error))
            return false;
    } else if (!loading_choice(*profile, disc, match, loading, loading_on, settings_fp, error))
        return false;
    // The offer is read again and its fingerprint compared with the one worked out here. Settings
    // that were applied without an error can still differ from the host's, for instance through
    // another default.
    if (profile->settings_package && offers_packages(match)) {
        ModNetplayOffer offer;
        if (!mod_netplay_read_offer(*match, offer) || settings_fp != offer.fingerprint)
            return fail(error, "Title netplay settings fingerprint does not match the host offer");
    }
    const bool renderer = renderer_used(*profile, plan);
    if (renderer && !mod_plugin_registered(profile->renderer_plugin))
        return fail(error, "Title netplay renderer plugin is not registered");
    // A profile with neither settings nor loading has nothing a package could apply to, so an
    // offer that lists one is refused, not ignored.
    if (!profile->settings_package && !profile->loading_plugin && offers_packages(match))
        return fail(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(settings_fp.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    if (profile->loading_plugin)
        psx_mod_netplay_set_loading(loading_on ? 1 : 0);
    plan.ok = true;
    // The profile id alone identifies a plan without choices. Once there is a settings or loading
    // fingerprint, the content identity takes its place, so that two peers with the same profile
    // but different choices do not look equal.
    plan.fingerprint = profile->profile_id;
    if (!settings_fp.empty()) {
        char identity[65];
        if (!psx_mod_netplay_content_identity("", identity))
            return false;
        plan.fingerprint = identity;
    }
    // The simulation plugin goes in first and the renderer, if used, after it.
    plan.plugins.push_back(plan_plugin(profile->simulation_plugin, profile->settings_package,
                                       profile->settings_feature));
    if (renderer)
        plan.plugins.push_back(plan_plugin(profile->renderer_plugin, nullptr, nullptr));
    m.measured_disc_path = disc;
    // plan is moved from here on; later lines must read m.plan.
    m.plan = std::move(plan);
    m.committed = true;
    reset_live_option_overrides();
    if (profile->loading_plugin) {
        // m.catalog is about to be replaced by the session's loading selection, so the player's
        // catalog is put aside first. A copy already held is kept, since m.catalog might by then
        // be a session's catalog.
        if (!mod_runtime_offline_catalog())
            mod_runtime_offline_catalog() = m.catalog;
        m.catalog = std::move(loading);
        mod_runtime_set_session_plan_fp(settings_fp);
        std::printf("velmorant: title netplay loading = %s\n", loading_on ? "resident assets" : "original disc loader");
    } else
        mod_runtime_set_session_plan_fp("");
    // Set last, when the plan, the catalog and the session fingerprint are all in place.
    psx_mod_netplay_set_active(1);
    std::printf("velmorant: title netplay profile %s (%s)\n", profile->profile_id, profile->simulation_plugin);
    return true;
}

} // namespace VelmorantV4
