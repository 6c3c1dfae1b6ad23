// The post-effect runtime (see gl_postfx.h).
#include "gl_postfx.h"
#include "gl_postfx_internal.h"
#include "gl_present.h"

#include "gl_api.h"
#include "gl_internal.h"
#include "gl_post_effects.h"
#include "gl_shaders.h"

#include <SDL2/SDL_timer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs the active post-effect stages over the presented rectangle of the window. postfx_present
// clips the rectangle, saves the GL state it changes and hands each active stage to run_stage,
// which loads the chain, prepares the mask or depth map it reads and runs its passes in order. A
// pass draws into its own texture, and the last one draws into the window, so the next stage
// starts from that result. Programs and textures are made on first use and kept in s_pfx until the
// stage is released or the size changes. It needs a current GL context, and g_glr.ctx is the test
// for one.
constexpr int kStages = 4;
constexpr int kUserStage = 1;

// GL objects of one pass: its program, its output, its scaled window blit (down) and its previous
// output (hist). Each texture has its own recorded size, which decides when it is made again. A
// uniform location is -1 when the program does not use that name.
struct PassGl {
    GLuint prog, tex, fbo, down_tex, down_fbo, hist_tex, hist_fbo;
    int w, h, down_w, down_h, hist_w, hist_h;
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint samplers[PFX_MAX_INPUTS], uniforms[PFX_MAX_UNIFORMS];
};

struct StageGl {
    PassGl passes[PFX_MAX_PASSES];
    // Performance counter at the stage's first run, the zero point of u_time; 0 means it has not
    // run yet.
    uint64_t start;
};

struct PostFx {
    StageGl stages[kStages];
    // The window copy is shared by the stages, which run one after another and each refresh it.
    GLuint copy_tex;
    int copy_w, copy_h;
};

PostFx s_pfx;

// A preset body can use these names without declaring them, and it writes its colour to o.
const char k_header[] = "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform "
                        "ivec2 u_org;\nuniform float u_time; uniform vec4 u_proj;\n";

// The pass's fragment source: the header, its samplers, the preset's
// uniforms the body does not declare itself, then the body.
std::string pass_source(const pfx_pass &p)
{
    std::string src = k_header;
    for (int i = 0; i < p.ninputs; ++i)
        src += std::string("uniform sampler2D ") + p.inputs[i].sampler + ";\n";
    static const char *const k_types[4] = {"float", "vec2", "vec3", "vec4"};
    for (int i = 0; i < p.nuniforms; ++i) {
        const pfx_uniform &u = p.uniforms[i];
        if (u.count < 1 || u.count > 4)
            continue;
        // For a uniform u_tint of count 3 this looks for the text vec3 u_tint; in the body. When
        // it is there the body declares the uniform itself, and a second declaration would not
        // compile.
        const std::string decl = std::string(k_types[u.count - 1]) + " " + u.name + ";";
        if (!std::strstr(p.shader, decl.c_str()))
            src += "uniform " + decl + "\n";
    }
    return src + p.shader;
}

// Called by run_pass while prog is 0. A failure leaves prog at 0, and run_pass then marks the
// whole stage failed, so the build is not tried again each frame.
bool build_pass(PassGl &g, const pfx_pass &p)
{
    const std::string src = pass_source(p);
    g.prog = build_program_ex(kGlPresentVs, src.c_str(), 0);
    if (!g.prog)
        return false;
    ++g_pfx_counters.builds;
    const auto loc = [&](const char *name) { return g_glep.p_glGetUniformLocation(g.prog, name); };
    g.u_rcp = loc("u_rcp");
    g.u_size = loc("u_size");
    g.u_org = loc("u_org");
    g.u_uv_rect = loc("u_uv_rect");
    g.u_time = loc("u_time");
    g.u_proj = loc("u_proj");
    for (int i = 0; i < p.ninputs; ++i)
        g.samplers[i] = loc(p.inputs[i].sampler);
    for (int i = 0; i < p.nuniforms; ++i)
        g.uniforms[i] = loc(p.uniforms[i].name);
    return true;
}

void release_pass(PassGl &g)
{
    if (g.prog && g_glep.p_glDeleteProgram)
        g_glep.p_glDeleteProgram(g.prog);
    pfx_delete_tex_fbo(&g.tex, &g.fbo);
    pfx_delete_tex_fbo(&g.down_tex, &g.down_fbo);
    pfx_delete_tex_fbo(&g.hist_tex, &g.hist_fbo);
    // Zeroing the sizes along with the names makes the next run build and allocate everything
    // afresh.
    g = PassGl{};
}

