// Default answers of the GP0 decode's neighbours: no widescreen, no
// precise vertices, no OpenGL extras, no mod texture banks. The precision
// switches themselves are the GTE's: geometry correction and the switch
// that says whether precision geometry runs.
#include "gp0_hooks.h"

#include "gpu/widescreen/ws_ui_groups.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

namespace {

// ---- Widescreen: identity ----
void ws_nothing(uint32_t) {}
int ws_not_handled(uint32_t) { return 0; }
// Zero tells the decoder that the layer has not drawn the polygon. The coordinate arrays stay
// untouched, so drawing goes on with the vertices as decoded.
int ws_polygon_identity(uint32_t, int, int *, int *) { return 0; }
int ws_line_identity(uint32_t, int *, int *) { return 0; }
int ws_rect_identity(uint32_t, int *, int *, int *, int *) { return 0; }
// Returning `size` asks for the native width, and the position and height behind the pointers stay
// as the caller set them.
int ws_sprite_identity(uint32_t, int size, int *, int *, int *) { return size; }
void ws_rect_drawn(uint32_t, int, int, int, int) {}
void ws_sync_target() {}
int ws_zero() { return 0; }
// Zero means no viewport is in force. Neither output is written, so a caller may read them only
// after a nonzero answer.
int ws_no_viewport(int *, int *) { return 0; }

int ws_no_stretch(int *) { return 0; }

// The axis-aligned test is the one entry that is no stub: the polygon code needs its answer to
// merge a blended quad into one rectangle, widescreen or not.
const Gp0WsHooks kWsIdentity = {
    .command_begin = ws_nothing,
    .draw_begin = ws_nothing,
    .dispatch_copies = ws_not_handled,
    .polygon_transform = ws_polygon_identity,
    .axis_aligned_quad = ws_axis_aligned_quad,
    .line_transform = ws_line_identity,
    .variable_rect_transform = ws_rect_identity,
    .sprite_transform = ws_sprite_identity,
    .rect_drawn = ws_rect_drawn,
    .sync_target = ws_sync_target,
    .configured_offset = ws_zero,
    .local_viewport = ws_no_viewport,
    .packet_shift = ws_zero,
    .prim_is_tagged = ws_zero,
    .backdrop_stretch = ws_no_stretch,
};

// ---- Outside services: precision geometry's own answers, nothing else
// known or wanted ----
int svc_off() { return 0; }
void svc_set(int) {}
void svc_pgxp_set_enabled(int on) { pgxp_set_enabled(on); }
// A triangle's detail record in precision geometry's ring.
void svc_detail(const Gp0TriangleDetail *d)
{
    // Value-initialised, so whatever is not copied below reads as zero.
    PgxpTriRecord r{};
    r.frame = d->frame;
    r.source = d->source;
    r.op = d->opcode;
    for (int i = 0; i < 3; ++i) {
        const Gp0TriangleVertex &v = d->v[i];
        // The lookup result is passed on as a number, not reduced to found or not found.
        r.result[i] = v.found;
        r.word_index[i] = v.word_index;
        r.native_x[i] = v.raw_x;
        r.native_y[i] = v.raw_y;
        r.word[i] = v.word;
        r.x16[i] = v.x_fixed;
        r.y16[i] = v.y_fixed;
        r.z[i] = v.depth;
    }
    pgxp_note_triangle_detail(&r);
}
int svc_fg_lookup(uint32_t, Gp0FgSource *) { return 0; }
void svc_draw_projected(const double (*)[8], int, int, int, int, int, int) {}
void svc_fg_source(const uint32_t *, const uint32_t (*)[3], const uint32_t *, const int *, const int *) {}
// Selecting bank 0, no bank, succeeds and any other bank is refused: 0 gives 1, 3 gives 0.
int svc_refuse_bank(int bank) { return bank == 0; }
int svc_no_scope(Gp0ProjectiveScope *) { return 0; }
void svc_end_scope(Gp0ProjectiveScope *) {}
void svc_counter(const char *, int) {}
// Bank 0 sends a shaded textured triangle down the ordinary drawing path.
uint32_t svc_no_bank(uint32_t, const uint32_t *, int) { return 0; }
// Zero leaves the weights and positions unwritten, so the caller keeps its own values.
int svc_no_precision(uint32_t, float *, float (*)[2]) { return 0; }

// Entries that share a signature share a stub: `svc_set` ignores its argument for both the source
// switch and the recovery note.
const Gp0Services kServicesDefault = {
    .geometry_correction_enabled = gte_geometry_correction_enabled,
    .precision_load_word = gte_precision_load_word,
    .get_precise_vertex = pgxp_get_precise_vertex,
    .get_unclamped_depth = pgxp_get_unclamped_depth,
    .probe_precise_vertex = pgxp_probe_precise_vertex,
    .load_projection = pgxp_load_projection,
    .projection_tracking = pgxp_projection_tracking,
    .note_triangle = pgxp_note_triangle,
    .note_triangle_detail = svc_detail,
    .note_rect_bypass = pgxp_note_rect_bypass,
    .fg_source_enabled = svc_off,
    .fg_source_set = svc_set,
    .fg_source_lookup = svc_fg_lookup,
    .pgxp_set_enabled = svc_pgxp_set_enabled,
    .pgxp_set_projection_tracking = pgxp_set_projection_tracking,
    .pgxp_projective_scope_begin = svc_no_scope,
    .pgxp_projective_scope_end = svc_end_scope,
    .note_wide_triangle_recovery = svc_set,
    .pgxp_render_wanted = svc_off,
    .projective_supported = svc_off,
    .draw_projected_triangle = svc_draw_projected,
    .frame_generation = svc_off,
    .fg_source = svc_fg_source,
    .select_texture_bank = svc_refuse_bank,
    .select_texture_bank_live_clut = svc_refuse_bank,
    .texture_banks_supported = svc_off,
    .counter_add = svc_counter,
    .texture_packet_bank = svc_no_bank,
    .texture_packet_precision = svc_no_precision,
};

} // namespace

extern "C" {

// Both pointers start at the defaults, so the decoder can call through them without a null check
// before anything is installed.
const Gp0WsHooks *g_gp0_ws = &kWsIdentity;
const Gp0Services *g_gp0_services = &kServicesDefault;

void gp0_ws_hooks_install(const Gp0WsHooks *table)
{
    // Only the pointer is kept, so the table must outlive its use. It replaces the default as a
    // whole: an entry left null is not filled in from the default.
    g_gp0_ws = table ? table : &kWsIdentity;
}

const Gp0WsHooks *gp0_ws_hooks_default(void)
{
    return &kWsIdentity;
}

void gp0_services_install(const Gp0Services *table)
{
    g_gp0_services = table ? table : &kServicesDefault;
}

const Gp0Services *gp0_services_default(void)
{
    return &kServicesDefault;
}
}
