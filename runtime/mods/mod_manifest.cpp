// The manifest reader: one package's manifest.toml into a checked
// ModPackage, section by section in a fixed order. The first broken rule
// ends the read with its message; nothing is logged and nothing but the
// manifest is read.
#include "mod_catalog.h"
#include "mod_manifest_read.h"

#include "config/toml_reader.h"

#include <algorithm>
#include <set>
#include <utility>

namespace VelmorantV4 {

namespace mod_manifest {

// An absent key gives nullptr, which the readers take as a section not written. A key that holds
// something other than an array makes as_array throw, so a mistyped section ends the read instead
// of being skipped. The pointer refers into the parsed table and lasts no longer than it does.
const toml::array *entries(const toml::value &table, const char *key)
{
    return table.contains(key) ? &toml::find(table, key).as_array() : nullptr;
}

// Sections that call this turn a misspelt optional key into an error. Without it, "verison" in a
// requirement would go unnoticed and the version would stay at its "*" default.
void refuse_unknown_keys(const toml::value &table, std::initializer_list<const char *> allowed,
                         const std::string &prefix)
{
    for (const auto &entry : table.as_table()) {
        bool known = false;
        for (const char *key : allowed)
            known = known || entry.first == key;
        if (!known)
            refuse(prefix + entry.first);
    }
}

// Merges the two spellings of a condition, the when_option/when_value pair and the when table,
// into one map, then checks the merged result against the options of the owning feature. The
// options must have been read already, so a section with conditions has to come after
// read_options.
void read_conditions(const toml::value &table, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &conditions, const char *kind)
{
    const std::string prefix = kind;
    const std::string when_option = optional<std::string>(table, "when_option", "");
    const std::string when_value = optional<std::string>(table, "when_value", "");
    // An empty string counts as absent, so the test is true when just one half was written:
    // when_option = "mode" without when_value is refused, while both or neither pass.
    if (when_option.empty() != when_value.empty())
        refuse(prefix + " condition requires both when_option and when_value");
    if (!when_option.empty())
        conditions[when_option] = when_value;
    if (table.contains("when")) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto &[key, value] : toml::find(table, "when").as_table())
            pairs.emplace_back(key, toml::get<std::string>(value));
        // Sorting makes the order of insertion depend on the keys alone, not on how the TOML table
        // happens to iterate.
        std::sort(pairs.begin(), pairs.end());
        for (const auto &[key, value] : pairs) {
            // emplace leaves an existing entry as it is, so a key set by when_option keeps its
            // value and the two are compared. With when_option = "mode" and when_value = "a", a
            // when table of mode = "a" passes as a repeat and mode = "b" is refused.
            const auto [at, fresh] = conditions.emplace(key, value);
            if (!fresh && at->second != value)
                refuse(prefix + " has conflicting conditions for " + key);
        }
    }
    for (const auto &condition : conditions) {
        // Both feature and id have to match, because two features may have options with the same
        // id. The refusal must leave by exception, since the iterator is dereferenced right after
        // it.
        const auto option = std::find_if(options.begin(), options.end(), [&](const ModOption &o) {
            return o.feature == feature && o.id == condition.first;
        });
        if (option == options.end())
            refuse(prefix + " references unknown option");
        if (!valid_option_value(*option, condition.second))
            refuse(prefix + " condition has invalid option value");
    }
}

} // namespace mod_manifest

