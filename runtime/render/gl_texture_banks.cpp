// Texture banks on the GPU (see gl_texture_banks.h): selection, creation
// from the mod runtime's pixels and forgetting.
#include "gl_texture_banks.h"

#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_mod_hooks.h"
#include "gl_rth.h"

// Holds one GL texture per bank id, made lazily, together with the texture selected for coming
// draws. select_bank fills an empty entry through make_bank; a failure leaves the entry 0, so the
// next selection tries again. Forgetting a range flushes the batches first, then deletes the
// textures and clears the places that still name them. Release deletes while a context exists,
// whereas gl_texture_banks_forget drops names that belong to a context already gone.
GlTextureBanks g_glbank;

namespace {

// Banks are refused under dual rasterisation unless the title's netplay
// profile needs them.
bool banks_usable()
{
    const GlModHooks &m = g_gl_mod_hooks;
    const bool dual_ok =
        !g_glc.cpu_auth_dual || (m.netplay_is_active() && m.netplay_requires_texture_banks());
    return gl_raster_usable() && !g_glc.hd_native_authority && dual_ok;
}

// The bank's texture from the mod runtime's pixels on unit 0; 0 when it
// has none, they exceed the GPU's limit, or GL refuses them.
GLuint make_bank(uint32_t id)
{
    int32_t w = 0, h = 0;
    const void *pixels = g_gl_mod_hooks.texture_bank_pixels(id, &w, &h);
    if (!pixels || w <= 0 || h <= 0)
        return 0;
    const int limit = g_glr.gl_max_dim;
    if (limit > 0 && (w > limit || h > limit))
        return 0;
    // Errors left by earlier calls are drained, so that the glGetError after the upload speaks for
    // this texture alone.
    gl_drain_errors();
    GLint align = 4, row = 0, bound = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Integer textures cannot be filtered linearly, and the default minifying filter wants
    // mipmaps; either would leave this R16UI texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows are tight 16-bit words: at width 3 a row is 6 bytes, which the default alignment of
    // 4 would step over as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (!ok) {
        glDeleteTextures(1, &tex);
        gl_drain_errors();
        return 0;
    }
    return tex;
}

int select_bank(uint32_t id)
{
    GlTextureBanks &b = g_glbank;
    b.selected_live_clut = 0;
    // The upper half of the id is ignored: 0x10005 selects bank 5 and 0x10000 deselects.
    const uint32_t bank = id & 0xFFFF;
    if (bank == 0) {
        b.selected = 0;
        return 1;
    }
    if (!banks_usable()) {
        b.selected = 0;
        return 0;
    }
    if (!b.tex[bank])
        b.tex[bank] = make_bank(bank);
    b.selected = b.tex[bank];
    return b.selected ? 1 : 0;
}

void forget_bank(uint32_t bank)
{
    GlTextureBanks &b = g_glbank;
    GLuint &tex = b.tex[bank];
    if (!tex)
        return;
    if (b.selected == tex) {
        b.selected = 0;
        b.selected_live_clut = 0;
    }
    // The batch key can hold the same name. GL may reuse a deleted name, and a stale key would
    // then match another bank's texture.
    GlTexKeys &k = g_glbt.tb_keys;
    if (k.bank_tex == tex) {
        k.bank_tex = 0;
        k.bank_live_clut = 0;
    }
    if (g_glr.ctx)
        glDeleteTextures(1, &tex);
    tex = 0;
}

} // namespace

void gl_texture_banks_release(void)
{
    GlTextureBanks &b = g_glbank;
    for (int i = 1; i < kGlTextureBanks; ++i) {
        if (b.tex[i] && g_glr.ctx)
            glDeleteTextures(1, &b.tex[i]);
        b.tex[i] = 0;
    }
    b.selected = 0;
    b.selected_live_clut = 0;
}

void gl_texture_banks_forget(void)
{
    g_glbank = GlTextureBanks{};
}

extern "C" {

int gl_renderer_texture_banks_supported(void)
{
    return banks_usable() ? 1 : 0;
}

int gl_renderer_select_texture_bank(uint32_t id)
{
    GL_RTH_SYNC("select_texture_bank");
    return select_bank(id);
}

int gl_renderer_select_texture_bank_live_clut(uint32_t id)
{
    GL_RTH_SYNC("select_texture_bank_live_clut");
    if (!select_bank(id))
        return 0;
    // Set after select_bank, which clears the flag. Bank 0 also succeeds, as a deselection, and
    // must leave it clear.
    g_glbank.selected_live_clut = (id & 0xFFFF) != 0 ? 1 : 0;
    return 1;
}

void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count)
{
    GL_RTH_SYNC("forget_texture_bank_range");
    first %= kGlTextureBanks;
    // Subtracting avoids overflow in first + count. From 65530 a count of 6 ends at 65535 and is
    // accepted, while 7 is refused; a range starting at bank 0 is refused too.
    if (first == 0 || count == 0 || count > kGlTextureBanks - first)
        return;
    // The batches and the tile queue may still sample the textures.
    if (g_glr.ctx)
        gl_flush_batches(GL_SITE_TEXTURE_BANK);
    for (uint32_t bank = first; bank < first + count; ++bank)
        forget_bank(bank);
}
}
