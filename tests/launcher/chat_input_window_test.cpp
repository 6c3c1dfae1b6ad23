// Emoji typed or pasted into the chat input, in a window on SDL's offscreen
// driver with ImGui's SDL and OpenGL backends: text-input events go through
// the loop's routing and the clipboard through the loop's display-text
// functions, so an emoji arrives as its sprite character (ImGui's 16-bit
// characters would take it as U+FFFD) with the cursor after it, and copied
// text leaves with the emoji's own bytes.
#include "chat_panel.h"

#include "emoji_fixture.h"
#include "launcher_backend.h"
#include "moderation.h"
#include "model_fixture.h"
#include "scoped_env.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace emoji_test;
using namespace launcher_test;

int no_chat(void *)
{
    return 0;
}

// The sent lines live at file scope because the send callback is a lambda without captures and io_
// carries no user data here; SetUp empties the list, so a test sees its own lines alone.
std::vector<std::string> g_sent;

class ChatInputWindow : public ModelTest {
protected:
    void SetUp() override
    {
        // Set before the platform opens, since SDL picks its video driver when the video subsystem
        // starts.
        env_.set("SDL_VIDEODRIVER", "offscreen").set("LQX_FORCE_SCALE", nullptr);
        if (!launcher_platform_open(&p_, "chat", 800, 600))
            GTEST_SKIP() << "no GL window on this machine: " << SDL_GetError();
        reset_sprites();
        load_flag_sheet(dir_, {"FR", "JP"});
        g_emoji_px = 16;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(p_.window, p_.gl_context);
        ImGui_ImplOpenGL3_Init("#version 330");
        // Comes after the SDL backend's init, which puts its own clipboard functions into ImGui's
        // IO and would otherwise replace these.
        launcher_clipboard_use_display_text();
        psx_game();
        start();
        io_.count = no_chat;
        g_sent.clear();
        io_.send = [](void *, const char *text) {
            g_sent.emplace_back(text);
            return 0;
        };
        io_.get = [](void *, int, KestalLauncherCNetplayChatLine *) { return 0; };
        // Stays false when no window opens and the test is skipped; TearDown still runs then and
        // must not shut down backends or a context that were never created.
        opened_ = true;
    }
    void TearDown() override
    {
        if (opened_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
            SDL_SetModState(KMOD_NONE);
        }
        reset_sprites();
        launcher_platform_close(&p_);
    }

    // Routes the pending window events as the loop does, then draws a frame.
    void frame()
    {
        // The queue is emptied before NewFrame, so an event pushed just before this call counts in
        // the frame drawn here.
        SDL_Event e;
        while (SDL_PollEvent(&e))
            launcher_event_to_imgui(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoTitleBar);
        if (decimal_)
            number_input();
        else
            draw_chat_panel(&m(), theme_, io_, "lobby_chat", "CHAT", "", "hint", "failed", input_, &newest_,
                            &refocus_);
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // An input of digits, which holds no display text, in place of the chat
    // panel.
    void number_input()
    {
        // The focus request applies to the next widget, so it has to precede InputText, and
        // clearing the flag makes it a single request.
        if (refocus_)
            ImGui::SetKeyboardFocusHere();
        refocus_ = 0;
        ImGui::InputText("##number", number_, sizeof number_, ImGuiInputTextFlags_CharsDecimal);
    }
    // Gives the input the keyboard focus.
    void focus()
    {
        // Two frames, because ImGui grants a keyboard focus request made in one frame when the
        // widget is submitted in the following one.
        refocus_ = 1;
        frame();
        frame();
        ASSERT_NE(ImGui::GetActiveID(), 0u) << "the input is active";
    }
    void type(const std::string &text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // SDL's text field is a fixed array, so the text and its closing zero must fit; a longer
        // text stops this helper before the copy.
        ASSERT_LT(text.size(), sizeof e.text.text);
        std::memcpy(e.text.text, text.c_str(), text.size() + 1);
        SDL_PushEvent(&e);
        frame();
    }
    void key(SDL_Scancode code, Uint16 mods)
    {
        // The modifier goes both into SDL's global state and into the events, so it is seen
        // whichever of the two the routing reads. Press and release get a frame each: ImGui
        // samples keys once a frame and would miss a press undone within the same one.
        SDL_SetModState(static_cast<SDL_Keymod>(mods));
        for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = code;
            e.key.keysym.sym = SDL_GetKeyFromScancode(code);
            e.key.keysym.mod = mods;
            SDL_PushEvent(&e);
            frame();
        }
        // The modifier let go.
        SDL_SetModState(KMOD_NONE);
        SDL_Event up{};
        up.type = SDL_KEYUP;
        up.key.keysym.scancode = SDL_SCANCODE_LCTRL;
        SDL_PushEvent(&up);
        frame();
    }
    // A key pressed and let go without modifiers.
    void key_alone(SDL_Scancode code)
    {
        for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = code;
            e.key.keysym.sym = SDL_GetKeyFromScancode(code);
            SDL_PushEvent(&e);
            frame();
        }
    }
    // The input's cursor, in characters.
    int cursor()
    {
        // GetInputTextState answers null when the active item is not the text input being edited,
        // and -1 then cannot match a real position.
        ImGuiInputTextState *s = ImGui::GetInputTextState(ImGui::GetActiveID());
        return s ? s->GetCursorPos() : -1;
    }
    // Counts characters, not bytes: "hi ", a sprite and "!" take 3 + 3 + 1 = 7 bytes but 5
    // characters, the unit the cursor is measured in.
    int characters() { return ImTextCountCharsFromUtf8(input_, nullptr); }

    test_support::ScopedEnv env_;
    LauncherPlatform p_{};
    LauncherTheme theme_ = launcher_theme_by_name("psx");
    ChatPanelIo io_{};
    char input_[kChatInputSize] = {};
    uint32_t newest_ = 0;
    uint8_t refocus_ = 0;
    bool decimal_ = false;
    char number_[16] = {};
    bool opened_ = false;
};

