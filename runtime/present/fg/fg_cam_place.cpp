// Primitive placement: per-vertex displacements, neighbours on placed
// edges, averaged neighbours, the weld, the small-view cut and the margins.
#include "fg_cam_place.h"

#include "fg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double kCell = 16.0; // pixels per cell of the edge grid
// Cells -64 and 128 also collect everything beyond them, so the grid stays 193 cells a side
// whatever the coordinates.
constexpr int kCellMin = -64, kCellMax = 128;
constexpr int kCells = kCellMax - kCellMin + 1;
// An edge whose box of cells is larger, such as 65 by 64 = 4160, is skipped, and vertices along it
// fall back to primitive averages.
constexpr int kMaxEdgeCells = 4096;
constexpr double kEdgeReach = 0.75; // pixels from an edge that still take its motion
constexpr double kSmallView = 0.15; // of the largest view's area

struct Disp {
    float x, y;
};

bool placed_kind(uint8_t kind)
{
    return kind == FG_VERT_CAMERA || kind == FG_VERT_OBJECT;
}

bool classified(uint8_t kind)
{
    // Relies on the enum order: the three moving kinds are 1 to 3, so unchanged vertices and
    // unknown values fall outside.
    return kind >= FG_VERT_CAMERA && kind <= FG_VERT_NEIGHBOUR;
}

bool finite_disp(const Disp &d)
{
    return !std::isnan(d.x) && !std::isnan(d.y);
}

int cell_of(float v)
{
    const double c = std::floor(v / kCell);
    // The negated test also sends NaN to the lowest cell, and clamping before the cast keeps the
    // conversion in range. Floor puts -1 in cell -1 and 40 in cell 2.
    if (!(c > kCellMin))
        return kCellMin;
    return c < kCellMax ? static_cast<int>(c) : kCellMax;
}

