// Frame records of frame generation: while generation is on, the render
// thread appends every drawing and draw-state command of the frame being
// drawn to the current record and a raw per-draw record for every triangle.
// The known display buffers tell which buffer is drawn; a present of that
// buffer, or drawing moving to another one, closes the record, turns its
// raw records into primitives and opens the next free record. Also the
// generation surfaces and the held real frame's present.
#include "gl_fg_internal.h"

#include "gl_backend_state.h"
#include "gl_fg.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_rth.h"
#include "gl_swap.h"
#include "gl_wide.h"

#include <cstdlib>
#include <cstring>

// Turns the render thread's command stream into frame records that generated frames can be drawn
// from. fg_record_command is the way in: drawing and state commands are copied byte for byte into
// the current record, triangles also leave a raw entry, and presents go to note_present. Leaving a
// buffer or presenting it calls fg_rotate, which stamps the display rectangle, builds the
// primitives, shifts the record into newer and the previous one into older, and starts a free
// record. All of this state lives in g_fgr without a lock, so it must stay on one thread. The
// surface functions below share that struct and report newly made surfaces to the planner's cost
// model.
GlFgRecords g_fgr;

namespace {

constexpr uint64_t kFirstBytes = uint64_t{1} << 20;
constexpr uint32_t kFirstOffsets = 8192;
constexpr uint32_t kFirstRaw = 4096;
constexpr uint32_t kFnvSeed = 2166136261u;
constexpr int kVramRows = 512;

// The range tests depend on the numeric order of the RTH_ values: a kind inserted between two
// bounds is recorded without any change here.
bool recorded_kind(uint16_t k)
{
    return (k >= RTH_SEMI && k <= RTH_FILL) || (k >= RTH_FLAT_TRI && k <= RTH_SHADED_LINE) || k == RTH_DRAW_AREA ||
           k == RTH_DRAW_OFFSET || (k >= RTH_WIDE_VIEW && k <= RTH_PROJECTED_TRI) || k == RTH_WS_STATE ||
           k == RTH_DEPTH_TRI || k == RTH_DITHER;
}

bool triangle_kind(uint16_t k)
{
    return (k >= RTH_FLAT_TRI && k <= RTH_SHADED_TEX_TRI) || k == RTH_PROJECTED_TRI;
}

// Grows a buffer to hold need elements, doubling from first; false (the
// buffer unchanged) when memory runs out.
template <typename T, typename N> bool grow(T *&items, N &cap, uint64_t need, N first)
{
    if (need <= cap)
        return true;
    // Doubling starts from the present capacity, or from first for an empty buffer: with first at
    // 1 MiB, a need of 3 MiB gives 4 MiB. Elements are moved by realloc, so T must be a plain data
    // type.
    uint64_t c = cap ? cap : first;
    while (c < need)
        c *= 2;
    void *p = std::realloc(items, c * sizeof(T));
    if (!p)
        return false;
    items = static_cast<T *>(p);
    cap = static_cast<N>(c);
    return true;
}

// Keeps the record's allocations and empties only its contents. The draw state is captured here
// because the commands hold only changes, so a replay needs the state they started from.
void record_reset(GlFgRecord &e)
{
    e.used = 0;
    e.count = 0;
    e.valid = 0;
    fg_prims_reset(&e.prims);
    fg_state_capture(e.start);
}

// The record being filled starts over; raw records and one-shot extras go.
void restart_current()
{
    GlFgRecords &r = g_fgr;
    record_reset(r.l[r.cur]);
    r.nraw = 0;
    r.precise_valid = r.depth_valid = 0;
    r.partial = !r.flipped; // no present seen yet: the frame may have begun before
}

// Both buffers are grown before anything is written, so a failure leaves the recorded commands as
// they were and at most a larger capacity.
bool append_command(GlFgRecord &e, uint16_t kind, uint16_t flags, uint32_t bytes, const void *payload)
{
    // Rounds up to a multiple of 4, so 5 argument bytes take 8 and 84 stay 84. The header keeps
    // the unpadded size.
    const uint64_t padded = (uint64_t{bytes} + 3) & ~uint64_t{3};
    if (!grow(e.bytes, e.cap, e.used + 8 + padded, kFirstBytes) ||
        !grow(e.offsets, e.off_cap, uint64_t{e.count} + 1, kFirstOffsets))
        return false;
    uint8_t *at = e.bytes + e.used;
    std::memcpy(at, &kind, 2);
    std::memcpy(at + 2, &flags, 2);
    std::memcpy(at + 4, &bytes, 4);
    std::memcpy(at + 8, payload, bytes);
    std::memset(at + 8 + bytes, 0, padded - bytes);
    e.offsets[e.count++] = static_cast<uint32_t>(e.used);
    e.used += 8 + padded;
    return true;
}

// The three screen positions of a triangle draw (drawing coordinates).
void triangle_positions(uint16_t kind, const int32_t *w, const void *payload, int32_t x[3], int32_t y[3])
{
    // A projected triangle carries eight doubles per vertex with x and y first. The conversion
    // cuts towards zero, so 10.9 becomes 10.
    if (kind == RTH_PROJECTED_TRI) {
        double v[24];
        std::memcpy(v, payload, sizeof v);
        for (int i = 0; i < 3; ++i) {
            x[i] = static_cast<int32_t>(v[8 * i]);
            y[i] = static_cast<int32_t>(v[8 * i + 1]);
        }
        return;
    }
    // Words per vertex: flat 2, Gouraud 3, textured 4, shaded textured 5.
    const int step = kind == RTH_FLAT_TRI ? 2 : kind == RTH_GOURAUD_TRI ? 3 : kind == RTH_TEX_TRI ? 4 : 5;
    for (int i = 0; i < 3; ++i) {
        x[i] = w[step * i];
        y[i] = w[step * i + 1];
    }
}

// The identity of a draw: its kind and every word but the positions.
uint32_t draw_identity(uint16_t kind, const int32_t *w, uint32_t bytes)
{
    const uint32_t k = kind;
    uint32_t hash = fg_hash(kFnvSeed, &k, 1);
    // The 24 vertex doubles fill 192 bytes, which is 48 words. They are skipped whole, and only
    // what follows them enters the hash.
    if (kind == RTH_PROJECTED_TRI)
        return fg_hash(hash, reinterpret_cast<const uint32_t *>(w) + 48, (bytes / 4) - 48);
    const uint32_t n = bytes / 4;
    const int step = kind == RTH_FLAT_TRI ? 2 : kind == RTH_GOURAUD_TRI ? 3 : kind == RTH_TEX_TRI ? 4 : 5;
    for (uint32_t i = 0; i < n; ++i) {
        // Leaving positions out lets a triangle keep its identity while it moves between frames.
        // With three words per vertex, words 0, 1, 3, 4, 6 and 7 are skipped while 2, 5 and 8 are
        // hashed, as is every word past the vertices.
        const bool position = i < uint32_t(3 * step) && (i % step) < 2;
        if (!position)
            hash = fg_hash(hash, reinterpret_cast<const uint32_t *>(w) + i, 1);
    }
    return hash;
}

// On whole pixels this accepts a difference of 1 (2 <= 3) and refuses 2 (4 > 3).
bool near(int32_t a, int32_t b)
{
    const int32_t d = a > b ? a - b : b - a;
    return d * 2 <= 3; // within 1.5 pixels
}

// Adds the raw entry of one triangle; draw is the index of its command, which build_prims later
// uses to link the command to its primitive. If memory runs out the command stays recorded, but
// the frame is marked partial and fg_rotate will refuse it.
void append_raw(uint16_t kind, const void *payload, uint32_t bytes, uint32_t draw, const GlFgSource *src)
{
    GlFgRecords &r = g_fgr;
    if (!grow(r.raw, r.rawcap, uint64_t{r.nraw} + 1, kFirstRaw)) {
        r.partial = 1;
        return;
    }
    const auto *w = static_cast<const int32_t *>(payload);
    GlFgRaw &d = r.raw[r.nraw++];
    // The slot may hold an entry of an earlier frame or fresh memory, and the source ids have to
    // read 0 (none) when no source matches below.
    d = GlFgRaw{};
    d.draw = static_cast<int32_t>(draw);
    d.hash = draw_identity(kind, w, bytes);
    triangle_positions(kind, w, payload, d.sx, d.sy);
    if (src) {
        // A source is taken only if all three of its vertices, in the same order, lie at the drawn
        // positions. Otherwise camera-space data of another triangle would be tied to this one.
        bool match = true;
        for (int i = 0; i < 3 && match; ++i)
            match = near(src->xy[2 * i], d.sx[i]) && near(src->xy[2 * i + 1], d.sy[i]);
        if (match) {
            std::memcpy(d.src, src->ids, sizeof d.src);
            std::memcpy(d.pos, src->pos, sizeof d.pos);
            std::memcpy(d.h, src->h, sizeof d.h);
        }
    }
    // Depths below 1, and NaN, which fails the comparison, are stored as 0.
    for (int i = 0; i < 3; ++i)
        d.depth[i] = r.depth_valid && r.depth[i] >= 1.0f ? r.depth[i] : 0.0f;
    // The drawing area is copied now because later commands of the same frame can change it, while
    // the primitives are built only when the frame closes.
    d.area[0] = g_glb.area_x1;
    d.area[1] = g_glb.area_y1;
    d.area[2] = g_glb.area_x2;
    d.area[3] = g_glb.area_y2;
}

// The right and bottom edges are outside: a buffer at x 0 with width 320 holds columns 0 to 319.
bool inside(const int32_t b[4], int x, int y)
{
    return x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3];
}