// State of one postfx_present call, shared by its stages. The rectangle is already clipped to x
// and y of at least 0. run_stage resets copied for each stage, while the two ready fields hold for
// the whole call.
struct Frame {
    int x, y, w, h;
    int real, capture;
    bool copied;      // the window copy of this stage is made
    int mask_ready;   // -1 not prepared yet in this call, else 0 or 1
    int depth_ready;  // likewise for the depth map
};

void copy_window(Frame &f)
{
    // A pass cannot sample the window it draws into, so it reads this copy. One copy per stage is
    // enough, since the window does not change until the stage's last pass draws.
    if (f.copied)
        return;
    if (s_pfx.copy_w != f.w || s_pfx.copy_h != f.h || !s_pfx.copy_tex) {
        if (s_pfx.copy_tex)
            glDeleteTextures(1, &s_pfx.copy_tex);
        s_pfx.copy_tex = make_tex(GL_RGBA8, f.w, f.h, GL_RGBA, GL_UNSIGNED_BYTE);
        glBindTexture(GL_TEXTURE_2D, s_pfx.copy_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s_pfx.copy_w = f.w;
        s_pfx.copy_h = f.h;
    }
    // glCopyTexSubImage2D reads the bound read framebuffer, and an earlier pass has usually left
    // its own bound there.
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, s_pfx.copy_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.x, f.y, f.w, f.h);
    glBindTexture(GL_TEXTURE_2D, 0);
    f.copied = true;
}

