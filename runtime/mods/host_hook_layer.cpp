// The host hook slots. The overlay slot holds a heap record swapped
// atomically: a draw counts itself in before it loads the record, and the
// setter swaps before it waits for the count to reach 0, so once the wait
// ends no draw can still use the old record, which is then freed. A setter
// called from inside a draw on the same thread must not wait for itself:
// it leaves the old record alone (a few bytes, kept to the end). The HUD
// slot keeps its callback and context consistent under a one-byte spin
// lock; a draw counts itself in under the lock, so the setter, once it has
// stored the new pair, waits for the count to reach 0.
#include "host_hook_layer.h"

#include "core/base/menu_provider.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

struct OverlayRecord {
    void (*draw)(int, int, void *);
    void *data;
};

struct HostHookLayer {
    std::atomic<OverlayRecord *> overlay{nullptr};
    std::atomic<int> overlay_draws{0};
    std::atomic<int (*)(const SDL_Event *, void *)> sink{nullptr};
    std::atomic<void *> sink_data{nullptr};
    std::atomic<int> ui_capture{0};
    std::atomic<const PsxMenuProvider *> provider{nullptr};
    std::atomic<const void *> disc_ops{nullptr};
    std::atomic_flag hud_lock = ATOMIC_FLAG_INIT;
    void (*hud)(int, int, void *) = nullptr;
    void *hud_context = nullptr;
    std::atomic<int> hud_draws{0};
};

HostHookLayer s_hooks;
thread_local bool t_in_overlay_draw = false;
thread_local bool t_in_hud_draw = false;

void hud_lock()
{
    while (s_hooks.hud_lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void hud_unlock()
{
    s_hooks.hud_lock.clear(std::memory_order_release);
}

} // namespace

extern "C" {

void psx_host_overlay_set_draw_cb(void (*draw)(int, int, void *), void *data)
{
    OverlayRecord *fresh = new (std::nothrow) OverlayRecord{draw, data};
    if (!fresh)
        return;
    OverlayRecord *old = s_hooks.overlay.exchange(fresh);
    if (t_in_overlay_draw)
        return;
    while (s_hooks.overlay_draws.load() != 0)
        std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw(void)
{
    const OverlayRecord *r = s_hooks.overlay.load();
    return r && r->draw ? 1 : 0;
}

void psx_host_overlay_draw(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    s_hooks.overlay_draws.fetch_add(1);
    const OverlayRecord *r = s_hooks.overlay.load();
    if (r && r->draw) {
        t_in_overlay_draw = true;
        r->draw(width, height, r->data);
        t_in_overlay_draw = false;
    }
    s_hooks.overlay_draws.fetch_sub(1);
}

void psx_host_set_hud_draw_cb(void (*draw)(int, int, void *), void *context)
{
    hud_lock();
    s_hooks.hud = draw;
    s_hooks.hud_context = context;
    hud_unlock();
    if (t_in_hud_draw)
        return;
    while (s_hooks.hud_draws.load() != 0)
        std::this_thread::yield();
}

void psx_host_hud_draw(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    hud_lock();
    void (*draw)(int, int, void *) = s_hooks.hud;
    void *context = s_hooks.hud_context;
    s_hooks.hud_draws.fetch_add(1);
    hud_unlock();
    if (draw) {
        t_in_hud_draw = true;
        draw(width, height, context);
        t_in_hud_draw = false;
    }
    s_hooks.hud_draws.fetch_sub(1);
}

void psx_host_set_input_sink(int (*sink)(const SDL_Event *, void *), void *data)
{
    s_hooks.sink_data.store(data);
    s_hooks.sink.store(sink);
}

int psx_host_input_sink_dispatch(const SDL_Event *event)
{
    int (*sink)(const SDL_Event *, void *) = s_hooks.sink.load();
    return sink && event && sink(event, s_hooks.sink_data.load()) != 0 ? 1 : 0;
}

void psx_host_set_ui_capture(int on)
{
    s_hooks.ui_capture.store(on ? 1 : 0);
}

int psx_host_ui_capture_active(void)
{
    return s_hooks.ui_capture.load();
}

int psx_menu_set_provider(const PsxMenuProvider *provider)
{
    if (provider && provider->version != PSX_MENU_PROVIDER_VERSION)
        return 0;
    s_hooks.provider.store(provider);
    return 1;
}

const PsxMenuProvider *psx_menu_provider(void)
{
    return s_hooks.provider.load();
}

void psx_menu_set_disc_ops(const void *table)
{
    s_hooks.disc_ops.store(table);
}

const void *psx_menu_disc_ops(void)
{
    return s_hooks.disc_ops.load();
}

} // extern "C"

void host_hook_layer_reset()
{
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    psx_menu_set_provider(nullptr);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    psx_menu_set_disc_ops(nullptr);
}