// The buffer a draw or fill goes to: -1 none.
int drawn_buffer(uint16_t kind, const int32_t *w)
{
    const GlFgRecords &r = g_fgr;
    int x = 0, y = 0;
    if (kind == RTH_FILL) {
        x = w[0];
        y = w[1];
    } else if ((kind >= RTH_FLAT_TRI && kind <= RTH_SHADED_LINE) || kind == RTH_PROJECTED_TRI) {
        // Triangles and lines are assigned by the top-left corner of the drawing area, not by
        // their vertices, which may lie outside the buffer.
        x = g_glb.area_x1;
        y = g_glb.area_y1;
    } else {
        // State commands name no buffer; select_buffer ignores the -1, so they stay in the current
        // record.
        return -1;
    }
    for (int i = 0; i < r.nbuf; ++i)
        if (inside(r.buf[i], x, y))
            return i;
    return -1;
}

void select_buffer(int b)
{
    GlFgRecords &r = g_fgr;
    if (b < 0 || b == r.cur_buf)
        return;
    // Without a current buffer there is no frame to close. What was recorded since the last one
    // ended is dropped, and the record starts over with the draw state as it is now.
    if (r.cur_buf < 0)
        restart_current();
    else
        fg_rotate();
    // Assigned after fg_rotate, which still needs the old index to find the rectangle of the frame
    // it closes.
    r.cur_buf = b;
}

