// The post-effect preset parser, its loaders and the built-in shaders and
// presets (see pfx_chain.h).
#include "pfx_chain.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- Built-in shader bodies (wrapped by the runtime, which declares the
// samplers, the preset's uniforms, u_rcp, u_size, u_org, v_uv and o) ----

const char k_fxaa[] = R"(float fx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float fx_at(vec2 p) { return fx_luma(texture(u_tex, p).rgb); }
void main() {
    vec2 uv = v_uv;
    vec3 cM = texture(u_tex, uv).rgb;
    float lM = fx_luma(cM);
    float lN = fx_at(uv + vec2(0.0, u_rcp.y)), lS = fx_at(uv - vec2(0.0, u_rcp.y));
    float lE = fx_at(uv + vec2(u_rcp.x, 0.0)), lW = fx_at(uv - vec2(u_rcp.x, 0.0));
    float hi = max(lM, max(max(lN, lS), max(lE, lW)));
    float lo = min(lM, min(min(lN, lS), min(lE, lW)));
    float range = hi - lo;
    bool hq = u_quality > 0.5;
    if (range < max(hq ? 0.0417 : 0.0625, 0.125 * hi)) { o = vec4(cM, 1.0); return; }
    float lNW = fx_at(uv + vec2(-u_rcp.x, u_rcp.y)), lNE = fx_at(uv + u_rcp);
    float lSW = fx_at(uv - u_rcp), lSE = fx_at(uv + vec2(u_rcp.x, -u_rcp.y));
    float eh = abs(lNW + lNE - 2.0 * lN) + 2.0 * abs(lW + lE - 2.0 * lM) + abs(lSW + lSE - 2.0 * lS);
    float ev = abs(lNW + lSW - 2.0 * lW) + 2.0 * abs(lN + lS - 2.0 * lM) + abs(lNE + lSE - 2.0 * lE);
    bool horz = eh >= ev;
    float l1 = horz ? lS : lW, l2 = horz ? lN : lE;
    float g1 = abs(l1 - lM), g2 = abs(l2 - lM);
    float stp = horz ? u_rcp.y : u_rcp.x;
    float lEdge = 0.5 * (l2 + lM);
    if (g1 >= g2) { stp = -stp; lEdge = 0.5 * (l1 + lM); }
    float gs = 0.25 * max(g1, g2);
    vec2 cur = uv + (horz ? vec2(0.0, 0.5 * stp) : vec2(0.5 * stp, 0.0));
    vec2 off = horz ? vec2(u_rcp.x, 0.0) : vec2(0.0, u_rcp.y);
    vec2 p1 = cur - off, p2 = cur + off;
    float e1 = fx_at(p1) - lEdge, e2 = fx_at(p2) - lEdge;
    bool d1 = abs(e1) >= gs, d2 = abs(e2) >= gs;
    int probes = hq ? 12 : 8;
    for (int i = 1; i < probes && !(d1 && d2); ++i) {
        float q = i == 1 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!d1) { p1 -= off * q; e1 = fx_at(p1) - lEdge; d1 = abs(e1) >= gs; }
        if (!d2) { p2 += off * q; e2 = fx_at(p2) - lEdge; d2 = abs(e2) >= gs; }
    }
    float dist1 = horz ? uv.x - p1.x : uv.y - p1.y;
    float dist2 = horz ? p2.x - uv.x : p2.y - uv.y;
    float eNear = dist1 < dist2 ? e1 : e2;
    bool good = (eNear < 0.0) != (lM - lEdge < 0.0);
    float pix = good ? 0.5 - min(dist1, dist2) / (dist1 + dist2) : 0.0;
    float avg = (2.0 * (lN + lS + lE + lW) + lNW + lNE + lSW + lSE) / 12.0;
    float sx = clamp(abs(avg - lM) / range, 0.0, 1.0);
    float sub = (3.0 - 2.0 * sx) * sx * sx;
    float fin = max(pix, sub * sub * 0.75);
    vec2 f = uv + (horz ? vec2(0.0, fin * stp) : vec2(fin * stp, 0.0));
    o = vec4(texture(u_tex, f).rgb, 1.0);
}
)";