// A screen coordinate in 1/16 pixel, to the nearest integer.
int32_t sixteenths(float v)
{
    const double d = 16.0 * v;
    // NaN ends up at INT32_MIN. Otherwise 10.03 gives 160.48 and so 160, which lets positions that
    // differ by rounding noise share a key.
    if (!(d > -2147483647.0))
        return INT32_MIN;
    if (d >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(std::lround(d));
}

// A power of two, because find wraps its index with a mask.
size_t table_size(size_t at_least)
{
    size_t n = 64;
    while (n < at_least)
        n *= 2;
    return n;
}

// Sums of displacements by screen key, open addressing with linear probing.
class DispTable {
public:
    // The table never grows, so callers pass twice the largest number of adds. At least half the
    // slots then stay free, which keeps probes short and lets find end on a missing key.
    explicit DispTable(size_t at_least) : slots_(table_size(at_least)) {}

    // Adds d at the key; the slot it went to.
    size_t add(uint32_t k1, int32_t k2, const Disp &d)
    {
        const size_t i = find(k1, k2);
        Slot &s = slots_[i];
        s.k1 = k1;
        s.k2 = k2;
        s.x += d.x;
        s.y += d.y;
        s.n += 1;
        return i;
    }
    // The mean at the key: 1, or 0 when nothing was added there.
    bool mean(uint32_t k1, int32_t k2, Disp *d) const { return mean_at(find(k1, k2), d); }
    bool mean_at(size_t slot, Disp *d) const
    {
        const Slot &s = slots_[slot];
        // On an empty slot d is left untouched, so a vertex for which nothing was gathered keeps
        // the displacement it had.
        if (s.n == 0)
            return false;
        *d = Disp{s.x / static_cast<float>(s.n), s.y / static_cast<float>(s.n)};
        return true;
    }

private:
    struct Slot {
        uint32_t k1 = 0;
        int32_t k2 = 0;
        float x = 0, y = 0; // sums
        uint32_t n = 0;     // 0: free
    };
    // Returns the slot holding the key or, if absent, the free slot where add would put it.
    // Nothing is ever removed, so a free slot proves the key is missing.
    size_t find(uint32_t k1, int32_t k2) const
    {
        const size_t mask = slots_.size() - 1;
        size_t i = (static_cast<uint32_t>(k2) * 0x127409Fu ^ k1 * 0x466F45Du) & mask;
        while (slots_[i].n != 0 && (slots_[i].k1 != k1 || slots_[i].k2 != k2))
            i = (i + 1) & mask;
        return i;
    }
    std::vector<Slot> slots_;
};

// Working state shared by the passes. Vertices are numbered 3 * primitive + corner, so vertex 7 is
// corner 1 of primitive 2; d, edge_placed and verts all use that index.
struct Placement {
    const fg_prims *prims;
    fg_fit *fit;
    const fg_vert *verts;
    uint32_t views;
    std::vector<Disp> d;
    std::vector<uint8_t> edge_placed; // neighbour vertices that took an edge's motion

    const fg_prim &prim_of(size_t v) const { return prims->items[v / 3]; }
    float sx(size_t v) const { return prim_of(v).sx[v % 3]; }
    float sy(size_t v) const { return prim_of(v).sy[v % 3]; }
    int view_of(size_t v) const
    {
        const int view = verts[v].view;
        // Checked against the clamped view count, since the result indexes fixed arrays of
        // FG_MAX_VIEWS entries.
        return view >= 0 && static_cast<uint32_t>(view) < views ? view : -1;
    }
};

// Camera and object vertices: the screen displacement of their position at
// phase t, the depth kept at least max(z / 4, 16).
void displace(Placement &pl, double t)
{
    double m[FG_MAX_VIEWS][3][3], o[FG_MAX_VIEWS][3];
    for (uint32_t v = 0; v < pl.views; ++v)
        fg_view_motion(&pl.fit->view[v], t, 0, m[v], o[v]);
    for (size_t v = 0; v < pl.d.size(); ++v) {
        const fg_vert &vert = pl.verts[v];
        const fg_prim &p = pl.prim_of(v);
        const float *pos = p.pos[v % 3];
        const int view = pl.view_of(v);
        // The depth is a divisor below, so vertices nearer than 1, or with NaN depth, are skipped.
        // They keep zero displacement but still count as placed for the later passes.
        if (!(pos[2] >= 1.0f) || (vert.kind == FG_VERT_CAMERA && view < 0) ||
            (vert.kind != FG_VERT_CAMERA && vert.kind != FG_VERT_OBJECT))
            continue;
        double at[3];
        for (int i = 0; i < 3; ++i) {
            // Camera vertices take their view's rigid motion at this phase. Object vertices run in
            // a line from the partner at t = 0 to their own position at t = 1: from 10 to 14, t =
            // 0.25 gives 11.
            if (vert.kind == FG_VERT_CAMERA)
                at[i] = m[view][i][0] * pos[0] + m[view][i][1] * pos[1] + m[view][i][2] * pos[2] + o[view][i];
            else
                at[i] = vert.target[i] + (pos[i] - vert.target[i]) * t;
        }
        const double z = pos[2], h = p.h[v % 3];
        // A vertex recorded at depth 100 is never projected from nearer than 25, and one at 40
        // from nearer than 16. This bounds the magnification as geometry approaches the eye; only
        // the divisor is clamped, not x and y.
        const double least = std::max(0.25 * z, 16.0);
        double depth = at[2];
        if (!(depth >= least)) {
            depth = least;
            pl.fit->clamped += 1;
        }
        // The difference of two projections, so any constant screen offset cancels. With h = 320
        // and depth 100, moving x from 10 to 15 shifts the vertex from 32 to 48, a displacement of
        // 16 pixels.
        pl.d[v] = Disp{static_cast<float>(at[0] * h / depth - pos[0] * h / z),
                       static_cast<float>(at[1] * h / depth - pos[1] * h / z)};
    }
}

// Neighbour vertices lying on an edge between two placed vertices move with
// the edge, interpolated along it.
void follow_edges(Placement &pl)
{
    const size_t nv = pl.d.size();
    // Linked lists threaded through arrays: head holds the first neighbour vertex of a cell, next
    // the one after it, and -1 ends the list.
    std::vector<int32_t> head(static_cast<size_t>(kCells) * kCells, -1), next(nv, -1);
    // Starting at the reach makes one comparison do both jobs: edges too far away are refused and
    // the nearest one wins. On a tie the earlier edge stays.
    std::vector<double> best(nv, kEdgeReach);
    std::vector<int16_t> cx(nv), cy(nv);
    for (size_t v = 0; v < nv; ++v) {
        cx[v] = static_cast<int16_t>(cell_of(pl.sx(v)));
        cy[v] = static_cast<int16_t>(cell_of(pl.sy(v)));
    }
    for (size_t v = nv; v-- > 0;)
        if (pl.verts[v].kind == FG_VERT_NEIGHBOUR) {
            const size_t c = static_cast<size_t>(cy[v] - kCellMin) * kCells + static_cast<size_t>(cx[v] - kCellMin);
            next[v] = head[c];
            head[c] = static_cast<int32_t>(v);
        }
    for (size_t e = 0; e < nv; ++e) {
        // Each vertex starts one edge of its triangle, and the last corner wraps to the first: e =
        // 5 joins vertices 5 and 3.
        const size_t a = e, b = e % 3 == 2 ? e - 2 : e + 1;
        if (!placed_kind(pl.verts[a].kind) || !placed_kind(pl.verts[b].kind))
            continue;
        const double x0 = pl.sx(a), y0 = pl.sy(a), ex = pl.sx(b) - x0, ey = pl.sy(b) - y0;
        const double len2 = ex * ex + ey * ey;
        // Edges under one pixel are dropped, which also keeps the division by len2 away from zero.
        if (!(len2 >= 1.0))
            continue;
        const int cx0 = std::min(cx[a], cx[b]), cx1 = std::max(cx[a], cx[b]);
        const int cy0 = std::min(cy[a], cy[b]), cy1 = std::max(cy[a], cy[b]);
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxEdgeCells)
            continue;
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x)
                for (int32_t v = head[static_cast<size_t>(y - kCellMin) * kCells + static_cast<size_t>(x - kCellMin)]; v >= 0;
                     v = next[static_cast<size_t>(v)]) {
                    const double px = pl.sx(static_cast<size_t>(v)) - x0, py = pl.sy(static_cast<size_t>(v)) - y0;
                    const double s = (px * ex + py * ey) / len2;
                    // s is the position along the edge, 0 at a and 1 at b. Points at or beyond the
                    // ends are left to the averaging pass.
                    if (!(s > 0.0 && s < 1.0))
                        continue;
                    const double ox = px - s * ex, oy = py - s * ey;
                    const double dist = std::sqrt(ox * ox + oy * oy);
                    if (!(dist < best[static_cast<size_t>(v)]))
                        continue;
                    // With a moving 2 pixels, b moving 6 and s = 0.25, the vertex moves 3, so it
                    // stays on the moved edge.
                    best[static_cast<size_t>(v)] = dist;
                    pl.d[static_cast<size_t>(v)] = Disp{static_cast<float>(pl.d[a].x + (pl.d[b].x - pl.d[a].x) * s),
                                                        static_cast<float>(pl.d[a].y + (pl.d[b].y - pl.d[a].y) * s)};
                    pl.edge_placed[static_cast<size_t>(v)] = 1;
                }
    }
}

