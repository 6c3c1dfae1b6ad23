// The GPU's diagnostics and switches. The GP0 decode and the ports record
// the census, histories and captures; this file reads them out and keeps
// the switches that the triangle preparation and precision geometry obey.
#include "gpu_diag.h"

#include "gp0_hooks.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"
#include "core/bus/psx_mod_memory.h"
#include "gpu/widescreen/widescreen.h"

#include <cstdio>
#include <string>

namespace {

// A shaded textured quad: four vertices of three words each, with the command word holding the
// first colour.
constexpr uint32_t kLongestGp0Command = 12;
constexpr int kUploadHistorySlots = 128;
// The column order must match the arguments in write_census_row.
constexpr char kCensusHeader[] = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";

// The precision layer's record of the open projective scope.
Gp0ProjectiveScope s_render_pgxp_scope = {};

template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

// Keeps the bits: an address from 0x80000000 up comes out negative.
int as_int(uint32_t v)
{
    return static_cast<int>(v);
}

const GpuUploadRecord *upload(int i)
{
    // The count and the slot number both limit the index, so a count above 128 cannot lead past
    // slot 127.
    if (i < 0 || i >= g_gpu_stats.a0_history_count || i >= kUploadHistorySlots)
        return nullptr;
    return &g_gpu_stats.a0_history[i];
}

// Index 0 is the oldest download the ring holds.
const GpuDownloadRecord *download(int i)
{
    const GpuDownloadRing &ring = g_gpu_stats.c0_history;
    if (i < 0 || static_cast<uint32_t>(i) >= ring.held())
        return nullptr;
    // Turns the index into a running number: with 300 downloads in total and 128 held, index 0 is
    // number 172 and index 127 is number 299.
    return ring.at(ring.total - ring.held() + static_cast<uint32_t>(i));
}

void write_census_row(std::FILE *file, const WsCensusRecord &r)
{
    std::fprintf(file, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y, r.x,
                 r.y, r.xmin, r.xmax, static_cast<int16_t>(r.base_x), r.opcode, r.tagged);
}

bool scope_open()
{
    return (g_gpu_config.render_scope & 1) != 0;
}

int s_gp0_ring_frozen = 0;

} // namespace

extern "C" {

// ---- Census ----
void gpu_ws_census_set(int on)
{
    g_gpu_config.census_on = on != 0;
}

uint64_t gpu_ws_census_seq(void)
{
    return g_gpu_stats.census ? g_gpu_stats.census->total : 0;
}

int gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, std::FILE *file)
{
    const GpuCensusRing *ring = g_gpu_stats.census;
    // No ring gives -1 with nothing written; a ring without matching rows gives 0 with the header
    // written.
    if (!ring)
        return -1;
    std::fputs(kCensusHeader, file);
    int rows = 0;
    // Walks from the oldest held record to the newest. Both frame limits are inclusive.
    for (uint64_t n = ring->total - ring->held(); n < ring->total; ++n) {
        const WsCensusRecord &r = *ring->at(n);
        if (r.frame < first_frame || r.frame > last_frame)
            continue;
        write_census_row(file, r);
        ++rows;
    }
    return rows;
}