// The four mask reads sit a quarter of 1/u_size off the centre, so a half-marked spot counts half.
// The knee spans u_thr - 0.15 to u_thr + 0.15. With u_thr 0.55, brightness 0.55 gives s = 0.15 *
// 0.15 / 0.6 = 0.0375; at 0.70 the curve reaches 0.15 and meets the straight line l - u_thr, so no
// step shows. Scaling c by one factor keeps the hue, and the floor of 0.0001 avoids a division by
// zero on black.
const char k_bloom_bright[] = R"(void main() {
    vec2 d = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + d).r + texture(u_mask, v_uv - d).r +
                      texture(u_mask, v_uv + vec2(d.x, -d.y)).r + texture(u_mask, v_uv + vec2(-d.x, d.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    o = vec4(c * max(s, l - u_thr) / max(l, 0.0001), 1.0);
}
)";

// The weights sum to 1 (0.227 + 2 * 0.316 + 2 * 0.070), so repeated passes keep the brightness.
// The offsets fall between texels and count on linear filtering: with u_dir of length 1, five
// reads cover nine texels. A longer u_dir stretches the offsets, so 3 puts the outer reads about
// 9.7 texels away.
const char k_blur[] = R"(void main() {
    vec2 st = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + st * 1.3846154).rgb + texture(u_tex, v_uv - st * 1.3846154).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + st * 3.2307692).rgb + texture(u_tex, v_uv - st * 3.2307692).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The last pass covers the presented rectangle, the mask's own size, so
