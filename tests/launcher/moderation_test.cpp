// The moderation list on real files: what the reader takes and skips, the
// exact bytes the writer leaves, the account and label limits, removal
// order, the blocked list, and the refusals (saving before a load, a 513th
// account, ids and labels that would forge lines of the file).
#include "moderation.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// The saved file is compared byte for byte with this text, so a change to the header the writer
// uses has to be made here as well.
const std::string kHeader = "# Players you have chosen not to hear from, or not to meet.\n"
                            "#\n"
                            "# The key on the left is an opaque account id from the lobby server.\n"
                            "# The name on the right is only a LABEL, so this file is readable --\n"
                            "# it is never matched on, and it is whatever the player was last\n"
                            "# called. Renaming does not escape this list, and nobody inherits an\n"
                            "# entry by taking a name.\n"
                            "#\n"
                            "#   [ignored]  their chat is hidden\n"
                            "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                            "#              pair you\n"
                            "#\n"
                            "# Written by the launcher; safe to edit by hand while it is closed.\n";

// One held account as the tests compare it; state is 1 for ignored and 2 for blocked.
struct Entry {
    std::string account, label;
    int state;
    bool operator==(const Entry &o) const { return account == o.account && label == o.label && state == o.state; }
};

// GoogleTest finds this operator by the argument's type and uses it to print entries when a
// comparison fails.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.account << ", " << e.label << ", " << e.state << "}";
}

// Reads the list through its public calls in the order it is held, which a removal can change.
std::vector<Entry> entries()
{
    std::vector<Entry> out;
    for (int i = 0; i < kestal_moderation_count(); ++i) {
        // Both buffers are larger than the limits of 39 and 63 characters, so a cut seen in a test
        // comes from the list and not from this copy.
        char account[64], label[96];
        // Starts at a value no entry has, so a state that was not filled in would show.
        int state = -1;
        EXPECT_EQ(kestal_moderation_get(i, account, sizeof account, label, sizeof label, &state), 1);
        out.push_back({account, label, state});
    }
    return out;
}

class Moderation : public ::testing::Test {
protected:
    // The list outlives a single test because it belongs to the module and not to the fixture. It
    // is dropped before and after, along with the folder it was loaded from.
    void SetUp() override { kestal_moderation_forget(); }
    void TearDown() override { kestal_moderation_forget(); }
    fs::path file() const { return dir_ / "moderation.ini"; }
    // The file has to be written first: the load takes the folder and looks for moderation.ini in
    // it.
    void load_text(const std::string &text)
    {
        write_text(file(), text);
        kestal_moderation_load(dir_.path().c_str());
    }
    std::string saved() const { return read_text(file()); }

    ScratchDir dir_;
};

TEST_F(Moderation, TheReaderSkipsMisspeltSectionsAndEntriesBeforeAny)
{
    // Every heading but the last fails to open a section: wrong letter case, text after the
    // bracket, or an unknown name. An entry below such a heading is dropped, so of the five just
    // "kept" remains.
    load_text("before = skipped\n"
              "[Ignored]\ncapital = skipped\n"
              "[ignored] trailing\nmore = skipped\n"
              "[other]\nunknown = skipped\n"
              "; a comment\n# another\n\n"
              "[ignored]\nkept = Kept\n");
    EXPECT_EQ(entries(), (std::vector<Entry>{{"kept", "Kept", 1}}));
}

TEST_F(Moderation, BlanksAroundEachPartAreTrimmed)
{
    // Covers blanks before and after the heading, the account and the label, with Windows line
    // ends. The blank inside "Some Name" stays.
    load_text("  \t[blocked] \r\n \t acct-1 \t =  Some Name \t\r\n");
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct-1", "Some Name", 2}}));
    EXPECT_EQ(kestal_moderation_is_blocked("acct-1"), 1);
    EXPECT_EQ(kestal_moderation_is_ignored("acct-1"), 1) << "a blocked account is ignored too";
    EXPECT_EQ(kestal_moderation_level("ACCT-1"), 0) << "matching is case-sensitive";
}

TEST_F(Moderation, AnEntryWithoutEqualsIsWrittenBackWithAnEmptyLabel)
{
    load_text("[ignored]\nlonely\n");
    EXPECT_EQ(entries(), (std::vector<Entry>{{"lonely", "", 1}}));
    ASSERT_EQ(kestal_moderation_save(), 0);
    // The writer puts " = " after the account even when the label is empty, so the line ends in a
    // blank.
    EXPECT_EQ(saved(), kHeader + "\n[ignored]\nlonely = \n");
}