// Remembers a present's display rectangle among the known buffers.
void note_display(const int32_t d[4])
{
    GlFgRecords &r = g_fgr;
    for (int i = 0; i < r.nbuf; ++i) {
        if (std::memcmp(r.buf[i], d, sizeof r.buf[i]) == 0)
            return;
        // The same origin with another size replaces the entry in place, so the indices, cur_buf
        // among them, stay right.
        if (r.buf[i][0] == d[0] && r.buf[i][1] == d[1]) {
            std::memcpy(r.buf[i], d, sizeof r.buf[i]);
            return;
        }
    }
    if (r.nbuf == 4) {
        // The entry added first makes room. The others move down by one, so cur_buf would point at
        // a different rectangle and is cleared.
        std::memmove(r.buf[0], r.buf[1], 3 * sizeof r.buf[0]);
        r.nbuf = 3;
        r.cur_buf = -1;
    }
    std::memcpy(r.buf[r.nbuf++], d, sizeof r.buf[0]);
}

// The display rectangle of a present record; false when it has none.
bool present_rect(uint16_t kind, const void *payload, int32_t d[4], int32_t *linear, int32_t *force)
{
    int32_t head[kRthPresentHead / 4];
    std::memcpy(head, payload, sizeof head);
    // The present's own arguments start at word 11 of the head: x, y, width, height, filter and
    // forced 4:3 for a VRAM present.
    const int32_t *a = head + 11;
    if (kind == RTH_PRESENT_VRAM) {
        d[0] = a[0], d[1] = a[1], d[2] = a[2], d[3] = a[3];
        *linear = a[4];
        *force = a[5];
        return d[2] > 0 && d[3] > 0;
    }
    // A wide present names its base column, rows and filter; the width is
    // that of the known buffer at the same origin.
    const GlFgRecords &r = g_fgr;
    for (int i = 0; i < r.nbuf; ++i)
        if (r.buf[i][0] == a[0] && r.buf[i][1] == a[1]) {
            d[0] = a[0], d[1] = a[1], d[2] = r.buf[i][2], d[3] = a[2];
            *linear = a[3];
            *force = 0;
            return d[3] > 0;
        }
    // A wide present at an unknown origin has no width and is ignored by note_present, so a new
    // origin enters the list only through a VRAM present.
    return false;
}