namespace {

using namespace mod_manifest;

// The highest format named by a gate in these readers is 11. A gate above that needs kLastFormat
// raised with it, or read_header refuses the very manifests the gate would admit.
constexpr int64_t kFirstFormat = 1, kLastFormat = 11;
constexpr int64_t kMode2SizeLimit = 1051200000; // 450,000 sectors of 2,336 bytes
constexpr int64_t kMediaSizeLimit = 536870912;  // 512 MiB

using Reader = ManifestReader;

// ---- Header ----

void read_author_links(Reader &r)
{
    const toml::array *links = entries(r.root, "author_link");
    if (!links)
        return;
    for (const toml::value &entry : *links) {
        ModAuthorLink link{required<std::string>(entry, "name"), required<std::string>(entry, "url")};
        // Names are compared exactly with the links stored so far. One URL may therefore stand
        // under two names, but a name may not appear twice.
        const bool repeated = std::any_of(r.package.author_links.begin(), r.package.author_links.end(),
                                          [&](const ModAuthorLink &earlier) { return earlier.name == link.name; });
        if (link.name.empty() || repeated)
            refuse("empty or duplicate author link name");
        if (!valid_web_url(link.url))
            refuse("author link URL must use http or https");
        r.package.author_links.push_back(std::move(link));
    }
}

// Copies the fields first and checks most of them afterwards, so a missing required key is
// reported before an unsupported format_version. Later sections depend on what is left here: the
// channel and name for features, prepare for resources, and the directory for files inside the
// package.
void read_header(Reader &r, const std::filesystem::path &manifest)
{
    ModPackage &p = r.package;
    r.format = required<int64_t>(r.root, "format_version");
    p.id = required<std::string>(r.root, "id");
    p.version = required<std::string>(r.root, "version");
    p.name = required<std::string>(r.root, "name");
    p.author = optional<std::string>(r.root, "author", "");
    read_author_links(r);
    p.description = optional<std::string>(r.root, "description", "");
    p.license = optional<std::string>(r.root, "license", "");
    p.source_name = optional<std::string>(r.root, "source_name", "");
    p.source_url = optional<std::string>(r.root, "source_url", "");
    if (!p.source_url.empty()) {
        if (!valid_web_url(p.source_url))
            refuse("source URL must use http or https");
        if (p.source_name.empty())
            p.source_name = "Project page";
    }
    p.resolver = optional<std::string>(r.root, "resolver", "declarative");
    p.save_compatibility = optional<std::string>(r.root, "save_compatibility", "shared");
    if (!mod_channel_from_name(optional<std::string>(r.root, "channel", "stable"), p.channel))
        refuse("channel must be stable, experimental or developer");
    p.directory = manifest.parent_path();

    if (r.format < kFirstFormat || r.format > kLastFormat)
        refuse("unsupported format_version");
    // The range check above leaves a value from 1 to 11, so the narrowing loses nothing.
    p.format_version = static_cast<int32_t>(r.format);
    if (!mod_id_valid(p.id))
        refuse("invalid package id");
    if (!parse_semver(p.version).valid)
        refuse("invalid semantic version");
    if (p.name.empty())
        refuse("package name is empty");
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test: "builtin:x" passes and "my-builtin:x" does not.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        refuse("resolver must be declarative or builtin:<id>");
    if (!one_of(p.save_compatibility, {"shared", "isolated"}))
        refuse("save_compatibility must be shared or isolated");

    p.prepare = lenient<std::string>(r.root, "prepare", "");
    // The format is looked at only when a provider is named, so older manifests without the key
    // still pass.
    if (!p.prepare.empty() && (r.format < 9 || !mod_id_valid(p.prepare)))
        refuse("media preparation requires format_version 9 and a valid provider id");
}

void read_targets(Reader &r)
{
    if (const toml::array *targets = entries(r.root, "target"))
        for (const toml::value &entry : *targets) {
            ModTarget target;
            target.game_id = required<std::string>(entry, "game_id");
            target.exe_sha256 = optional<std::string>(entry, "exe_sha256", "");
            target.disc_sha256 = optional<std::string>(entry, "disc_sha256", "");
            if (target.game_id.empty())
                refuse("target game_id is empty");
            r.package.targets.push_back(std::move(target));
        }
    // One test covers both a missing section and an empty array. An empty disc_sha256 is accepted
    // up to here; read_overlays demands a valid one on the targets once the package has overlays.
    if (r.package.targets.empty())
        refuse("package has no [[target]] entries");
}

void read_dependencies(Reader &r)
{
    if (const toml::array *dependencies = entries(r.root, "dependency"))
        for (const toml::value &entry : *dependencies) {
            ModRequirement dependency;
            dependency.id = required<std::string>(entry, "id");
            dependency.version = optional<std::string>(entry, "version", "*");
            if (!mod_id_valid(dependency.id))
                refuse("invalid dependency id");
            r.package.dependencies.push_back(std::move(dependency));
        }
    r.package.conflicts = optional<std::vector<std::string>>(r.root, "conflicts", {});
    for (const std::string &id : r.package.conflicts)
        if (!mod_id_valid(id))
            refuse("invalid conflict id");
}

// ---- Features and options ----

ModFeature read_feature(const Reader &r, const toml::value &entry)
{
    ModFeature f;
    f.id = required<std::string>(entry, "id");
    f.name = required<std::string>(entry, "name");
    f.author = optional<std::string>(entry, "author", "");
    f.description = optional<std::string>(entry, "description", "");
    f.group = optional<std::string>(entry, "group", "General");
    f.default_enabled = lenient<bool>(entry, "default_enabled", false);
    f.hidden = lenient<bool>(entry, "hidden", false);
    f.quick = lenient<bool>(entry, "quick", false);
    // The key has a single legal value, so there is no way to write "on"; leaving the key out
    // keeps vsync_off at its initial value.
    if (entry.contains("vsync")) {
        r.gate(11, "feature vsync requires format_version 11");
        if (required<std::string>(entry, "vsync") != "off")
            refuse("feature vsync must be \"off\"");
        f.vsync_off = true;
    }
    // The package's channel is the starting value and the feature's own key replaces it, which is
    // why read_header has to run first.
    f.channel = r.package.channel;
    if (entry.contains("channel")) {
        r.gate(6, "per-feature channel requires format_version 6");
        if (!mod_channel_from_name(required<std::string>(entry, "channel"), f.channel))
            refuse("channel must be stable, experimental or developer");
    }
    // read_features appends one feature at a time, so the lookup sees the entries before this one
    // and the second of two equal ids is the one refused.
    if (!mod_id_valid(f.id) || find_feature(r.package, f.id))
        refuse("invalid or duplicate feature id");
    if (f.name.empty())
        refuse("feature name is empty");
    return f;
}

void read_features(Reader &r)
{
    ModPackage &p = r.package;
    // A package without features of its own gets one built from its header, so that the feature
    // lookups of later sections have something to match. The id "legacy" is also written out in
    // read_derived_disc, and the two must stay equal.
    if (!r.explicit_features()) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.channel = p.channel;
        legacy.legacy = true;
        p.features.push_back(std::move(legacy));
        return;
    }
    // There is no null test here, so explicit_features() must be true only when the key exists.
    // The emptiness test then catches feature = [].
    const toml::array &features = *entries(r.root, "feature");
    if (features.empty())
        refuse("package has no [[feature]] entries");
    for (const toml::value &entry : features)
        p.features.push_back(read_feature(r, entry));
}