int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path)
{
    // A missing ring is 0 here, not -1, and the destination is not touched.
    if (!g_gpu_stats.census)
        return 0;
    if (!path)
        return -1;
    // Written beside the destination and renamed over it, so a failed dump
    // leaves the file that was there.
    const std::string temp = std::string(path) + ".tmp";
    std::FILE *file = std::fopen(temp.c_str(), "w");
    if (!file)
        return -1;
    const int rows = gpu_ws_census_write(first_frame, last_frame, file);
    const bool written = !std::ferror(file);
    // The close comes first and runs whatever happened before, because buffered data may fail only
    // then and the rename needs a finished file. A failure in writing, closing or renaming removes
    // the temporary file.
    if (std::fclose(file) != 0 || !written || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return rows;
}

// ---- Transfer histories ----
int gpu_get_a0_count(void)
{
    return g_gpu_stats.a0_history_count;
}

int gpu_get_a0_history(int i, int *x, int *y, int *w, int *h, int *word0, int *word1, int *words)
{
    // A bad index returns 0 and leaves the outputs as they were; the other history readouts with
    // outputs do the same.
    const GpuUploadRecord *r = upload(i);
    if (!r)
        return 0;
    put(x, int{r->x});
    put(y, int{r->y});
    put(w, int{r->w});
    put(h, int{r->h});
    put(word0, as_int(r->first_words[0]));
    put(word1, as_int(r->first_words[1]));
    put(words, as_int(r->words_received));
    return 1;
}

int gpu_get_a0_extra(int i, int *func, int *sp, int *ra, int *reg17, uint32_t stack[10])
{
    const GpuUploadRecord *r = upload(i);
    if (!r)
        return 0;
    put(func, as_int(r->func));
    put(sp, as_int(r->sp));
    put(ra, as_int(r->ra));
    // Two registers share one 64-bit field: the low half is read here, the high half by
    // gpu_get_a0_src.
    put(reg17, as_int(static_cast<uint32_t>(r->r17_r18)));
    if (stack)
        for (int k = 0; k < 10; ++k)
            stack[k] = r->stack[k];
    return 1;
}

int gpu_get_a0_src(int i, int *reg18, int *a0, int *a1, int *frame)
{
    const GpuUploadRecord *r = upload(i);
    if (!r)
        return 0;
    put(reg18, as_int(static_cast<uint32_t>(r->r17_r18 >> 32)));
    put(a0, as_int(static_cast<uint32_t>(r->a0_a1)));
    put(a1, as_int(static_cast<uint32_t>(r->a0_a1 >> 32)));
    put(frame, as_int(r->frame));
    return 1;
}

uint64_t gpu_get_c0_total(void)
{
    return g_gpu_stats.c0_history.total;
}

uint64_t gpu_get_c0_count(void)
{
    // Counts only what the ring still holds, so valid indices run from 0 to one less than this;
    // the total above also includes downloads that were overwritten.
    return g_gpu_stats.c0_history.held();
}

int gpu_get_c0_history(int i, int *x, int *y, int *w, int *h, int *func, int *sp, int *reg17, int *word0,
                       int *word1, int *reads)
{
    const GpuDownloadRecord *r = download(i);
    if (!r)
        return 0;
    put(x, int{r->x});
    put(y, int{r->y});
    put(w, int{r->w});
    put(h, int{r->h});
    put(func, as_int(r->func));
    put(sp, as_int(r->sp));
    put(reg17, as_int(r->r17));
    put(word0, as_int(r->read_words[0]));
    put(word1, as_int(r->read_words[1]));
    put(reads, as_int(r->reads));
    return 1;
}

int gpu_get_c0_frame(int i)
{
    const GpuDownloadRecord *r = download(i);
    // 0 stands for a bad index as well as for frame 0.
    return r ? as_int(r->frame) : 0;
}

// ---- Shaded-quad capture ----
void gpu_arm_shaded_quad_capture(void)
{
    g_gpu_config.sq_cap_armed = 1;
    g_gpu_stats.sq_cap_count = 0;
}

uint32_t gpu_get_shaded_quad_capture(const SqCapRecord **out)
{
    // Reading ends the capture. The caller gets a pointer to the buffer itself, not a copy, so a
    // later capture can replace the records it points to.
    g_gpu_config.sq_cap_armed = 0;
    put(out, static_cast<const SqCapRecord *>(g_gpu_stats.sq_cap_buf));
    return g_gpu_stats.sq_cap_count;
}

// ---- Texture correction and projection switches ----
void gpu_texture_correction_set(int on)
{
    g_gpu_config.texture_correction_enabled = on != 0;
    // The function takes no argument, so the flag is stored first.
    gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void)
{
    return g_gpu_config.texture_correction_enabled;
}

void gpu_texture_correction_stats(uint64_t *c0, uint64_t *c1, uint64_t *c2, uint64_t *c3, uint64_t *c4)
{
    // The order of the texcorr indices: calls, applied, switched off, no source address, no depth.
    uint64_t *const outs[5] = {c0, c1, c2, c3, c4};
    for (int i = 0; i < 5; ++i)
        put(outs[i], g_gpu_stats.texcorr[i]);
}

void psx_mod_set_render_projective(int on)
{
    g_gpu_config.render_projective = on != 0;
    // Two switches share the tracking, so turning one off leaves it requested while the other is
    // on.
    g_gp0_services->pgxp_set_projection_tracking(on || g_gpu_config.native_wide_projection_correction);
}

void psx_mod_set_native_wide_projection_correction(int on)
{
    g_gpu_config.native_wide_projection_correction = on != 0;
    // Switching either way restarts the count of rescued vertices.
    g_gpu_stats.native_wide_projection_vertices = 0;
    g_gp0_services->pgxp_set_projection_tracking(on || g_gpu_config.render_projective);
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(uint64_t *vertices)
{
    put(vertices, g_gpu_stats.native_wide_projection_vertices);
    return g_gpu_config.native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(void) {}

// ---- Projective scope ----
int gpu_render_projective_begin(void)
{
    // Returns 1 when there is nothing to open, so 0 is left for a scope that failed to start.
    // Scopes do not nest: a second begin changes nothing and the first end closes.
    if (!g_gpu_config.render_projective || scope_open())
        return 1;
    if (!g_gp0_services->pgxp_projective_scope_begin(&s_render_pgxp_scope))
        return 0;
    // Set only after success, so an end after a failed begin does nothing.
    g_gpu_config.render_scope |= 1;
    return 1;
}

void gpu_render_projective_end(void)
{
    // Does not look at the render_projective switch, so a scope opened before it was turned off
    // still closes.
    if (!scope_open())
        return;
    g_gp0_services->pgxp_projective_scope_end(&s_render_pgxp_scope);
    g_gpu_config.render_scope &= ~1;
}

int gpu_render_projective_enabled(void)
{
    return g_gpu_config.render_projective && scope_open() && g_psx_render_pass_active;
}

int psx_mod_texture_banks_supported(void)
{
    return gr_backend() == GR_OPENGL && g_gp0_services->texture_banks_supported();
}

// ---- GP0 ring: not kept; its freeze switch is a plain flag ----
void gpu_gp0_ring_set_frozen(int frozen)
{
    s_gp0_ring_frozen = frozen ? 1 : 0;
}

int gpu_gp0_ring_frozen(void)
{
    return s_gp0_ring_frozen;
}

uint64_t gpu_gp0_ring_total(void)
{
    return 0;
}

uint32_t gpu_gp0_ring_capacity(void)
{
    return 0;
}

int gpu_gp0_ring_dump_frame(uint32_t, GpuGp0RingEntry *, int)
{
    // Reports no entries and leaves the caller's buffer untouched.
    return 0;
}

uint32_t gpu_gp0_ring_max_words(void)
{
    return kLongestGp0Command;
}

void gpu_gp0_ring_frame_span(uint32_t *first, uint32_t *last)
{
    put(first, 0u);
    put(last, 0u);
}
}
