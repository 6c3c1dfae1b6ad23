// The GPU section: 288 bytes, little-endian, packed without padding. One
// field list (section_fields) drives its size, writer, reader, text dump
// and hash. Two of its words are composed from several fields:
//   offset 24, texture_disable: bit 0 the texture-disable bit, bits 1 and 2
//     the textured-rectangle X and Y flips (GP0 E1 bits 11-13 shifted down),
//     so a section without flips reads back with both off;
//   offset 280, the 24-bit present word: bits 0-7 the hold counter, bit 8
//     the skip flag, bit 9 set (this layout; without it the word held the
//     hold counter alone, and any of bits 0-8 means a held vblank).
// A section is decoded and checked whole before anything is assigned: a
// refused section leaves the GPU as it was.
#include "gpu_snapshot.h"

#include "gp0_hooks.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "core/base/psx_fnv.h"
#include "core/base/state_visit.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace {

template <size_t N> using Wire = std::integral_constant<size_t, N>;
using W2 = Wire<2>;
using W4 = Wire<4>;

constexpr uint32_t kPresentLayout = 0x200u;
constexpr uint32_t kPresentSkip = 0x100u;
constexpr uint32_t kPresentHoldMask = 0xFFu;
constexpr uint32_t kPresentWordMax = 0x3FFu;
constexpr uint32_t kDrawFlagsMax = 7u;
constexpr size_t kPassBufferBytes = 512;
// Polyline vertices: 16-bit X plus the draw offset, with room to spare.
constexpr int32_t kVertexLimit = 0x10000;

// The section's composed words.
struct SectionWords {
    uint32_t draw_flags;
    uint32_t present;
};

// The GPU section's fields in order. f(name, wire width, field) for a named
// field, f.words(name, array) for the command words, f.d24(field) for the
// three 24-bit present words the text dump leaves out.
template <class F> constexpr void section_fields(F &f, GpuState &s, SectionWords &w)
{
    f("texpage_x", W4{}, s.texpage_x);
    f("texpage_y", W4{}, s.texpage_y);
    f("semi_transparency", W4{}, s.semi_transparency);
    f("texpage_colors", W4{}, s.texpage_colors);
    f("dither_enabled", W4{}, s.dither_enabled);
    f("draw_to_display", W4{}, s.draw_to_display);
    f("texture_disable", W4{}, w.draw_flags);
    f("texture_window_value", W4{}, s.texture_window_value);
    f("set_mask_bit", W4{}, s.set_mask_bit);
    f("check_mask_bit", W4{}, s.check_mask_bit);
    f("interlace_field", W4{}, s.interlace_field);
    f("reverse_flag", W4{}, s.reverse_flag);
    f("draw_area_left", W4{}, s.draw_area_left);
    f("draw_area_top", W4{}, s.draw_area_top);
    f("draw_area_right", W4{}, s.draw_area_right);
    f("draw_area_bottom", W4{}, s.draw_area_bottom);
    f("draw_offset_x", W4{}, s.draw_offset_x);
    f("draw_offset_y", W4{}, s.draw_offset_y);
    f("hres1", W4{}, s.hres1);
    f("hres2", W4{}, s.hres2);
    f("vres", W4{}, s.vres);
    f("video_mode", W4{}, s.video_mode);
    f("display_depth", W4{}, s.display_depth);
    f("vertical_interlace", W4{}, s.vertical_interlace);
    f("display_disabled", W4{}, s.display_disabled);
    f("irq1_flag", W4{}, s.irq1_flag);
    f("dma_direction", W4{}, s.dma_direction);
    f("lcf", W4{}, s.lcf);
    f("display_area_x", W4{}, s.display_area_x);
    f("display_area_y", W4{}, s.display_area_y);
    f("h_display_x1", W4{}, s.h_display_x1);
    f("h_display_x2", W4{}, s.h_display_x2);
    f("v_display_y1", W4{}, s.v_display_y1);
    f("v_display_y2", W4{}, s.v_display_y2);
    f("gpuread_latch", W4{}, s.gpuread_latch);
    f("gp0_state", W4{}, s.gp0_state);
    f.words("gp0_cmd_buf", s.gp0_cmd_buf);
    f("gp0_words_collected", W4{}, s.gp0_words_collected);
    f("gp0_words_needed", W4{}, s.gp0_words_needed);
    f("gp0_next_source_addr", W4{}, s.gp0_next_source_addr);
    f("gp0_cmd_source_addr", W4{}, s.gp0_cmd_source_addr);
    f("polyline_color", W2{}, s.polyline_color);
    f("polyline_prev_x", W4{}, s.polyline_prev_x);
    f("polyline_prev_y", W4{}, s.polyline_prev_y);
    f("polyline_prev_c", W2{}, s.polyline_prev_c);
    f("polyline_semi_trans", W4{}, s.polyline_semi_trans);
    f("polyline_has_prev", W4{}, s.polyline_has_prev);
    f("vram_write_x", W2{}, s.vram_write_x);
    f("vram_write_y", W2{}, s.vram_write_y);
    f("vram_write_w", W2{}, s.vram_write_w);
    f("vram_write_h", W2{}, s.vram_write_h);
    f("vram_write_col", W2{}, s.vram_write_col);
    f("vram_write_row", W2{}, s.vram_write_row);
    f("vram_write_remaining", W4{}, s.vram_write_remaining);
    f("vram_read_active", W4{}, s.vram_read_active);
    f("vram_read_x", W2{}, s.vram_read_x);
    f("vram_read_y", W2{}, s.vram_read_y);
    f("vram_read_w", W2{}, s.vram_read_w);
    f("vram_read_h", W2{}, s.vram_read_h);
    f("vram_read_col", W2{}, s.vram_read_col);
    f("vram_read_row", W2{}, s.vram_read_row);
    f.d24(s.d24_upload_x1);
    f.d24(w.present);
    f.d24(s.d24_prev_disp_h);
}

