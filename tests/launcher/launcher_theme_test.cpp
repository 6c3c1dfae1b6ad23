// The launcher themes: the choice of a theme by console name, and every
// colour and metric of the built-in themes checked against their table.
#include "launcher_theme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the built-in launcher themes against tables of their colours and metrics, and the choice
// of a theme by name. An enumerator is the index of its theme in kThemeNames and in the middle
// dimension of kSlotColours, and kThemes is their count, so a new theme needs an entry at the same
// place in the enumeration, the names and each of the 13 colour rows. One helper builds the
// expected theme from the tables, a second compares a theme with it field by field, and the tests
// feed that second helper with themes fetched by name or by function.
enum Theme { kDefault, kPsx, kN64, kNes, kGenesis, kGb, kGbc, kGba, kNds, kThemes };
const char *const kThemeNames[kThemes] = {"default", "psx", "n64", "nes", "genesis", "gb", "gbc", "gba", "nds"};

// Red, green and blue of colour slots 0 to 12, one line per slot, the
// themes in the order of the enumeration above.
const float kSlotColours[13][kThemes][3] = {
    {{0.039f, 0.051f, 0.086f}, {0.039f, 0.047f, 0.078f}, {0.075f, 0.078f, 0.086f}, // 0
     {0.051f, 0.055f, 0.063f}, {0.035f, 0.047f, 0.075f}, {0.043f, 0.055f, 0.031f},
     {0.055f, 0.039f, 0.063f}, {0.047f, 0.043f, 0.09f}, {0.035f, 0.043f, 0.055f}},
    {{0.071f, 0.09f, 0.145f}, {0.063f, 0.078f, 0.122f}, {0.106f, 0.11f, 0.122f}, // 1
     {0.086f, 0.094f, 0.106f}, {0.059f, 0.082f, 0.129f}, {0.071f, 0.09f, 0.051f},
     {0.09f, 0.063f, 0.102f}, {0.082f, 0.075f, 0.145f}, {0.059f, 0.071f, 0.086f}},
    {{0.078f, 0.102f, 0.157f}, {0.071f, 0.094f, 0.149f}, {0.098f, 0.102f, 0.114f}, // 2
     {0.098f, 0.106f, 0.118f}, {0.067f, 0.094f, 0.149f}, {0.082f, 0.102f, 0.059f},
     {0.102f, 0.071f, 0.114f}, {0.094f, 0.086f, 0.165f}, {0.075f, 0.086f, 0.102f}},
    {{0.125f, 0.165f, 0.243f}, {0.11f, 0.153f, 0.251f}, {0.145f, 0.153f, 0.169f}, // 3
     {0.149f, 0.161f, 0.18f}, {0.106f, 0.153f, 0.235f}, {0.122f, 0.153f, 0.086f},
     {0.157f, 0.106f, 0.176f}, {0.145f, 0.133f, 0.247f}, {0.114f, 0.133f, 0.157f}},
    {{0.106f, 0.137f, 0.208f}, {0.086f, 0.114f, 0.18f}, {0.125f, 0.129f, 0.145f}, // 4
     {0.125f, 0.137f, 0.153f}, {0.082f, 0.114f, 0.176f}, {0.098f, 0.125f, 0.071f},
     {0.129f, 0.09f, 0.145f}, {0.118f, 0.11f, 0.2f}, {0.094f, 0.11f, 0.129f}},
    {{0.145f, 0.188f, 0.278f}, {0.129f, 0.176f, 0.271f}, {0.176f, 0.184f, 0.204f}, // 5
     {0.173f, 0.188f, 0.212f}, {0.122f, 0.173f, 0.263f}, {0.141f, 0.176f, 0.098f},
     {0.18f, 0.125f, 0.204f}, {0.161f, 0.149f, 0.271f}, {0.133f, 0.165f, 0.192f}},
    {{0.169f, 0.208f, 0.314f}, {0.157f, 0.196f, 0.282f}, {0.204f, 0.212f, 0.235f}, // 6
     {0.2f, 0.216f, 0.239f}, {0.149f, 0.204f, 0.298f}, {0.18f, 0.22f, 0.125f},
     {0.235f, 0.161f, 0.263f}, {0.204f, 0.188f, 0.325f}, {0.204f, 0.235f, 0.267f}},
    {{0.604f, 0.361f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.878f, 0.227f, 0.184f}, // 7
     {0.898f, 0.196f, 0.153f}, {0.09f, 0.635f, 0.902f}, {0.545f, 0.675f, 0.059f},
     {0.859f, 0.239f, 0.616f}, {0.463f, 0.427f, 0.945f}, {0.078f, 0.788f, 0.886f}},
    {{0.431f, 0.247f, 0.812f}, {0.102f, 0.353f, 0.839f}, {0.686f, 0.145f, 0.114f}, // 8
     {0.659f, 0.118f, 0.09f}, {0.055f, 0.451f, 0.702f}, {0.376f, 0.51f, 0.098f},
     {0.643f, 0.157f, 0.451f}, {0.325f, 0.29f, 0.741f}, {0.047f, 0.553f, 0.667f}},
    {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, // 9
     {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.043f, 0.055f, 0.031f},
     {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.02f, 0.043f, 0.055f}},
    {{0.604f, 0.361f, 1.0f}, {0.18f, 0.49f, 1.0f}, {0.204f, 0.451f, 0.878f}, // 10
     {0.898f, 0.196f, 0.153f}, {0.09f, 0.635f, 0.902f}, {0.604f, 0.361f, 1.0f},
     {0.604f, 0.361f, 1.0f}, {0.463f, 0.427f, 0.945f}, {0.329f, 0.573f, 0.929f}},
    {{0.925f, 0.933f, 0.965f}, {0.91f, 0.925f, 0.961f}, {0.929f, 0.933f, 0.945f}, // 11
     {0.925f, 0.925f, 0.933f}, {0.914f, 0.929f, 0.961f}, {0.914f, 0.929f, 0.878f},
     {0.937f, 0.918f, 0.945f}, {0.922f, 0.918f, 0.957f}, {0.925f, 0.941f, 0.957f}},
    {{0.529f, 0.565f, 0.659f}, {0.494f, 0.541f, 0.639f}, {0.541f, 0.557f, 0.596f}, // 12
     {0.541f, 0.557f, 0.588f}, {0.498f, 0.545f, 0.643f}, {0.545f, 0.573f, 0.475f},
     {0.596f, 0.541f, 0.62f}, {0.525f, 0.51f, 0.647f}, {0.557f, 0.596f, 0.639f}},
};

