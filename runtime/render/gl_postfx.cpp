// The post-effect runtime (see gl_postfx.h).
#include "gl_postfx.h"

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

constexpr int kStages = 4;
constexpr int kUserStage = 1;

struct PassGl {
    GLuint prog, tex, fbo, down_tex, down_fbo, hist_tex, hist_fbo;
    int w, h, down_w, down_h, hist_w, hist_h;
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint samplers[PFX_MAX_INPUTS], uniforms[PFX_MAX_UNIFORMS];
};

struct StageGl {
    PassGl passes[PFX_MAX_PASSES];
    uint64_t start;
};

// The bloom-source mask: the stencil of the presented surface (bit 1) read
// into a private R8 texture through a framebuffer sharing the surface's
// depth-stencil renderbuffer, then mapped onto the presented size.
struct MaskCapture {
    GLuint fill_prog, map_prog;
    GLint u_v, u_s, u_src, u_dst;
    GLuint tex, fbo; // presented size
    int w, h;
    bool ok;
    GLuint stencil_tex, stencil_fbo, stencil_rb; // the surface's size
    int stencil_w, stencil_h;
    // The note of the presented surface.
    bool noted;
    GLuint rb;
    int tw, th, rect[4];
};

struct PostFx {
    StageGl stages[kStages];
    GLuint copy_tex;
    int copy_w, copy_h;
    MaskCapture mask;
};

PostFx s_pfx;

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
        const std::string decl = std::string(k_types[u.count - 1]) + " " + u.name + ";";
        if (!std::strstr(p.shader, decl.c_str()))
            src += "uniform " + decl + "\n";
    }
    return src + p.shader;
}

void delete_tex_fbo(GLuint *tex, GLuint *fbo)
{
    if (*fbo)
        g_glep.p_glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    *tex = *fbo = 0;
}

// A pass texture of the format (0 RGBA8, 1 RGBA16F) with its framebuffer.
bool alloc_target(GLuint *tex, GLuint *fbo, int w, int h, int format, int nearest)
{
    delete_tex_fbo(tex, fbo);
    *tex = format == 1 ? make_tex(GL_RGBA16F, w, h, GL_RGBA, GL_FLOAT) : make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, *tex);
    const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return *tex && make_fbo(fbo, *tex, 0);
}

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
    delete_tex_fbo(&g.tex, &g.fbo);
    delete_tex_fbo(&g.down_tex, &g.down_fbo);
    delete_tex_fbo(&g.hist_tex, &g.hist_fbo);
    g = PassGl{};
}

struct Frame {
    int x, y, w, h;
    int real, capture;
    bool copied;      // the window copy of this stage is made
    int mask_ready;   // -1 not prepared yet in this call, else 0 or 1
};

void copy_window(Frame &f)
{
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
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, s_pfx.copy_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.x, f.y, f.w, f.h);
    glBindTexture(GL_TEXTURE_2D, 0);
    f.copied = true;
}

const char k_mask_fill_fs[] = "#version 330\nuniform float u_v; out vec4 o;\nvoid main() { o = vec4(u_v); }\n";
const char k_mask_map_fs[] =
    "#version 330\nuniform sampler2D u_s; uniform vec4 u_src; uniform vec4 u_dst; out vec4 o;\n"
    "void main() {\n"
    "    vec2 f = gl_FragCoord.xy;\n"
    "    float x = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);\n"
    "    float y = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);\n"
    "    o = vec4(texelFetch(u_s, ivec2(x, y), 0).r);\n"
    "}\n";

bool mask_programs()
{
    MaskCapture &m = s_pfx.mask;
    if (!m.fill_prog)
        m.fill_prog = build_program_ex(kGlFullscreenVs, k_mask_fill_fs, 0);
    if (!m.map_prog)
        m.map_prog = build_program_ex(kGlFullscreenVs, k_mask_map_fs, 0);
    if (!m.fill_prog || !m.map_prog)
        return false;
    m.u_v = g_glep.p_glGetUniformLocation(m.fill_prog, "u_v");
    m.u_s = g_glep.p_glGetUniformLocation(m.map_prog, "u_s");
    m.u_src = g_glep.p_glGetUniformLocation(m.map_prog, "u_src");
    m.u_dst = g_glep.p_glGetUniformLocation(m.map_prog, "u_dst");
    return true;
}