// The field list as a state visit (sizer, writer, reader, hasher).
template <class V> struct VisitFields {
    V &v;
    template <size_t N, class T> constexpr void operator()(const char *, Wire<N>, T &field)
    {
        if constexpr (N == 2)
            v.u16(field);
        else
            v.u32(field);
    }
    template <size_t N> constexpr void words(const char *, uint32_t (&field)[N]) { v.template array<4>(field); }
    template <class T> constexpr void d24(T &field) { v.u32(field); }
};

template <class V> constexpr void visit_section(V &v, GpuState &s, SectionWords &w)
{
    VisitFields<V> fields{v};
    section_fields(fields, s, w);
}

constexpr size_t section_size()
{
    StateSizer sizer;
    GpuState s{};
    SectionWords w{};
    visit_section(sizer, s, w);
    return sizer.total;
}

static_assert(section_size() == GPU_SNAPSHOT_BYTES, "the GPU section is 288 bytes");
static_assert(GPU_SNAPSHOT_BYTES <= kPassBufferBytes, "the checkpoint buffer holds a GPU section");

// ---- Composed words ----
uint32_t bit(int32_t v, int position)
{
    return (static_cast<uint32_t>(v) & 1u) << position;
}

SectionWords words_of(const GpuState &s)
{
    return {bit(s.texture_disable, 0) | bit(s.texrect_flip_x, 1) | bit(s.texrect_flip_y, 2),
            (static_cast<uint32_t>(s.d24_present_hold) & kPresentHoldMask) |
                (s.d24_present_skip != 0 ? kPresentSkip : 0u) | kPresentLayout};
}

void apply_words(GpuState &s, const SectionWords &w)
{
    s.texture_disable = static_cast<int32_t>(w.draw_flags & 1u);
    s.texrect_flip_x = static_cast<int32_t>((w.draw_flags >> 1) & 1u);
    s.texrect_flip_y = static_cast<int32_t>((w.draw_flags >> 2) & 1u);
    s.d24_present_hold = static_cast<int32_t>(w.present & kPresentHoldMask);
    if (w.present & kPresentLayout)
        s.d24_present_skip = (w.present & kPresentSkip) != 0;
    else
        s.d24_present_skip = (w.present & (kPresentSkip | kPresentHoldMask)) != 0;
}

