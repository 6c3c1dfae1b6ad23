// A mod package's manifest.toml as the package store reads it. A manifest
// it accepts holds every rule the reader checks, reads the same a second
// time, and resolves with every feature on into either a whole plan with
// its fingerprint or no plan at all. (File overlays and derived-disc deltas name files beside
// the manifest, which a fuzzed input seldom finds.)
#include "fuzz_support.h"

#include "mods/mod_catalog.h"
#include "mods/mod_selection.h"

#include <string>

using namespace VelmorantV4;

namespace {

void check_features_and_options(const ModPackage &p)
{
    FUZZ_CHECK(!p.features.empty());
    // Comparing addresses also rules out duplicates: if two features shared an id, the lookup
    // could return only one of them and the check would fail for the other.
    for (const ModFeature &f : p.features)
        FUZZ_CHECK(mod_id_valid(f.id) && !f.name.empty() && find_feature(p, f.id) == &f);
    for (const ModOption &o : p.options) {
        // Option ids are looked up within their feature, so two features may each have an option
        // of the same id, but one feature may not have it twice.
        FUZZ_CHECK(find_feature(p, o.feature) && mod_id_valid(o.id) && find_option(p, o.feature, o.id) == &o);
        FUZZ_CHECK(valid_option_value(o, o.default_value));
        // An empty disabled_by means no such link; otherwise it names another option of the same
        // feature, and that one has to be a boolean.
        if (!o.disabled_by.empty()) {
            const ModOption *by = find_option(p, o.feature, o.disabled_by);
            FUZZ_CHECK(by && by != &o && by->type == ModOptionType::boolean);
        }
    }
}

// Conditions refer to options of the entry's own feature, and an empty set passes. Resources and
// requirements share this check.
void check_conditions(const ModPackage &p, const std::string &feature, const ModConditions &conditions)
{
    for (const auto &[id, value] : conditions) {
        const ModOption *option = find_option(p, feature, id);
        FUZZ_CHECK(option && valid_option_value(*option, value));
    }
}

void check_entries(const ModPackage &p)
{
    for (const ModResource &r : p.resources) {
        FUZZ_CHECK(find_feature(p, r.feature) && mod_id_valid(r.id) && !r.label.empty());
        // Size and hash go together: size 0 stands for none declared and must come without a hash,
        // while any other size needs a well-formed one.
        FUZZ_CHECK(r.size == 0 ? r.sha256.empty() : mod_sha256_text_valid(r.sha256));
        FUZZ_CHECK(r.default_path.empty() || safe_archive_name(r.default_path));
        check_conditions(p, r.feature, r.conditions);
    }
    for (const ModConstraint &c : p.constraints) {
        FUZZ_CHECK(find_feature(p, c.feature));
        if (c.kind == ModConstraintKind::ordered_integer) {
            const auto default_of = [&](const std::string &id) { return find_option(p, c.feature, id)->default_value; };
            // The default values must themselves satisfy the ordering, so a selection that changes
            // no option does not start out in conflict.
            FUZZ_CHECK(c.options.size() >= 2 && constraint_satisfied(p, c, default_of));
        }
    }
    for (const ModPatch &patch : p.patches) {
        FUZZ_CHECK(find_feature(p, patch.feature) && !patch.expected.empty());
        // Exactly one source of new bytes is allowed: a patch with both replace and fields counts
        // 2 and fails, one with none counts 0. Literal bytes must also match the length of
        // expected, 4 for 4.
        const int kinds = int(!patch.replace.empty()) + int(!patch.replace_from_option.empty()) + int(!patch.fields.empty());
        FUZZ_CHECK(kinds == 1 && (patch.replace.empty() || patch.replace.size() == patch.expected.size()));
    }
    for (const ModOverlay &o : p.overlays)
        FUZZ_CHECK(find_feature(p, o.feature) && mod_sha256_text_valid(o.sha256) && o.size > 0 &&
                   o.target != ModPatchTarget::main_exe);
    for (const ModPlugin &plugin : p.plugins)
        FUZZ_CHECK(find_feature(p, plugin.feature) && mod_id_valid(plugin.id));
    for (const ModFeatureRequirement &q : p.requirements) {
        FUZZ_CHECK(find_feature(p, q.feature) && mod_id_valid(q.package) && q.package != p.id && !q.version.empty());
        check_conditions(p, q.feature, q.conditions);
    }
}

void check_package(const ModPackage &p)
{
    // A reader that accepts format 12 fails here until the upper bound is raised with it.
    FUZZ_CHECK(p.format_version >= 1 && p.format_version <= 11);
    FUZZ_CHECK(mod_id_valid(p.id) && parse_semver(p.version).valid && !p.name.empty());
    FUZZ_CHECK(p.source_url.empty() || (valid_web_url(p.source_url) && !p.source_name.empty()));
    for (const ModAuthorLink &link : p.author_links)
        FUZZ_CHECK(!link.name.empty() && valid_web_url(link.url));
    // check_resolve takes targets.front(), which needs this list to be non-empty.
    FUZZ_CHECK(!p.targets.empty());
    for (const ModTarget &t : p.targets)
        FUZZ_CHECK(!t.game_id.empty());
    for (const std::string &id : p.conflicts)
        FUZZ_CHECK(mod_id_valid(id));
    check_features_and_options(p);
    check_entries(p);
}

// What two reads of one manifest must agree on.
std::string summary(const ModPackage &p)
{
    // Constraints and requirements enter only as counts, and a field not added to this string is
    // not compared between the two reads.
    std::string s = p.id + "@" + p.version + ":" + p.name + ":" + p.prepare + ":" + p.resolver;
    for (const ModFeature &f : p.features)
        s += "|f:" + f.id + ":" + mod_channel_name(f.channel);
    for (const ModOption &o : p.options)
        s += "|o:" + o.feature + "/" + o.id + "=" + o.default_value;
    for (const ModResource &r : p.resources)
        s += "|r:" + r.feature + "/" + r.id + ":" + r.format + ":" + std::to_string(r.size);
    return s + "|" + std::to_string(p.constraints.size()) + "/" + std::to_string(p.requirements.size());
}

void check_resolve(const ModPackage &p)
{
    ModPackageManager packages;
    // The package goes straight into the catalog under its own id and version, so resolve runs
    // without an installation.
    packages.catalog[p.id][p.version] = p;
    ModSelection &selection = packages.selections[p.id];
    selection.enabled = true;
    for (const ModFeature &f : p.features)
        if (!f.legacy)
            selection.features[f.id] = {true, true, {}, {}};
    // Using the package's own first target lets resolve be asked for a game the manifest names.
    const ModTarget &t = p.targets.front();
    const ModResolution r = packages.resolve(t.game_id, t.exe_sha256, t.disc_sha256, false);
    FUZZ_CHECK(r.ok == r.errors.empty());
    if (!r.ok) {
        // A failed resolution must not leave a partial plan behind, so each of these lists has to
        // be empty.
        FUZZ_CHECK(r.fingerprint.empty() && r.packages.empty() && r.writes.empty() && r.overlays.empty() &&
                   r.plugins.empty() && r.resources.empty() && r.derived_discs.empty() && r.selections.empty());
        return;
    }
    FUZZ_CHECK(mod_sha256_text_valid(r.fingerprint) && r.packages.size() == 1 && r.derived_discs.size() <= 1);
    // A write with fields carries no bytes of its own; one without them replaces exactly as many
    // bytes as it expects.
    for (const ModResolution::Write &w : r.writes)
        FUZZ_CHECK(!w.expected.empty() && (w.fields.empty() ? w.bytes.size() == w.expected.size() : w.bytes.empty()));
    for (const ModResolution::Overlay &o : r.overlays)
        FUZZ_CHECK(fingerprint_bytes(o.payload.data(), o.payload.size()) == o.sha256);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "manifest.toml");
    fuzz::Quiet quiet;
    ModPackage first, second;
    std::string error;
    if (!ModPackageManager::read_manifest(file, first, &error)) {
        // rfind from position 0 tests for a prefix. With a path of 20 characters the message needs
        // at least 23, so some text follows the colon and blank.
        FUZZ_CHECK(error.rfind(file.string() + ": ", 0) == 0 && error.size() > file.string().size() + 2);
        return 0;
    }
    check_package(first);
    FUZZ_CHECK(ModPackageManager::read_manifest(file, second));
    FUZZ_CHECK(summary(first) == summary(second));
    check_resolve(first);
    return 0;
}
