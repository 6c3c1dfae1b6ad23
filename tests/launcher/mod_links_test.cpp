// Author links and folder URLs: the file: URL of drive, share, POSIX and
// non-ASCII folders, folder checks, and the author line's links pressed as
// keyboard navigation presses them, with the URLs they hand the opener.
#include "mod_links.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher_test {
namespace {

// Folder paths are turned into file: URLs by plain functions, tested from tables of cases, while
// author links are drawn in a panel and pressed. For the links, SetUp installs record_url as the
// opener, line() draws the text and press_link() activates one piece of it, so s_opened holds what
// would have been opened, in order. TearDown puts the earlier opener back, since it is shared by
// the whole program.
TEST(ModFolderUrl, FolderPathsBecomeFileUrls)
{
    struct Case {
        const char *path, *url;
    };
    // The colon after a drive letter stays, but a later one becomes %3A. A share's server takes
    // the host's place, hence two slashes instead of three. Dot segments are resolved in the text
    // alone, as these folders need not exist. The literal with the accent is split because
    // "\xA9es" would read the e as another hex digit.
    const Case kCases[] = {
        {"E:\\Games\\My Mods", "file:///E:/Games/My%20Mods"},
        {"\\\\server\\share\\packs", "file://server/share/packs"},
        {"//server/share/packs", "file://server/share/packs"},
        {"/home/player/a b", "file:///home/player/a%20b"},
        {"D:\\Donn\xC3\xA9" "es", "file:///D:/Donn%C3%A9es"},
        {"F:\\50%\\x:y", "file:///F:/50%25/x%3Ay"},
        {"/srv/./mods/../packs", "file:///srv/packs"},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(launcher_directory_path_url(std::filesystem::path(c.path)), c.url) << c.path;
}

TEST(ModFolderUrl, OnlyAnExistingFolderGivesAUrl)
{
    test_files::ScratchDir dir;
    const fs::path folder = dir / "my mods";
    fs::create_directories(folder);
    test_files::write_text(dir / "file.txt", "x");
    // The stale text shows that a success clears the error; the failing cases below do the same
    // for the URL.
    std::string url, error = "stale";
    ASSERT_TRUE(launcher_directory_url(folder.c_str(), url, error));
    EXPECT_EQ(url, launcher_directory_path_url(folder));
    EXPECT_NE(url.find("my%20mods"), std::string::npos);
    EXPECT_EQ(error, "");
    struct Case {
        std::string path;
        const char *error;
    };
    // The folder that just worked is removed, so the first failing case differs from the success
    // only in the folder's absence.
    fs::remove(folder);
    const Case kCases[] = {
        {folder.string(), "The selected folder does not exist."},
        {(dir / "file.txt").string(), "The selected folder does not exist."},
        {"", "No folder selected."},
    };
    for (const Case &c : kCases) {
        url = "stale";
        EXPECT_FALSE(launcher_directory_url(c.path.c_str(), url, error)) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(url, "");
    }
    // A null path is answered like an empty one.
    EXPECT_FALSE(launcher_directory_url(nullptr, url, error));
    EXPECT_EQ(error, "No folder selected.");
}

// The opener is a bare function pointer with no context argument, so the record cannot be a
// fixture member.
std::vector<std::string> s_opened;
int record_url(const char *url)
{
    s_opened.push_back(url);
    return 0;
}

KestalLauncherCModAuthorLink link(const char *name, const char *url)
{
    KestalLauncherCModAuthorLink l{};
    std::snprintf(l.name, sizeof l.name, "%s", name);
    std::snprintf(l.url, sizeof l.url, "%s", url);
    return l;
}

class ModAuthorLine : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        s_opened.clear();
        previous_ = mod_links_set_url_opener(record_url);
    }
    void TearDown() override
    {
        mod_links_set_url_opener(previous_);
        PagesTest::TearDown();
    }
    // The author and links are copied into members because the draw function runs again in
    // press_link's frames, after the arguments are gone.
    void line(const char *author, std::vector<KestalLauncherCModAuthorLink> links)
    {
        author_ = author;
        links_ = std::move(links);
        panel_frames(700, [this] {
            draw_linkified_mod_author(author_.c_str(), links_.data(), static_cast<int>(links_.size()), theme_);
        });
    }
    // Presses the link that starts at byte at of the author text.
    void press_link(int at)
    {
        ImGuiWindow *w = window("panel");
        ASSERT_NE(w, nullptr);
        // The link's id comes from its byte offset, hashed as PushID does with an int, so two
        // links with the same name stay apart.
        activate_ = ImHashStr("##link", 0, ImHashData(&at, sizeof at, w->ID));
        frame();
        frame();
    }

    ModUrlOpener previous_ = nullptr;
    std::string author_;
    std::vector<KestalLauncherCModAuthorLink> links_;
};

// The links are given as Bo, Ann, but the text decides: Ann starts at byte 0 and Bo at byte 8.
TEST_F(ModAuthorLine, NamesBecomeLinksInTheOrderTheyOccur)
{
    line("Ann and Bo", {link("Bo", "https://bo.example"), link("Ann", "http://ann.example")});
    EXPECT_TRUE(drew("by:  Ann  and  Bo")) << text();
    press_link(0);
    press_link(8);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"http://ann.example", "https://bo.example"}));
}

// One link entry serves both places where Ann occurs, bytes 0 and 12, so the same URL is opened
// twice.
TEST_F(ModAuthorLine, ANameTwiceLinksBothAndAnEmptyUrlTakesNoPart)
{
    line("Ann, Bo and Ann", {link("Bo", ""), link("Ann", "https://ann.example")});
    EXPECT_TRUE(drew("by:  Ann , Bo and  Ann")) << text();
    press_link(0);
    press_link(4); // Bo: plain text
    press_link(12);
    EXPECT_EQ(s_opened, (std::vector<std::string>{"https://ann.example", "https://ann.example"}));
}

// A URL of another scheme does not reach the opener, and the name is still drawn.
TEST_F(ModAuthorLine, OnlyWebAddressesOpen)
{
    line("Ann", {link("Ann", "file:///etc/passwd")});
    press_link(0);
    line("Ann", {link("Ann", "javascript:alert(1)")});
    press_link(0);
    EXPECT_TRUE(s_opened.empty());
    EXPECT_TRUE(drew("by:  Ann")) << text();
}

// An empty author leaves out the whole line, "by:" included, even when links are given.
TEST_F(ModAuthorLine, TextWithoutLinkNamesIsOnePiece)
{
    line("The Team", {link("Ann", "https://ann.example")});
    EXPECT_TRUE(drew("by:  The Team")) << text();
    line("", {link("Ann", "https://ann.example")});
    EXPECT_FALSE(drew("by:")) << text();
}

} // namespace
} // namespace launcher_test
