// A mod package as its manifest.toml describes it: one plain value record
// per package version, owning everything in it, and the small rules every
// part of the package store shares (ids, semantic versions, web addresses,
// safe package-relative names, canonical integers, option values, text
// fingerprints, whole-file reads). Lists keep the manifest's order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace VelmorantV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2, decimal = 3 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };
// Where a write or an overlay lands: a guest address of the main
// executable, or a byte offset into the disc as raw 2,352-byte sectors or as
// 2,048-byte user data.
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
// How an integer option value becomes patch bytes; mips_lui_ori_u32 fills
// the immediates of a LUI/ORI pair (bytes 0-1 and 4-5).
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// Option id of the entry's own feature -> the value text it must have;
// walked in ascending byte order of the ids.
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

// "*" as game_id stands for every game; an empty digest matches any.
struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false; // only the implicit "legacy" feature of a package without [[feature]]
    bool quick = false;
    bool host_only = false; // set by the reader, never read from the manifest
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

// Every value, the default included, is text: "true"/"false", a choice's
// value, a canonical decimal integer, a decimal number text (or "default").
struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    int64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

struct ModPatchField {
    uint64_t offset = 0; // from the start of the patch's expected window
    std::vector<uint8_t> replace; // literal field; empty for a dynamic one
    std::string option;           // dynamic field's integer option
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

// One guarded byte write: exactly one of replace, replace_from_option and
// fields is non-empty.
struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t offset = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    uint64_t replace_from_offset = 0;
    int64_t addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

// A disc byte range replaced by a package file or a slice of a verified
// file resource of the same feature.
struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    uint64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_id;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

// A compiled-in plugin a feature switches on, and its role under netplay
// (at most one flag set).
struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool netplay_local_view = false;
    bool netplay_input = false;
    bool netplay_host_output = false;
    bool netplay_host_only = false;
};

// A delta in the package that turns the player's disc into another image
// of known size and digest.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed; // set by the catalog scan
    std::filesystem::path directory;                       // the manifest's folder
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

// The id rule of packages, features, options, resources, dependencies,
// conflicts, requirement targets, plugins and media preparers: 1 to 96
// bytes of a-z, 0-9, '-', '.' and '_', not beginning or ending with '.'.
bool mod_id_valid(const std::string &id);

// "stable", "experimental", "developer"; any other value names "stable".
const char *mod_channel_name(ModChannel channel);
// The exact name's channel; false (out unchanged) for any other text.
bool mod_channel_from_name(const std::string &name, ModChannel &out);

// Begins with "http://" or "https://".
bool valid_web_url(const std::string &text);

// major.minor.patch in digits, optionally one trailing '.', then '-' and
// any pre-release text. No build metadata.
SemanticVersion parse_semver(const std::string &text);
// Negative, 0 or positive as a sorts before, with or after b: numbers
// first, then a pre-release before its release, pre-releases byte-wise;
// byte order of the texts when either is no version.
int compare_semver(const std::string &a, const std::string &b);

// The first feature with that id, or null.
const ModFeature *find_feature(const ModPackage &package, const std::string &feature);
// The first option of that feature with that id, or null.
const ModOption *find_option(const ModPackage &package, const std::string &feature, const std::string &option);

// Whether the value text is one the option may take.
bool valid_option_value(const ModOption &option, const std::string &value);

// A package-relative name that stays inside the package: 1 to 512 bytes,
// no root, no drive, and after lexical normalisation (both '/' and '\'
// separate) no empty, "." or ".." component.
bool safe_archive_name(const std::string &text);

// Where a safe package-relative name (either separator) lies inside the
// package folder: joined after lexical normalisation, so "data/../x"
// names x whether or not a folder "data" exists.
std::filesystem::path mod_package_path(const std::filesystem::path &directory, const std::string &name);

// The whole text as a signed 64-bit decimal written exactly as it prints
// (no '+', no leading zero, no "-0", no spaces). out receives the value
// whenever a number parsed.
bool parse_canonical_int64(const std::string &text, int64_t &out);

// SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string fingerprint_text(const std::string &text);
std::string fingerprint_bytes(const void *data, size_t size);

constexpr uint64_t kModReadFileLimit = 268435456; // 256 MiB
// The whole file into out. Fails with "cannot open <path>", "archive is too
// large" (over 256 MiB) or "cannot read <path>" in *error when given.
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error = nullptr);

// 64 characters of 0-9 and a-f.
bool mod_sha256_text_valid(const std::string &text);

// The first resource of that feature with that id, or null.
const ModResource *find_resource(const ModPackage &package, const std::string &feature, const std::string &resource);

// Hex digit pairs into bytes; '_' and white space may stand anywhere, no
// "0x". An odd digit count leaves out as it was; a bad digit stops with
// the bytes made so far. Both fail.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out);
// "u8", "u16le", "u32le", "mips_lui_ori_u32"; false (out unchanged) else.
bool parse_value_encoding(const std::string &text, ModValueEncoding &out);
// "eq", "ne", "lt", "le", "gt", "ge"; false (out unchanged) else.
bool parse_integer_predicate_op(const std::string &text, ModIntegerPredicateOp &out);
// The bytes an encoding writes, and the largest value it holds.
unsigned mod_value_encoding_width(ModValueEncoding encoding);
uint64_t mod_value_encoding_max(ModValueEncoding encoding);

} // namespace VelmorantV4
