// The host hook slots: the overlay and HUD draw callbacks (sizes below 1
// draw nothing, a callback may remove itself from inside its draw, a setter
// on another thread returns only once the draw in flight has finished), the
// host pause stack, the input sink, UI capture, the menu provider's version
// check and the menu's disc operations.
#include "core/base/menu_provider.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One recorded draw. The data pointer is kept only to be compared with the one given to the
// setter.
struct Draw {
    int w, h;
    void *data;
};
// Has no lock: the test that draws from another thread records here only after that thread has
// been joined.
std::vector<Draw> s_draws;

void record_draw(int w, int h, void *data)
{
    s_draws.push_back({w, h, data});
}

// Calls the setter while its own draw is still running, on the same thread. The draw is recorded
// first, so the tests can count it.
void remove_self(int w, int h, void *data)
{
    record_draw(w, h, data);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
}

class HostHookLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_hook_layer_reset();
        s_draws.clear();
    }
    void TearDown() override { host_hook_layer_reset(); }
};

TEST_F(HostHookLayer, TheOverlayCallbackDrawsOnlyWithASize)
{
    int data = 0;
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(640, 480);
    psx_host_overlay_set_draw_cb(record_draw, &data);
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // Of the five sizes only 640x480 and 1x1 have both sides at 1 or more, so two draws are
    // recorded.
    for (const auto &size : {std::pair{0, 480}, {640, 0}, {-1, -1}, {640, 480}, {1, 1}})
        psx_host_overlay_draw(size.first, size.second);
    ASSERT_EQ(s_draws.size(), 2u);
    EXPECT_EQ(s_draws[0].w, 640);
    EXPECT_EQ(s_draws[0].h, 480);
    EXPECT_EQ(s_draws[0].data, &data);
    EXPECT_EQ(s_draws[1].w, 1);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(640, 480);
    EXPECT_EQ(s_draws.size(), 2u);
}

TEST_F(HostHookLayer, ACallbackRemovedFromInsideItsDrawIsGoneForTheNextDraw)
{
    psx_host_overlay_set_draw_cb(remove_self, nullptr);
    psx_host_overlay_draw(320, 240); // would never return if the setter waited for itself
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    psx_host_overlay_draw(320, 240);
    EXPECT_EQ(s_draws.size(), 1u);
}

// A draw on the presenting thread holds the old callback: the setter on
// another thread cannot return before that draw has ended.
std::atomic<bool> s_drawing{false}, s_setter_called{false}, s_setter_returned{false};
// A sample of s_setter_returned taken at the end of the draw. True would mean that the setter came
// back while the old callback was still running.
std::atomic<bool> s_returned_during_draw{false};

void slow_draw(int, int, void *)
{
    s_drawing = true;
    // Holds the draw open until the setter thread is about to make its call.
    while (!s_setter_called)
        std::this_thread::yield();
    // The flag goes up just before the setter is called, so these yields give the setter time to
    // enter and, if it did not wait, to return. Too little time could only hide an early return,
    // never report a false one.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    s_returned_during_draw = s_setter_returned.load();
}

TEST_F(HostHookLayer, ReplacingTheCallbackWaitsForTheDrawInFlight)
{
    s_drawing = s_setter_called = s_setter_returned = s_returned_during_draw = false;
    psx_host_overlay_set_draw_cb(slow_draw, nullptr);
    std::thread presenter([] { psx_host_overlay_draw(640, 480); });
    // The setter thread may start only once the draw is in progress. Otherwise it could replace
    // the callback first, and the presenter would never run slow_draw.
    while (!s_drawing)
        std::this_thread::yield();
    std::thread setter([] {
        s_setter_called = true;
        psx_host_overlay_set_draw_cb(record_draw, nullptr);
        s_setter_returned = true;
    });
    presenter.join();
    setter.join();
    EXPECT_FALSE(s_returned_during_draw);
    EXPECT_TRUE(s_setter_returned);
    // slow_draw records nothing, so the single entry counted below comes from the new callback.
    psx_host_overlay_draw(2, 2);
    EXPECT_EQ(s_draws.size(), 1u) << "the new callback draws from then on";
}

void hud_remove_self(int w, int h, void *data)
{
    record_draw(w, h, data);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
}

TEST_F(HostHookLayer, TheHudCallbackDrawsOnlyWithASizeAndMayRemoveItself)
{
    int context = 0;
    psx_host_hud_draw(640, 480);
    psx_host_set_hud_draw_cb(record_draw, &context);
    // One of the four sizes is drawable. Together with the first 320x240 draw below, that makes
    // the two entries counted at the end.
    for (const auto &size : {std::pair{0, 480}, {640, 0}, {-5, 10}, {640, 480}})
        psx_host_hud_draw(size.first, size.second);
    ASSERT_EQ(s_draws.size(), 1u);
    EXPECT_EQ(s_draws[0].w, 640);
    EXPECT_EQ(s_draws[0].data, &context);
    psx_host_set_hud_draw_cb(hud_remove_self, &context);
    psx_host_hud_draw(320, 240); // would never return if the setter waited for itself
    psx_host_hud_draw(320, 240);
    EXPECT_EQ(s_draws.size(), 2u) << "the removed callback does not draw again";
}