// The texture serving input i of pass index (0 when it cannot be served).
GLuint input_texture(StageGl &st, int index, const pfx_pass &p, int i, Frame &f, int w, int h)
{
    PassGl &g = st.passes[index];
    const int src = p.inputs[i].source;
    // A source of 0 or more is the number of a pass in the same stage; the special inputs have
    // negative codes.
    if (src >= 0)
        return st.passes[src].tex;
    if (src == PFX_IN_SOURCE) {
        copy_window(f);
        return s_pfx.copy_tex;
    }
    if (src == PFX_IN_SOURCE_DOWN) {
        // Allocation is tried when the size changed or no texture exists. Codes 0, 0 give RGBA8
        // with linear filtering.
        if ((g.down_w != w || g.down_h != h || !g.down_tex) && !pfx_tex_alloc(&g.down_tex, &g.down_fbo, w, h, 0, 0))
            return 0;
        g.down_w = w;
        g.down_h = h;
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
        // The blit scales the presented rectangle to the size of the pass, so no full-size copy is
        // needed for it.
        g_glep.p_glBlitFramebuffer(f.x, f.y, f.x + f.w, f.y + f.h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        return g.down_tex;
    }
    if (src == PFX_IN_HISTORY)
        return g.hist_tex;
    // run_stage prepared the mask and depth map before the first pass, so these two calls hand out
    // finished textures.
    if (src == PFX_IN_MASK)
        return pfx_mask_texture();
    return pfx_depth_texture();
}

void ensure_history(PassGl &g, const pfx_pass &p, int w, int h)
{
    if (g.hist_tex && g.hist_w == w && g.hist_h == h)
        return;
    // When this fails hist_tex is 0, so the pass reads no history this frame and the allocation is
    // tried again on the next.
    if (!pfx_tex_alloc(&g.hist_tex, &g.hist_fbo, w, h, p.format, p.filter))
        return;
    g.hist_w = w;
    g.hist_h = h;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g.hist_fbo);
    // New texture storage has undefined contents; clearing makes the first frame read transparent
    // black as its history.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// u_proj from the geometry's published projection (H 256 and the screen
// centre when none is published): the focal scale to the screen height, the
// centre in picture fractions, and the aspect.
void set_projection(GLint loc, float aspect)
{
    uint32_t h = 256;
    int32_t ofx = 160 << 16, ofy = 120 << 16;
    if (!g_gl_present_hooks.postfx_projection_read(&h, &ofx, &ofy)) {
        // Set again so that nothing an unsuccessful read may have written to the three variables
        // is used.
        h = 256;
        ofx = 160 << 16;
        ofy = 120 << 16;
    }
    const float cx = static_cast<float>(ofx) / 65536.0f, cy = static_cast<float>(ofy) / 65536.0f;
    // The centre is in 16.16 fixed point on a 320 by 240 screen. The defaults give 240/256 =
    // 0.9375 and a centre of 0.5, 0.5. An ofx of 184 at aspect 4/3 gives 24/320 + 0.5 = 0.575. The
    // vertical part is flipped because window rows count from the bottom: ofy 60 gives 0.75.
    g_glep.p_glUniform4f(loc, h > 0 ? 240.0f / static_cast<float>(h) : 0.9375f, (cx - 160.0f) / (240.0f * aspect) + 0.5f,
                         cy > 0.0f ? 1.0f - cy / 240.0f : 0.5f, aspect);
}

void set_uniforms(const PassGl &g, const pfx_pass &p, const StageGl &st, bool last, const Frame &f, int w, int h)
{
    if (g.u_rcp >= 0)
        g_glep.p_glUniform2f(g.u_rcp, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
    if (g.u_size >= 0)
        g_glep.p_glUniform2f(g.u_size, static_cast<float>(w), static_cast<float>(h));
    // The last pass draws at an offset inside the window, so its gl_FragCoord starts at f.x, f.y;
    // in the passes before it, it starts at 0.
    if (g.u_org >= 0)
        g_glep.p_glUniform2i(g.u_org, last ? f.x : 0, last ? f.y : 0);
    if (g.u_uv_rect >= 0)
        g_glep.p_glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    if (g.u_time >= 0) {
        const double secs = static_cast<double>(SDL_GetPerformanceCounter() - st.start) /
                            static_cast<double>(SDL_GetPerformanceFrequency());
        g_glep.p_glUniform1f(g.u_time, static_cast<float>(secs));
    }
    // The aspect comes from the presented rectangle, not from the pass size, which scaling and
    // truncation can skew.
    if (g.u_proj >= 0)
        set_projection(g.u_proj, static_cast<float>(f.w) / static_cast<float>(f.h));
    for (int i = 0; i < p.nuniforms; ++i) {
        if (g.uniforms[i] < 0)
            continue;
        const pfx_uniform &u = p.uniforms[i];
        float v[4] = {u.v[0], u.v[1], u.v[2], u.v[3]};
        // A live value replaces the chain's value here, in any stage, and so also overrides the
        // strength and threshold that run_stage sets for bloom.
        pfx_live_uniform(u.name, v);
        switch (u.count) {
        case 1: g_glep.p_glUniform1f(g.uniforms[i], v[0]); break;
        case 2: g_glep.p_glUniform2f(g.uniforms[i], v[0], v[1]); break;
        case 3: g_glep.p_glUniform3f(g.uniforms[i], v[0], v[1], v[2]); break;
        default: g_glep.p_glUniform4f(g.uniforms[i], v[0], v[1], v[2], v[3]); break;
        }
    }
}

// Runs one pass; false when the stage must end (the pass did not compile).
bool run_pass(int stage, PfxStage &ps, StageGl &st, int index, Frame &f)
{
    const pfx_pass &p = ps.chain.passes[index];
    PassGl &g = st.passes[index];
    if (!g.prog && !build_pass(g, p)) {
        std::printf("velmorant: post effect '%s' pass '%s' did not compile; effect off\n", ps.chain.name, p.name);
        pfx_stage_failed(stage, p.name);
        return false;
    }
    const bool last = index == ps.chain.npasses - 1;
    // The last pass ignores its scale and fills the rectangle. Others truncate: 0.25 of 1283 gives
    // 320, and 0.1 of 8 gives 0, which is raised to 1 because a texture needs at least one texel.
    const int w = last ? f.w : std::max(1, static_cast<int>(p.scale * static_cast<float>(f.w)));
    const int h = last ? f.h : std::max(1, static_cast<int>(p.scale * static_cast<float>(f.h)));
    if (!last) {
        // On a generated frame a pass marked for reuse keeps the texture it already has, provided
        // the size still matches. Returning true lets the next passes read it.
        if (!f.real && p.generated && g.fbo && g.w == w && g.h == h) {
            ++g_pfx_counters.reused;
            return true;
        }
        // Without a texture the pass is skipped but the stage goes on. tex is 0 then, so the next
        // frame tries again.
        if ((g.w != w || g.h != h || !g.tex) && !pfx_tex_alloc(&g.tex, &g.fbo, w, h, p.format, p.filter))
            return true;
        g.w = w;
        g.h = h;
    }
    // The inputs are gathered before any drawing state is set, because making them binds textures
    // and framebuffers of their own. The target is therefore bound after this loop.
    GLuint inputs[PFX_MAX_INPUTS] = {};
    for (int i = 0; i < p.ninputs; ++i) {
        if (p.inputs[i].source == PFX_IN_HISTORY)
            ensure_history(g, p, w, h);
        inputs[i] = input_texture(st, index, p, i, f, w, h);
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, last ? 0 : g.fbo);
    if (last)
        glViewport(f.x, f.y, w, h);
    else
        glViewport(0, 0, w, h);
    g_glep.p_glUseProgram(g.prog);
    for (int i = 0; i < p.ninputs; ++i) {
        g_glep.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, inputs[i]);
        if (g.samplers[i] >= 0)
            g_glep.p_glUniform1i(g.samplers[i], i);
    }
    set_uniforms(g, p, st, last, f, w, h);
    if (p.blend) {
        glEnable(GL_BLEND);
        g_glep.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Screen blending: 0.5 over 0.5 gives 0.5 + 0.5 * (1 - 0.5) = 0.75, so the sum does not
        // pass 1 for colours within 0..1. The target's alpha is kept.
        g_glep.p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (p.blend)
        glDisable(GL_BLEND);
    // History moves on with real frames alone; a generated frame reads it but leaves it unchanged.
    // hist_fbo is 0 when its allocation failed.
    if (f.real && ps.uses_history[index] && g.hist_fbo) {
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : g.fbo);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
        const int sx = last ? f.x : 0, sy = last ? f.y : 0;
        g_glep.p_glBlitFramebuffer(sx, sy, sx + w, sy + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    return true;
}

void run_stage(int stage, Frame &f)
{
    if (!pfx_stage_load(stage))
        return;
    PfxStage &ps = *pfx_stage(stage);
    if (ps.chain.uses_mask) {
        // Prepared at most once per call, for the first stage that needs it. Without a usable map
        // the stage is skipped and the window keeps its picture.
        if (f.mask_ready < 0)
            f.mask_ready = pfx_prepare_mask(f.capture, f.w, f.h) ? 1 : 0;
        if (!f.mask_ready)
            return;
    }
    if (ps.chain.uses_depth) {
        if (f.depth_ready < 0)
            f.depth_ready = pfx_prepare_depth(f.capture, f.w, f.h) ? 1 : 0;
        if (!f.depth_ready)
            return;
    }
    StageGl &st = s_pfx.stages[stage];
    // Written into the chain on each run, so a new setting takes effect without loading the preset
    // again.
    if (stage == 0) {
        const float strength = gl_renderer_get_bloom(), thr = pfx_bloom_threshold();
        pfx_chain_set_uniform(&ps.chain, "u_strength", 1, &strength);
        pfx_chain_set_uniform(&ps.chain, "u_thr", 1, &thr);
    }
    if (!st.start)
        st.start = SDL_GetPerformanceCounter();
    f.copied = false;
    for (int i = 0; i < ps.chain.npasses; ++i)
        if (!run_pass(stage, ps, st, i, f))
            break;
    // Counting down leaves texture unit 0 active, as the code outside the stages expects.
    for (int u = 3; u >= 0; --u) {
        g_glep.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glUseProgram(0);
    if (stage == 0)
        ++g_pfx_counters.bloom_passes;
    else if (stage >= 2)
        ++g_pfx_counters.paa_passes;
}

} // namespace

void postfx_present(int capture, int real_frame, int x, int y, int width, int height)
{
    if (!g_glr.ctx)
        return;
    // A negative origin is cut off rather than moved: x -10 with width 650 becomes x 0 with width
    // 640.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (width <= 7 || height <= 7) {
        // The notes describe this frame's surfaces, so they are dropped even when no stage runs.
        pfx_clear_notes();
        return;
    }
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The passes assume these four are off. A scissor left on would also clip the framebuffer
    // blits.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    Frame f{x, y, width, height, real_frame, capture, false, -1, -1};
    // Ascending order puts FXAA last, so it smooths the picture with bloom and the player's preset
    // already in it.
    for (int stage = 0; stage < kStages; ++stage)
        if (pfx_stage_active(stage, real_frame))
            run_stage(stage, f);
    // Enabling is enough, because the four capabilities are off by now.
    const auto restore = [](GLenum cap, GLboolean on) {
        if (on)
            glEnable(cap);
    };
    restore(GL_BLEND, blend);
    restore(GL_DEPTH_TEST, depth);
    restore(GL_SCISSOR_TEST, scissor);
    restore(GL_STENCIL_TEST, stencil);
    pfx_clear_notes();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
}

void postfx_release_stage(int stage)
{
    if (stage < 0 || stage >= kStages)
        return;
    StageGl &st = s_pfx.stages[stage];
    // Without a context the names cannot be deleted, so the record alone is cleared.
    if (g_glr.ctx)
        for (PassGl &g : st.passes)
            release_pass(g);
    st = StageGl{};
}

void postfx_release_all(void)
{
    for (int i = 0; i < kStages; ++i)
        postfx_release_stage(i);
    if (g_glr.ctx && s_pfx.copy_tex)
        glDeleteTextures(1, &s_pfx.copy_tex);
    // The mask, the depth map and the private surface copies belong to the capture code, which
    // releases them itself.
    pfx_capture_release();
    s_pfx = PostFx{};
}
