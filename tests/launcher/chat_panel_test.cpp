// The chat panel, the player menu and the country flag in ImGui frames over
// scripted chat lines: ignored senders leave the log and come back, one's
// own and system lines stay, what Send sends and leaves in the input, a
// new line scrolling the log down; the menu's online-only appearance, its
// signed-out form, ignore, block and report; and the flag's forms.
#include "chat_panel.h"

#include "emoji_fixture.h"
#include "emoji_text.h"
#include "moderation.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace emoji_test;
using namespace launcher_test;

KestalLauncherCNetplayChatLine chat_line(const char *name, const char *account, const char *text, uint32_t sequence,
                                         int own = 0, int system = 0)
{
    KestalLauncherCNetplayChatLine l{};
    lm_copy(l.name, name);
    lm_copy(l.account, account);
    lm_copy(l.text, text);
    std::snprintf(l.message_id, sizeof l.message_id, "msg-%u", sequence);
    l.sequence = sequence;
    l.own = own;
    l.system = system;
    return l;
}

// The chat the panel reads and what it sent.
struct Chat {
    std::vector<KestalLauncherCNetplayChatLine> lines;
    std::vector<int> unreadable; // indices whose get fails
    std::vector<std::string> sent;
    int send_result = 0;
};

// The callbacks capture nothing, as plain function pointers require, and reach the script through
// user_data; the Chat must therefore outlive the returned io. Lines are read afresh on each call,
// so a test may change them between frames.
ChatPanelIo chat_io(Chat &chat)
{
    ChatPanelIo io{};
    io.user_data = &chat;
    io.send = [](void *u, const char *text) {
        Chat &c = *static_cast<Chat *>(u);
        c.sent.emplace_back(text);
        return c.send_result;
    };
    io.count = [](void *u) { return int(static_cast<Chat *>(u)->lines.size()); };
    io.get = [](void *u, int i, KestalLauncherCNetplayChatLine *out) {
        const Chat &c = *static_cast<Chat *>(u);
        // A listed index fails although count still includes it, so the panel has to step over it;
        // the output is left untouched.
        if (i < 0 || i >= int(c.lines.size()) || std::count(c.unreadable.begin(), c.unreadable.end(), i))
            return 0;
        *out = c.lines[size_t(i)];
        return 1;
    };
    return io;
}

// Its body does not matter here: a filled slot is what makes the menu offer a report.
int report_stub(void *, const char *const *, int, const char *, const char *)
{
    return 0;
}

