// HD replacement textures on the GPU: lookup through the hint table,
// insertion within the byte budget and least-recently-used eviction.
#include "gl_hd_cache.h"

#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_texture_banks.h"
#include "gl_vram.h"
#include "gpu/gpu_host_hooks.h"

#include <algorithm>

// Keeps HD replacement textures in a fixed slot table, with a hint array that usually finds a slot
// without a scan. A request goes through the lookup first; a miss checks the image, evicts until
// there is room and then uploads. The slots, the hints, the byte total and the clock change
// together, so code that empties a slot must update all that refer to it. The second half switches
// which copy of VRAM has authority in HD mode, and puts off switching on while a render-thread
// upload is open.
GlHdCache g_glhd;

namespace {

bool image_usable(const GlHdImage &im, uint64_t budget)
{
    // The stride must be exactly four bytes per pixel because the upload reads tightly packed
    // rows. The product is taken in 64 bits so a huge width cannot overflow. A GPU limit of 0
    // skips the size check.
    if (!im.pixels || im.width <= 0 || im.height <= 0 || im.extent_w <= 0 || im.extent_h <= 0)
        return false;
    if (static_cast<int64_t>(im.stride) != int64_t{4} * im.width)
        return false;
    const int limit = g_glr.gl_max_dim;
    if (limit > 0 && (im.width > limit || im.height > limit))
        return false;
    return static_cast<uint64_t>(im.stride) * static_cast<uint64_t>(im.height) <= budget;
}

int free_slot()
{
    for (int i = 0; i < kGlHdCacheSlots; ++i)
        if (!g_glhd.slots[i].tex)
            return i;
    return -1;
}

int least_recent_slot()
{
    // Free slots are passed over. Each stamp comes from a fresh tick of the clock, so the smallest
    // last_use is the oldest use. The result is -1 only when no slot holds a texture.
    int best = -1;
    for (int i = 0; i < kGlHdCacheSlots; ++i) {
        const hd_gl_cache_entry &e = g_glhd.slots[i];
        if (e.tex && (best < 0 || e.last_use < g_glhd.slots[best].last_use))
            best = i;
    }
    return best;
}

void forget_hints_to(int slot)
{
    // Hints store slot + 1, so that 0 can mean no hint: slot 5 is stored as 6.
    for (int16_t &h : g_glhd.hint)
        if (h == slot + 1)
            h = 0;
}

// The batches may still sample the texture: they are drawn first.
void evict(int slot)
{
    gl_flush_batches(GL_SITE_HD_EVICT);
    hd_gl_cache_entry &e = g_glhd.slots[slot];
    // GL may hand the same name out again after the delete, so a remembered key equal to it would
    // take a new texture for the old one. This must run before the entry is cleared below.
    if (g_glbt.tb_keys.hd_tex == e.tex)
        g_glbt.tb_keys.hd_tex = 0;
    glDeleteTextures(1, &e.tex);
    g_glhd.bytes -= e.bytes;
    ++g_glhd.evictions;
    g_gpu_host.hd_note_gl_cache(1);
    forget_hints_to(slot);
    e = hd_gl_cache_entry{};
}

GLuint make_texture(const GlHdImage &im)
{
    // Errors left by earlier calls are cleared first, so the check after the upload reports only
    // on this texture.
    gl_drain_errors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    g_glep.p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A row length of 0 makes GL take the image width as the row length, which matches the stride
    // rule in image_usable.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, im.width, im.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.pixels);
    if (g_glep.p_glGenerateMipmap)
        g_glep.p_glGenerateMipmap(GL_TEXTURE_2D);
    const bool ok = glGetError() == GL_NO_ERROR;
    // Anisotropy is an extension: a driver without it leaves the texture as it is.
    if (ok && g_glr.settings.tex_aniso >= 2)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(g_glr.settings.tex_aniso));
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    // Clears an error the anisotropy call may have raised; ok was settled before it, so the
    // texture is still kept.
    gl_drain_errors();
    if (!ok) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    return tex;
}

} // namespace