// The mean displacement of a primitive's placed vertices: 1, or 0 when it
// has none; disagree when one of them is more than a pixel from the mean.
bool prim_average(const Placement &pl, size_t first, Disp *avg, bool *disagree)
{
    // Only camera and object vertices count, not neighbours already placed by an edge.
    // Displacements 0, 0 and 3 average 1, and the last is 2 away, so they disagree.
    double x = 0, y = 0;
    int n = 0;
    for (size_t v = first; v < first + 3; ++v)
        if (placed_kind(pl.verts[v].kind) && finite_disp(pl.d[v])) {
            x += pl.d[v].x;
            y += pl.d[v].y;
            ++n;
        }
    if (n == 0)
        return false;
    *avg = Disp{static_cast<float>(x / n), static_cast<float>(y / n)};
    *disagree = false;
    for (size_t v = first; v < first + 3; ++v)
        if (placed_kind(pl.verts[v].kind) && finite_disp(pl.d[v])) {
            const double ddx = pl.d[v].x - avg->x, ddy = pl.d[v].y - avg->y;
            *disagree = *disagree || ddx * ddx + ddy * ddy > 1.0;
        }
    return true;
}

bool awaits_average(const Placement &pl, size_t v)
{
    return pl.verts[v].kind == FG_VERT_NEIGHBOUR && !pl.edge_placed[v];
}