class ChatPanel : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        reset_sprites();
        // The ignore list is process-wide, so the entries of an earlier test are dropped before
        // the list is read from this test's own scratch folder.
        kestal_moderation_forget();
        kestal_moderation_load(dir_.path().c_str());
        psx();
        m().lobby.netplay_mode = 2;
        table_.report_message = report_stub;
        // The model holds a pointer to this member, so clearing a slot of table_ later changes
        // what the next frame sees.
        m().netplay = &table_;
    }
    void TearDown() override
    {
        kestal_moderation_forget();
        reset_sprites();
        PagesTest::TearDown();
    }
    // The input, the newest sequence and the focus flag are members, so they carry over from one
    // call to the next; that lets a test compare the log before and after a new line.
    void panel(int frames = 3)
    {
        io_ = chat_io(chat_);
        panel_frames(
            600,
            [this] {
                draw_chat_panel(&m(), theme_, io_, "lobby_chat", "CHAT", "Say hello.", "Message the lobby",
                                "Chat is not available in this room.", input_, &newest_, &refocus_);
            },
            frames);
    }
    void press_send()
    {
        ImGuiWindow *w = window("panel");
        ASSERT_NE(w, nullptr);
        // ImGui hashes an item's id with the id scopes around it as seed: the window's id seeds
        // "lobby_chat", and that seeds "Send". Renaming or adding a scope in the panel breaks this
        // path. The window must have been drawn already, so panel() comes first.
        activate_ = ImHashStr("Send", 0, ImHashStr("lobby_chat", 0, w->ID));
        frame();
        frame();
    }
    ImGuiWindow *log() { return window("##chat_log"); }

    // A name with its player menu, its rectangle kept for a right click.
    void menu_frames(const char *account, const char *name, const char *message_id, int frames = 2)
    {
        // The body keeps the pointers, not copies of the texts, and later frames draw it again, so
        // the strings have to live until the last frame of the test.
        panel_frames(
            600,
            [=] {
                ImGui::TextUnformatted("Bob");
                item_min_ = ImGui::GetItemRectMin();
                item_max_ = ImGui::GetItemRectMax();
                np_player_menu(&m(), theme_, account, name, message_id);
            },
            frames);
    }
    // Presses and releases the right button over the name.
    void right_click()
    {
        ImGuiIO &io = ImGui::GetIO();
        // Hover, press, release and the popup's appearance each need a frame, since ImGui compares
        // the mouse state of one frame with that of the frame before.
        io.MousePos = ImVec2((item_min_.x + item_max_.x) / 2, (item_min_.y + item_max_.y) / 2);
        frame();
        io.MouseDown[1] = true;
        frame();
        io.MouseDown[1] = false;
        frame();
        frame();
    }
    // The open popup window, or null.
    static ImGuiWindow *popup()
    {
        // ImGui names a plain popup's window "##Popup_" and a hash, hence the eight characters
        // compared. Closed popups stay in the window list, and Active tells which one is drawn
        // now.
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strncmp(w->Name, "##Popup_", 8) == 0)
                return w;
        return nullptr;
    }
    void choose(const char *item)
    {
        ImGuiWindow *popup = ChatPanel::popup();
        ASSERT_NE(popup, nullptr) << "the menu is open";
        activate_ = ImHashStr(item, 0, popup->ID);
        frame();
        frame();
    }

    Chat chat_;
    ChatPanelIo io_{};
    char input_[kChatInputSize] = {};
    uint32_t newest_ = 0;
    uint8_t refocus_ = 0;
    KestalLauncherCNetplayCallbacks table_{};
    ImVec2 item_min_, item_max_;
};

TEST_F(ChatPanel, IgnoredSendersVanishAndReturnButOwnAndSystemLinesStay)
{
    chat_.lines = {chat_line("Bob", "acct-bob", "hello from bob", 1),
                   chat_line("Me", "acct-me", "my own words", 2, 1),
                   chat_line("", "acct-sys", "Bob joined the room", 3, 0, 1)};
    panel();
    EXPECT_TRUE(drew("hello from bob"));
    kestal_moderation_set("acct-bob", "Bob", 1);
    // The own and system accounts get level 2, the stronger one, to show that the line's flags win
    // over the list.
    kestal_moderation_set("acct-me", "Me", 2);
    kestal_moderation_set("acct-sys", "Sys", 2);
    panel();
    EXPECT_FALSE(drew("hello from bob"));
    EXPECT_TRUE(drew("my own words"));
    EXPECT_TRUE(drew("Bob joined the room"));
    kestal_moderation_set("acct-bob", nullptr, 0);
    panel();
    EXPECT_TRUE(drew("hello from bob"));
}

TEST_F(ChatPanel, AnEmptyLogShowsItsTextAndAnUnreadableLineIsSkipped)
{
    panel();
    EXPECT_TRUE(drew("Say hello."));
    chat_.lines = {chat_line("Ann", "a", "first line", 1), chat_line("Cy", "c", "second line", 2),
                   chat_line("", "", "", 3)};
    // Index 0 fails to read; index 2 has neither name nor text and must still be drawn, with "?"
    // for the name.
    chat_.unreadable = {0};
    panel();
    EXPECT_FALSE(drew("first line"));
    EXPECT_TRUE(drew("second line"));
    EXPECT_TRUE(drew("?")) << "a line without a name";
    EXPECT_FALSE(drew("Say hello."));
}