// v_uv lands on the centre of the mask texel at gl_FragCoord - u_org; the
// mask's nearest filter reads that texel, and a filtered read costs a
// software rasterizer far less than texelFetch.
const char k_bloom_composite[] = R"(void main() {
    if (texture(u_mask, v_uv).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Both pointers refer to static text, so nobody frees them; a chain gets its own heap copy of a
// shader body.
struct NamedText {
    const char *name;
    const char *text;
};

// The names are what a preset writes after "builtin:". Renaming one breaks the presets above that
// load it, and the failure shows only when they are parsed.
const NamedText k_shaders[] = {
    {"fxaa", k_fxaa},
    {"bloom_bright", k_bloom_bright},
    {"blur", k_blur},
    {"bloom_composite", k_bloom_composite},
};

// ---- Built-in presets ----

const char k_preset_fxaa[] = "pfx 1\n"
                             "pass fxaa\n"
                             "shader builtin:fxaa\n"
                             "input u_tex source\n"
                             "uniform u_quality 0\n";

// Differs from the plain preset in u_quality alone. Above 0.5 the shader lowers its contrast floor
// from 0.0625 to 0.0417 and raises the probe limit from 8 to 12, which extends the edge search
// from 12.5 to 28.5 pixels each way.
const char k_preset_fxaa_hq[] = "pfx 1\n"
                                "pass fxaa\n"
                                "shader builtin:fxaa\n"
                                "input u_tex source\n"
                                "uniform u_quality 1\n";

// The order of the passes matters, as each blur reads "previous". The composite has to stay last,
// since check_passes refuses a blend on an earlier pass. It carries no scale or generated line
// because the parser fixes both for the last pass. Each uniform name must match the one its shader
// body uses.
const char k_preset_bloom[] = "# Bloom: the bright parts of bloom-source pixels (3D geometry and\n"
                              "# additive semi-transparent texels, marked in the mask) are taken at a\n"
                              "# quarter of the presented size, blurred three times in each direction\n"
                              "# with a widening step, and laid over the window with a screen blend\n"
                              "# where the mask is set. The blurred passes are reused on generated\n"
                              "# frames; only the composite runs again.\n"
                              "pfx 1\n"
                              "pass bright\n"
                              "shader builtin:bloom_bright\n"
                              "input u_tex source_down\n"
                              "input u_mask mask\n"
                              "scale 0.25\n"
                              "format rgba16f\n"
                              "uniform u_thr 0.55\n"
                              "generated reuse\n"
                              "pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 1 0\n"
                              "pass v1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 0 1\n"
                              "pass h2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 2 0\n"
                              "pass v2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 0 2\n"
                              "pass h3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 3 0\n"
                              "pass v3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\n"
                              "generated reuse\nuniform u_dir 0 3\n"
                              "pass composite\n"
                              "shader builtin:bloom_composite\n"
                              "input u_bloom previous\n"
                              "input u_mask mask\n"
                              "blend screen\n"
                              "uniform u_strength 1.0\n";

// The names are the words pfx_chain_builtin accepts, and the one matched also becomes the name of
// the chain.
const NamedText k_presets[] = {
    {"bloom", k_preset_bloom},
    {"fxaa", k_preset_fxaa},
    {"fxaa_hq", k_preset_fxaa_hq},
};

// Marks a shader path that names a table entry instead of a file.
const char k_builtin_prefix[] = "builtin:";
// The terminator is left out, which gives 8: "builtin:blur" compares equal over 8 characters and
// the name "blur" starts at offset 8.
constexpr size_t kPrefixLen = sizeof k_builtin_prefix - 1;
// These limits exclude the terminator, so token buffers are declared one character larger. A
// longer token is cut without an error.
constexpr size_t kWordChars = 31;  // keywords, names, sources, numbers
constexpr size_t kEnumChars = 15;  // version, format, filter, generated, blend
constexpr size_t kPathChars = 511; // shader paths
// Smaller than kMessage, so a loader's text fits whole when take_shader passes it on through fail.
constexpr size_t kLoaderErr = 160;
constexpr size_t kMessage = 200;
constexpr size_t kJoinedPath = 1024;

// Does nothing without a buffer, so callers may pass a null err or a zero size. Longer text is cut
// to fit and still terminated.
void put_error(char *err, size_t errsz, const char *fmt, ...)
{
    if (!err || errsz == 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, errsz, fmt, ap);
    va_end(ap);
}

// Uses malloc because shader bodies are released with std::free, in take_shader and
// pfx_chain_free. Returns null when memory runs out; the caller reports it.
char *heap_copy(const char *text)
{
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// ---- Lexing: one line at a time ----

bool ends_token(char c)
{
    // The terminator and the newline are in the set so that a token cannot run past its line or
    // the text. A '#' also ends a token in mid-word: "blur#x" gives "blur".
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#';
}

struct Line {
    const char *p; // next character of the line's useful part
};

// The next token of the line, cut to max characters (the rest skipped);
// empty at the end of the useful part.
void next_token(Line &ln, char *out, size_t max)
{
    // Skipping '\r' as blank lets files with CRLF line ends parse like the others. The newline is
    // not skipped, so once a line is used up, further calls keep returning an empty token.
    while (*ln.p == ' ' || *ln.p == '\t' || *ln.p == '\r')
        ++ln.p;
    size_t n = 0;
    while (!ends_token(*ln.p)) {
        // Characters over max are still consumed; otherwise the tail of a long word would come
        // back as the next token. The buffer needs max + 1 characters for the terminator.
        if (n < max)
            out[n++] = *ln.p;
        ++ln.p;
    }
    out[n] = '\0';
}

// State of one parse. The chain belongs to the caller and is filled in place, so it is partly
// built whenever failed is set. Nothing here owns memory.
struct Parser {
    pfx_chain *c;
    pfx_shader_loader loader;
    const char *base;
    char msg[kMessage];
    bool failed;
};

// Records the message and leaves the clean-up to pfx_chain_parse, which knows the line number and
// tests failed after each directive. Text taken from a file or loader is passed as an argument to
// "%s", so a '%' in it is not read as a format.
void fail(Parser &ps, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(ps.msg, sizeof ps.msg, fmt, ap);
    va_end(ap);
    ps.failed = true;
}

// The pass opened last, to which the directives that follow apply; null before the first "pass"
// line.
pfx_pass *current(Parser &ps)
{
    return ps.c->npasses > 0 ? &ps.c->passes[ps.c->npasses - 1] : nullptr;
}

void copy_name(char *dst, const char *src)
{
    std::snprintf(dst, PFX_NAME_CHARS, "%s", src);
}

// The name is compared after the cut to 31 characters, so two names that differ only beyond that
// count as duplicates.
void open_pass(Parser &ps, Line &ln)
{
    char name[kWordChars + 1];
    next_token(ln, name, kWordChars);
    pfx_chain *c = ps.c;
    if (c->npasses >= PFX_MAX_PASSES)
        return fail(ps, "more than %d passes", PFX_MAX_PASSES);
    if (!name[0])
        return fail(ps, "pass needs a name");
    for (int i = 0; i < c->npasses; ++i)
        if (std::strcmp(c->passes[i].name, name) == 0)
            return fail(ps, "duplicate pass '%s'", name);
    pfx_pass &p = c->passes[c->npasses++];
    // Clearing the slot sets shader to null, which lets a later failure free the chain before a
    // body is loaded. It also sets the defaults of omitted directives: rgba8, linear, replace and
    // run are all 0. Scale is the exception and is set by hand, as 0 is not a valid scale.
    std::memset(&p, 0, sizeof p);
    copy_name(p.name, name);
    p.scale = 1.0f;
}

void take_shader(Parser &ps, Line &ln, pfx_pass &p)
{
    char path[kPathChars + 1];
    next_token(ln, path, kPathChars);
    if (!path[0])
        return fail(ps, "shader needs an argument");
    char lerr[kLoaderErr] = "";
    // The loader returns a heap block that the pass then owns, or null with its reason in lerr.
    char *body = ps.loader(path, ps.base, lerr, sizeof lerr);
    if (!body)
        return fail(ps, "%s", lerr);
    // A second shader line in a pass replaces the first, whose body would leak without this. On a
    // pass's first shader line the pointer is null and free does nothing.
    std::free(p.shader);
    p.shader = body;
}

// Has to differ from every value input_source can return otherwise: the named codes, the pass
// indexes, and the -1 that "previous" gives in the first pass.
constexpr int kNoSource = -100;

// The source code of an input word for the pass at index, or kNoSource.
int input_source(const pfx_chain &c, int index, const char *word)
{
    // The fixed words are tried before pass names, so a pass called "mask" or "previous" can be
    // declared but not read by that name.
    static const struct {
        const char *word;
        int code;
    } k_named[] = {{"source", PFX_IN_SOURCE},
                   {"mask", PFX_IN_MASK},
                   {"source_down", PFX_IN_SOURCE_DOWN},
                   {"depth", PFX_IN_DEPTH},
                   {"history", PFX_IN_HISTORY}};
    for (const auto &n : k_named)
        if (std::strcmp(word, n.word) == 0)
            return n.code;
    // For the pass at index 3 this is 2; for the first pass it is -1, which take_input turns into
    // an error.
    if (std::strcmp(word, "previous") == 0)
        return index - 1;
    // Stops before index, so a pass can read neither itself nor a later pass, and running the
    // passes in order finds each such input already drawn.
    for (int i = 0; i < index; ++i)
        if (std::strcmp(c.passes[i].name, word) == 0)
            return i;
    return kNoSource;
}

void take_input(Parser &ps, Line &ln, pfx_pass &p)
{
    char sampler[kWordChars + 1], source[kWordChars + 1];
    next_token(ln, sampler, kWordChars);
    next_token(ln, source, kWordChars);
    if (!sampler[0] || !source[0])
        return fail(ps, "input <sampler> <source>");
    if (p.ninputs >= PFX_MAX_INPUTS)
        return fail(ps, "more than %d inputs", PFX_MAX_INPUTS);
    // The pass being filled is the last one opened, hence npasses - 1.
    const int code = input_source(*ps.c, ps.c->npasses - 1, source);
    // The word is tested along with the code, so a -1 reached by any other word is not reported as
    // a missing previous pass.
    if (code == -1 && std::strcmp(source, "previous") == 0)
        return fail(ps, "the first pass has no previous");
    if (code == kNoSource)
        return fail(ps, "unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", source);
    // Gathered over all passes with an or, so one use anywhere in the chain leaves the flag set.
    // The comparison is evaluated before the |=.
    ps.c->uses_mask |= code == PFX_IN_MASK;
    ps.c->uses_depth |= code == PFX_IN_DEPTH;
    pfx_input &in = p.inputs[p.ninputs++];
    copy_name(in.sampler, sampler);
    in.source = code;
}

// The whole word has to be a number: "1.5" passes, "1.5x" stops at the x and is refused. out may
// be written even when the result is false.
bool parse_float(const char *word, float &out)
{
    if (!word[0])
        return false;
    char *end = nullptr;
    out = std::strtof(word, &end);
    return end && *end == '\0';
}

void take_scale(Parser &ps, Line &ln, pfx_pass &p)
{
    char word[kWordChars + 1];
    next_token(ln, word, kWordChars);
    char *end = nullptr;
    const float v = word[0] ? std::strtof(word, &end) : 0.0f;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. A missing word arrives as 0 and fails in the same way.
    if (!(v > 0.0f && v <= 4.0f))
        return fail(ps, "scale must be in (0, 4]");
    p.scale = v;
}

// An enumerated value: 0 for word a, 1 for word b, else the failure text.
void take_choice(Parser &ps, Line &ln, int32_t &field, const char *a, const char *b, const char *refusal)
{
    char word[kEnumChars + 1];
    next_token(ln, word, kEnumChars);
    if (std::strcmp(word, a) == 0)
        field = 0;
    else if (std::strcmp(word, b) == 0)
        field = 1;
    else
        fail(ps, "%s", refusal);
}

void take_uniform(Parser &ps, Line &ln, pfx_pass &p)
{
    char name[kWordChars + 1];
    next_token(ln, name, kWordChars);
    if (p.nuniforms >= PFX_MAX_UNIFORMS)
        return fail(ps, "more than %d uniforms", PFX_MAX_UNIFORMS);
    if (!name[0])
        return fail(ps, "uniform needs a name");
    // Built apart from the pass and appended at the end, so a bad number leaves no half-filled
    // entry. Values not given stay 0: "u_dir 1 0" stores 1, 0, 0, 0 with a count of 2.
    pfx_uniform u{};
    copy_name(u.name, name);
    for (int i = 0; i < 4; ++i) {
        char word[kWordChars + 1];
        next_token(ln, word, kWordChars);
        if (!word[0])
            break;
        if (!parse_float(word, u.v[i]))
            return fail(ps, "bad number '%s'", word);
        u.count = i + 1;
    }
    if (u.count == 0)
        return fail(ps, "uniform '%s' needs 1..4 values", name);
    p.uniforms[p.nuniforms++] = u;
}

void directive(Parser &ps, const char *key, Line &ln)
{
    // Handled ahead of the check below, as it is the one directive allowed while no pass is open.
    if (std::strcmp(key, "pass") == 0)
        return open_pass(ps, ln);
    pfx_pass *p = current(ps);
    if (!p)
        return fail(ps, "'%s' outside a pass", key);
    if (std::strcmp(key, "shader") == 0)
        take_shader(ps, ln, *p);
    else if (std::strcmp(key, "input") == 0)
        take_input(ps, ln, *p);
    else if (std::strcmp(key, "scale") == 0)
        take_scale(ps, ln, *p);
    else if (std::strcmp(key, "format") == 0)
        take_choice(ps, ln, p->format, "rgba8", "rgba16f", "format must be rgba8 or rgba16f");
    else if (std::strcmp(key, "filter") == 0)
        take_choice(ps, ln, p->filter, "linear", "nearest", "filter must be linear or nearest");
    else if (std::strcmp(key, "blend") == 0)
        take_choice(ps, ln, p->blend, "replace", "screen", "blend must be replace or screen");
    else if (std::strcmp(key, "generated") == 0)
        take_choice(ps, ln, p->generated, "run", "reuse", "generated must be reuse or run");
    else if (std::strcmp(key, "uniform") == 0)
        take_uniform(ps, ln, *p);
    else
        fail(ps, "unknown directive '%s'", key);
}

// Both tokens are compared as text, so "pfx 1" is accepted and "pfx 1.0" or "pfx 2" is not.
bool header_line(Line &ln)
{
    char word[kWordChars + 1], version[kEnumChars + 1];
    next_token(ln, word, kWordChars);
    next_token(ln, version, kEnumChars);
    return std::strcmp(word, "pfx") == 0 && std::strcmp(version, "1") == 0;
}

// The checks on the whole chain; false with the message (no line).
bool check_passes(Parser &ps)
{
    // These checks wait for the end of the text, because a shader may come anywhere in its pass
    // and only then is it known which pass is last.
    const pfx_chain &c = *ps.c;
    for (int i = 0; i < c.npasses; ++i) {
        const pfx_pass &p = c.passes[i];
        if (!p.shader) {
            fail(ps, "pass '%s' has no shader", p.name);
            return false;
        }
        if (p.blend && i != c.npasses - 1) {
            fail(ps, "pass '%s': only the last pass may blend", p.name);
            return false;
        }
    }
    return true;
}

// The one way out for a parse that fails after it has begun: it writes the message, then frees the
// bodies loaded so far, leaving a chain of no passes. A negative line drops the "line N:" prefix.
// Returns 0 so that callers can return it directly.
int give_up(pfx_chain *c, char *err, size_t errsz, const char *msg, int line)
{
    if (line >= 0)
        put_error(err, errsz, "line %d: %s", line, msg);
    else
        put_error(err, errsz, "%s", msg);
    pfx_chain_free(c);
    return 0;
}

} // namespace

// New passes are added after those out already counts, and the mask and depth flags are only ever
// set, so the caller must hand in a zeroed chain. A null loader limits shaders to the built-in
// ones. On success the chain owns its shader bodies and keeps no pointer into text.
int pfx_chain_parse(const char *text, const char *name, pfx_shader_loader loader, const char *base, pfx_chain *out,
                    char *err, size_t errsz)
{
    if (!out)
        return 0;
    copy_name(out->name, name ? name : "");
    Parser ps{out, loader ? loader : pfx_builtin_only, base ? base : "", "", false};
    const char *p = text ? text : "";
    int line = 0;
    bool header = false;
    while (*p) {
        ++line;
        // The lexer moves its own copy of the position; p stays at the start of the line until the
        // skip below, which works however much of the line a directive read.
        Line ln{p};
        char key[kWordChars + 1];
        const char *start = ln.p;
        next_token(ln, key, kWordChars);
        // Blank and comment lines give an empty key and are passed over, yet still counted, so
        // reported numbers match an editor's.
        if (key[0]) {
            if (!header) {
                // The key has already been taken from ln, so the header is read again from the
                // start of the line.
                Line hl{start};
                if (!header_line(hl))
                    return give_up(out, err, errsz, "expected 'pfx 1' first", line);
                header = true;
            } else {
                directive(ps, key, ln);
                if (ps.failed)
                    return give_up(out, err, errsz, ps.msg, line);
            }
        }
        while (*p && *p != '\n')
            ++p;
        if (*p == '\n')
            ++p;
    }
    if (!header)
        return give_up(out, err, errsz, "empty preset", line);
    if (out->npasses == 0)
        return give_up(out, err, errsz, "no passes", line);
    if (!check_passes(ps))
        return give_up(out, err, errsz, ps.msg, -1);
    // The last pass covers the presented rectangle, so whatever scale the preset gave it becomes
    // 1, and it runs on generated frames even if marked reuse.
    pfx_pass &last = out->passes[out->npasses - 1];
    last.scale = 1.0f;
    last.generated = 0;
    return 1;
}

// Like the parser it fills out as it stands, so the chain must come in zeroed. An unknown or null
// name leaves it untouched.
int pfx_chain_builtin(const char *preset, pfx_chain *out, char *err, size_t errsz)
{
    for (const NamedText &t : k_presets)
        if (preset && std::strcmp(preset, t.name) == 0)
            return pfx_chain_parse(t.text, t.name, pfx_builtin_only, "", out, err, errsz);
    put_error(err, errsz, "unknown preset '%s'", preset ? preset : "");
    return 0;
}

int pfx_chain_load_file(const char *path, pfx_chain *out, char *err, size_t errsz)
{
    if (!out)
        return 0;
    // Clears without freeing, so a chain that still holds shader bodies has to go through
    // pfx_chain_free first. If the file then cannot be read, the caller is left with an empty
    // chain.
    std::memset(out, 0, sizeof *out);
    char *text = pfx_read_file(path, err, errsz);
    if (!text)
        return 0;
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    // Takes whichever separator comes last, so "fx/sub\a.pfx" gives the base "fx/sub". With
    // neither present the base stays empty and shader paths are opened as written.
    const char *cut = back && (!slash || back > slash) ? back : slash;
    char base[kJoinedPath] = "";
    if (cut)
        std::snprintf(base, sizeof base, "%.*s", static_cast<int>(cut - path), path);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, base, out, err, errsz);
    // Can go at once, since the parser copied the names and the loader returned separate blocks
    // for the shader bodies.
    std::free(text);
    return ok;
}