int hd_gl_hint_index(uint64_t key, uint64_t generation)
{
    // Shifting a 64-bit product right by 51 leaves 13 bits, 0 to 8191, which is exactly the range
    // of the hint array.
    return static_cast<int>(((key ^ (generation * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

int hd_gl_cache_find(uint64_t key, uint64_t generation)
{
    GlHdCache &c = g_glhd;
    const int h = hd_gl_hint_index(key, generation);
    // A hint is only a guess: two key pairs can share an index and overwrite each other's hint.
    // The slot's own keys are therefore compared before it is trusted, and a miss falls back to
    // the full scan.
    const int hinted = c.hint[h] - 1;
    auto matches = [&](int i) {
        const hd_gl_cache_entry &e = c.slots[i];
        return e.tex && e.key == key && e.generation == generation;
    };
    if (hinted >= 0 && matches(hinted))
        return hinted;
    for (int i = 0; i < kGlHdCacheSlots; ++i)
        if (matches(i)) {
            c.hint[h] = static_cast<int16_t>(i + 1);
            return i;
        }
    return -1;
}

GLuint hd_gl_cache_texture(const GlHdImage &im, uint64_t budget)
{
    GlHdCache &c = g_glhd;
    const int hit = hd_gl_cache_find(im.key, im.generation);
    // A hit returns before the image is checked, so neither its pixels nor the budget matter for a
    // texture already made.
    if (hit >= 0) {
        c.slots[hit].last_use = ++c.clock;
        ++c.hits;
        return c.slots[hit].tex;
    }
    if (!image_usable(im, budget))
        return 0;
    const uint64_t size = static_cast<uint64_t>(im.stride) * static_cast<uint64_t>(im.height);
    // Both conditions must clear. With a budget of 100 MiB, 90 in use and 20 wanted, textures go
    // until at most 80 remain. image_usable has already ensured that the image alone fits, so an
    // emptied cache ends the loop.
    while (free_slot() < 0 || c.bytes + size > budget) {
        const int victim = least_recent_slot();
        if (victim < 0)
            return 0;
        evict(victim);
    }
    const GLuint tex = make_texture(im);
    if (!tex)
        return 0;
    const int slot = free_slot();
    // The initialiser follows the field order of the struct, generation before key, the reverse of
    // the lookup's parameters. Both are 64-bit, so swapping them would compile and never match.
    c.slots[slot] = hd_gl_cache_entry{im.generation, im.key, ++c.clock, tex, size, im.width, im.height};
    c.bytes += size;
    c.hint[hd_gl_hint_index(im.key, im.generation)] = static_cast<int16_t>(slot + 1);
    ++c.misses;
    return tex;
}

void hd_gl_cache_forget(void)
{
    GlHdCache &c = g_glhd;
    std::fill_n(c.slots, kGlHdCacheSlots, hd_gl_cache_entry{});
    std::fill_n(c.hint, kGlHdHintSlots, int16_t{0});
    c.clock = c.bytes = c.hits = c.misses = c.evictions = 0;
}

namespace {

// The switch itself: everything queued for the GPU first, then the copy
// that was behind brought up to date.
void switch_authority(int on)
{
    GlCoherence &c = g_glc;
    if (gl_raster_usable()) {
        // Draws and uploads still waiting must land before one copy is brought up to date from the
        // other, or the refreshed copy would lack them.
        gl_flush_batches(GL_FLUSH_SITE_STATE);
        flush_cpu_upload();
        hiw_flush_queue();
        if (on)
            ensure_cpu(); // the CPU copy takes what the GPU drew
        else
            gl_renderer_restage_vram_after_savestate(); // the GPU takes what the CPU drew
    }
    c.hd_native_authority = on;
    g_glhd.fg_broken = 1;
    c.gpu_dirty = 0;
    c.cpu_dirty = vram_dirty_rect{};
    if (on)
        g_glbank.selected = 0;
}

void set_mode(int on)
{
    GlHdCache &h = g_glhd;
    // Cleared first, so a later request to switch off cancels one to switch on that is still
    // waiting. Switching off is not held back by an open upload.
    h.authority_pending = 0;
    const int want = on != 0 ? 1 : 0;
    if (!g_glc.hd_native_authority && gl_raster_usable() && g_rth.upload_open && want) {
        h.authority_pending = 1;
        return;
    }
    if (want == g_glc.hd_native_authority)
        return;
    switch_authority(want);
}

} // namespace

void gl_hd_note_upload_open(int open)
{
    // The flag is lowered before the mode call; otherwise set_mode would see the upload as open
    // and defer again.
    g_rth.upload_open = open != 0;
    if (!open && g_glhd.authority_pending)
        gl_renderer_set_hd_texture_mode(1);
}

extern "C" int gl_renderer_hd_texture_cached(uint64_t first_key, uint64_t second_key, int32_t *width,
                                            int32_t *height)
{
    // A query neither stamps the entry nor counts as a hit, so it does not protect the texture
    // from eviction. On a miss the outputs stay untouched.
    const int slot = hd_gl_cache_find(first_key, second_key);
    if (slot < 0)
        return 0;
    if (width)
        *width = g_glhd.slots[slot].width;
    if (height)
        *height = g_glhd.slots[slot].height;
    return 1;
}

extern "C" void gl_renderer_set_hd_texture_mode(int on)
{
    GL_RTH_SYNC("set_hd_texture_mode");
    set_mode(on);
}

extern "C" void gl_renderer_clear_hd_texture_cache(void)
{
    GL_RTH_SYNC("clear_hd_texture_cache");
    GlHdCache &c = g_glhd;
    gl_flush_batches(GL_SITE_HD_EVICT);
    for (hd_gl_cache_entry &e : c.slots) {
        // Without a context there is nothing to delete, but the entries are emptied all the same.
        // The clock and the counters carry on, and these removals do not count as evictions.
        if (e.tex && g_glr.ctx)
            glDeleteTextures(1, &e.tex);
        e = hd_gl_cache_entry{};
    }
    std::fill_n(c.hint, kGlHdHintSlots, int16_t{0});
    c.bytes = 0;
    g_glbt.tb_keys.hd_tex = 0;
}