// The type, bounds, step and choices go into the option before valid_option_value runs, because
// that call receives just the option and a text. Defaults are kept as strings for all four types,
// so an integer default of 30 is stored as "30".
void read_option_values(ModOption &o, const std::string &type, const toml::value &entry)
{
    if (type == "boolean") {
        o.type = ModOptionType::boolean;
        o.default_value = lenient<std::string>(entry, "default", "false");
        if (!valid_option_value(o, o.default_value))
            refuse("boolean default must be true or false");
    } else if (type == "choice") {
        o.type = ModOptionType::choice;
        o.default_value = required<std::string>(entry, "default");
        for (const toml::value &choice : toml::find(entry, "choice").as_array())
            o.choices.push_back({required<std::string>(choice, "value"), required<std::string>(choice, "label")});
        // This has to wait until the loop has filled the choices: with the values "low" and
        // "high", a default of "mid" is refused.
        if (!valid_option_value(o, o.default_value))
            refuse("choice default is not declared");
    } else if (type == "decimal") {
        o.type = ModOptionType::decimal;
        o.min = required<int64_t>(entry, "min");
        o.max = required<int64_t>(entry, "max");
        o.default_value = required<std::string>(entry, "default");
        if (o.max < o.min || !valid_option_value(o, o.default_value))
            refuse("invalid decimal bounds/default");
    } else if (type == "integer") {
        o.type = ModOptionType::integer;
        o.min = required<int64_t>(entry, "min");
        o.max = required<int64_t>(entry, "max");
        o.step = lenient<int64_t>(entry, "step", 1);
        o.default_value = std::to_string(required<int64_t>(entry, "default"));
        // The order of the tests matters: an inverted range or a step below 1 is refused before
        // valid_option_value gets to work with it. Equal bounds are allowed.
        if (o.max < o.min || o.step < 1 || !valid_option_value(o, o.default_value))
            refuse("invalid integer bounds/default");
    } else {
        refuse("unknown option type");
    }
}

