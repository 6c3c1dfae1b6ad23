// The binding files' shared format: the line syntax with and without
// comments after values, the names of binding codes both ways, keybinds.ini
// read by player section, and the writers' lines.
#include "host/bindings/binding_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(BindingFiles, LineSyntax)
{
    using K = BindfileLine::Kind;
    // The raw text is a std::string and not a C string so that one case can hold a NUL byte. Its
    // length of 11 is given explicitly, since the constructor would otherwise stop at the NUL.
    const struct {
        const char *what;
        std::string raw;
        bool inline_comments;
        K kind;
        const char *name, *value;
        bool flagged;
    } cases[] = {
        {"an entry, key lower-cased, both sides trimmed", "  Cross\t=  X, Mouse1 \r", false, K::kEntry, "cross",
         "X, Mouse1", false},
        {"an empty value", "cross =", false, K::kEntry, "cross", "", false},
        {"a section keeps its case, trimmed inside", " [ Player1 ] trailing", false, K::kSection, "Player1", "",
         false},
        {"a section without its bracket names none", "[player2", false, K::kSection, "", "", true},
        {"comments at the start", "  # cross = X", false, K::kBlank, "", "", false},
        {"semicolon comments", "; cross = X", true, K::kBlank, "", "", false},
        {"an empty line", " \t\r", false, K::kBlank, "", "", false},
        {"no =", "cross X", false, K::kBad, "", "", true},
        {"a NUL byte", std::string("cross = X\0Z", 11), false, K::kBad, "", "", true},
        {"255 characters are read", "k = " + std::string(251, 'v'), false, K::kEntry, "k", "", false},
        {"256 are skipped", "k = " + std::string(252, 'v'), false, K::kBad, "", "", true},
        {"the game cuts comments after values", "cross = b ; was a", true, K::kEntry, "cross", "b", false},
        {"and after section names", "[mapping] # general", true, K::kSection, "mapping", "", false},
        {"the launcher keeps them as text", "0300abcd = Pad #2; blue", false, K::kEntry, "0300abcd",
         "Pad #2; blue", false},
    };
    // The limit counts the whole line: "k = " is 4 characters, so 251 more make 255 and are read,
    // while 252 more make 256 and the line is refused.
    for (const auto &c : cases) {
        const BindfileLine line = bindfile_parse_line(c.raw, c.inline_comments);
        EXPECT_EQ(line.kind, c.kind) << c.what;
        EXPECT_EQ(line.name, c.name) << c.what;
        // An empty expected value stands for "not compared", which spares the long case from
        // repeating its 251 characters.
        if (c.kind == K::kEntry && *c.value) {
            EXPECT_EQ(line.value, c.value) << c.what;
        }
        // The reason is an empty string for a line in order. It is separate from the kind: a
        // section without its bracket is still a kSection, with an empty name, yet carries a
        // reason.
        EXPECT_EQ(*line.why != '\0', c.flagged) << c.what;
    }
}

TEST(BindingFiles, CodeNamesBothWays)
{
    // Names match without regard to case, and several may share a code: Mouse1, LMB and "mouse
    // left" are all 513. An empty name means 0, like None, whereas an unknown one gives -1, so
    // callers can tell unbound from misspelt.
    const struct {
        const char *name;
        int code;
    } names[] = {
        {"X", 27},          {"x", 27},           {"Right Shift", 229}, {"rshift", 229}, {"Return", 40},
        {"enter", 40},      {"Mouse1", 513},     {"mouse5", 517},      {"LMB", 513},    {"lmb", 513},
        {"mouse left", 513}, {"Mouse X2", 517},  {"None", 0},          {"none", 0},     {"", 0},
        {"nmb", -1},        {"Mouse6", -1},      {"Blorp", -1},        {"Mouse 1", -1},
    };
    for (const auto &n : names)
        EXPECT_EQ(bindfile_code_for_name(n.name), n.code) << n.name;
    // The way back yields one spelling per code. Mouse buttons cover 513 to 517; the neighbours
    // 512 and 518, like 511 and -1, come out as None and not as an error.
    const struct {
        int code;
        const char *name;
    } codes[] = {{0, "None"}, {27, "X"}, {229, "Right Shift"}, {513, "Mouse1"}, {517, "Mouse5"},
                 {512, "None"}, {518, "None"}, {-1, "None"}, {511, "None"}};
    for (const auto &c : codes)
        EXPECT_STREQ(bindfile_code_name(c.code), c.name) << c.code;
    // A default has to survive being written as a name and read again, or a freshly written file
    // would load with other bindings.
    for (const BindfilePadInput &input : kBindfilePadInputs) {
        EXPECT_EQ(bindfile_code_for_name(bindfile_code_name(input.default_code)), input.default_code) << input.key;
        EXPECT_EQ(kBindfilePadInputs[bindfile_pad_input(input.key)].key, input.key);
    }
    // The lookup itself does not fold case. "CROSS" in a file still works because the line parser
    // lower-cases the key first.
    EXPECT_EQ(bindfile_pad_input("Cross"), -1) << "keys are lower case";
}