TEST_F(Moderation, TheFileHoldsTheHeaderThenTheIgnoredThenTheBlocked)
{
    // The folder holds no file yet, but the load is still needed: it tells the later changes where
    // to save.
    kestal_moderation_load(dir_.path().c_str());
    // Set before the ignored ones on purpose: the file lists the sections in a fixed order,
    // whatever the order of the calls.
    kestal_moderation_set("b1", "Bee", 2);
    kestal_moderation_set("i1", "Eye", 1);
    kestal_moderation_set("i2", nullptr, 1);
    EXPECT_EQ(kHeader.size(), 561u);
    EXPECT_EQ(saved(), kHeader + "\n[ignored]\ni1 = Eye\ni2 = \n\n[blocked]\nb1 = Bee\n");
    kestal_moderation_set("b1", nullptr, 0);
    kestal_moderation_set("i1", nullptr, 0);
    kestal_moderation_set("i2", nullptr, 0);
    EXPECT_EQ(saved(), kHeader) << "no section without entries";
}

TEST_F(Moderation, AccountsOf39BytesAreKeptAndLongerOnesSkippedOrCut)
{
    // The two lengths lie on either side of the limit. The reader drops the line with 40 bytes,
    // while a direct set keeps the first 39.
    const std::string a39(39, 'a'), b40(40, 'b');
    load_text("[ignored]\n" + a39 + " = A\n" + b40 + " = B\n");
    EXPECT_EQ(entries(), (std::vector<Entry>{{a39, "A", 1}}));
    kestal_moderation_set(b40.c_str(), std::string(70, 'L').c_str(), 2);
    // The label of 70 characters is cut to 63, and the shortened account is what later lookups
    // have to use.
    EXPECT_EQ(entries()[1], (Entry{b40.substr(0, 39), std::string(63, 'L'), 2}));
    EXPECT_EQ(kestal_moderation_level(b40.substr(0, 39).c_str()), 2);
}

TEST_F(Moderation, IgnoreThenBlockThenUnblockLeavesNoEntry)
{
    kestal_moderation_load(dir_.path().c_str());
    kestal_moderation_set("acct", "Name", 1);
    EXPECT_EQ(kestal_moderation_level("acct"), 1);
    // A null label leaves the stored one alone, so the state can change without the name being
    // known.
    kestal_moderation_set("acct", nullptr, 2);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct", "Name", 2}})) << "the old label stays";
    // State 0 removes the entry, even though a label is passed with it.
    kestal_moderation_set("acct", "Name", 0);
    EXPECT_EQ(kestal_moderation_count(), 0);
    EXPECT_EQ(saved(), kHeader);
}

TEST_F(Moderation, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace)
{
    kestal_moderation_load(dir_.path().c_str());
    for (const char *a : {"one", "two", "three"})
        kestal_moderation_set(a, a, 1);
    // The list is one, two, three. The last entry moves into slot 0 and gives three, two, so an
    // index taken before a removal may name another account afterwards.
    kestal_moderation_set("one", nullptr, 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"three", "three", 1}, {"two", "two", 1}}));
    EXPECT_EQ(saved(), kHeader + "\n[ignored]\nthree = three\ntwo = two\n");
}

TEST_F(Moderation, TheBlockedListKeepsWhatFitsAndCountsTheWhole)
{
    kestal_moderation_load(dir_.path().c_str());
    kestal_moderation_set("aaaa", nullptr, 2);
    kestal_moderation_set("ignr", nullptr, 1);
    kestal_moderation_set("bbbb", nullptr, 2);
    // Has room for five characters and the terminator. "aaaa;" would fit, but a separator is
    // written only together with the id after it.
    char small[6] = "xxxxx";
    // The result is the full length without the terminator, 4 + 1 + 4 = 9, whatever the buffer
    // holds. The ignored account does not count.
    EXPECT_EQ(kestal_moderation_blocked_list(small, sizeof small), 9);
    EXPECT_STREQ(small, "aaaa");
    // A null buffer of size 0 asks for the length alone.
    EXPECT_EQ(kestal_moderation_blocked_list(nullptr, 0), 9);
    char whole[16];
    EXPECT_EQ(kestal_moderation_blocked_list(whole, sizeof whole), 9);
    EXPECT_STREQ(whole, "aaaa;bbbb");
}