bool r8_target(GLuint *tex, GLuint *fbo, int w, int h, GLuint rb)
{
    delete_tex_fbo(tex, fbo);
    *tex = make_tex(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return *tex && make_fbo(fbo, *tex, rb);
}

void draw_full()
{
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
}

// 1 where the noted surface's stencil has bit 1 within its noted
// rectangle, 0 elsewhere in it.
bool read_stencil_mark()
{
    MaskCapture &m = s_pfx.mask;
    if (m.stencil_rb != m.rb || m.stencil_w != m.tw || m.stencil_h != m.th || !m.stencil_fbo) {
        if (!r8_target(&m.stencil_tex, &m.stencil_fbo, m.tw, m.th, m.rb))
            return false;
        m.stencil_rb = m.rb;
        m.stencil_w = m.tw;
        m.stencil_h = m.th;
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, m.stencil_fbo);
    glViewport(0, 0, m.tw, m.th);
    glEnable(GL_SCISSOR_TEST);
    glScissor(m.rect[0], m.rect[1], m.rect[2] - m.rect[0], m.rect[3] - m.rect[1]);
    g_glep.p_glUseProgram(m.fill_prog);
    g_glep.p_glUniform1f(m.u_v, 0.0f);
    draw_full();
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0);
    glStencilFunc(GL_EQUAL, 2, 2);
    g_glep.p_glUniform1f(m.u_v, 1.0f);
    draw_full();
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

// The mask at the presented size, rebuilt from the noted surface when there
// is one; false while no mask was ever built.
bool prepare_mask(int capture, const Frame &f)
{
    MaskCapture &m = s_pfx.mask;
    if (!mask_programs())
        return false;
    if (m.w != f.w || m.h != f.h || !m.tex) {
        m.ok = false;
        if (!r8_target(&m.tex, &m.fbo, f.w, f.h, 0))
            return false;
        m.w = f.w;
        m.h = f.h;
    }
    if (capture && m.noted && read_stencil_mark()) {
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
        glViewport(0, 0, m.w, m.h);
        g_glep.p_glUseProgram(m.map_prog);
        g_glep.p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m.stencil_tex);
        g_glep.p_glUniform1i(m.u_s, 0);
        g_glep.p_glUniform4f(m.u_src, static_cast<float>(m.rect[0]), static_cast<float>(m.rect[1]),
                             static_cast<float>(m.rect[2]), static_cast<float>(m.rect[3]));
        g_glep.p_glUniform4f(m.u_dst, 0.0f, static_cast<float>(m.w), static_cast<float>(m.h), 0.0f);
        draw_full();
        glBindTexture(GL_TEXTURE_2D, 0);
        g_glep.p_glUseProgram(0);
        m.ok = true;
    }
    return m.ok;
}

