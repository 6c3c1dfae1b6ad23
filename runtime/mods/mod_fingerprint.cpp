// Plan fingerprints and the session plan fingerprint check.
#include "mod_fingerprint.h"

#include "mod_commit.h"
#include "mod_netplay.h"
#include "mod_runtime.h"

namespace VelmorantV4 {

namespace {

// The portable fingerprint of a catalog's selections for the measured disc:
// empty unless they resolve and every resource is verified.
std::string portable_fingerprint(const RuntimeMods &m, const ModPackageManager &catalog)
{
    // Failure is reported as an empty string, which mod_runtime_verify_session_plan_fp treats as a
    // mismatch and not as a fingerprint that could agree.
    const ModResolution resolution = catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
    if (!resolution.ok || !netplay_resources_verified(resolution.resources, nullptr))
        return {};
    return resolution.fingerprint;
}

bool title_loading_profile()
{
    const PSXModNetplayProfile *profile = psx_mod_netplay_profile();
    return profile && profile->loading_plugin;
}

} // namespace

bool netplay_resources_verified(const std::vector<ModResolution::Resource> &resources, std::string *error)
{
    for (const ModResolution::Resource &r : resources) {
        if (r.bytes && r.sha256.size() == 64)
            continue;
        if (error)
            *error = r.package_id + "/" + r.feature_id + ": netplay requires a verified size and SHA-256 for resource " +
                     r.resource_id;
        return false;
    }
    return true;
}

const std::string &mod_runtime_fingerprint()
{
    return state().plan.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path &disc, std::string *error)
{
    RuntimeMods &m = state();
    if (!m.initialized)
        return {};
    if (title_loading_profile()) {
        // The title's loading choice is what peers share: the disc is
        // measured afresh and only the loading feature is resolved.
        m.measured_disc_path = disc;
        // Clearing first means a failed measurement leaves no digest beside the new path, so an
        // old disc's digest cannot be paired with it.
        m.measured_digest.clear();
        if (!measured_disc_digest(disc, m.measured_digest, error))
            return {};
        return portable_fingerprint(m, title_loading_selection(m.catalog));
    }
    // Measures only when a non-empty path differs from the remembered one or no digest is held; an
    // empty path goes on with whatever digest is there. The result goes into a local first, so a
    // failure leaves the remembered path and digest as they were.
    if (!disc.empty() && (disc != m.measured_disc_path || m.measured_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, error))
            return {};
        m.measured_disc_path = disc;
        m.measured_digest = digest;
    }
    return portable_fingerprint(m, m.catalog);
}

std::string mod_runtime_plan_fingerprint_portable()
{
    // With the remembered path the disc is read again only if its digest is empty, except under a
    // title loading profile, which measures on each call.
    return mod_runtime_plan_fingerprint_portable(state().measured_disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string *error)
{
    const std::string &session = mod_runtime_session_plan_fp();
    if (session.empty())
        return true;
    // Once the session has a fingerprint, an empty one here counts as a mismatch, for instance
    // before initialization or with an unverified resource. The message then leaves out the two
    // 16-character prefixes.
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == session)
        return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!here.empty())
            *error += " (host " + session.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

} // namespace VelmorantV4