TEST(BindingFiles, KeybindsAreReadByPlayerSection)
{
    // Mixes good entries with ones to ignore: an entry before the first section, an unknown key,
    // section names that do not match (Player1 differs in case, player6 is beyond the last player)
    // and an entry below a broken section header, which must not count for the section before it.
    std::istringstream in("cross = Q\n"
                          "[player2]\n"
                          "  CROSS = X , Mouse1 \n"
                          "turbo = Z\n"
                          "circle = None,\n"
                          "[Player1]\ncross = Q\n"
                          "[player6]\ncross = Q\n"
                          "[player1\ncross = Q\n"
                          "[player5]\nsquare Z\nr2 = R\n");
    std::vector<BindfileKeybind> binds;
    std::vector<std::string> skipped;
    bindfile_read_keybinds(
        in, [&](const BindfileKeybind &b) { binds.push_back(b); },
        [&](int line, const char *why) { skipped.push_back(std::to_string(line) + ": " + why); });
    // The indexing below relies on exactly three entries, so the test stops here if the count
    // differs.
    ASSERT_EQ(binds.size(), 3u);
    // Players are reported from 0, so [player2] gives 1 and [player5] gives 4.
    EXPECT_EQ(binds[0].player, 1);
    EXPECT_EQ(binds[0].row, bindfile_pad_input("cross"));
    // Names are passed on as text, trimmed but not turned into codes; what to do with an unknown
    // key name is left to the caller.
    EXPECT_EQ(binds[0].primary, "X");
    EXPECT_TRUE(binds[0].has_second);
    EXPECT_EQ(binds[0].second, "Mouse1");
    EXPECT_EQ(binds[0].line, 3);
    EXPECT_EQ(binds[1].primary, "None");
    // has_second records the comma, not the text, so "None," differs from an entry such as "r2 =
    // R" that says nothing about a second binding.
    EXPECT_TRUE(binds[1].has_second) << "a comma with nothing after it";
    EXPECT_EQ(binds[1].second, "");
    EXPECT_EQ(binds[2].player, 4);
    EXPECT_FALSE(binds[2].has_second);
    // Malformed lines alone are reported, with numbers counted from 1. Unknown keys and sections
    // are passed over silently.
    EXPECT_EQ(skipped, (std::vector<std::string>{"10: section without \"]\"", "13: no \"=\""}));
}

TEST(BindingFiles, Writers)
{
    const char *const header[] = {"# head", ""};
    const char *keys[BINDFILE_PAD_INPUTS];
    // Zero is the code for None, so inputs not set below are written as unbound.
    int32_t primary[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS] = {};
    int32_t second[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS] = {};
    for (int i = 0; i < BINDFILE_PAD_INPUTS; ++i)
        keys[i] = kBindfilePadInputs[i].key;
    // Row 4 of the first player is cross: 27 with 513 must come out as "X, Mouse1". A second code
    // of 0 adds no comma, as the up line shows.
    primary[0][4] = 27;
    second[0][4] = 513;
    // The last input of the last player, so the ends_with check also pins down how the text
    // finishes.
    primary[4][23] = 58;
    const std::string text = bindfile_keybinds_text(header, 2, keys, primary, second);
    EXPECT_TRUE(text.starts_with("# head\n\n[player1]\nup        = None\n")) << text;
    EXPECT_NE(text.find("\ncross     = X, Mouse1\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("rs_right  = F1\n\n")) << text;

    // The last argument is the least width of the key. "up" is filled to 9 characters before " =
    // "; with 0 there is no filling. An empty source is written as "none".
    EXPECT_EQ(bindfile_mapping_line("up", "dpup", 9), "up        = dpup\n");
    EXPECT_EQ(bindfile_mapping_line("up", "", 0), "up = none\n");
    EXPECT_EQ(bindfile_mapping_line("stick_right", "leftx+", 11), "stick_right = leftx+\n");
    // What follows "mapping." is the device's guid. A section without the dot, or with nothing
    // behind it, gives an empty string, so it is not mistaken for a device.
    EXPECT_EQ(bindfile_device_guid("mapping.03000000abcd"), "03000000abcd");
    EXPECT_EQ(bindfile_device_guid("mapping."), "");
    EXPECT_EQ(bindfile_device_guid("mapping"), "");
}

} // namespace