// Frees the bodies and empties the pass list, but not the chain struct, which belongs to the
// caller. The pointers are nulled and the count zeroed, so a second call finds nothing to free.
// The name and the mask and depth flags stay as they were.
void pfx_chain_free(pfx_chain *c)
{
    if (!c)
        return;
    for (int i = 0; i < c->npasses && i < PFX_MAX_PASSES; ++i) {
        std::free(c->passes[i].shader);
        c->passes[i].shader = nullptr;
    }
    c->npasses = 0;
}

// Sets the uniform in every pass that declares it and returns how many were changed, 0 if none. In
// the bloom preset "u_dir" occurs in six blur passes, so one call would give all six the same
// direction and return 6. A count above 4 is cut to 4, the size of v.
int pfx_chain_set_uniform(pfx_chain *c, const char *name, int count, const float *values)
{
    if (!c || !name)
        return 0;
    const int n = count < 4 ? count : 4;
    int matched = 0;
    for (int i = 0; i < c->npasses; ++i) {
        pfx_pass &p = c->passes[i];
        for (int k = 0; k < p.nuniforms; ++k) {
            pfx_uniform &u = p.uniforms[k];
            if (std::strcmp(u.name, name) != 0)
                continue;
            u.count = n;
            // With null values only the count changes and the old numbers stay.
            for (int j = 0; j < n && values; ++j)
                u.v[j] = values[j];
            ++matched;
        }
    }
    return matched;
}

