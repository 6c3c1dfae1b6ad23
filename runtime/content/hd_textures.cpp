// Texture-replacement session: none exists until replacement packs can be
// loaded, so nothing is active and every report is dropped.
#include "hd_textures.h"

#include <cstdio>

namespace {

// A caller's message buffer, written only when it is given.
void message_set(char *message, int size, const char *text)
{
    if (message && size > 0)
        std::snprintf(message, static_cast<size_t>(size), "%s", text);
}

} // namespace

extern "C" {
int gpu_hd_textures_active(void)
{
    return 0;
}

int gpu_hd_textures_dump_enabled(void)
{
    return 0;
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag *out)
{
    if (!out)
        return;
    *out = GpuHdTextureDiag{};
    out->root = "";
    out->diagnostic = "";
}

int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *message, int size)
{
    message_set(message, size, "");
    if (root && *root) {
        message_set(message, size, "texture packs are not read in this build");
        return 0;
    }
    if (replacements || dump) {
        message_set(message, size, "Select an external texture-pack directory.");
        return 0;
    }
    return 1;
}

int gpu_hd_textures_reload(char *message, int size)
{
    message_set(message, size, "No texture-pack session is active.");
    return 0;
}

void gpu_hd_textures_set_dump_enabled(int) {}

int gpu_hd_textures_debug_uploads_at(int, int, char *buf, size_t size)
{
    if (buf && size > 0)
        buf[0] = '\0';
    return 0;
}

void gpu_hd_textures_set_vram(const uint16_t *) {}
void gpu_hd_textures_bind_vram(const uint16_t *) {}
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const GpuHdUvRect *, uint32_t, int) {}
}
