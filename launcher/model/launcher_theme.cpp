// The built-in launcher themes and the choice of one by console name.
#include "launcher_theme.h"

#include "core/base/text_compare.h"

namespace {

// Builds a complete LauncherTheme by value from constant tables. A console name is cut to a
// lower-case prefix, matched to an id, and the id picks a row of kOwnColours; theme_of then joins
// that row with the shared colours and metrics. The by-name entry takes the whole path, while the
// fixed entries start at theme_of with their own id. No mutable state is kept, so a caller may
// alter its record without changing later results. The enumerators index the table, so their order
// must match its rows, and kThemeCount, which sizes it, must stay last.
enum ThemeId { kDefault, kPsx, kN64, kNes, kGenesis, kGb, kGbc, kGba, kNds, kThemeCount };

// Slots 0 to 12 differ between the themes; 13 to 16 are shared.
constexpr int kOwnSlots = 13;

// Red, green and blue of the own slots; their alpha is 1.
const float kOwnColours[kThemeCount][kOwnSlots][3] = {
    // default
    {
        {0.039f, 0.051f, 0.086f},
        {0.071f, 0.09f, 0.145f},
        {0.078f, 0.102f, 0.157f},
        {0.125f, 0.165f, 0.243f},
        {0.106f, 0.137f, 0.208f},
        {0.145f, 0.188f, 0.278f},
        {0.169f, 0.208f, 0.314f},
        {0.604f, 0.361f, 1.0f},
        {0.431f, 0.247f, 0.812f},
        {1.0f, 1.0f, 1.0f},
        {0.604f, 0.361f, 1.0f},
        {0.925f, 0.933f, 0.965f},
        {0.529f, 0.565f, 0.659f},
    },
    // psx
    {
        {0.039f, 0.047f, 0.078f},
        {0.063f, 0.078f, 0.122f},
        {0.071f, 0.094f, 0.149f},
        {0.11f, 0.153f, 0.251f},
        {0.086f, 0.114f, 0.18f},
        {0.129f, 0.176f, 0.271f},
        {0.157f, 0.196f, 0.282f},
        {0.18f, 0.49f, 1.0f},
        {0.102f, 0.353f, 0.839f},
        {1.0f, 1.0f, 1.0f},
        {0.18f, 0.49f, 1.0f},
        {0.91f, 0.925f, 0.961f},
        {0.494f, 0.541f, 0.639f},
    },
    // n64
    {
        {0.075f, 0.078f, 0.086f},
        {0.106f, 0.11f, 0.122f},
        {0.098f, 0.102f, 0.114f},
        {0.145f, 0.153f, 0.169f},
        {0.125f, 0.129f, 0.145f},
        {0.176f, 0.184f, 0.204f},
        {0.204f, 0.212f, 0.235f},
        {0.878f, 0.227f, 0.184f},
        {0.686f, 0.145f, 0.114f},
        {1.0f, 1.0f, 1.0f},
        {0.204f, 0.451f, 0.878f},
        {0.929f, 0.933f, 0.945f},
        {0.541f, 0.557f, 0.596f},
    },
    // nes
    {
        {0.051f, 0.055f, 0.063f},
        {0.086f, 0.094f, 0.106f},
        {0.098f, 0.106f, 0.118f},
        {0.149f, 0.161f, 0.18f},
        {0.125f, 0.137f, 0.153f},
        {0.173f, 0.188f, 0.212f},
        {0.2f, 0.216f, 0.239f},
        {0.898f, 0.196f, 0.153f},
        {0.659f, 0.118f, 0.09f},
        {1.0f, 1.0f, 1.0f},
        {0.898f, 0.196f, 0.153f},
        {0.925f, 0.925f, 0.933f},
        {0.541f, 0.557f, 0.588f},
    },
    // genesis
    {
        {0.035f, 0.047f, 0.075f},
        {0.059f, 0.082f, 0.129f},
        {0.067f, 0.094f, 0.149f},
        {0.106f, 0.153f, 0.235f},
        {0.082f, 0.114f, 0.176f},
        {0.122f, 0.173f, 0.263f},
        {0.149f, 0.204f, 0.298f},
        {0.09f, 0.635f, 0.902f},
        {0.055f, 0.451f, 0.702f},
        {1.0f, 1.0f, 1.0f},
        {0.09f, 0.635f, 0.902f},
        {0.914f, 0.929f, 0.961f},
        {0.498f, 0.545f, 0.643f},
    },
    // gb
    {
        {0.043f, 0.055f, 0.031f},
        {0.071f, 0.09f, 0.051f},
        {0.082f, 0.102f, 0.059f},
        {0.122f, 0.153f, 0.086f},
        {0.098f, 0.125f, 0.071f},
        {0.141f, 0.176f, 0.098f},
        {0.18f, 0.22f, 0.125f},
        {0.545f, 0.675f, 0.059f},
        {0.376f, 0.51f, 0.098f},
        {0.043f, 0.055f, 0.031f},
        {0.604f, 0.361f, 1.0f},
        {0.914f, 0.929f, 0.878f},
        {0.545f, 0.573f, 0.475f},
    },
    // gbc
    {
        {0.055f, 0.039f, 0.063f},
        {0.09f, 0.063f, 0.102f},
        {0.102f, 0.071f, 0.114f},
        {0.157f, 0.106f, 0.176f},
        {0.129f, 0.09f, 0.145f},
        {0.18f, 0.125f, 0.204f},
        {0.235f, 0.161f, 0.263f},
        {0.859f, 0.239f, 0.616f},
        {0.643f, 0.157f, 0.451f},
        {1.0f, 1.0f, 1.0f},
        {0.604f, 0.361f, 1.0f},
        {0.937f, 0.918f, 0.945f},
        {0.596f, 0.541f, 0.62f},
    },
    // gba
    {
        {0.047f, 0.043f, 0.09f},
        {0.082f, 0.075f, 0.145f},
        {0.094f, 0.086f, 0.165f},
        {0.145f, 0.133f, 0.247f},
        {0.118f, 0.11f, 0.2f},
        {0.161f, 0.149f, 0.271f},
        {0.204f, 0.188f, 0.325f},
        {0.463f, 0.427f, 0.945f},
        {0.325f, 0.29f, 0.741f},
        {1.0f, 1.0f, 1.0f},
        {0.463f, 0.427f, 0.945f},
        {0.922f, 0.918f, 0.957f},
        {0.525f, 0.51f, 0.647f},
    },
    // nds
    {
        {0.035f, 0.043f, 0.055f},
        {0.059f, 0.071f, 0.086f},
        {0.075f, 0.086f, 0.102f},
        {0.114f, 0.133f, 0.157f},
        {0.094f, 0.11f, 0.129f},
        {0.133f, 0.165f, 0.192f},
        {0.204f, 0.235f, 0.267f},
        {0.078f, 0.788f, 0.886f},
        {0.047f, 0.553f, 0.667f},
        {0.02f, 0.043f, 0.055f},
        {0.329f, 0.573f, 0.929f},
        {0.925f, 0.941f, 0.957f},
        {0.557f, 0.596f, 0.639f},
    },
};

// Indexed by slot minus kOwnSlots, so row 0 is slot 13 and row 3 is slot 16. These rows carry
// their own alpha because the scanline shade is translucent. If LAUNCHER_THEME_COLOURS grows
// without a new row here, the code still compiles and the added slot is transparent black.
const float kSharedColours[LAUNCHER_THEME_COLOURS - kOwnSlots][4] = {
    {0.275f, 0.89f, 0.608f, 1.0f}, // good
    {0.961f, 0.698f, 0.235f, 1.0f}, // warning
    {0.22f, 0.882f, 0.902f, 1.0f}, // outline
    {0.0f, 0.0f, 0.0f, 0.18f}, // scanline shade
};

// Ordered by the LT_METRIC_ indices, so index 6 holds 44, the row height. A missing value at the
// end would compile and read as 0.
const float kMetrics[LAUNCHER_THEME_METRICS] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13};