// Returns the whole file as a terminated heap string that the caller frees, or null with a
// message. The parser stops at the first zero byte, so anything after one in the file is ignored.
char *pfx_read_file(const char *path, char *err, size_t errsz)
{
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        put_error(err, errsz, "cannot open '%s'", path ? path : "");
        return nullptr;
    }
    // One byte over the limit, for the terminator of a file of exactly PFX_FILE_MAX bytes.
    char *text = static_cast<char *>(std::malloc(PFX_FILE_MAX + 1));
    if (!text) {
        std::fclose(f);
        put_error(err, errsz, "out of memory");
        return nullptr;
    }
    const size_t n = std::fread(text, 1, PFX_FILE_MAX, f);
    // A full buffer alone does not mean the file is too large, so one more byte is tried: a file
    // of exactly the limit meets the end here and is accepted.
    const bool more = n == PFX_FILE_MAX && std::fgetc(f) != EOF;
    // Has to be read before fclose, after which f is no longer valid.
    const bool broken = std::ferror(f) != 0;
    std::fclose(f);
    if (more || broken) {
        std::free(text);
        if (more)
            put_error(err, errsz, "'%s' too large", path);
        else
            put_error(err, errsz, "cannot open '%s'", path);
        return nullptr;
    }
    text[n] = '\0';
    return text;
}