void read_options(Reader &r)
{
    ModPackage &p = r.package;
    // Ids are unique within a feature, not within the package, so features "a" and "b" may both
    // have an option "speed".
    std::set<std::pair<std::string, std::string>> seen;
    if (const toml::array *options = entries(r.root, "option"))
        for (const toml::value &entry : *options) {
            ModOption o;
            o.feature = r.owner(entry);
            o.id = required<std::string>(entry, "id");
            o.label = required<std::string>(entry, "label");
            o.description = optional<std::string>(entry, "description", "");
            o.group = optional<std::string>(entry, "group", "General");
            o.disabled_by = optional<std::string>(entry, "disabled_by", "");
            const std::string type = required<std::string>(entry, "type");
            if (!find_feature(p, o.feature))
                refuse("option references unknown feature");
            if (!mod_id_valid(o.id) || !seen.emplace(o.feature, o.id).second)
                refuse("invalid or duplicate option id");
            read_option_values(o, type, entry);
            p.options.push_back(std::move(o));
        }
    // The links are checked in a second pass because disabled_by may name an option that is
    // declared further down.
    for (const ModOption &o : p.options) {
        if (o.disabled_by.empty())
            continue;
        // A boolean option that names itself would pass the lookup below, since it exists, is
        // boolean and belongs to the same feature.
        if (o.disabled_by == o.id)
            refuse("option disabled_by references itself");
        const ModOption *by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            refuse("option disabled_by must name a boolean option in the same feature");
    }
}

// ---- Resources, constraints, requirements ----

bool verified_media(const toml::value &entry, const std::string &format)
{
    // One sign of an identity is enough. A plain "file" that gives just sha256 goes on to
    // read_media_identity, which then requires size too, so half an identity is refused.
    return entry.contains("size") || entry.contains("sha256") || one_of(format, {"n64-rom", "psx-disc", "psx-mode2"});
}

void read_media_identity(const Reader &r, const toml::value &entry, ModResource &res)
{
    r.gate(8, "verified media requires format_version 8");
    res.size = required<int64_t>(entry, "size");
    res.sha256 = required<std::string>(entry, "sha256");
    // The limits are inclusive: a "file" of 536870912 bytes passes and one of 536870913 does not,
    // while psx-mode2 may reach 1051200000. A folder format with a size or digest is refused
    // below.
    const int64_t limit = res.format == "psx-mode2" ? kMode2SizeLimit : kMediaSizeLimit;
    if (res.size < 1 || res.size > limit || !mod_sha256_text_valid(res.sha256) ||
        !one_of(res.format, {"psx-disc", "n64-rom", "file", "psx-mode2"}))
        refuse("invalid verified media identity or format");
}

// Where the player's choice or the package's default comes from.
void read_resource_source(const Reader &r, const toml::value &entry, ModResource &res)
{
    res.shared_source = lenient<std::string>(entry, "shared_source", "");
    res.input_only = lenient<bool>(entry, "input_only", false);
    res.hidden = lenient<bool>(entry, "hidden", false);
    res.default_path = lenient<std::string>(entry, "default", "");
    // A default lies inside the package, so it can't be combined with input_only or shared_source.
    // The disc and ROM formats are excluded as well.
    if (!res.default_path.empty() &&
        (!safe_archive_name(res.default_path) || res.input_only || !res.shared_source.empty() ||
         !one_of(res.format, {"directory", "folder", "file"})))
        refuse("resource default must be a safe package-relative file or folder");
    // A resource with a default is known by now not to be input_only, so this is true for the
    // input_only ones alone. A hidden resource needs format 9 even when it is not an input.
    const bool input = res.input_only && res.default_path.empty();
    if (input || res.hidden || !res.shared_source.empty())
        r.gate(9, "source bindings require format_version 9");
    if (!res.shared_source.empty() && (!mod_id_valid(res.shared_source) || !input))
        refuse("shared_source requires an input resource and valid id");
    // This relies on read_header having stored prepare before the resources are read.
    if (input && r.package.prepare.empty())
        refuse("source inputs require a trusted preparer");
}

