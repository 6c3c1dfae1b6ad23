// The GPU's hooks into the subsystems above it, with the answers of absent
// subsystems as defaults.
#include "gpu_host_hooks.h"

#include "core/base/hook_table.h"

namespace {

// Supplies a do-nothing or "no" function for each hook, so GPU code can call through g_gpu_host
// without testing for null, even before start-up installs the real ones.
void no_note(int, int, int) {}
void no_rect(int, int, int, int) {}
void no_vram(const uint16_t *) {}
void no_copy(int, int, int, int, int, int) {}
void no_draw(uint16_t, uint16_t, uint16_t, const GpuHdUvRect *, uint32_t, int) {}
// Zeroes the image as well as reporting a miss, so a caller never reads stale pixels or a stale
// lease.
int no_image(uint16_t, uint16_t, uint16_t, const GpuHdUvRect *, uint32_t, int, GpuHdTextureImage *image)
{
    if (image)
        *image = GpuHdTextureImage{};
    return 0;
}
void no_release(GpuHdTextureImage *) {}
void no_cache_note(int) {}
void no_flag(int) {}

// A hook added to the struct needs an entry here, in declaration order; one left out would be null
// and crash at its first unguarded call.
constexpr GpuHostHooks kAbsent = {
    .timeline_note = no_note,
    .text_upload = no_rect,
    .hd_active = psx_hook_answer_no,
    .hd_dump_enabled = psx_hook_answer_no,
    .hd_set_vram = no_vram,
    .hd_bind_vram = no_vram,
    .hd_invalidate = no_rect,
    .hd_begin_upload = no_rect,
    .hd_track_upload = no_rect,
    .hd_begin_copy = no_copy,
    .hd_end_copy = psx_hook_nothing,
    .hd_observe_draw = no_draw,
    .hd_acquire_gl_draw = no_image,
    .hd_release_image = no_release,
    .hd_note_applied = psx_hook_nothing,
    .hd_note_gl_cache = no_cache_note,
    .hd_restage = psx_hook_nothing,
    .hd_suppress_dumps = no_flag,
};

} // namespace

extern "C" {
GpuHostHooks g_gpu_host = kAbsent;

void gpu_host_hooks_install(const GpuHostHooks *hooks)
{
    psx_hook_table_install(g_gpu_host, kAbsent, hooks);
}
}