// ---- Checks: only states the GPU can be in ----
bool within(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

bool flag(int32_t v)
{
    return v == 0 || v == 1;
}

bool draw_mode_sane(const GpuState &s)
{
    return within(s.texpage_x, 0, 15) && flag(s.texpage_y) && within(s.semi_transparency, 0, 3) &&
           within(s.texpage_colors, 0, 3) && flag(s.dither_enabled) && flag(s.draw_to_display) &&
           s.texture_window_value <= 0xFFFFFu && flag(s.set_mask_bit) && flag(s.check_mask_bit) &&
           within(s.draw_area_left, 0, 1023) && within(s.draw_area_top, 0, 1023) &&
           within(s.draw_area_right, 0, 1023) && within(s.draw_area_bottom, 0, 1023) &&
           within(s.draw_offset_x, -1024, 1023) && within(s.draw_offset_y, -1024, 1023);
}

bool display_sane(const GpuState &s)
{
    return flag(s.interlace_field) && flag(s.reverse_flag) && within(s.hres1, 0, 3) && flag(s.hres2) &&
           flag(s.vres) && flag(s.video_mode) && flag(s.display_depth) && flag(s.vertical_interlace) &&
           flag(s.display_disabled) && flag(s.irq1_flag) && within(s.dma_direction, 0, 3) && flag(s.lcf) &&
           within(s.display_area_x, 0, 1023) && within(s.display_area_y, 0, 511) &&
           within(s.h_display_x1, 0, 4095) && within(s.h_display_x2, 0, 4095) && within(s.v_display_y1, 0, 1023) &&
           within(s.v_display_y2, 0, 1023) && s.d24_upload_x1 <= GPU_VRAM_WIDTH && s.d24_prev_disp_h <= 1023;
}

bool port_sane(const GpuState &s)
{
    const bool collecting = s.gp0_state == GP0_COLLECTING;
    return within(s.gp0_state, GP0_IDLE, GP0_SHADED_POLYLINE) && within(s.gp0_words_needed, 0, 16) &&
           within(s.gp0_words_collected, collecting ? 1 : 0,
                  collecting ? s.gp0_words_needed - 1 : s.gp0_words_needed) &&
           s.polyline_color <= 0x7FFF && s.polyline_prev_c <= 0x7FFF &&
           within(s.polyline_prev_x, -kVertexLimit, kVertexLimit) &&
           within(s.polyline_prev_y, -kVertexLimit, kVertexLimit) && flag(s.polyline_semi_trans) &&
           within(s.polyline_has_prev, 0, 3);
}

// A transfer rectangle inside VRAM with its position inside the rectangle;
// a running transfer is not yet past its last row.
bool transfer_sane(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t col, uint32_t row, bool running)
{
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT || w > GPU_VRAM_WIDTH || h > GPU_VRAM_HEIGHT || row > h)
        return false;
    if (w ? col >= w : col != 0)
        return false;
    return !running || (w && h && row < h);
}

bool transfers_sane(const GpuState &s)
{
    const bool writing = s.gp0_state == GP0_CPU_TO_VRAM;
    const int64_t words = (int64_t{s.vram_write_w} * s.vram_write_h + 1) / 2;
    return transfer_sane(s.vram_write_x, s.vram_write_y, s.vram_write_w, s.vram_write_h, s.vram_write_col,
                         s.vram_write_row, writing) &&
           within(s.vram_write_remaining, writing ? 1 : 0, words) && flag(s.vram_read_active) &&
           transfer_sane(s.vram_read_x, s.vram_read_y, s.vram_read_w, s.vram_read_h, s.vram_read_col,
                         s.vram_read_row, s.vram_read_active != 0);
}

// ---- Section bytes ----
void write_section(uint8_t *buf)
{
    GpuState s = g_gpu;
    SectionWords w = words_of(s);
    StateWriter writer(buf);
    visit_section(writer, s, w);
}

// Decodes a whole section into `out` when every field holds a value the
// GPU can have.
bool read_section(const uint8_t *buf, uint32_t size, GpuState &out)
{
    GpuState s{};
    SectionWords w{};
    StateReader reader(buf, size);
    visit_section(reader, s, w);
    if (!reader.finished() || w.draw_flags > kDrawFlagsMax || w.present > kPresentWordMax)
        return false;
    apply_words(s, w);
    if (!draw_mode_sane(s) || !display_sane(s) || !port_sane(s) || !transfers_sane(s))
        return false;
    out = s;
    return true;
}

// What the backend keeps of the register state.
void reapply_backend_state()
{
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
}

// ---- Text dump ----
struct DumpText {
    char *buf;
    uint32_t size;
    uint32_t at = 0;
    bool stopped = false;

    // Appends what fits; stops once fewer than 2 bytes are left.
    template <class... Args> void append(const char *format, Args... args)
    {
        const uint32_t room = size - at;
        if (stopped || room < 2) {
            stopped = true;
            return;
        }
        const int n = std::snprintf(buf + at, room, format, args...);
        if (n < 0) {
            buf[0] = '\0';
            stopped = true;
            return;
        }
        at += std::min(static_cast<uint32_t>(n), room - 1);
    }
    template <size_t N, class T> void operator()(const char *name, Wire<N>, T &field)
    {
        append(" %s %llx", name, static_cast<unsigned long long>(static_cast<uint32_t>(field)));
    }
    template <size_t N> void words(const char *name, uint32_t (&field)[N])
    {
        for (size_t i = 0; i < N; ++i)
            append(" %s%d %08x", name, static_cast<int>(i), field[i]);
    }
    template <class T> void d24(T &) {}
};

// ---- Render-pass checkpoint ----
struct PassPresentation {
    uint32_t bg_phase_frame, bg_phase_over;
    WsPresentation *widescreen; // made on the first checkpoint, kept for the next
};

struct PassCheckpoint {
    uint8_t regs[kPassBufferBytes];
    uint32_t regs_len; // 0: none held
    int32_t poll_count;
    int32_t doff_min, doff_max;
    uint32_t doff_cnt;
    GpuSplitTrace split_this;
    PassPresentation presentation;
};

PassCheckpoint s_pass = {};