// Slots 13 to 16, the same in every theme, with their alpha.
const float kSharedColours[4][4] = {
    {0.275f, 0.89f, 0.608f, 1.0f},
    {0.961f, 0.698f, 0.235f, 1.0f},
    {0.22f, 0.882f, 0.902f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.18f},
};

// There is no theme dimension here: one list in slot order serves all the themes. These whole
// numbers are exact as floats.
const float kMetrics[10] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13};

// The theme as the tables above give it.
LauncherTheme expected(Theme t)
{
    LauncherTheme e;
    // Starts from zero bytes, so that anything the lines below do not set has a known value.
    std::memset(&e, 0, sizeof e);
    // The first 13 slots differ by theme. Their table holds three channels, and the fourth, alpha,
    // is set to 1 for each of them.
    for (int slot = 0; slot < 13; ++slot) {
        for (int c = 0; c < 3; ++c)
            e.colour[slot][c] = kSlotColours[slot][t][c];
        e.colour[slot][3] = 1.0f;
    }
    // Slot 13 takes row 0 and slot 16 row 3, whose alpha of 0.18 makes it the one colour that is
    // not opaque. The four rows suffice for 17 slots in all; with a larger LAUNCHER_THEME_COLOURS,
    // slot - 13 would read past the table, so the two must grow together.
    for (int slot = 13; slot < LAUNCHER_THEME_COLOURS; ++slot)
        for (int c = 0; c < 4; ++c)
            e.colour[slot][c] = kSharedColours[slot - 13][c];
    // In the same way kMetrics needs at least LAUNCHER_THEME_METRICS entries, or this loop reads
    // past its ten.
    for (int m = 0; m < LAUNCHER_THEME_METRICS; ++m)
        e.metric[m] = kMetrics[m];
    e.focus_ring_width = 2.5f;
    // Three themes have scanlines: default, nes and genesis. For kPsx all three comparisons are
    // false, so the field is off.
    e.scanlines = t == kDefault || t == kNes || t == kGenesis;
    return e;
}