void note_present(uint16_t kind, const void *payload)
{
    GlFgRecords &r = g_fgr;
    int32_t d[4], linear = 0, force = 0;
    if (!present_rect(kind, payload, d, &linear, &force))
        return;
    // The picture settings go into the current record before any rotation, since fg_rotate makes
    // r.cur another record.
    GlFgRecord &e = r.l[r.cur];
    e.wide = kind == RTH_PRESENT_WIDE;
    e.linear = linear;
    e.force_4_3 = force;
    // Runs before the comparison below so that fg_rotate copies the rectangle as it is now
    // presented. It can also clear cur_buf, and then no record is closed here.
    note_display(d);
    // Set before fg_rotate because restart_current derives partial from it: the next record starts
    // whole, while the one being closed keeps the mark it began with.
    r.flipped = 1;
    // A present of a buffer other than the one being drawn leaves the record open, as when drawing
    // has already moved on to the second buffer.
    if (r.cur_buf >= 0 && r.buf[r.cur_buf][0] == d[0] && r.buf[r.cur_buf][1] == d[1]) {
        fg_rotate();
        // With no current buffer, presenting the same buffer again without new drawing closes no
        // empty record.
        r.cur_buf = -1;
    }
}

// The drawing area includes its right and bottom edges, the display rectangle does not. For a
// display of columns 0 to 319, an area starting at 320 misses it and one ending at column 0 still
// touches it.
bool overlaps(const GlFgRaw &d, const GlFgRecord &e)
{
    return d.area[2] >= e.x && d.area[0] < e.x + e.w && d.area[3] >= e.y && d.area[1] < e.y + e.h;
}

