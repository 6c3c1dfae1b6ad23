// What the GP0 decode asks of its neighbours, as two tables of functions:
// the widescreen layer (vertex transforms, special primitives, viewport and
// tag queries) and the outside services (precision geometry, the OpenGL
// renderer, the mod runtime). Each table has a default that answers as if
// the neighbour did nothing: no widescreen (every transform is the
// identity, nothing is tagged, no margins), precision geometry's own
// vertex lookups and switches, no renderer extras. A neighbour installs its own table when it exists;
// tests install fakes the same way. Installing null restores the default.
#pragma once
#include <stdint.h>

extern "C" {

// ---- Widescreen layer ----
typedef struct Gp0WsHooks {
    // Every command, before it is counted: the view stage of the execute
    // frame (view set-up, frame-buffer margin clears).
    void (*command_begin)(uint32_t opcode);
    // Drawing commands 0x20-0x7F, before they are counted as draws:
    // backdrop coverage.
    void (*draw_begin)(uint32_t opcode);
    // Rectangles and quads: nonzero when the layer dispatched the command
    // itself (shared-UI copies); the execute frame then stops.
    int (*dispatch_copies)(uint32_t opcode);
    // Polygons 0x20-0x3F: transforms n raw vertices in place, in the
    // per-opcode order of the decoder. Nonzero when the layer drew the
    // command itself (split-screen divider, full-screen rectangle).
    int (*polygon_transform)(uint32_t opcode, int n, int *xs, int *ys);
    // An axis-aligned quad in any vertex order, four final vertices.
    int (*axis_aligned_quad)(const int *xs, const int *ys);
    // Lines 0x40-0x57: divider rule (flat lines) and HUD shift of the two
    // raw vertices. Nonzero when the layer drew the line itself.
    int (*line_transform)(uint32_t opcode, int *xs, int *ys);
    // Variable rectangles 0x60-0x67: divider, full-screen expansion,
    // reveal clear, tiling, X-squash scaling and HUD shift of the raw
    // position; w and h become the drawn size. Nonzero when the layer drew
    // the rectangle itself.
    int (*variable_rect_transform)(uint32_t opcode, int *x, int *y, int *w, int *h);
    // Fixed-size rectangles 0x68-0x7F: sprite transform and HUD shift of
    // the raw position for a sprite of `size`; h in and out. Returns the
    // width the transform asks for (0 or `size` keep the native width).
    int (*sprite_transform)(uint32_t opcode, int size, int *x, int *y, int *h);
    // After a 0x64 sprite was drawn at its final position: margin copies.
    void (*rect_drawn)(uint32_t opcode, int x, int y, int w, int h);
    // After every draw-area change: follow it with the native-wide target.
    void (*sync_target)(void);
    // Extra native-wide columns on each side (0: none).
    int (*configured_offset)(void);
    // A split-screen local viewport in force: nonzero with its VRAM X and
    // width.
    int (*local_viewport)(int *x, int *w);
    // Shift of the current packet's native-wide view.
    int (*packet_shift)(void);
    // The current packet carries a widescreen tag.
    int (*prim_is_tagged)(void);
    // The renderer's wide pass asks once per primitive: nonzero when the
    // primitive being drawn is a backdrop to stretch over the revealed
    // columns, with the stretch in percent (0 or less: fit the wide width).
    int (*backdrop_stretch)(int *pct);
} Gp0WsHooks;

extern const Gp0WsHooks *g_gp0_ws;
void gp0_ws_hooks_install(const Gp0WsHooks *table);
const Gp0WsHooks *gp0_ws_hooks_default(void);

// ---- Outside services ----
// One frame-generation source record of the precision layer.
typedef struct Gp0FgSource {
    uint32_t id, key, payload[3], extra;
} Gp0FgSource;

// Per vertex of a triangle detail record.
typedef struct Gp0TriangleVertex {
    uint8_t found; // the precise lookup's result (0: not found)
    uint8_t word_index;
    int16_t raw_x, raw_y;
    uint32_t word;
    int32_t x_fixed, y_fixed; // 16.16, final
    uint16_t depth;
} Gp0TriangleVertex;

typedef struct Gp0TriangleDetail {
    uint32_t frame;
    uint32_t source;
    uint8_t opcode;
    Gp0TriangleVertex v[3];
} Gp0TriangleDetail;

// The precision layer's record of one projective scope: what it switched
// on, to be put back when the scope ends.
typedef struct Gp0ProjectiveScope {
    int32_t was_enabled;    // precision geometry before the scope
    int32_t was_projective; // the projective flag before the scope
    int32_t open;
} Gp0ProjectiveScope;

typedef struct Gp0Services {
    // Precision geometry.
    int (*geometry_correction_enabled)(void);
    int (*precision_load_word)(uint32_t addr, uint32_t word, int32_t *x_fixed, int32_t *y_record, uint16_t *valid);
    int (*get_precise_vertex)(uint32_t addr, uint32_t word, int x, int y, int32_t *x_fixed, int32_t *y_fixed,
                              uint16_t *depth);
    float (*get_unclamped_depth)(uint32_t addr, uint32_t word);
    int (*probe_precise_vertex)(uint32_t addr, uint32_t word, int x, int y);
    int (*load_projection)(uint32_t addr, uint32_t word, float projection[4]);
    int (*projection_tracking)(void);
    void (*note_triangle)(int precise_vertices);
    void (*note_triangle_detail)(const Gp0TriangleDetail *record);
    void (*note_rect_bypass)(int all_precise);
    int (*fg_source_enabled)(void);
    void (*fg_source_set)(int on);
    int (*fg_source_lookup)(uint32_t word, Gp0FgSource candidates[2]);
    // Precision geometry switches: vertex tracking, projection tracking, and
    // a projective scope (0: already open, or tracking cannot be had).
    void (*pgxp_set_enabled)(int on);
    void (*pgxp_set_projection_tracking)(int on);
    int (*pgxp_projective_scope_begin)(Gp0ProjectiveScope *scope);
    void (*pgxp_projective_scope_end)(Gp0ProjectiveScope *scope);
    // OpenGL renderer.
    void (*note_wide_triangle_recovery)(int flag);
    int (*pgxp_render_wanted)(void);
    int (*projective_supported)(void);
    void (*draw_projected_triangle)(const double vertices[3][8], int tpage, int clut_x, int clut_y, int raw,
                                    int blend, int flags);
    int (*frame_generation)(void);
    void (*fg_source)(const uint32_t ids[3], const uint32_t payloads[3][3], const uint32_t extras[3],
                      const int xs[3], const int ys[3]);
    int (*select_texture_bank)(int bank);
    int (*select_texture_bank_live_clut)(int bank);
    int (*texture_banks_supported)(void);
    // Mod runtime.
    void (*counter_add)(const char *name, int amount);
    uint32_t (*texture_packet_bank)(uint32_t source, const uint32_t *words, int count);
    int (*texture_packet_precision)(uint32_t source, float weights[3], float positions[3][2]);
} Gp0Services;

extern const Gp0Services *g_gp0_services;
void gp0_services_install(const Gp0Services *table);
const Gp0Services *gp0_services_default(void);
}
