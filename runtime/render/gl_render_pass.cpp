// The renderer's side of render passes and stereo pairs (see
// gl_render_pass.h).
#include "gl_render_pass.h"
#include "gl_rth.h"

#include <algorithm>
#include <string>

namespace {

struct DumpArm {
    std::string folder;
    int count = 0;
};

struct RenderPasses {
    int force_refuse = 0;
    DumpArm pass_dump;
    DumpArm stereo_dump;
};

RenderPasses s_passes;

int arm(DumpArm &dump, const char *folder, int count, int limit)
{
    if (!folder || !*folder || count <= 0) {
        dump = DumpArm{};
        return 0;
    }
    dump.folder.assign(folder, std::min<size_t>(std::char_traits<char>::length(folder), kGlDumpFolderChars));
    dump.count = std::min(count, limit);
    return dump.count;
}

} // namespace

extern "C" {

void gl_renderer_pass_diag(GlPassDiag *out)
{
    GL_RTH_SYNC("pass_diag");
    if (out)
        *out = GlPassDiag{};
}

void gl_renderer_pass_plan_diag(GlPassPlanDiag *out)
{
    if (out)
        *out = GlPassPlanDiag{};
}

uint64_t gl_renderer_pass_journaled(void)
{
    GL_RTH_SYNC("pass_journaled");
    return 0;
}

uint64_t gl_renderer_pass_backups_reused(void)
{
    GL_RTH_SYNC("pass_backups_reused");
    return 0;
}

uint32_t gl_renderer_pass_image_textures(uint64_t *bytes)
{
    GL_RTH_SYNC("pass_image_textures");
    if (bytes)
        *bytes = 0;
    return 0;
}

int gl_renderer_pass_force_refuse(int on)
{
    GL_RTH_SYNC("pass_force_refuse");
    return s_passes.force_refuse = on != 0;
}

int gl_renderer_pass_dump_arm(const char *folder, int count)
{
    GL_RTH_SYNC("pass_dump_arm");
    return arm(s_passes.pass_dump, folder, count, count);
}

void gl_renderer_stereo_diag(GlStereoDiag *out)
{
    GL_RTH_SYNC("stereo_diag");
    if (out)
        *out = GlStereoDiag{};
}

// No pair is published, so none is captured.
int gl_renderer_stereo_capture_records(GlStereoCapture *, int)
{
    GL_RTH_SYNC("stereo_capture_records");
    return 0;
}

int gl_renderer_stereo_dump_arm(const char *folder, int count)
{
    GL_RTH_SYNC("stereo_dump_arm");
    return arm(s_passes.stereo_dump, folder, count, kGlStereoCaptureRecords);
}

void gl_render_pass_reset(void)
{
    s_passes = RenderPasses{};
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