// The texture serving input i of pass index (0 when it cannot be served).
GLuint input_texture(StageGl &st, int index, const pfx_pass &p, int i, Frame &f, int w, int h)
{
    PassGl &g = st.passes[index];
    const int src = p.inputs[i].source;
    if (src >= 0)
        return st.passes[src].tex;
    if (src == PFX_IN_SOURCE) {
        copy_window(f);
        return s_pfx.copy_tex;
    }
    if (src == PFX_IN_SOURCE_DOWN) {
        if ((g.down_w != w || g.down_h != h || !g.down_tex) && !alloc_target(&g.down_tex, &g.down_fbo, w, h, 0, 0))
            return 0;
        g.down_w = w;
        g.down_h = h;
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
        g_glep.p_glBlitFramebuffer(f.x, f.y, f.x + f.w, f.y + f.h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        return g.down_tex;
    }
    if (src == PFX_IN_HISTORY)
        return g.hist_tex;
    if (src == PFX_IN_MASK)
        return s_pfx.mask.tex;
    return 0; // the depth map is not captured in this build
}

void ensure_history(PassGl &g, const pfx_pass &p, int w, int h)
{
    if (g.hist_tex && g.hist_w == w && g.hist_h == h)
        return;
    if (!alloc_target(&g.hist_tex, &g.hist_fbo, w, h, p.format, p.filter))
        return;
    g.hist_w = w;
    g.hist_h = h;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g.hist_fbo);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

void set_uniforms(const PassGl &g, const pfx_pass &p, const StageGl &st, bool last, const Frame &f, int w, int h)
{
    if (g.u_rcp >= 0)
        g_glep.p_glUniform2f(g.u_rcp, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
    if (g.u_size >= 0)
        g_glep.p_glUniform2f(g.u_size, static_cast<float>(w), static_cast<float>(h));
    if (g.u_org >= 0)
        g_glep.p_glUniform2i(g.u_org, last ? f.x : 0, last ? f.y : 0);
    if (g.u_uv_rect >= 0)
        g_glep.p_glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    if (g.u_time >= 0) {
        const double secs = static_cast<double>(SDL_GetPerformanceCounter() - st.start) /
                            static_cast<double>(SDL_GetPerformanceFrequency());
        g_glep.p_glUniform1f(g.u_time, static_cast<float>(secs));
    }
    if (g.u_proj >= 0) {
        // Without a published projection: H 256 and the screen centre.
        const float aspect = static_cast<float>(f.w) / static_cast<float>(f.h);
        g_glep.p_glUniform4f(g.u_proj, 240.0f / 256.0f, 0.5f, 0.5f, aspect);
    }
    for (int i = 0; i < p.nuniforms; ++i) {
        if (g.uniforms[i] < 0)
            continue;
        const pfx_uniform &u = p.uniforms[i];
        float v[4] = {u.v[0], u.v[1], u.v[2], u.v[3]};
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
    const int w = last ? f.w : std::max(1, static_cast<int>(p.scale * static_cast<float>(f.w)));
    const int h = last ? f.h : std::max(1, static_cast<int>(p.scale * static_cast<float>(f.h)));
    if (!last) {
        if (!f.real && p.generated && g.fbo && g.w == w && g.h == h) {
            ++g_pfx_counters.reused;
            return true;
        }
        if ((g.w != w || g.h != h || !g.tex) && !alloc_target(&g.tex, &g.fbo, w, h, p.format, p.filter))
            return true;
        g.w = w;
        g.h = h;
    }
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
        g_glep.p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (p.blend)
        glDisable(GL_BLEND);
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
    if (ps.chain.uses_depth)
        return; // no depth map is captured yet
    if (ps.chain.uses_mask) {
        if (f.mask_ready < 0)
            f.mask_ready = prepare_mask(f.capture, f) ? 1 : 0;
        if (!f.mask_ready)
            return;
    }
    StageGl &st = s_pfx.stages[stage];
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

void postfx_note_source(unsigned fbo, unsigned texture, int extent_x, int extent_y, int x, int y, int w, int h)
{
    MaskCapture &m = s_pfx.mask;
    m.noted = false;
    if (!pfx_bcls_on() || extent_x <= 0 || extent_y <= 0 || !texture || !fbo)
        return;
    m.rb = fbo == g_glr.hr_fbo ? g_glr.hr_rb : 0;
    if (!m.rb)
        return;
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto texel = [](int v, int size, int extent) {
        return static_cast<int>(std::lround(static_cast<double>(v) * size / extent));
    };
    m.tw = tw;
    m.th = th;
    m.rect[0] = texel(x, tw, extent_x);
    m.rect[1] = texel(y, th, extent_y);
    m.rect[2] = texel(x + w, tw, extent_x);
    m.rect[3] = texel(y + h, th, extent_y);
    m.noted = true;
}

void postfx_present(int capture, int real_frame, int x, int y, int width, int height)
{
    if (!g_glr.ctx)
        return;
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    if (width <= 7 || height <= 7) {
        s_pfx.mask.noted = false;
        return;
    }
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    Frame f{x, y, width, height, real_frame, capture, false, -1};
    for (int stage = 0; stage < kStages; ++stage)
        if (pfx_stage_active(stage, real_frame))
            run_stage(stage, f);
    const auto restore = [](GLenum cap, GLboolean on) {
        if (on)
            glEnable(cap);
    };
    restore(GL_BLEND, blend);
    restore(GL_DEPTH_TEST, depth);
    restore(GL_SCISSOR_TEST, scissor);
    restore(GL_STENCIL_TEST, stencil);
    s_pfx.mask.noted = false;
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
}

void postfx_release_stage(int stage)
{
    if (stage < 0 || stage >= kStages)
        return;
    StageGl &st = s_pfx.stages[stage];
    if (g_glr.ctx)
        for (PassGl &g : st.passes)
            release_pass(g);
    st = StageGl{};
}

void postfx_release_all(void)
{
    for (int i = 0; i < kStages; ++i)
        postfx_release_stage(i);
    if (g_glr.ctx) {
        MaskCapture &m = s_pfx.mask;
        if (s_pfx.copy_tex)
            glDeleteTextures(1, &s_pfx.copy_tex);
        delete_tex_fbo(&m.tex, &m.fbo);
        delete_tex_fbo(&m.stencil_tex, &m.stencil_fbo);
        for (GLuint prog : {m.fill_prog, m.map_prog})
            if (prog && g_glep.p_glDeleteProgram)
                g_glep.p_glDeleteProgram(prog);
    }
    s_pfx = PostFx{};
}