ModResource read_resource(const Reader &r, const toml::value &entry)
{
    ModResource res;
    res.feature = r.owner(entry);
    res.id = required<std::string>(entry, "id");
    res.label = required<std::string>(entry, "label");
    res.description = lenient<std::string>(entry, "description", "");
    res.file_patterns = lenient<std::string>(entry, "file_patterns", "");
    res.file_description = lenient<std::string>(entry, "file_description", "");
    res.texture_game_id = lenient<std::string>(entry, "texture_game_id", "");
    res.format = lenient<std::string>(entry, "format", "file");
    res.required = lenient<bool>(entry, "required", false);
    // The conditions are resolved before the owning feature is looked up, so a conditional
    // resource of an unknown feature is reported as referencing an unknown option.
    read_conditions(entry, r.package.options, res.feature, res.conditions, "resource");
    if (!res.conditions.empty())
        r.gate(10, "conditional resources require format_version 10");
    // A resource that skips this step keeps its initial size; read_resource_slice takes a size of
    // 0 as not verified.
    if (verified_media(entry, res.format))
        read_media_identity(r, entry, res);
    read_resource_source(r, entry, res);
    if (!find_feature(r.package, res.feature))
        refuse("resource references unknown feature");
    return res;
}

void read_resources(Reader &r)
{
    const toml::array *resources = entries(r.root, "resource");
    if (!resources)
        return;
    r.gate(5, "resources require format_version 5");
    std::set<std::pair<std::string, std::string>> seen;
    for (const toml::value &entry : *resources) {
        ModResource res = read_resource(r, entry);
        if (!mod_id_valid(res.id) || !seen.emplace(res.feature, res.id).second)
            refuse("invalid or duplicate resource id");
        if (res.label.empty())
            refuse("resource label is empty");
        if (!one_of(res.format, {"file", "folder", "directory", "n64-rom", "psx-disc", "psx-mode2"}))
            refuse("unsupported resource format");
        r.package.resources.push_back(std::move(res));
    }
}

// Both the feature and the option are looked up in this package. The constraint arrives with its
// own feature already set by read_constraints and is returned completed.
ModConstraint read_requires_feature(const Reader &r, const toml::value &entry, ModConstraint c)
{
    r.gate(4, "requires_feature constraints require format_version 4");
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required<std::string>(entry, "requires_feature");
    if (!find_feature(r.package, c.requires_feature))
        refuse("requires_feature references unknown feature");
    c.requires_option = lenient<std::string>(entry, "requires_option", "");
    c.requires_value = lenient<std::string>(entry, "requires_value", "");
    if (c.requires_option.empty() != c.requires_value.empty())
        refuse("requires_feature option constraint requires both requires_option and requires_value");
    if (!c.requires_option.empty()) {
        const ModOption *option = find_option(r.package, c.requires_feature, c.requires_option);
        if (!option)
            refuse("requires_feature references unknown option");
        if (!valid_option_value(*option, c.requires_value))
            refuse("requires_feature references invalid option value");
    }
    return c;
}

ModConstraint read_ordered_integer(const Reader &r, const toml::value &entry, ModConstraint c)
{
    const std::string direction = required<std::string>(entry, "direction");
    if (direction == "nondecreasing")
        c.direction = ModOrderDirection::nondecreasing;
    else if (direction == "nonincreasing")
        c.direction = ModOrderDirection::nonincreasing;
    else
        refuse("ordered_integer direction must be nondecreasing or nonincreasing");
    c.options = required<std::vector<std::string>>(entry, "options");
    if (c.options.size() < 2)
        refuse("ordered_integer requires at least two options");
    for (size_t i = 0; i < c.options.size(); ++i) {
        const ModOption *option = find_option(r.package, c.feature, c.options[i]);
        if (!option || option->type != ModOptionType::integer)
            refuse("ordered_integer must reference same-feature integer options");
        // The search covers the entries before position i and returns that position when it finds
        // nothing. For low, high, low the third entry is found at 0 instead of 2 and refused.
        if (std::find(c.options.begin(), c.options.begin() + static_cast<std::ptrdiff_t>(i), c.options[i]) !=
            c.options.begin() + static_cast<std::ptrdiff_t>(i))
            refuse("ordered_integer contains a duplicate option");
    }
    std::string why;
    const auto default_of = [&](const std::string &id) {
        const ModOption *option = find_option(r.package, c.feature, id);
        return option ? option->default_value : std::string();
    };
    // The defaults themselves must satisfy the order, so a fresh selection does not start out
    // broken: nondecreasing over low = 10 and high = 5 is refused here. The listed ids were all
    // found by the loop above, so default_of has a value for them.
    if (!constraint_satisfied(r.package, c, default_of, &why))
        refuse("constraint defaults are invalid: " + why);
    return c;
}