// Callbacks replaced while a presenter thread keeps drawing: once a setter
// returns, the callback it replaced never runs again.
std::atomic<int> s_generation{0};
std::atomic<bool> s_stale_draw{false};
std::atomic<bool> s_stop{false};

// Each generation is a function of its own, so a callback knows its number without a data pointer.
// It is stale once the published generation has passed it: generation_draw<1> running while
// s_generation is 2 sets the flag.
template <int G> void generation_draw(int, int, void *)
{
    if (s_generation.load() > G)
        s_stale_draw = true;
}

TEST_F(HostHookLayer, ReplacedDrawCallbacksNeverRunAfterTheSetterReturns)
{
    s_generation = 0;
    s_stale_draw = false;
    s_stop = false;
    psx_host_set_hud_draw_cb(generation_draw<0>, nullptr);
    psx_host_overlay_set_draw_cb(generation_draw<0>, nullptr);
    std::thread presenter([] {
        while (!s_stop) {
            psx_host_hud_draw(64, 64);
            psx_host_overlay_draw(64, 64);
        }
    });
    void (*const draws[])(int, int, void *) = {generation_draw<1>, generation_draw<2>, generation_draw<3>,
                                               generation_draw<4>};
    // Each round steps through generations 1 to 4 and back to 0 while the presenter draws without
    // pause, so replacements meet draws at many different moments.
    for (int round = 0; round < 200; ++round) {
        for (int g = 0; g < 4; ++g) {
            psx_host_set_hud_draw_cb(draws[g], nullptr);
            psx_host_overlay_set_draw_cb(draws[g], nullptr);
            // Published only after both setters have returned. Raised any earlier, a draw of the
            // old callback that is still allowed would count as stale.
            s_generation = g + 1;
        }
        // Lowered before generation_draw<0> goes back in. In the other order that callback would
        // compare 4 with 0 and report itself as stale.
        s_generation = 0;
        psx_host_set_hud_draw_cb(generation_draw<0>, nullptr);
        psx_host_overlay_set_draw_cb(generation_draw<0>, nullptr);
    }
    s_stop = true;
    // The flag is read after the join, when no draw can still be running that might set it.
    presenter.join();
    EXPECT_FALSE(s_stale_draw);
}

TEST_F(HostHookLayer, ThePauseStackHoldsEightReasons)
{
    static const char *const reasons[] = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"};
    // The ninth push is refused and changes nothing, so the depth is 8 and "r8" stays on top.
    for (const char *r : reasons)
        psx_host_pause_push(r);
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "r8");
    EXPECT_EQ(psx_host_pause_push("r9"), 0);
    while (psx_host_pause_depth() > 0)
        psx_host_pause_pop();
    // A pop on an empty stack has no effect: the reason stays null and the next push succeeds.
    psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    // A push without a reason still pauses, under the name "host".
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();
}

TEST_F(HostHookLayer, TheDiscOperationsTablePassesThrough)
{
    // Only the address matters here: the slot hands back the pointer it was given, so an int can
    // stand in for a table.
    const int table = 7;
    EXPECT_EQ(psx_menu_disc_ops(), nullptr);
    psx_menu_set_disc_ops(&table);
    EXPECT_EQ(psx_menu_disc_ops(), &table);
    psx_menu_set_disc_ops(nullptr);
    EXPECT_EQ(psx_menu_disc_ops(), nullptr);
}

TEST_F(HostHookLayer, TheInputSinkSeesEventsFirst)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0) << "no sink";
    // Static so that the sink, a lambda without captures, can reach them.
    static int seen = 0;
    static void *seen_data = nullptr;
    seen = 0; // statics outlive the test: start each run from zero
    seen_data = nullptr;
    int data = 0;
    psx_host_set_input_sink(
        [](const SDL_Event *e, void *d) {
            ++seen;
            seen_data = d;
            return e->type == SDL_KEYDOWN ? 1 : 0;
        },
        &data);
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 1);
    EXPECT_EQ(seen_data, &data);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_EQ(psx_host_input_sink_dispatch(&motion), 0) << "not consumed";
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    // Two, not three: the null event is answered before the sink, which reads e->type and could
    // not take it.
    EXPECT_EQ(seen, 2);
    psx_host_set_input_sink(nullptr, nullptr);
    EXPECT_EQ(psx_host_input_sink_dispatch(&key), 0);
}

TEST_F(HostHookLayer, UiCaptureIsZeroOrOne)
{
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
    // Any non-zero value counts as on and reads back as 1.
    psx_host_set_ui_capture(5);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(HostHookLayer, OnlyAVersionTwoProviderIsRegistered)
{
    const PsxMenuProvider two{PSX_MENU_PROVIDER_VERSION, "two", nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
    // A copy that differs only in its version, so nothing else can explain the refusal.
    PsxMenuProvider one = two;
    one.version = 1;
    EXPECT_EQ(psx_menu_provider(), nullptr);
    EXPECT_EQ(psx_menu_set_provider(&two), 1);
    EXPECT_EQ(psx_menu_set_provider(&one), 0);
    EXPECT_EQ(psx_menu_provider(), &two) << "the previous provider stays";
    // Null is accepted and empties the slot. The slot keeps the provider's address, not a copy, so
    // a provider has to live for as long as it is registered.
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
}

} // namespace