// The id indexes kOwnColours unchecked, so it must be below kThemeCount.
LauncherTheme theme_of(ThemeId id)
{
    // Starts uninitialised: the loops and assignments below must between them set every field, so
    // a field added to LauncherTheme needs a line here too.
    LauncherTheme t;
    for (int slot = 0; slot < kOwnSlots; ++slot) {
        for (int c = 0; c < 3; ++c)
            t.colour[slot][c] = kOwnColours[id][slot][c];
        t.colour[slot][3] = 1.0f;
    }
    // Continues where the own slots end: slot 14 takes shared row 1, the warning colour, alpha
    // included.
    for (int slot = kOwnSlots; slot < LAUNCHER_THEME_COLOURS; ++slot)
        for (int c = 0; c < 4; ++c)
            t.colour[slot][c] = kSharedColours[slot - kOwnSlots][c];
    for (int m = 0; m < LAUNCHER_THEME_METRICS; ++m)
        t.metric[m] = kMetrics[m];
    t.focus_ring_width = 2.5f;
    // The bool converts to 1 or 0 in the int32_t field that C code reads.
    t.scanlines = id == kDefault || id == kNes || id == kGenesis;
    return t;
}

// The name's first three characters, letters in lower case, NUL past its end.
struct Prefix {
    // The zero fill lets short names compare cleanly: "gb" becomes 'g', 'b', NUL, which matches
    // the two-letter test but neither "gba" nor "gbc".
    char c[3] = {};
    explicit Prefix(const char *name)
    {
        // Stops at the terminator before reading past it; a null name skips the loop and leaves
        // three NULs, which match no theme.
        for (int i = 0; name && i < 3 && name[i]; ++i)
            c[i] = text_lower_char(name[i]);
    }
    // Ignores the third character, so "ps", "psx" and "PS2" all pass for 'p', 's'.
    bool is(char a, char b) const { return c[0] == a && c[1] == b; }
    bool is(char a, char b, char d) const { return is(a, b) && c[2] == d; }
};