void read_constraints(Reader &r)
{
    const toml::array *constraints = entries(r.root, "constraint");
    if (!constraints)
        return;
    r.gate(3, "constraints require format_version 3");
    for (const toml::value &entry : *constraints) {
        ModConstraint c;
        // The feature is a required key here, not taken through r.owner as it is for options and
        // resources.
        c.feature = required<std::string>(entry, "feature");
        const std::string kind = required<std::string>(entry, "kind");
        if (!find_feature(r.package, c.feature))
            refuse("constraint references unknown feature");
        if (kind == "requires_feature")
            r.package.constraints.push_back(read_requires_feature(r, entry, std::move(c)));
        else if (kind == "ordered_integer")
            r.package.constraints.push_back(read_ordered_integer(r, entry, std::move(c)));
        else
            refuse("unknown constraint kind");
    }
}

void read_requirements(Reader &r)
{
    const toml::array *requirements = entries(r.root, "requirement");
    if (!requirements)
        return;
    if (!r.explicit_features())
        refuse("requirements require explicit [[feature]] ownership");
    r.gate(7, "requirements require format_version 7");
    for (const toml::value &entry : *requirements) {
        refuse_unknown_keys(entry, {"feature", "package", "version", "requires_feature", "when", "when_option",
                                    "when_value"},
                            "requirement has unknown field: ");
        ModFeatureRequirement q;
        q.feature = required<std::string>(entry, "feature");
        if (!find_feature(r.package, q.feature))
            refuse("requirement references unknown feature");
        q.package = required<std::string>(entry, "package");
        q.requires_feature = required<std::string>(entry, "requires_feature");
        q.version = lenient<std::string>(entry, "version", "*");
        // Only the form of these ids can be judged, because the other package is not read here. A
        // need inside this package goes into a constraint, where read_requires_feature can look
        // the feature up.
        if (!mod_id_valid(q.package) || !mod_id_valid(q.requires_feature))
            refuse("requirement references an invalid id");
        if (q.package == r.package.id)
            refuse("requirement names its own package; use a requires_feature [[constraint]] instead");
        if (q.version.empty())
            refuse("requirement version is empty");
        read_conditions(entry, r.package.options, q.feature, q.conditions, "requirement");
        r.package.requirements.push_back(std::move(q));
    }
}

// The order is part of the rules. Features come before the options they own, options before the
// sections whose conditions name them, and targets and resources before overlays.
// check_host_only_features stays last because it looks across the finished plugin, resource,
// patch, overlay and requirement lists.
void read_package(Reader &r, const std::filesystem::path &manifest)
{
    read_header(r, manifest);
    read_targets(r);
    read_dependencies(r);
    read_features(r);
    read_options(r);
    read_resources(r);
    read_constraints(r);
    read_requirements(r);
    read_patches(r);
    read_overlays(r);
    read_plugins(r);
    read_derived_discs(r);
    check_host_only_features(r);
}

// The message of a failure: the library's own over several lines as one.
std::string message_of(const std::exception &e)
{
    return toml_reader::one_line(e.what());
}

} // namespace

bool ModPackageManager::read_manifest(const std::filesystem::path &manifest, ModPackage &package,
                                      std::string *error)
{
    try {
        // Parsing comes before the reset, so a file that does not parse leaves the caller's
        // package untouched. A rule broken later leaves it partly filled, so the contents count
        // only when the result is true.
        const toml::value root = toml_reader::parse_checked(manifest);
        package = ModPackage();
        Reader reader{root, package};
        read_package(reader, manifest);
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = manifest.string() + ": " + message_of(e);
    } catch (...) {
        // Reached when the thrown object is not a std::exception, so there is no text to pass on.
        if (error)
            *error = manifest.string() + ": manifest could not be read";
    }
    return false;
}

} // namespace VelmorantV4