char *pfx_file_loader(const char *path, const char *base, char *err, size_t errsz)
{
    // Checked before any joining, so a preset file can mix built-in shaders with its own, whatever
    // directory it lies in.
    if (std::strncmp(path, k_builtin_prefix, kPrefixLen) == 0)
        return pfx_builtin_only(path, base, err, errsz);
    char joined[kJoinedPath];
    int n = 0;
    // A relative path is taken from the preset's directory: base "fx" and "blur.glsl" open
    // "fx/blur.glsl". A leading '/' skips the base.
    if (base && base[0] && path[0] != '/')
        n = std::snprintf(joined, sizeof joined, "%s/%s", base, path);
    else
        n = std::snprintf(joined, sizeof joined, "%s", path);
    // snprintf returns the length it needed, so a result of 1024 or more means the path was cut;
    // it is refused, as the shortened path could name another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof joined) {
        put_error(err, errsz, "cannot open '%s'", path);
        return nullptr;
    }
    return pfx_read_file(joined, err, errsz);
}

// Has the loader signature so that it can stand in for pfx_file_loader; the base is unused because
// table entries have no directory.
char *pfx_builtin_only(const char *path, const char *, char *err, size_t errsz)
{
    if (std::strncmp(path, k_builtin_prefix, kPrefixLen) != 0) {
        put_error(err, errsz, "built-in presets take built-in shaders only: '%s'", path);
        return nullptr;
    }
    const char *body = pfx_builtin_shader(path + kPrefixLen);
    if (!body) {
        put_error(err, errsz, "unknown built-in shader '%s'", path);
        return nullptr;
    }
    // The table text is static, while the pass will free its body, so a copy is handed out.
    char *copy = heap_copy(body);
    if (!copy)
        put_error(err, errsz, "out of memory");
    return copy;
}

// Returns the table's own text, which the caller must not free, or null for an unknown or null
// name. The name comes without its prefix.
const char *pfx_builtin_shader(const char *name)
{
    for (const NamedText &t : k_shaders)
        if (name && std::strcmp(name, t.name) == 0)
            return t.text;
    return nullptr;
}
