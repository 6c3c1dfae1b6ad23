// The model's bounded text copies cut only between UTF-8 characters.
#include "lm_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The field below holds 7 bytes of text and the NUL. In "abcdef\xC3\xA9xyz" the two-byte character
// takes bytes 7 and 8, so a plain cut at 7 would leave a lone \xC3; the copy steps back to 6 bytes
// instead.
TEST(LmText, ACutCopyNeverEndsInsideACharacter)
{
    const struct {
        const char *name, *src, *kept;
    } cases[] = {
        {"ASCII is cut at the field's end", "abcdefghij", "abcdefg"},
        {"a two-byte character across the end is left out", "abcdef\xC3\xA9xyz", "abcdef"},
        {"a two-byte character that fits stays", "abcde\xC3\xA9xyz", "abcde\xC3\xA9"},
        {"a three-byte character across the end is left out", "abcde\xE2\x82\xAC", "abcde"},
        {"a four-byte character across the end is left out", "abcd\xF0\x9F\x98\x80", "abcd"},
        {"a four-byte character that fits stays", "abc\xF0\x9F\x98\x80", "abc\xF0\x9F\x98\x80"},
        {"bytes that are no character are cut as they stand", "abcdef\xC3zz", "abcdef\xC3"},
        {"a text that fits is copied whole", "abc", "abc"},
    };
    for (const auto &c : cases) {
        char field[8];
        // Filling with 'x' first proves that the zeroes checked below were written by lm_copy and
        // were not in the memory already.
        std::memset(field, 'x', sizeof field);
        lm_copy(field, c.src);
        EXPECT_STREQ(field, c.kept) << c.name;
        for (size_t i = std::strlen(field); i < sizeof field; ++i)
            EXPECT_EQ(field[i], '\0') << c.name << ": the rest of the field is zeroed";
    }
}

TEST(LmText, ALongOwnersLobbyNameIsCutBetweenCharacters)
{
    char name[16];
    lm_default_lobby_name(name, "Ann");
    EXPECT_STREQ(name, "Ann's Lobby");
    // With 14 letters, byte 15 is the first half of the character, so a plain byte cut would keep
    // it. No room is left for the "'s Lobby" ending either.
    std::string owner(14, 'a');
    owner += "\xC3\xA9"; // the 15th and 16th bytes: the field holds 15 and the NUL
    lm_default_lobby_name(name, owner.c_str());
    EXPECT_EQ(std::string(name), std::string(14, 'a')) << "the cut character is left out, not split";
}

} // namespace