// Needs the record's rectangle to be set already, since triangles are filtered by it and moved to
// its origin. On a false return the list may be half built, and fg_rotate marks the record
// invalid.
bool build_prims(GlFgRecord &e)
{
    GlFgRecords &r = g_fgr;
    if (!grow(e.cmd_prim, e.cmd_prim_cap, e.count, uint32_t{kFirstOffsets}))
        return false;
    // Commands that are no triangle, and triangles outside the display, keep -1.
    for (uint32_t i = 0; i < e.count; ++i)
        e.cmd_prim[i] = -1;
    fg_prims_reset(&e.prims);
    for (uint32_t i = 0; i < r.nraw; ++i) {
        const GlFgRaw &d = r.raw[i];
        if (!overlaps(d, e))
            continue;
        // Areas are taken relative to the buffer so that the same draw hashes alike in either
        // buffer: a top edge at row 240 in a buffer starting at row 240 gives 0, as row 0 does in
        // a buffer starting at 0.
        const uint32_t rel[4] = {uint32_t(d.area[0] - e.x), uint32_t(d.area[1] - e.y), uint32_t(d.area[2] - e.x),
                                 uint32_t(d.area[3] - e.y)};
        fg_prim p{};
        p.cmd = d.draw;
        p.hash = fg_hash(d.hash, rel, 4);
        p.view_key = fg_hash(kFnvSeed, rel, 4);
        // The offsets are held unsigned for hashing. Going back through int32_t restores negative
        // ones, so an area starting 8 columns left of the display gives -8 and not a huge number.
        for (int k = 0; k < 4; ++k)
            p.area[k] = static_cast<float>(static_cast<int32_t>(rel[k]));
        for (int v = 0; v < 3; ++v) {
            p.src[v] = d.src[v];
            p.sx[v] = static_cast<float>(d.sx[v] - e.x);
            p.sy[v] = static_cast<float>(d.sy[v] - e.y);
            for (int c = 0; c < 3; ++c)
                p.pos[v][c] = static_cast<float>(d.pos[3 * v + c]);
            p.h[v] = static_cast<float>(d.h[v]);
            p.depth[v] = d.depth[v];
        }
        if (!fg_prims_add(&e.prims, &p))
            return false;
        if (d.draw >= 0 && uint32_t(d.draw) < e.count)
            e.cmd_prim[d.draw] = static_cast<int32_t>(e.prims.count - 1);
    }
    return true;
}

// The two newest frames and, while a plan is pending, its pair may not be overwritten. If those
// are four different records none is left, and the result is -1.
int next_free()
{
    const GlFgRecords &r = g_fgr;
    for (int i = 0; i < kFgRecords; ++i)
        if (i != r.older && i != r.newer && !(r.pending && (i == r.pa || i == r.pb)))
            return i;
    return -1;
}

// Names that are 0 are skipped and all three end as 0, so a second call does nothing.
void free_fbo(GLuint &fbo, GLuint &tex, GLuint &rb)
{
    if (fbo)
        g_glep.p_glDeleteFramebuffers(1, &fbo);
    if (rb)
        g_glep.p_glDeleteRenderbuffers(1, &rb);
    if (tex)
        glDeleteTextures(1, &tex);
    fbo = tex = rb = 0;
}

} // namespace