void save_frame_state()
{
    const GpuStats &st = g_gpu_stats;
    s_pass.poll_count = st.gpustat_poll_count;
    s_pass.doff_min = st.doff_min_this;
    s_pass.doff_max = st.doff_max_this;
    s_pass.doff_cnt = st.doff_cnt_this;
    s_pass.split_this = st.split_trace_this;
    s_pass.presentation.bg_phase_frame = st.bg_phase_frame;
    s_pass.presentation.bg_phase_over = st.bg_phase_over;
    ws_presentation_save(s_pass.presentation.widescreen);
}

void restore_frame_state()
{
    GpuStats &st = g_gpu_stats;
    st.gpustat_poll_count = s_pass.poll_count;
    st.doff_min_this = s_pass.doff_min;
    st.doff_max_this = s_pass.doff_max;
    st.doff_cnt_this = s_pass.doff_cnt;
    st.split_trace_this = s_pass.split_this;
    st.bg_phase_frame = s_pass.presentation.bg_phase_frame;
    st.bg_phase_over = s_pass.presentation.bg_phase_over;
    ws_presentation_restore(s_pass.presentation.widescreen, 0);
}

struct FnvSink {
    uint64_t h = PSX_FNV64_START;
    void feed(const uint8_t *bytes, size_t n) { h = psx_fnv1a64(h, bytes, n); }
};

} // namespace

extern "C" {

uint32_t gpu_snapshot_bytes(void)
{
    return GPU_SNAPSHOT_BYTES;
}

void gpu_snapshot_write(void *buf)
{
    if (buf)
        write_section(static_cast<uint8_t *>(buf));
}

// Besides the registers: the video standard, a fresh widescreen frame
// history, and the backend told the draw state and whether an upload is
// open. VRAM, the frame-buffer list and the counters stay.
int gpu_snapshot_read(const void *buf, uint32_t size)
{
    GpuState loaded{};
    if (!buf || size != GPU_SNAPSHOT_BYTES || !read_section(static_cast<const uint8_t *>(buf), size, loaded))
        return 0;
    g_gpu = loaded;
    psx_video_timing_set_pal(g_gpu.video_mode);
    ws_scene_reset_history();
    reapply_backend_state();
    gr_vram_upload_set_open(g_gpu.gp0_state == GP0_CPU_TO_VRAM);
    g_gp0_ws->sync_target();
    return 1;
}

int gpu_snapshot_validate(const void *buf, uint32_t size)
{
    GpuState loaded{};
    return buf && size == GPU_SNAPSHOT_BYTES && read_section(static_cast<const uint8_t *>(buf), size, loaded) ? 1 : 0;
}

uint32_t gpu_cosim_snapshot_bytes(void)
{
    return gpu_snapshot_bytes();
}

void gpu_cosim_snapshot_write(void *buf)
{
    gpu_snapshot_write(buf);
}

// The texture-disable bit alone, without the flips sharing its word.
void gpu_cosim_dump(char *buf, uint32_t size)
{
    if (!buf || size < 2)
        return;
    buf[0] = '\0';
    GpuState s = g_gpu;
    SectionWords w = {bit(s.texture_disable, 0), 0};
    DumpText text{buf, size};
    section_fields(text, s, w);
    text.append("\n");
}

int gpu_pass_checkpoint_save(void)
{
    PassPresentation &p = s_pass.presentation;
    if (!p.widescreen)
        p.widescreen = ws_presentation_new();
    if (!p.widescreen)
        return 0;
    write_section(s_pass.regs);
    s_pass.regs_len = GPU_SNAPSHOT_BYTES;
    save_frame_state();
    return 1;
}

// An upload the pass opened or closed is closed or re-opened in the
// backend, so that it agrees with the restored port.
void gpu_pass_checkpoint_restore(void)
{
    if (!s_pass.regs_len)
        return;
    GpuState loaded{};
    if (read_section(s_pass.regs, s_pass.regs_len, loaded)) {
        const bool was_open = g_gpu.gp0_state == GP0_CPU_TO_VRAM;
        g_gpu = loaded;
        restore_frame_state();
        reapply_backend_state();
        if (was_open != (g_gpu.gp0_state == GP0_CPU_TO_VRAM))
            gr_vram_upload_set_open(!was_open);
        g_gp0_ws->sync_target();
        ws_presentation_restore(s_pass.presentation.widescreen, 1);
    }
    s_pass.regs_len = 0;
}

uint64_t gpu_pass_state_hash(void)
{
    GpuState s = g_gpu;
    SectionWords w = words_of(s);
    FnvSink sink;
    StateHasher<FnvSink> hasher(sink);
    visit_section(hasher, s, w);
    const uint32_t polls = static_cast<uint32_t>(g_gpu_stats.gpustat_poll_count);
    return (sink.h ^ polls) * PSX_FNV64_PRIME;
}
}