TEST_F(ChatPanel, PlayerTextIsShownAsDisplayTextAndNeverAsAFormat)
{
    load_flag_sheet(dir_, {"FR"});
    g_emoji_px = 16;
    // Used as a printf format, %s would read an argument that is not there and %n would write
    // through one; drawn as data, the characters appear unchanged while the flag still becomes its
    // sprite.
    chat_.lines = {chat_line("%s%n Eve", "e", ("%d%s " + flag("FR")).c_str(), 1)};
    panel();
    EXPECT_TRUE(drew("%s%n Eve"));
    EXPECT_TRUE(drew("%d%s " + sprite(0)));
}

TEST_F(ChatPanel, TextsFilledToTheEndOfTheirFieldsStopThereAndIgnoreTheirOwnAccount)
{
    KestalLauncherCNetplayChatLine l{};
    // The four filled fields hold no closing zero, so a plain string read would run on into what
    // follows. The last byte is given up: a field of n bytes shows n - 1 characters.
    std::memset(l.name, 'N', sizeof l.name);
    std::memset(l.message_id, 'M', sizeof l.message_id);
    std::memset(l.account, 'A', sizeof l.account);
    std::memset(l.text, 'T', sizeof l.text);
    l.sequence = 1;
    chat_.lines = {l};
    panel();
    EXPECT_TRUE(drew(std::string(sizeof l.name - 1, 'N')));
    EXPECT_FALSE(drew(std::string(sizeof l.name, 'N')));
    EXPECT_FALSE(drew("NM")) << "the name ends inside its field";
    EXPECT_TRUE(drew(std::string(sizeof l.text - 1, 'T')));
    // The entry matches only if the panel looks the sender up by the same shortened account, size
    // - 1 characters of A.
    kestal_moderation_set(std::string(sizeof l.account - 1, 'A').c_str(), "Zed", 1);
    panel();
    EXPECT_FALSE(drew(std::string(sizeof l.text - 1, 'T'))) << "the sender's account is the field's text";
}

TEST_F(ChatPanel, ALineOfBlanksSendsNothingAndKeepsTheBlanks)
{
    panel();
    // Written directly into the buffer, which works because the input is not active; an active
    // ImGui text input holds its own copy and would overwrite it.
    std::strcpy(input_, "   ");
    press_send();
    EXPECT_TRUE(chat_.sent.empty());
    EXPECT_STREQ(input_, "   ");
}

TEST_F(ChatPanel, ASentLineLosesItsBlanksAndEmptiesTheInput)
{
    load_flag_sheet(dir_, {"FR"});
    g_emoji_px = 16;
    panel();
    // The buffer holds display text: two blanks, "hi ", a three-byte sprite and two blanks, 10
    // bytes. Sending must undo the display form as well as drop the blanks.
    emoji_display(("  hi " + flag("FR") + "  ").c_str(), input_, sizeof input_);
    ASSERT_EQ(std::string(input_), "  hi " + sprite(0) + "  ");
    press_send();
    EXPECT_EQ(chat_.sent, (std::vector<std::string>{"hi " + flag("FR")})) << "sent as plain text";
    EXPECT_STREQ(input_, "");
    EXPECT_STREQ(m().lobby.status, "");
}

TEST_F(ChatPanel, AFailedSendKeepsTheLineAndItsLeadingBlanks)
{
    panel();
    chat_.send_result = 3;
    std::strcpy(input_, "  hello  ");
    press_send();
    EXPECT_EQ(chat_.sent, (std::vector<std::string>{"hello"}));
    EXPECT_STREQ(input_, "  hello") << "the trailing blanks leave the buffer itself";
    EXPECT_STREQ(m().lobby.status, "Chat is not available in this room.");
}