extern "C" {

// The order of these words is shared with fg_state_apply, which reads them by index. Word 18 only
// says whether a widescreen target was bound, not which one. A field added here needs
// kFgStateWords and the reader changed with it.
void fg_state_capture(int32_t s[kFgStateWords])
{
    const GlBackendState &b = g_glb;
    const int32_t words[kFgStateWords] = {b.semi_en,
                                          b.semi_mode,
                                          b.mask_set,
                                          b.mask_check,
                                          b.tw_mask_x,
                                          b.tw_mask_y,
                                          b.tw_off_x,
                                          b.tw_off_y,
                                          b.mod_r,
                                          b.mod_g,
                                          b.mod_b,
                                          b.mod_raw,
                                          b.area_x1,
                                          b.area_y1,
                                          b.area_x2,
                                          b.area_y2,
                                          b.off_x,
                                          b.off_y,
                                          g_glw.cur ? 1 : 0,
                                          g_glw.cur_base,
                                          g_glw.view_enabled,
                                          g_glw.view_shift,
                                          g_glw.view_pad_left,
                                          g_glw.view_pad_right,
                                          g_rth.s_flat_bd,
                                          g_rth.s_vp_w,
                                          g_rth.s_bg_full};
    std::memcpy(s, words, sizeof words);
}

void fg_state_apply(const int32_t s[kFgStateWords], GLuint wide_target)
{
    GlBackendState &b = g_glb;
    int *const fields[] = {&b.semi_en, &b.semi_mode, &b.mask_set, &b.mask_check, &b.tw_mask_x, &b.tw_mask_y,
                           &b.tw_off_x, &b.tw_off_y, &b.mod_r, &b.mod_g, &b.mod_b, &b.mod_raw,
                           &b.area_x1, &b.area_y1, &b.area_x2, &b.area_y2, &b.off_x, &b.off_y};
    // Words 0 to 17 follow the order of the fields array. Word 18 is not read, because the caller
    // names the target to use.
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        *fields[i] = s[i];
    g_glw.cur = wide_target;
    g_glw.cur_base = s[19];
    g_glw.view_enabled = s[20];
    g_glw.view_shift = s[21];
    g_glw.view_pad_left = s[22];
    g_glw.view_pad_right = s[23];
    g_rth.s_flat_bd = s[24];
    g_rth.s_vp_w = s[25];
    g_rth.s_bg_full = s[26];
    // Extras left over from live drawing would otherwise be applied to the first triangle drawn
    // after this.
    b.pc_valid = b.pq_valid = b.pz_valid = b.projected_uv_valid = 0;
}

void fg_record_command(uint16_t kind, uint16_t flags, uint32_t bytes, const void *payload, const GlFgSource *src)
{
    GlFgRecords &r = g_fgr;
    const auto *w = static_cast<const int32_t *>(payload);
    if (kind == RTH_PRESENT_VRAM || kind == RTH_PRESENT_WIDE)
        return note_present(kind, payload);
    if (!recorded_kind(kind))
        return;
    // Comes before the record is looked up: a draw into another buffer closes the current record,
    // and the command then belongs to the new one.
    select_buffer(drawn_buffer(kind, w));
    GlFgRecord &e = r.l[r.cur];
    const uint32_t index = e.count;
    if (!append_command(e, kind, flags, bytes, payload)) {
        // A frame with a missing command would replay wrongly, so it is given up as a whole when
        // it closes.
        r.partial = 1;
        ++r.dropped;
        return;
    }
    if (kind == RTH_PRECISE) {
        r.precise_valid = w[0];
        std::memcpy(r.precise, w + 1, sizeof r.precise);
    } else if (kind == RTH_DEPTH_TRI) {
        r.depth_valid = w[0];
        std::memcpy(r.depth, w + 1, sizeof r.depth);
    } else if (triangle_kind(kind)) {
        append_raw(kind, payload, bytes, index, src);
        // The extras serve one triangle only. They are cleared after append_raw, which reads the
        // depths.
        r.precise_valid = r.depth_valid = 0;
    }
}

// The known display buffers and the allocations are kept. The first frame recorded afterwards is
// refused when it closes, unless a present was seen before its drawing began.
void fg_records_restart(void)
{
    GlFgRecords &r = g_fgr;
    for (GlFgRecord &e : r.l)
        e.valid = 0;
    r.newer = r.older = -1;
    r.cur_buf = -1;
    // Must be cleared before restart_current, which then marks the new record partial.
    r.flipped = 0;
    restart_current();
}

void fg_rotate(void)
{
    GlFgRecords &r = g_fgr;
    GlFgRecord &e = r.l[r.cur];
    e.valid = 1;
    if (r.cur_buf >= 0) {
        e.x = r.buf[r.cur_buf][0];
        e.y = r.buf[r.cur_buf][1];
        e.w = r.buf[r.cur_buf][2];
        e.h = r.buf[r.cur_buf][3];
    }
    e.wide_w = g_wide_w;
    e.wide_off = g_wide_off;
    e.scale = g_glr.out_scale;
    // Follows the rectangle assignments above, as the primitives are made relative to e.x and e.y.
    if (!build_prims(e))
        e.valid = 0;
    // A frame lost a command, or began before recording did.
    if (r.partial) {
        e.valid = 0;
        r.partial = 0;
    }
    // An invalid frame moves into newer as well, so newer and older stay consecutive frames and
    // their valid flags have to be checked before use.
    r.older = r.newer;
    r.newer = r.cur;
    int next = next_free();
    // The pending plan still holds its pair. Presenting the held real frame ends that plan, and
    // with four records and only older and newer excluded the loop then finds one.
    if (next < 0) {
        const fg_planner &p = *gl_fg_planner();
        if (r.pending && p.k <= p.n)
            gl_fg_planner()->flushed += 1;
        fg_present_real();
        for (int i = 0; i < kFgRecords && next < 0; ++i)
            if (i != r.older && i != r.newer)
                next = i;
    }
    r.cur = next;
    restart_current();
}

// Ends the pending plan and shows the held real frame if there is one. It can swap the window,
// even when called from fg_rotate in the middle of recording.
void fg_present_real(void)
{
    GlFgRecords &r = g_fgr;
    fg_planner &p = *gl_fg_planner();
    // The records and the planner each have a pending flag, and both are cleared together, even
    // when no frame is held.
    r.pending = 0;
    p.pending = 0;
    if (!r.real_kept || !r.real_fbo)
        return;
    // Cleared before the swap so that one held frame is shown once.
    r.real_kept = 0;
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(g_glr.win, &ww, &wh);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, r.real_fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would cut both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    // The window may have changed size since the frame was kept. The picture is copied without
    // scaling from the same corner, so the rest of a larger window is cleared to black first.
    if (ww != r.real_w || wh != r.real_h) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    g_glep.p_glBlitFramebuffer(0, 0, r.real_w, r.real_h, 0, 0, r.real_w, r.real_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_swap_now();
    gl_fg_count_real_present();
    p.due = fg_next_due(p.due, rt_now_ns(), p.step_ns);
}

void fg_trip(const char *reason)
{
    fg_planner &p = *gl_fg_planner();
    const int reproject = gl_renderer_frame_generation_method();
    // The two methods use different breaker settings, so a change of method sets the breaker up
    // again and drops its earlier trips.
    if (p.breaker_method != reproject) {
        if (reproject)
            fg_breaker_init(&p.breaker, 0.1, 1.0, 1.0);
        else
            fg_breaker_init(&p.breaker, 0.5, 8.0, 2.0);
        p.breaker_method = reproject;
    }
    // Only the first letter of the reason picks the counter: one starting with g counts as late,
    // all others and null as back-pressure. Rewording a reason can therefore move it to the other
    // count.
    if (reason && reason[0] == 'g')
        ++p.trip_late;
    else
        ++p.trip_bp;
    const double now = static_cast<double>(rt_now_ns()) * 1e-9;
    fg_breaker_trip(&p.breaker, now, reason);
    if (!p.ceiling_ready) {
        fg_ceiling_init(&p.ceiling, 15, 2.0);
        p.ceiling_ready = 1;
    }
    // Uses the frame count of the pending plan, or of the last one when the plan has already
    // ended.
    fg_ceiling_trip(&p.ceiling, p.pending ? p.n : p.last_n, now);
}

// Clears a new surface and flushes at once, so its first use does not wait for a generated frame.
// The scissor test, clear values and stencil mask stay changed and framebuffer 0 is bound, so
// callers must not count on their earlier state.
void fg_surface_warm(GLuint fbo)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClearDepth(1.0);
    // glClear obeys the stencil write mask, and a narrower one left by drawing would keep old
    // stencil bits.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    fg_planner &p = *gl_fg_planner();
    if (!p.cost_ready) {
        fg_cost_init(&p.cost, 2.0, 16.0);
        p.cost_ready = 1;
    }
    fg_cost_cold(&p.cost, 2);
}

int fg_surfaces_ensure(int wide)
{
    GlFgRecords &r = g_fgr;
    const int S = g_glr.hr_scale;
    if (S != r.hr_S) {
        free_fbo(r.hr_fbo, r.hr_tex, r.hr_rb);
        // Zeroed before allocating, so that after a failure the next call sees a different scale
        // and tries again.
        r.hr_S = 0;
        if (!hr_alloc_surface(S, &r.hr_tex, &r.hr_rb, &r.hr_fbo))
            return 0;
        r.hr_S = S;
        fg_surface_warm(r.hr_fbo);
    }
    if (!wide)
        return 1;
    // Widescreen surfaces are drawn at the output scale (the window scale
    // in the high-resolution window, else the internal one).
    const int WS = g_glr.out_scale;
    // The widescreen surface depends on the width as well as the scale, so a change of either
    // makes it again.
    if (r.w_S == WS && r.w_w == g_wide_w && r.w_fbo)
        return 1;
    free_fbo(r.w_fbo, r.w_tex, r.w_rb);
    r.w_S = r.w_w = 0;
    if (!wide_alloc_surface(WS, &r.w_tex, &r.w_rb, &r.w_fbo))
        return 0;
    r.w_S = WS;
    r.w_w = g_wide_w;
    fg_surface_warm(r.w_fbo);
    return 1;
}

int fg_tile_ensure(int x0, int x1)
{
    GlFgRecords &r = g_fgr;
    const int S = g_glr.out_scale;
    if (r.t_fbo && r.t_x0 == x0 && r.t_x1 == x1 && r.t_S == S)
        return 1;
    // The old tile goes first, so both never exist at once. When the new one is refused, no tile
    // is left.
    fg_tile_free();
    if (x1 <= x0 || S < 1 || !hiw_budget_allows(hiw_tile_bytes(x1 - x0, S)))
        return 0;
    // A tile spans all VRAM rows: columns 0 to 320 at scale 4 make a surface of 1280 x 2048.
    if (!gl_alloc_drawing_surface((x1 - x0) * S, kVramRows * S, &r.t_tex, &r.t_rb, &r.t_fbo))
        return 0;
    r.t_x0 = x0, r.t_x1 = x1, r.t_S = S;
    fg_surface_warm(r.t_fbo);
    return 1;
}

uint64_t fg_tile_bytes(void)
{
    const GlFgRecords &r = g_fgr;
    if (!r.t_fbo)
        return 0;
    // While a generated frame is drawn the tile can stand in the window's own list, and counting
    // it here too would charge its memory twice.
    for (int i = 0; i < g_glh.n; ++i)
        if (g_glh.t[i].fbo == r.t_fbo)
            return 0; // counted as one of the tiles
    return hiw_tile_bytes(r.t_x1 - r.t_x0, r.t_S);
}

void fg_tile_free(void)
{
    GlFgRecords &r = g_fgr;
    free_fbo(r.t_fbo, r.t_tex, r.t_rb);
    r.t_x0 = r.t_x1 = r.t_S = 0;
}

// Copies colour only and at equal size, so nothing is filtered. Both framebuffer bindings end at 0
// and the scissor test stays off.
void fg_blit2(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h)
{
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void fg_surfaces_free(void)
{
    GlFgRecords &r = g_fgr;
    free_fbo(r.hr_fbo, r.hr_tex, r.hr_rb);
    free_fbo(r.w_fbo, r.w_tex, r.w_rb);
    fg_tile_free();
    r.hr_S = r.w_S = r.w_w = 0;
    // The held frame has no renderbuffer, so an empty name fills the third argument.
    GLuint rb = 0;
    free_fbo(r.real_fbo, r.real_tex, rb);
    r.real_w = r.real_h = r.real_kept = 0;
}

void fg_records_free(void)
{
    GlFgRecords &r = g_fgr;
    for (GlFgRecord &e : r.l) {
        std::free(e.bytes);
        std::free(e.offsets);
        std::free(e.cmd_prim);
        fg_prims_free(&e.prims);
        // Resetting the whole record clears pointers and capacities together, so the next append
        // allocates from the start sizes and not into freed memory.
        e = GlFgRecord{};
    }
    std::free(r.raw);
    r.raw = nullptr;
    r.nraw = r.rawcap = 0;
    r.cur = 0;
    r.newer = r.older = r.pa = r.pb = -1;
    r.pending = r.partial = r.flipped = 0;
    // Unlike fg_records_restart, this also forgets the display buffers, so no draw selects a
    // buffer until a present names one again.
    r.nbuf = 0;
    r.cur_buf = -1;
}
}
