// The renderer's side of render passes as tools read it: the counters,
// the refusal switch and the armed pass dump (see gl_render_pass.h).
#include "gl_render_pass_internal.h"
#include "gl_interp.h"
#include "gl_rth.h"

#include <algorithm>
#include <string>

namespace {

// Gives tools the render-pass counters kept in g_pgen and g_gpass, a switch that refuses passes,
// and the arming of a pass image dump. The gl_renderer_ calls go through GL_RTH_SYNC before they
// read or change that state, because the render thread may be using it. The armed dump is held
// here: the gl_pass_dump_ functions hand out its folder and remaining count and count it down.
struct DumpArm {
    std::string folder;
    int count = 0;
};

struct RenderPasses {
    DumpArm pass_dump;
};

RenderPasses s_passes;

int arm(DumpArm &dump, const char *folder, int count, int limit)
{
    if (!folder || !*folder || count <= 0) {
        dump = DumpArm{};
        return 0;
    }
    // Cuts a longer folder path to kGlDumpFolderChars characters without reporting it.
    dump.folder.assign(folder, std::min<size_t>(std::char_traits<char>::length(folder), kGlDumpFolderChars));
    dump.count = std::min(count, limit);
    return dump.count;
}

} // namespace

extern "C" {

void gl_renderer_pass_diag(GlPassDiag *out)
{
    GL_RTH_SYNC("pass_diag");
    if (!out)
        return;
    const GlPassGen &g = g_pgen;
    *out = GlPassDiag{};
    out->promotions = g.promotions;
    out->pass_presents = g.presents;
    out->blended_presents = g.blends;
    out->expired = g.expired;
    out->unmatched_flips = g.unmatched;
    out->early_presents = g.early;
    out->late_presents = g.late;
    // The current generation index can lie outside the slots; frame_images then keeps the 0 from
    // the clearing above.
    if (g.cur >= 0 && g.cur < kGlPassGenSlots)
        out->frame_images = g.slot[g.cur].count;
    pass_plan_cost_diag(&out->cost_us, &out->cost_rewarms);
}

uint64_t gl_renderer_pass_journaled(void)
{
    GL_RTH_SYNC("pass_journaled");
    return g_gpass.pj_total;
}

uint64_t gl_renderer_pass_backups_reused(void)
{
    GL_RTH_SYNC("pass_backups_reused");
    return g_gpass.pb_reused;
}

uint32_t gl_renderer_pass_image_textures(uint64_t *bytes)
{
    GL_RTH_SYNC("pass_image_textures");
    uint32_t n = 0;
    uint64_t total = 0;
    for (const GlPassGenSlot &s : g_pgen.slot) {
        n += static_cast<uint32_t>(s.alloc_n);
        // Widened before multiplying, so that large textures cannot overflow 32 bits.
        total += uint64_t(s.alloc_n) * uint64_t(s.alloc_w) * uint64_t(s.alloc_h) * 4;
    }
    if (bytes)
        *bytes = total;
    return n;
}

int gl_renderer_pass_force_refuse(int on)
{
    GL_RTH_SYNC("pass_force_refuse");
    // Stores 0 or 1, which replaces the undecided -1 that gl_render_pass_reset puts back.
    return g_gpass.force_refuse = on != 0;
}

int gl_renderer_pass_set_flip_shown(int flag)
{
    GL_RTH_SYNC("pass_set_flip_shown");
    return g_pgen.flip_shown = flag != 0;
}

int gl_renderer_pass_dump_arm(const char *folder, int count)
{
    GL_RTH_SYNC("pass_dump_arm");
    return arm(s_passes.pass_dump, folder, count, count);
}

void gl_render_pass_reset(void)
{
    s_passes = RenderPasses{};
    // Fields are reset one by one because g_gpass also holds GL names and buffers, which a fresh
    // GlPass would lose.
    GlPass &t = g_gpass;
    t.force_refuse = t.verify = -1;
    t.pj_total = t.leaks = t.pb_reused = t.present_marks = 0;
    t.pv_ok = 0;
    t.pb_valid = 0;
    t.begin_diag = PassBeginDiag{};
    gl_stereo_reset();
    gl_pass_plan_reset();
}
}

const char *gl_pass_dump_folder(void)
{
    return s_passes.pass_dump.folder.c_str();
}

int gl_pass_dump_left(void)
{
    return s_passes.pass_dump.count;
}

void gl_pass_dump_spent(void)
{
    if (s_passes.pass_dump.count > 0)
        --s_passes.pass_dump.count;
}