TEST_F(ChatPanel, ANewLineScrollsTheLogDown)
{
    for (uint32_t i = 1; i <= 80; ++i)
        chat_.lines.push_back(chat_line("Ann", "a", ("line " + std::to_string(i)).c_str(), i));
    panel(4);
    ASSERT_NE(log(), nullptr);
    EXPECT_EQ(newest_, 80u);
    // Without room to scroll, both values would be 0 and the next comparison would prove nothing.
    ASSERT_GT(log()->ScrollMax.y, 0.0f);
    EXPECT_FLOAT_EQ(log()->Scroll.y, log()->ScrollMax.y);
    ImGui::SetScrollY(log(), 0.0f);
    panel(3);
    EXPECT_FLOAT_EQ(log()->Scroll.y, 0.0f) << "no new line: the log stays where it was";
    chat_.lines.push_back(chat_line("Ann", "a", "line 81", 81));
    panel(3);
    EXPECT_EQ(newest_, 81u);
    EXPECT_FLOAT_EQ(log()->Scroll.y, log()->ScrollMax.y);
}

TEST_F(ChatPanel, LinesSteppedOverKeepTheLogsHeightAndAChangedLineIsLaidOutAgain)
{
    for (uint32_t i = 1; i <= 80; ++i)
        chat_.lines.push_back(chat_line("Ann", "a", ("line " + std::to_string(i)).c_str(), i));
    panel(2);
    ASSERT_NE(log(), nullptr);
    const float whole = log()->ContentSize.y; // as the first frame drew every line
    ImGui::SetScrollY(log(), 0.0f);
    panel(3);
    EXPECT_FLOAT_EQ(log()->ContentSize.y, whole) << "the lines below the view are stepped over";
    EXPECT_TRUE(drew("line 1"));
    EXPECT_FALSE(drew("line 80"));
    // The last line, out of view, grows to several lines of text.
    const std::string long_text(300, 'w');
    // The sequence number stays 80, so a height remembered for the line has to be checked against
    // its text too.
    std::snprintf(chat_.lines.back().text, sizeof chat_.lines.back().text, "%s", (long_text + " end").c_str());
    panel(2);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_GT(log()->ContentSize.y, whole + line) << "a changed line is wrapped again";
    const float grown = log()->ContentSize.y;
    ImGui::SetScrollY(log(), log()->ScrollMax.y);
    panel(2);
    // The height worked out while the line was out of view must equal the one it has when drawn,
    // or the log would jump as the line scrolls in.
    EXPECT_FLOAT_EQ(log()->ContentSize.y, grown);
    EXPECT_TRUE(drew("end")) << "drawn once in view";
    // An ignored sender's lines leave the height too.
    kestal_moderation_set("a", "Ann", 1);
    panel(2);
    EXPECT_LT(log()->ContentSize.y, line * 2.0f);
}

TEST_F(ChatPanel, ANarrowerLogWrapsEveryLineAgain)
{
    const std::string text(40, 'x');
    for (uint32_t i = 1; i <= 60; ++i)
        chat_.lines.push_back(chat_line("Ann", "a", (text + " " + std::to_string(i)).c_str(), i));
    io_ = chat_io(chat_);
    const auto narrow_frames = [this](float width, int frames) {
        panel_frames(
            width,
            [this] {
                draw_chat_panel(&m(), theme_, io_, "lobby_chat", "CHAT", "", "", "", input_, &newest_, &refocus_);
            },
            frames);
    };
    narrow_frames(600, 3);
    const float wide = log()->ContentSize.y;
    narrow_frames(200, 3);
    const float narrow = log()->ContentSize.y;
    EXPECT_GT(narrow, wide * 1.5f);
    narrow_frames(600, 3);
    // Back at the first width the height has to match exactly, so no wrap from the narrow layout
    // may survive.
    EXPECT_FLOAT_EQ(log()->ContentSize.y, wide);
}