TEST_F(Moderation, SavingBeforeAnyLoadIsRefusedAndWritesNothing)
{
    EXPECT_EQ(kestal_moderation_save(), -1);
    // No folder is known yet, so the save has nowhere to go; both the working folder and the
    // scratch folder are checked for a stray file.
    kestal_moderation_set("acct", "Name", 1);
    EXPECT_FALSE(fs::exists("moderation.ini"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Moderation, A513thAccountIsRefusedAndTheFileNotRewritten)
{
    std::string text = "[ignored]\n";
    // Eight more than the list holds, so the reader meets the limit in the middle of the file.
    for (int i = 0; i < 520; ++i)
        text += "acct" + std::to_string(i) + " = x\n";
    load_text(text);
    EXPECT_EQ(kestal_moderation_count(), 512) << "the rest of the file is not read";
    // Replaces the file behind the list's back: had the refused account caused a save, the marker
    // would be gone.
    write_text(file(), "marker");
    kestal_moderation_set("newcomer", "New", 1);
    EXPECT_EQ(kestal_moderation_count(), 512);
    EXPECT_EQ(kestal_moderation_level("newcomer"), 0);
    EXPECT_EQ(saved(), "marker");
    kestal_moderation_set("acct7", nullptr, 2);
    EXPECT_EQ(kestal_moderation_level("acct7"), 2) << "an account already held still changes";
}

TEST_F(Moderation, ARepeatedAccountIsHeldTwiceAndTheFirstAnswers)
{
    // Entries are not merged on reading. The lookup stops at the first match, so the answer is 1
    // although the second entry says blocked.
    load_text("[ignored]\ntwice = first\n[blocked]\ntwice = second\n");
    EXPECT_EQ(kestal_moderation_count(), 2);
    EXPECT_EQ(kestal_moderation_level("twice"), 1);
}

TEST_F(Moderation, ServerTextCannotForgeLinesOfTheFile)
{
    kestal_moderation_load(dir_.path().c_str());
    // Each line break in the label becomes a blank, which keeps the heading and the second entry
    // inside one line of label text.
    kestal_moderation_set("acct", "Name\n[blocked]\nvictim = x", 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct", "Name [blocked] victim = x", 1}}));
    // In an id, "=" would end the account early in the file and ";" would split it in the blocked
    // list.
    for (const char *bad : {"a\nb", "a=b", "a;b", "tab\there", "del\x7f"})
        kestal_moderation_set(bad, "x", 2);
    EXPECT_EQ(kestal_moderation_count(), 1) << "ids with control characters, = or ; are refused";
    // Dropping the list and reading it back shows that the saved text gives the same single entry.
    kestal_moderation_forget();
    kestal_moderation_load(dir_.path().c_str());
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acct", "Name [blocked] victim = x", 1}}));
}

TEST_F(Moderation, LookupsAndCopiesTakeNullsAndShortBuffers)
{
    kestal_moderation_load(dir_.path().c_str());
    kestal_moderation_set("account-id", "A Long Label", 1);
    EXPECT_EQ(kestal_moderation_level(nullptr), 0);
    EXPECT_EQ(kestal_moderation_level(""), 0);
    // A null or empty account is ignored, so the count below stays at 1.
    kestal_moderation_set(nullptr, "x", 1);
    kestal_moderation_set("", "x", 1);
    EXPECT_EQ(kestal_moderation_count(), 1);
    // Five bytes hold four characters and the terminator, which gives "acco".
    char account[5] = "????", label[4] = "???";
    EXPECT_EQ(kestal_moderation_get(0, account, sizeof account, label, 0, nullptr), 1);
    EXPECT_STREQ(account, "acco");
    EXPECT_STREQ(label, "???") << "a size of 0 skips the copy";
    // With one entry held, index 1 is the first past the end; it is refused just like a negative
    // one.
    EXPECT_EQ(kestal_moderation_get(1, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(kestal_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST_F(Moderation, AMissingFileGivesAnEmptyListAndALoadReplacesTheList)
{
    kestal_moderation_load(dir_.path().c_str());
    kestal_moderation_set("acct", nullptr, 1);
    const ScratchDir other;
    // Loading from a second folder without a file empties the list instead of adding to it, and
    // the load itself creates no file there.
    kestal_moderation_load(other.path().c_str());
    EXPECT_EQ(kestal_moderation_count(), 0);
    EXPECT_FALSE(fs::exists(other / "moderation.ini"));
}

} // namespace