// The first match wins, so a two-letter test must come after the three-letter tests that begin
// with the same letters.
ThemeId theme_for(const char *name)
{
    const Prefix p(name);
    if (p.is('g', 'b', 'a'))
        return kGba;
    if (p.is('n', 'd', 's'))
        return kNds;
    if (p.is('p', 's'))
        return kPsx;
    if (p.is('g', 'b', 'c'))
        return kGbc;
    if (p.is('n', '6', '4'))
        return kN64;
    if (p.is('n', 'e', 's'))
        return kNes;
    // Must stay below the gba and gbc tests, or it would take both names. What is left for it is
    // "gb" itself and names such as "gbx".
    if (p.is('g', 'b'))
        return kGb;
    // Two letters are enough for "gen" and "genesis" alike, as no other test begins with them.
    if (p.is('g', 'e'))
        return kGenesis;
    // Matching is anchored at the first character, so "snes" does not reach the nes theme but ends
    // here, as do empty and null names.
    return kDefault;
}

} // namespace

extern "C" {

// Among the exported functions, this is the one way to get the default, psx, gba and nds themes.
LauncherTheme launcher_theme_by_name(const char *name)
{
    return theme_of(theme_for(name));
}

LauncherTheme launcher_theme_n64(void)
{
    return theme_of(kN64);
}

LauncherTheme launcher_theme_nes(void)
{
    return theme_of(kNes);
}

LauncherTheme launcher_theme_gbc(void)
{
    return theme_of(kGbc);
}

LauncherTheme launcher_theme_gb(void)
{
    return theme_of(kGb);
}

LauncherTheme launcher_theme_genesis(void)
{
    return theme_of(kGenesis);
}

} // extern "C"