// A sprite for the sequence as a drawn font leaves it: ready, 8 x 8.
void ready_sprite(const std::string &sequence)
{
    EmojiSprite s;
    s.key = sequence;
    // The code point and the lookup index both come from the list's size before the push, so the
    // push has to stay last: the first sprite gets index 0 and the base code point itself.
    s.code_point = ImWchar(kEmojiCodePointBase + g_emoji_sprites.size());
    s.width = s.height = 8;
    s.rgba.assign(8 * 8 * 4, 255);
    s.ready = true;
    g_emoji_lookup.emplace(s.key, int(g_emoji_sprites.size()));
    g_emoji_sprites.push_back(s);
}

TEST_F(ChatPanel, AnEmojiPastedAsItsOwnCharactersBecomesItsSpriteWithTheCursorAfterIt)
{
    g_emoji_px = 16;
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F"; // U+2764 U+FE0F, both 16-bit characters
    ready_sprite(heart);
    ImGuiIO &io = ImGui::GetIO();
    // Static because the clipboard callback captures nothing and returns a pointer that must stay
    // valid after it ends.
    static std::string s_clipboard;
    s_clipboard = "abc" + heart;
    io.GetClipboardTextFn = [](void *) { return s_clipboard.c_str(); };
    // ImGui looks its shortcut keys up through KeyMap, so without this entry a held V would not be
    // taken for Ctrl+V.
    io.KeyMap[ImGuiKey_V] = 'V';
    refocus_ = 1;
    panel(2);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    io.KeyCtrl = true;
    io.KeysDown['V'] = true;
    frame();
    io.KeysDown['V'] = false;
    io.KeyCtrl = false;
    frame();
    EXPECT_EQ(std::string(input_), "abc" + sprite(0));
    ImGuiInputTextState *state = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(state, nullptr);
    // The heart is 2 characters of 3 bytes each; unconverted, the cursor would stand at 3 + 2 = 5.
    EXPECT_EQ(state->GetCursorPos(), 4) << "after the sprite character";
}

TEST_F(ChatPanel, ThePlayerMenuIsAbsentInLanMode)
{
    m().lobby.netplay_mode = 1;
    menu_frames("acct", "Bob", "m1");
    right_click();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(drew("Ignore Player"));
}

TEST_F(ChatPanel, ASignedOutPlayersMenuShowsOnlyTheTwoLines)
{
    menu_frames("", "Bob", "m1");
    right_click();
    EXPECT_TRUE(drew("Signed-out players cannot be ignored:"));
    EXPECT_TRUE(drew("there is no account to remember."));
    EXPECT_FALSE(drew("Ignore Player"));
    EXPECT_FALSE(drew("Moderation list..."));
}

TEST_F(ChatPanel, IgnoreThenBlockThenUnblockLeavesNoEntry)
{
    menu_frames("acct-bob", "Bob", "m1");
    right_click();
    EXPECT_TRUE(drew("Bob"));
    choose("Ignore Player");
    EXPECT_EQ(kestal_moderation_level("acct-bob"), 1);
    right_click();
    choose("Block Player");
    EXPECT_EQ(kestal_moderation_level("acct-bob"), 2);
    right_click();
    choose("Ignore Player");
    EXPECT_EQ(kestal_moderation_level("acct-bob"), 2) << "disabled while blocked";
    right_click();
    // The same entry toggles: at level 2 it takes the account off the list altogether instead of
    // going back to level 1.
    choose("Block Player");
    EXPECT_EQ(kestal_moderation_count(), 0);
}