TEST_F(ChatInputWindow, ATypedEmojiArrivesAsItsSprite)
{
    focus();
    type("hi ");
    type(flag("FR"));
    type("!");
    EXPECT_EQ(std::string(input_), "hi " + sprite(0) + "!");
    EXPECT_EQ(cursor(), characters());
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_TRUE(g_emoji_sprites[0].ready);
}

TEST_F(ChatInputWindow, PastingLettersAndAnEmojiLeavesTheCursorAfterTheSprite)
{
    focus();
    SDL_SetClipboardText(("abc" + flag("JP")).c_str());
    key(SDL_SCANCODE_V, KMOD_LCTRL);
    EXPECT_EQ(std::string(input_), "abc" + sprite(0)) << "three bytes after the letters";
    // Three letters and one sprite character make 4; the byte length would be 6.
    EXPECT_EQ(cursor(), 4) << "after the sprite character";
    type("d");
    EXPECT_EQ(std::string(input_), "abc" + sprite(0) + "d");
}

TEST_F(ChatInputWindow, CopiedTextLeavesWithTheEmojisOwnBytes)
{
    focus();
    type("ok ");
    type(flag("FR"));
    key(SDL_SCANCODE_A, KMOD_LCTRL);
    key(SDL_SCANCODE_C, KMOD_LCTRL);
    char *copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), "ok " + flag("FR"));
    SDL_free(copied);
}

TEST_F(ChatInputWindow, EnterSendsThePlainTextAndKeepsTheFocusInTheInput)
{
    focus();
    type("yo ");
    type(flag("FR"));
    key_alone(SDL_SCANCODE_RETURN);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"yo " + flag("FR")}));
    EXPECT_STREQ(input_, "");
    // Enter leaves a focus request in refocus_; this frame hands it to the input and clears it.
    frame();
    EXPECT_EQ(refocus_, 0) << "taken by the input";
    EXPECT_NE(ImGui::GetActiveID(), 0u) << "the input has the focus again";
    type("again");
    EXPECT_STREQ(input_, "again");
}

TEST_F(ChatInputWindow, AnInputThatHoldsNoDisplayTextGetsNoTypedSprite)
{
    decimal_ = true;
    focus();
    type("12");
    // The decimal filter admits no flag characters, so the flag adds nothing and the next digit
    // follows the 2 directly.
    type(flag("FR"));
    type("3");
    EXPECT_STREQ(number_, "123");
}

} // namespace