// The other neighbour vertices take the mean of their primitives' averages
// over every neighbour vertex at their screen position.
void follow_primitives(Placement &pl)
{
    size_t neighbours = 0;
    for (size_t v = 0; v < pl.d.size(); ++v)
        neighbours += pl.verts[v].kind == FG_VERT_NEIGHBOUR;
    // Each waiting neighbour adds at most once, so this size keeps the table half empty.
    DispTable table(2 * neighbours);
    for (size_t first = 0; first < pl.d.size(); first += 3) {
        Disp avg{0, 0};
        bool disagree = false;
        const bool has = prim_average(pl, first, &avg, &disagree);
        for (size_t v = first; v < first + 3; ++v) {
            if (!awaits_average(pl, v))
                continue;
            // Counts vertices, not primitives: each waiting vertex whose own primitive disagrees
            // adds one.
            pl.fit->guessed += has && disagree;
            if (has)
                table.add(static_cast<uint32_t>(sixteenths(pl.sx(v))), sixteenths(pl.sy(v)), avg);
        }
    }
    // Reading waits until all sums are complete. A vertex whose own primitive had no placed corner
    // can still take a mean left at its position by another primitive.
    for (size_t v = 0; v < pl.d.size(); ++v)
        if (awaits_average(pl, v))
            table.mean(static_cast<uint32_t>(sixteenths(pl.sx(v))), sixteenths(pl.sy(v)), &pl.d[v]);
}

uint32_t weld_key(const Placement &pl, size_t v)
{
    // The view goes into the top byte so that overlapping views are not welded together: view 1 at
    // x = 10 gives 0x010000A0.
    return static_cast<uint32_t>(pl.verts[v].view) << 24 ^ static_cast<uint32_t>(sixteenths(pl.sx(v)));
}

// Vertices of one view at one screen position move as one.
void weld(Placement &pl)
{
    DispTable table(2 * pl.d.size());
    // Remembering the slot saves a second lookup; it stays valid because the table never moves its
    // entries.
    std::vector<uint32_t> slot(pl.d.size());
    for (size_t v = 0; v < pl.d.size(); ++v)
        if (classified(pl.verts[v].kind))
            slot[v] = static_cast<uint32_t>(table.add(weld_key(pl, v), sixteenths(pl.sy(v)), pl.d[v]));
    // Without this step, copies of a shared corner that got different displacements would drift
    // apart and open cracks. Unchanged vertices neither contribute nor move.
    for (size_t v = 0; v < pl.d.size(); ++v)
        if (classified(pl.verts[v].kind))
            table.mean_at(slot[v], &pl.d[v]);
}

double rect_area(const float r[4])
{
    // Clamping each side first gives an inverted rectangle zero area instead of a positive product
    // of two negatives.
    return std::max(r[2] - r[0], 0.0f) * static_cast<double>(std::max(r[3] - r[1], 0.0f));
}