TEST_F(ChatPanel, ReportMessageFillsTheFormCutToItsFields)
{
    const std::string id(50, 'i'), name(70, 'n');
    // Old values in the form show that opening it clears them.
    std::strcpy(m().lobby.report.text, "old");
    std::strcpy(m().lobby.report.result, "old");
    m().lobby.report.reason = 4;
    menu_frames("acct", name.c_str(), id.c_str());
    right_click();
    choose("Report Message...");
    const LauncherReportForm &r = m().lobby.report;
    // The fields hold 40 and 64 bytes with the closing zero, so 50 and 70 characters are cut to 39
    // and 63.
    EXPECT_EQ(std::string(r.message_id), id.substr(0, 39));
    EXPECT_EQ(std::string(r.name), name.substr(0, 63));
    EXPECT_EQ(r.reason, 0);
    EXPECT_STREQ(r.text, "");
    EXPECT_STREQ(r.result, "");
    EXPECT_EQ(r.open, 1);
    menu_frames("acct", nullptr, id.c_str());
    right_click();
    choose("Report Message...");
    EXPECT_STREQ(m().lobby.report.name, "Player");
}

TEST_F(ChatPanel, ReportNeedsAMessageIdAndTheServiceSlot)
{
    menu_frames("acct", "Bob", "");
    right_click();
    // Proves that the menu is open, so the missing report entry is not merely a menu that never
    // appeared.
    EXPECT_TRUE(drew("Block Player"));
    EXPECT_FALSE(drew("Report Message..."));
    table_.report_message = nullptr;
    menu_frames("acct", "Bob", "m1");
    right_click();
    EXPECT_FALSE(drew("Report Message..."));
    choose("Moderation list...");
    EXPECT_EQ(m().lobby.moderation_open, 1);
}

class CountryFlag : public ChatPanel {
protected:
    // Draws the flag and reports where the cursor went.
    void flag_frames(const char *code)
    {
        panel_frames(600, [this, code] {
            before_ = ImGui::GetCursorScreenPos();
            np_draw_country_flag(theme_, code);
            after_ = ImGui::GetCursorScreenPos();
        });
    }
    ImVec2 before_, after_;
};

TEST_F(CountryFlag, ALowerCaseCodeDrawsTheSameFlagFollowedByAGap)
{
    load_flag_sheet(dir_, {"FR"});
    g_emoji_px = 16;
    flag_frames("fr");
    EXPECT_TRUE(drew(sprite(0)));
    EXPECT_EQ(after_.y, before_.y) << "the same line";
    EXPECT_GT(after_.x, before_.x + 6.0f);
    flag_frames("FR");
    EXPECT_TRUE(drew(sprite(0)));
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
}

TEST_F(CountryFlag, ACodeThatIsNotTwoLettersDrawsNothingAndNoGap)
{
    load_flag_sheet(dir_, {"FR"});
    // An empty body gives the text of the bare panel, against which the rejected codes are
    // compared.
    panel_frames(600, [] {});
    const std::string nothing = text();
    // The last code before the null is two bytes long but not two letters, so a length check alone
    // would let it pass. The cast gives the list one element type, which a bare nullptr would
    // prevent.
    for (const char *code : {"F", "F1", "1F", "", "\xC3\xA9", static_cast<const char *>(nullptr)}) {
        flag_frames(code);
        EXPECT_EQ(after_.x, before_.x) << (code ? code : "(null)");
        EXPECT_EQ(after_.y, before_.y) << (code ? code : "(null)");
        EXPECT_EQ(text(), nothing) << (code ? code : "(null)");
    }
}

TEST_F(CountryFlag, WithoutTheFlagInTheSheetOrABackendTheCodeIsBracketed)
{
    if (kestal_emoji_backend_available())
        GTEST_SKIP() << "a colour font draws every flag here (backend " << kestal_emoji_backend_name() << ")";
    // The sheet holds US alone, so FR is found nowhere and its code is drawn in capitals although
    // asked for as fr.
    load_flag_sheet(dir_, {"US"});
    flag_frames("fr");
    EXPECT_TRUE(drew("[FR]"));
    EXPECT_EQ(after_.y, before_.y);
    EXPECT_GT(after_.x, before_.x + 6.0f);
}

} // namespace
