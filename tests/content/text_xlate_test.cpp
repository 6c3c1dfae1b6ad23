// Text translation start-up: the language with its PSX_LANG override, the
// tables folder and the capture switch.
#include "content/text_xlate.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>

using test_support::ScopedEnv;

namespace {

// Returned as a std::string so that comparisons look at the characters and not at the pointers.
std::string language()
{
    return text_xlate_language();
}

class TextXlateStart : public ::testing::Test {
protected:
    // Gives each test the same start whatever the environment holds. "0" forces capturing off
    // during the init. The variable is then removed, which leaves the switch as it is, so tests
    // can set their own value.
    void SetUp() override
    {
        clean_.set("PSX_LANG", nullptr).set("PSX_XLATE_CAPTURE", "0");
        text_xlate_init("/start", "en");
        clean_.set("PSX_XLATE_CAPTURE", nullptr);
    }

    ScopedEnv clean_;
};

// An empty PSX_LANG counts as unset, and an empty or null argument falls back to "en".
TEST_F(TextXlateStart, TheLanguageComesFromPsxLangThenTheArgument)
{
    struct Case {
        const char *env, *argument, *language;
    } cases[] = {
        {nullptr, "fr", "fr"}, {"de", "fr", "de"}, {"", "fr", "fr"},
        {nullptr, "", "en"},   {nullptr, nullptr, "en"}, {"jp", nullptr, "jp"},
    };
    for (const Case &c : cases) {
        // Must come before PSX_LANG is set, since the variable would win over this call too.
        text_xlate_set_language("en");
        ScopedEnv env("PSX_LANG", c.env);
        text_xlate_init(nullptr, c.argument);
        EXPECT_EQ(language(), c.language) << (c.env ? c.env : "(unset)") << " " << (c.argument ? c.argument : "(null)");
    }
}

TEST_F(TextXlateStart, TheTablesAreInTheRootsTranslationsFolder)
{
    EXPECT_EQ(std::string(text_xlate_tables_dir()), "/start/translations");
    text_xlate_init("/games/velmorant", nullptr);
    EXPECT_EQ(std::string(text_xlate_tables_dir()), "/games/velmorant/translations");
    // Neither an empty nor a null root replaces the folder set before.
    text_xlate_init("", nullptr);
    text_xlate_init(nullptr, nullptr);
    EXPECT_EQ(std::string(text_xlate_tables_dir()), "/games/velmorant/translations") << "kept";
}

TEST_F(TextXlateStart, CaptureFollowsALeadingZeroOrOne)
{
    // Only the first character counts, so "10" switches on. Other values, an empty one and an
    // unset variable keep the state given in before.
    struct Case {
        const char *value;
        int before, after;
    } cases[] = {{"1", 0, 1}, {"0", 1, 0}, {"10", 0, 1}, {"yes", 1, 1}, {"yes", 0, 0}, {"", 1, 1}, {nullptr, 0, 0}};
    for (const Case &c : cases) {
        {
            // Brings the switch to its starting state. The scope ends before the value under test
            // is set.
            ScopedEnv set("PSX_XLATE_CAPTURE", c.before ? "1" : "0");
            text_xlate_init(nullptr, nullptr);
        }
        ScopedEnv env("PSX_XLATE_CAPTURE", c.value);
        text_xlate_init(nullptr, nullptr);
        EXPECT_EQ(text_xlate_capture_on(), c.after) << (c.value ? c.value : "(unset)") << " from " << c.before;
    }
}

TEST_F(TextXlateStart, SettingTheLanguageLetsPsxLangWin)
{
    // Unlike in text_xlate_init, a null code gives an empty language here and not "en".
    struct Case {
        const char *env, *code, *language;
    } cases[] = {{nullptr, "fr", "fr"}, {"de", "fr", "de"}, {"", "es", "es"}, {nullptr, nullptr, ""}};
    for (const Case &c : cases) {
        ScopedEnv env("PSX_LANG", c.env);
        text_xlate_set_language(c.code);
        EXPECT_EQ(language(), c.language) << (c.env ? c.env : "(unset)") << " " << (c.code ? c.code : "(null)");
    }
}

// The stats report names the language in JSON whatever the language holds:
// a name too long for it is cut between characters, never inside one, and
// bytes that are no UTF-8 become the replacement character.
TEST_F(TextXlateStart, TheStatsReportIsJsonWhateverTheLanguage)
{
    std::string e_acutes;
    for (int i = 0; i < 100; ++i)
        e_acutes += "\xC3\xA9"; // 200 bytes; the report keeps at most 127
    const struct {
        std::string code, lang;
    } cases[] = {
        {"ab" + e_acutes, "ab" + e_acutes.substr(0, 124)}, // the 127th byte would start a character
        {"x\xFFy\"z", "x\\uFFFDy\\\"z"},
    };
    for (const auto &c : cases) {
        text_xlate_set_language(c.code.c_str());
        char report[1024];
        ASSERT_GT(text_xlate_debug_json("stats", report, sizeof report), 0);
        const std::string text = report;
        // Compares the raw start of the report, because parsing it would hide how the characters
        // are escaped.
        EXPECT_EQ(text.rfind("{\"lang\":\"" + c.lang + "\",", 0), 0u) << text;
    }
    // The language outlives the test object, so the odd name is replaced.
    text_xlate_set_language("en");
}

} // namespace