void expect_theme(const LauncherTheme &got, Theme t, const std::string &context)
{
    // The checks below do not stop at the first difference, so one run reports each wrong channel
    // with its slot and theme.
    const LauncherTheme want = expected(t);
    // The floats are compared exactly, without a tolerance. This works because both sides are
    // meant to hold the same rounded literal: a red channel of 0.039f matches, while one computed
    // as 10 / 255, about 0.0392, would fail.
    for (int slot = 0; slot < LAUNCHER_THEME_COLOURS; ++slot)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got.colour[slot][c], want.colour[slot][c])
                << context << ": " << kThemeNames[t] << " slot " << slot << " channel " << c;
    // The metrics do not depend on the theme, so the message names the case and the metric alone.
    for (int m = 0; m < LAUNCHER_THEME_METRICS; ++m)
        EXPECT_EQ(got.metric[m], want.metric[m]) << context << ": metric " << m;
    EXPECT_EQ(got.focus_ring_width, 2.5f) << context;
    EXPECT_EQ(got.scanlines, want.scanlines) << context << ": " << kThemeNames[t];
}

TEST(LauncherTheme, EveryThemeHoldsItsTableValues)
{
    // The nine rows cover each enumerator once, four through the lookup by name and five through
    // functions of their own. The themes are held by value, so they are all built before the first
    // comparison.
    const struct {
        LauncherTheme got;
        Theme theme;
        const char *source;
    } cases[] = {
        {launcher_theme_by_name(nullptr), kDefault, "by name, null"},
        {launcher_theme_by_name("psx"), kPsx, "by name"},
        {launcher_theme_by_name("gba"), kGba, "by name"},
        {launcher_theme_by_name("nds"), kNds, "by name"},
        {launcher_theme_n64(), kN64, "launcher_theme_n64"},
        {launcher_theme_nes(), kNes, "launcher_theme_nes"},
        {launcher_theme_gbc(), kGbc, "launcher_theme_gbc"},
        {launcher_theme_gb(), kGb, "launcher_theme_gb"},
        {launcher_theme_genesis(), kGenesis, "launcher_theme_genesis"},
    };
    for (const auto &c : cases)
        expect_theme(c.got, c.theme, c.source);
}

TEST(LauncherTheme, NamesChooseByTheirFirstThreeCharacters)
{
    // Case does not matter. "Ps" is enough for psx and "ge" for genesis, but "p" and "g" alone
    // give the default. After "gb" the third character decides: "gbcolor" is gbc, "gbx" falls back
    // to gb. The n64 theme needs all three characters, so "n6" and "n65" give the default.
    // Matching starts at the first character, which is why "snes" is not nes.
    const struct {
        const char *name;
        Theme theme;
    } cases[] = {
        {"PSX", kPsx},     {"ps1", kPsx},    {"psx", kPsx},     {"Ps", kPsx},         {"p", kDefault},
        {"GB", kGb},       {"gb", kGb},      {"gbx", kGb},      {"GBC", kGbc},        {"gbcolor", kGbc},
        {"GBA", kGba},     {"gen", kGenesis}, {"genesis", kGenesis}, {"ge", kGenesis}, {"g", kDefault},
        {"N64", kN64},     {"n64", kN64},    {"n6", kDefault},  {"n65", kDefault},    {"n6x", kDefault},
        {"NES", kNes},     {"nds", kNds},    {"NDS", kNds},     {"n", kDefault},      {"snes", kDefault},
        {"s", kDefault},   {"", kDefault},   {"default", kDefault}, {"x64", kDefault},
    };
    // The name goes into the message in quotes, so that a failure for the empty name can still be
    // recognised.
    for (const auto &c : cases)
        expect_theme(launcher_theme_by_name(c.name), c.theme, std::string("name \"") + c.name + "\"");
}

TEST(LauncherTheme, AccentAgainstPrimary)
{
    // This test goes through the named slots, not through numbers. The size is that of one whole
    // slot, so alpha is compared along with the colour. In the table, rows 7 and 10 of the default
    // theme both hold 0.604, 0.361, 1.0.
    const LauncherTheme d = launcher_theme_by_name(nullptr);
    EXPECT_EQ(0, std::memcmp(d.colour[LT_ACCENT], d.colour[LT_PRIMARY], sizeof d.colour[0]))
        << "the default theme's accent is its primary colour";
    // For n64 the same two rows differ: 0.878, 0.227, 0.184 against 0.204, 0.451, 0.878. This half
    // would fail if both names stood for one slot, which the default theme alone could not show.
    const LauncherTheme n = launcher_theme_n64();
    EXPECT_NE(0, std::memcmp(n.colour[LT_ACCENT], n.colour[LT_PRIMARY], sizeof n.colour[0]))
        << "the n64 theme's accent (blue) is not its primary colour (red)";
}

} // namespace
