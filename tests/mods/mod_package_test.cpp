// The package store's shared rules: ids, semantic versions and their
// order, safe package-relative names, canonical integers, option values,
// channels, fingerprints and the whole-file read with its limit.
#include "mods/mod_package.h"
#include "mods/mod_selection.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

// The longest id accepted is 96 characters. A dot may stand inside an id but not at either end, so
// "a.b" passes while ".a" and "a." fail. Upper case, spaces, slashes, colons and bytes outside
// ASCII are refused.
TEST(ModPackageRules, Ids)
{
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"a.b", true},   {"a-b", true},
        {"a_b", true},                {"7", true},                   {".a", false},   {"a.", false},
        {"", false},                  {"aB", false},                 {"a b", false},  {"caf\xC3\xA9", false},
        {"a/b", false},               {"a:b", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mod_id_valid(c.id), c.valid) << c.id;
}

// Three numbers are required, but the parser is lenient around them: a leading zero, a trailing
// dot and a bare trailing dash all parse. Everything after the first dash is kept whole as the
// prerelease, so "rc.1+b" keeps its plus sign, whereas "1.2.3+build" has no dash and fails. Twenty
// nines do not fit an int64_t, so that row fails instead of wrapping.
TEST(ModPackageRules, SemanticVersionsParse)
{
    const struct {
        std::string text;
        bool valid;
        int64_t major, minor, patch;
        std::string prerelease;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3-beta-2", true, 1, 2, 3, "beta-2"},
        {"1.2.3.", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1+b", true, 1, 2, 3, "rc.1+b"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.x", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {std::string(20, '9') + ".0.0", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // The numbers of a version that did not parse are left unchecked, so callers have to look
        // at valid first.
        if (!c.valid)
            continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
    }
}

// Numbers compare as numbers, so 1.10.0 is above 1.9.0, and a prerelease sorts below its release.
// Prerelease text compares character by character, which puts rc10 below rc9. Where one side does
// not parse, the results are those of a plain text comparison: "abc" is above "1.0.0", and "1.0",
// its prefix, is below it.
TEST(ModPackageRules, SemanticVersionOrder)
{
    const struct {
        std::string a, b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},       {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc10", "1.0.0-rc9", -1},
        {"1.0.0-", "1.0.0", 0},       {"2.0.0", "10.0.0", -1},     {"1.2.3", "1.2.3", 0},
        {"abc", "1.0.0", 1},          {"1.0", "1.0.0", -1},        {"0.0.1", "0.0.2", -1},
    };
    for (const auto &c : cases) {
        const int order = compare_semver(c.a, c.b);
        // Reduced to -1, 0 or 1, because only the sign of the result matters here and not its
        // size.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments has to flip the sign, which a sort over versions relies on.
        const int reverse = compare_semver(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// A name is judged by what it normalises to: "a/../b" stays inside the folder, "a/.." is the
// folder itself and "a/../../x" leaves it. Both slash kinds separate parts, and a colon in "d:x"
// is refused. The longest name accepted is 512 characters.
TEST(ModPackageRules, SafeArchiveNames)
{
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"textures/a.png", true}, {"a/../b", true},  {"a\\b", true},    {"a/./b", true},
        {"", false},              {"/a", false},     {"\\a", false},    {"d:x", false},
        {"a/", false},            {"../a", false},   {".", false},      {"a/..", false},
        {"a/../../x", false},     {"..\\a", false},  {"a/x/..", false}, {"d", true},
        {std::string(512, 'n'), true},               {std::string(513, 'n'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
    // A safe name joins the package folder as it normalises, either separator.
    const std::filesystem::path folder = "/mods/pkg/1.0.0";
    EXPECT_EQ(mod_package_path(folder, "data/../x.bin"), folder / "x.bin");
    EXPECT_EQ(mod_package_path(folder, "a\\b/./c"), folder / "a" / "b" / "c");
}

// Only the spelling that printing the number would give is accepted, so a plus sign, padding,
// leading zeros and "-0" all fail. Both ends of the int64_t range parse, and one above the largest
// is refused.
TEST(ModPackageRules, CanonicalIntegers)
{
    const struct {
        std::string text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0}, {"-5", true, -5}, {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0},
        {"+5", false, 0}, {" 5", false, 0}, {"5 ", false, 0}, {"05", false, 0}, {"-0", false, 0}, {"", false, 0},
        {"1.0", false, 0},
    };
    for (const auto &c : cases) {
        // Starts at a number no row expects, so a call that returns true without storing its
        // result is noticed.
        int64_t value = 42;
        EXPECT_EQ(parse_canonical_int64(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Builds the option directly, without a manifest, so the cases can use limits and steps of their
// own choosing, such as a step of 0. Id, feature and default are left to the caller.
ModOption integer_option(int64_t min, int64_t max, int64_t step)
{
    ModOption o;
    o.type = ModOptionType::integer;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

// The range is 0 to 2. The default value matters to the cases because the word "default" is a
// valid value just for an option whose own default is that word.
ModOption decimal_option(const std::string &default_value)
{
    ModOption o;
    o.type = ModOptionType::decimal;
    o.min = 0;
    o.max = 2;
    o.default_value = default_value;
    return o;
}

TEST(ModPackageRules, OptionValues)
{
    // No type is set: a fresh option is a boolean, which takes exactly "true" or "false".
    ModOption boolean;
    ModOption choice;
    choice.type = ModOptionType::choice;
    choice.choices = {{"low", "Low"}, {"high", "High"}};
    ModOption no_choices;
    no_choices.type = ModOptionType::choice;
    // Steps count from the minimum, not from zero: with a minimum of 1 and a step of 2, 3 is valid
    // and 4 is not. A step of 0 makes even the minimum invalid.
    const ModOption steps = integer_option(0, 10, 5), odd = integer_option(1, 10, 2), no_step = integer_option(0, 10, 0);
    // The distance from the minimum does not fit an int64_t here, so the step check has to hold in
    // unsigned arithmetic. One below the largest value leaves a remainder of 2.
    const ModOption wide = integer_option(INT64_MIN, INT64_MAX, 3);
    // Exponent and hexadecimal forms count as decimals, but the whole text must be used up and the
    // result must be finite and in range. Text of 32 characters is accepted and 33 is refused.
    const ModOption decimal = decimal_option("1"), by_default = decimal_option("default");
    const struct {
        const ModOption *option;
        std::string value;
        bool valid;
    } cases[] = {
        {&boolean, "true", true}, {&boolean, "false", true}, {&boolean, "True", false}, {&boolean, "1", false},
        {&choice, "high", true}, {&choice, "High", false}, {&no_choices, "", false},
        {&steps, "0", true}, {&steps, "5", true}, {&steps, "10", true}, {&steps, "3", false}, {&steps, "05", false},
        {&steps, "+5", false}, {&steps, "15", false}, {&odd, "3", true}, {&odd, "4", false}, {&no_step, "0", false},
        // 2^64 - 1, the distance from the least to the largest, is a multiple of 3.
        {&wide, "9223372036854775807", true}, {&wide, "9223372036854775806", false},
        {&decimal, "1.5", true}, {&decimal, "2", true}, {&decimal, "2e0", true}, {&decimal, "0x1", true},
        {&decimal, "2.5", false}, {&decimal, "-0.5", false}, {&decimal, ".5", false}, {&decimal, "nan", false},
        {&decimal, "inf", false}, {&decimal, "1.5x", false}, {&decimal, "1,5", false},
        {&decimal, "1." + std::string(31, '0'), false}, {&decimal, "1." + std::string(30, '0'), true},
        {&decimal, "default", false}, {&by_default, "default", true}, {&decimal, "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valid_option_value(*c.option, c.value), c.valid) << c.value;
}

TEST(ModPackageRules, Channels)
{
    // A value outside the enumeration still gets a name, "stable".
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
    EXPECT_STREQ(mod_channel_name(ModChannel::developer), "developer");
    ModChannel channel = ModChannel::developer;
    // Names match by exact case, and a failed lookup leaves the caller's channel as it was.
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_EQ(channel, ModChannel::developer);
    EXPECT_TRUE(mod_channel_from_name("experimental", channel));
    EXPECT_EQ(channel, ModChannel::experimental);
}

TEST(ModPackageRules, WebAddressesAndFingerprints)
{
    // Just the scheme prefix is checked, in lower case, so an address with nothing after it
    // passes.
    EXPECT_TRUE(valid_web_url("https://"));
    EXPECT_TRUE(valid_web_url("http://example.org"));
    EXPECT_FALSE(valid_web_url("HTTPS://example.org"));
    EXPECT_FALSE(valid_web_url("ftp://example.org"));
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

void sparse_file(const std::filesystem::path &path, uint64_t size)
{
    // resize_file needs an existing file, so an empty one is created and closed first. Growing it
    // fills the rest with zeros without writing them out here.
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

TEST(ModPackageRules, ReadFileHoldsItsLimit)
{
    ScratchDir dir;
    std::vector<uint8_t> bytes;
    std::string error;
    // The limit is inclusive: a file of exactly that size is read whole, and one byte more is
    // refused with an error.
    sparse_file(dir / "limit", kModReadFileLimit);
    ASSERT_TRUE(read_file(dir / "limit", bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kModReadFileLimit);
    bytes = {};
    sparse_file(dir / "over", kModReadFileLimit + 1);
    EXPECT_FALSE(read_file(dir / "over", bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_FALSE(read_file(dir / "missing", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "missing").string());
    write_text(dir / "small", "xyz");
    // The error argument may be left out.
    ASSERT_TRUE(read_file(dir / "small", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xyz");
    write_text(dir / "empty", "");
    // The buffer still holds "xyz" from the read before, so this also shows that a read replaces
    // the contents and does not append.
    ASSERT_TRUE(read_file(dir / "empty", bytes));
    EXPECT_TRUE(bytes.empty());
}

ModPackage package_with_options()
{
    ModPackage p;
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.legacy = true;
    ModFeature shiny;
    shiny.id = "shiny";
    // The flag, not the id, decides where a feature's chosen values are looked up.
    p.features = {legacy, shiny};
    ModOption level = integer_option(0, 10, 1);
    level.feature = "shiny";
    level.id = "level";
    level.default_value = "3";
    // Copied from level, so both options share the range 0 to 10 and the step. The tests below
    // rely on level staying at index 0.
    ModOption speed = level;
    speed.feature = "legacy";
    speed.id = "speed";
    speed.default_value = "1";
    p.options = {level, speed};
    return p;
}

TEST(ModPackageRules, ConditionsFollowTheSelection)
{
    const ModPackage p = package_with_options();
    ModSelection selection;
    // With no conditions the answer is true. With several, each one has to hold, and a condition
    // on an option the package does not have fails.
    EXPECT_TRUE(conditions_match(p, selection, "shiny", {}));
    EXPECT_TRUE(conditions_match(p, selection, "shiny", {{"level", "3"}}));
    EXPECT_FALSE(conditions_match(p, selection, "shiny", {{"level", "4"}}));
    selection.features["shiny"].values["level"] = "4";
    EXPECT_TRUE(conditions_match(p, selection, "shiny", {{"level", "4"}}));
    EXPECT_FALSE(conditions_match(p, selection, "shiny", {{"level", "4"}, {"missing", "1"}}));
    // The legacy feature's values live in the selection itself.
    selection.features["legacy"].values["speed"] = "9";
    // The 9 stored under the feature is passed over for a legacy feature, so the default 1 still
    // applies until the selection's own values hold one.
    EXPECT_EQ(effective_option_value(p, selection, "legacy", "speed"), "1");
    selection.values["speed"] = "7";
    EXPECT_EQ(effective_option_value(p, selection, "legacy", "speed"), "7");
    EXPECT_EQ(effective_option_value(p, selection, "shiny", "nothing"), "");
}

TEST(ModPackageRules, OrderedIntegerConstraintsOnValues)
{
    ModPackage p = package_with_options();
    // Copied before Level gets its label, so each option is named by its own label in the
    // messages.
    ModOption top = p.options[0];
    top.id = "top";
    top.label = "Top";
    p.options[0].label = "Level";
    p.options.push_back(top);
    ModConstraint c;
    c.feature = "shiny";
    c.options = {"level", "top"};
    std::map<std::string, std::string> values = {{"level", "5"}, {"top", "4"}};
    // Reads the map by reference, so later edits to values take effect. An id not in the map
    // yields an empty string.
    const auto value_of = [&](const std::string &id) { return values[id]; };
    std::string error;
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &error));
    EXPECT_EQ(error, "Level must be less than or equal to Top");
    // The same pair, 5 then 4, breaks the default rising order and satisfies the falling one.
    c.direction = ModOrderDirection::nonincreasing;
    EXPECT_TRUE(constraint_satisfied(p, c, value_of, &error));
    values["top"] = "x";
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &error));
    EXPECT_EQ(error, "constraint references a non-integer value");
    c.options = {"level", "gone"};
    values = {{"level", "1"}, {"gone", "2"}};
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &error));
    EXPECT_EQ(error, "Level must be greater than or equal to gone") << "an unknown option is named by its id";
    c.kind = ModConstraintKind::requires_feature;
    // Cleared first, since the message of the check before would otherwise remain and hide that
    // this kind returns false without writing one.
    error.clear();
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &error));
    EXPECT_TRUE(error.empty());
}

} // namespace