void cut_small_views(Placement &pl)
{
    double largest = 0;
    for (uint32_t v = 0; v < pl.views; ++v)
        largest = std::max(largest, rect_area(pl.fit->view[v].rect));
    for (size_t v = 0; v < pl.d.size(); ++v) {
        const int view = pl.view_of(v);
        // If the largest view is 640 by 480, the limit is 46080 square pixels, so a 200 by 200
        // view stays at its recorded position. The strict comparison cuts nothing when all areas
        // are zero.
        if (view >= 0 && rect_area(pl.fit->view[view].rect) < kSmallView * largest)
            pl.d[v] = Disp{0, 0};
    }
}

// How far the moved geometry left each edge of its view uncovered.
void measure_margins(const Placement &pl, float *margins)
{
    for (size_t v = 0; v < pl.d.size(); ++v) {
        const int view = pl.view_of(v);
        if (!classified(pl.verts[v].kind) || view < 0 || !finite_disp(pl.d[v]))
            continue;
        const float *r = pl.fit->view[view].rect;
        float *m = margins + 4 * view;
        const float x = pl.sx(v), y = pl.sy(v), mx = x + pl.d[v].x, my = y + pl.d[v].y;
        // Only vertices recorded within a pixel of an edge count. Moving inwards by 5 gives a
        // margin of 5, while moving outwards leaves the zero set by the caller; the largest gap
        // wins.
        if (std::fabs(x - r[0]) <= 1.0f)
            m[0] = std::max(m[0], mx - r[0]);
        if (std::fabs(y - r[1]) <= 1.0f)
            m[1] = std::max(m[1], my - r[1]);
        if (std::fabs(x - r[2]) <= 1.0f)
            m[2] = std::max(m[2], r[2] - mx);
        if (std::fabs(y - r[3]) <= 1.0f)
            m[3] = std::max(m[3], r[3] - my);
    }
}

// Runs a pass that may fail to allocate; the passes before it stand.
template <class F> void try_pass(F pass)
{
    // Each pass allocates before it first writes a displacement, so a failed pass leaves the
    // earlier results whole and the next one can still run. Keep that order when changing a pass.
    try {
        pass();
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

extern "C" {

void fg_cam_place(const fg_prims *prims, fg_fit *fit, const fg_vert *verts, double t, float *out_x, float *out_y,
                  float *margins)
{
    const uint32_t views = fit ? std::min<uint32_t>(fit->views, FG_MAX_VIEWS) : 0;
    if (margins)
        std::fill(margins, margins + 4 * views, 0.0f);
    // Recorded positions go out first, so every early return below yields the source frame
    // unmoved.
    for (uint32_t i = 0; i < prims->count; ++i)
        for (int v = 0; v < 3; ++v) {
            out_x[3 * i + v] = prims->items[i].sx[v];
            out_y[3 * i + v] = prims->items[i].sy[v];
        }
    if (!fit)
        return;
    fit->clamped = fit->guessed = 0;
    // Phase 1 is the source frame itself, so there is nothing to move; the negated test also
    // catches NaN.
    if (!(t < 1.0) || !fit->ok)
        return;
    Placement pl{prims, fit, verts, views, {}, {}};
    try {
        pl.d.assign(3 * static_cast<size_t>(prims->count), Disp{0, 0});
        pl.edge_placed.assign(pl.d.size(), 0);
    } catch (const std::bad_alloc &) {
        return;
    }
    // The order matters: edges and averages borrow what displace computed, the weld evens out all
    // of them, and the cut must come last or the weld's result would overwrite it.
    displace(pl, std::max(t, 0.0));
    try_pass([&] { follow_edges(pl); });
    try_pass([&] { follow_primitives(pl); });
    try_pass([&] { weld(pl); });
    if (fit->small_view_cut)
        cut_small_views(pl);
    for (size_t v = 0; v < pl.d.size(); ++v) {
        out_x[v] += pl.d[v].x;
        out_y[v] += pl.d[v].y;
    }
    if (margins)
        measure_margins(pl, margins);
}
}
