// Camera fit: the recorded-primitive list, the view hash, point gathering
// and pairing, the random-sample search over Horn's closed-form rigid fit,
// the plausibility checks and the vertex classification.
#include "fg_cam_fit.h"

#include "fg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

static_assert(sizeof(fg_prim) == 31 * 4, "fg_prim is 31 words");
static_assert(sizeof(fg_src_point) == 20, "fg_src_point is 20 bytes");

namespace {

constexpr uint32_t kFirstCapacity = 1024;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr int kJacobiSweeps = 50;
constexpr int kDepthBins = 64;

const char *const kNoProjections = "no projections";
const char *const kTooManyViews = "too many views";
const char *const kOutOfMemory = "out of memory";
const char *const kFewPairs = "few pairs";
const char *const kNoCamera = "no consistent camera";
const char *const kFewInliers = "few inliers";
const char *const kTurned = "camera turned too far";
const char *const kMoved = "camera moved too far";

struct Motion {
    double q[4]; // w, x, y, z
    double t[3];
    double r[3][3];
};

// One accepted pair: the first frame's position, the second's, the second
// point's projection distance and its index among the second's points.
struct Pair {
    double a[3];
    double b[3];
    double h;
    uint32_t bi;
};

// A float as an unsigned number in the same order: NaN after every number
// (all NaN alike), -0 with +0; so the order of points stays a strict weak
// one whatever the frame holds.
uint32_t order_bits(float f)
{
    if (std::isnan(f))
        return 0xFFFFFFFFu;
    if (f == 0.0f)
        f = 0.0f;
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b & 0x80000000u ? ~b : b | 0x80000000u;
}

// A point's place in the order: identity, then x, y and z ascending.
struct PointKey {
    uint64_t hi, lo;
};

PointKey key_of(const fg_src_point &p)
{
    return PointKey{static_cast<uint64_t>(p.id) << 32 | order_bits(p.x),
                    static_cast<uint64_t>(order_bits(p.y)) << 32 | order_bits(p.z)};
}

bool key_less(const PointKey &a, const PointKey &b)
{
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

bool same_point(const fg_src_point &a, const fg_src_point &b)
{
    return a.id == b.id && a.x == b.x && a.y == b.y && a.z == b.z;
}

bool has_source(const fg_prim &p)
{
    return p.src[0] != 0 || p.src[1] != 0 || p.src[2] != 0;
}

// The points of one view, sorted by identity then position, duplicates
// dropped (the first gathered of equal points stays). where, when given,
// gets for every gathered point in primitive order the index of the kept
// point equal to it, or -1 for a point unequal to itself (NaN).
void gather(const fg_prims *list, uint32_t key, std::vector<fg_src_point> &out, std::vector<int32_t> *where)
{
    std::vector<fg_src_point> raw;
    raw.reserve(3 * static_cast<size_t>(list->count));
    for (uint32_t i = 0; i < list->count; ++i) {
        const fg_prim &p = list->items[i];
        if (p.view_key != key)
            continue;
        for (int v = 0; v < 3; ++v)
            if (p.src[v] != 0)
                raw.push_back({p.src[v], p.pos[v][0], p.pos[v][1], p.pos[v][2], p.h[v]});
    }
    // By identity with a plain integer sort, then each identity's few
    // points by position; equal points keep the order they were gathered in.
    std::vector<uint64_t> order(raw.size());
    std::vector<PointKey> keys(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        order[i] = static_cast<uint64_t>(raw[i].id) << 32 | i;
        keys[i] = key_of(raw[i]);
    }
    std::sort(order.begin(), order.end());
    auto before = [&keys](uint64_t a, uint64_t b) {
        const PointKey &ka = keys[static_cast<uint32_t>(a)], &kb = keys[static_cast<uint32_t>(b)];
        return key_less(ka, kb) || (!key_less(kb, ka) && a < b);
    };
    for (size_t run = 0; run < order.size();) {
        size_t end = run + 1;
        while (end < order.size() && order[end] >> 32 == order[run] >> 32)
            ++end;
        if (end - run > 1)
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(run), order.begin() + static_cast<std::ptrdiff_t>(end),
                      before);
        run = end;
    }
    out.clear();
    out.reserve(raw.size());
    if (where)
        where->assign(raw.size(), -1);
    for (const uint64_t o : order) {
        const fg_src_point &p = raw[static_cast<uint32_t>(o)];
        if (out.empty() || !same_point(p, out.back()))
            out.push_back(p);
        if (where && same_point(p, out.back()))
            (*where)[static_cast<uint32_t>(o)] = static_cast<int32_t>(out.size() - 1);
    }
}

double distance(const double a[3], const double b[3])
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void point_position(const fg_src_point &p, double out[3])
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Each second-frame point pairs with the nearest first-frame point of its
// identity when that one is at most half as far as the second nearest.
void pair_points(const std::vector<fg_src_point> &a, const std::vector<fg_src_point> &b, std::vector<Pair> &pairs)
{
    pairs.clear();
    for (size_t bi = 0; bi < b.size(); ++bi) {
        double bp[3];
        point_position(b[bi], bp);
        const auto first = std::lower_bound(a.begin(), a.end(), b[bi].id,
                                            [](const fg_src_point &p, uint32_t id) { return p.id < id; });
        double best = INFINITY, second = INFINITY;
        const fg_src_point *nearest = nullptr;
        for (auto it = first; it != a.end() && it->id == b[bi].id; ++it) {
            double ap[3];
            point_position(*it, ap);
            const double d = distance(ap, bp);
            if (d < best) {
                second = best;
                best = d;
                nearest = &*it;
            } else if (d < second) {
                second = d;
            }
        }
        if (!nearest || !(second == INFINITY || best <= 0.5 * second))
            continue;
        Pair p;
        point_position(*nearest, p.a);
        std::memcpy(p.b, bp, sizeof bp);
        p.h = b[bi].h;
        p.bi = static_cast<uint32_t>(bi);
        pairs.push_back(p);
    }
}

// Cyclic Jacobi on a symmetric 4x4 matrix: a ends diagonal, v holds the
// eigenvectors in its columns.
void jacobi4(double a[4][4], double v[4][4])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < kJacobiSweeps; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-30)
            return;
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q) {
                const double apq = a[p][q];
                if (std::fabs(apq) < 1e-300)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                a[p][p] -= t * apq;
                a[q][q] += t * apq;
                a[p][q] = a[q][p] = 0.0;
                for (int r = 0; r < 4; ++r) {
                    if (r != p && r != q) {
                        const double g = a[r][p], h = a[r][q];
                        a[r][p] = a[p][r] = c * g - s * h;
                        a[r][q] = a[q][r] = s * g + c * h;
                    }
                    const double g = v[r][p], h = v[r][q];
                    v[r][p] = c * g - s * h;
                    v[r][q] = s * g + c * h;
                }
            }
    }
}

// Horn's closed-form absolute orientation with unit quaternions over the
// chosen pairs: the motion taking their first-frame positions onto the
// second's.
bool fit_rigid(const std::vector<Pair> &pairs, const uint32_t *idx, size_t n, Motion *m)
{
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (size_t k = 0; k < n; ++k)
        for (int i = 0; i < 3; ++i) {
            ca[i] += pairs[idx[k]].a[i];
            cb[i] += pairs[idx[k]].b[i];
        }
    for (int i = 0; i < 3; ++i) {
        ca[i] /= static_cast<double>(n);
        cb[i] /= static_cast<double>(n);
    }
    double s[3][3] = {};
    for (size_t k = 0; k < n; ++k) {
        const Pair &p = pairs[idx[k]];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s[i][j] += (p.a[i] - ca[i]) * (p.b[j] - cb[j]);
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
    const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
    const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
    double a[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double v[4][4];
    jacobi4(a, v);
    int top = 0;
    for (int i = 1; i < 4; ++i)
        if (a[i][i] > a[top][top])
            top = i;
    double norm = 0.0;
    for (int i = 0; i < 4; ++i)
        norm += v[i][top] * v[i][top];
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm))
        return false;
    const double sign = v[0][top] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        m->q[i] = sign * v[i][top] / norm;
    fg_quat_matrix(m->q, m->r);
    for (int i = 0; i < 3; ++i)
        m->t[i] = cb[i] - (m->r[i][0] * ca[0] + m->r[i][1] * ca[1] + m->r[i][2] * ca[2]);
    return true;
}

bool is_inlier(const Motion &m, const Pair &p, double tolerance_px)
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double moved = m.r[i][0] * p.a[0] + m.r[i][1] * p.a[1] + m.r[i][2] * p.a[2] + m.t[i];
        d2 += (moved - p.b[i]) * (moved - p.b[i]);
    }
    const double limit = std::max(std::fabs(p.b[2]), 1.0) * tolerance_px / std::max(p.h, 1.0);
    return d2 < limit * limit;
}

uint32_t mark_inliers(const Motion &m, const std::vector<Pair> &pairs, double tolerance_px, std::vector<uint8_t> &marks)
{
    uint32_t count = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        marks[i] = is_inlier(m, pairs[i], tolerance_px) ? 1 : 0;
        count += marks[i];
    }
    return count;
}

// The inliers of m, counted only as far as they may still beat best.
uint32_t count_inliers(const Motion &m, const std::vector<Pair> &pairs, double tolerance_px, uint32_t best)
{
    uint32_t count = 0;
    const size_t n = pairs.size();
    for (size_t i = 0; i < n; ++i) {
        if (count + (n - i) <= best)
            return count;
        count += is_inlier(m, pairs[i], tolerance_px);
    }
    return count;
}

// The random-sample search with its fixed generators: the motion of three
// pairs that most pairs agree with, 0 inliers when no trial fitted.
uint32_t sample_search(const std::vector<Pair> &pairs, const fg_cam_params *params, Motion *best)
{
    const uint32_t n = static_cast<uint32_t>(pairs.size());
    uint32_t s = n ^ 0x9E3779B9u, best_count = 0;
    for (int32_t trial = 0; trial < params->iterations; ++trial) {
        const uint32_t i0 = ((s * 1664525u + 1013904223u) >> 8) % n;
        const uint32_t i1 = ((s * 389569705u + 1196435762u) >> 8) % n;
        s = s * 0xAF490A95u + 0xD1CCF6E9u;
        const uint32_t i2 = (s >> 8) % n;
        if (i0 == i1 || i1 == i2 || i0 == i2)
            continue;
        const uint32_t idx[3] = {i0, i1, i2};
        Motion m;
        if (!fit_rigid(pairs, idx, 3, &m))
            continue;
        const uint32_t count = count_inliers(m, pairs, params->tolerance_px, best_count);
        if (count > best_count) {
            best_count = count;
            *best = m;
        }
    }
    return best_count;
}

// Twice: refit to all inliers of the current motion; then mark them.
uint32_t refine(const std::vector<Pair> &pairs, double tolerance_px, std::vector<uint8_t> &marks, Motion *m)
{
    std::vector<uint32_t> idx;
    idx.reserve(pairs.size());
    for (int round = 0; round < 2; ++round) {
        mark_inliers(*m, pairs, tolerance_px, marks);
        idx.clear();
        for (size_t i = 0; i < pairs.size(); ++i)
            if (marks[i])
                idx.push_back(static_cast<uint32_t>(i));
        Motion refit;
        if (idx.size() > 2 && fit_rigid(pairs, idx.data(), idx.size(), &refit))
            *m = refit;
    }
    return mark_inliers(*m, pairs, tolerance_px, marks);
}

// The median of the points' depths by a 64-bin histogram between the
// smallest and the largest; points without a finite depth do not count.
double median_depth(const std::vector<fg_src_point> &points)
{
    double lo = INFINITY, hi = -INFINITY;
    uint32_t total = 0;
    for (const fg_src_point &p : points)
        if (std::isfinite(p.z)) {
            lo = std::min(lo, static_cast<double>(p.z));
            hi = std::max(hi, static_cast<double>(p.z));
            ++total;
        }
    if (total == 0)
        return 0.0;
    if (!(hi > lo) || !std::isfinite(hi - lo))
        return lo;
    uint32_t bins[kDepthBins] = {};
    for (const fg_src_point &p : points)
        if (std::isfinite(p.z))
            bins[std::min(static_cast<int>((p.z - lo) / (hi - lo) * 63.999), kDepthBins - 1)] += 1;
    uint32_t running = 0;
    int bin = 0;
    for (; bin < kDepthBins; ++bin) {
        running += bins[bin];
        if (2u * running >= total)
            break;
    }
    return lo + (bin + 0.5) * (hi - lo) / kDepthBins;
}

// The first check a view's motion fails, or null.
const char *check_motion(const fg_fit_view &v, const Motion &m, double median, const fg_cam_params *params)
{
    if (v.inliers < params->min_inlier_share * v.pairs || v.inliers < params->min_pairs)
        return kFewInliers;
    if (2.0 * std::acos(std::min(std::fabs(m.q[0]), 1.0)) > params->max_angle)
        return kTurned;
    const double shift = std::sqrt(m.t[0] * m.t[0] + m.t[1] * m.t[1] + m.t[2] * m.t[2]);
    if (median > 0.0 && shift > median * params->max_move)
        return kMoved;
    return nullptr;
}

void store_motion(fg_fit_view &v, const Motion &m)
{
    v.w = m.q[0];
    v.x = m.q[1];
    v.y = m.q[2];
    v.z = m.q[3];
    v.tx = m.t[0];
    v.ty = m.t[1];
    v.tz = m.t[2];
}

// One view's pairs with their inlier marks, as the classification reads
// them.
struct ViewFit {
    std::vector<fg_src_point> a, b;
    std::vector<Pair> pairs;
    std::vector<uint8_t> marks;
    std::vector<int32_t> pair_of_b;
    std::vector<int32_t> b_of_vertex; // the second frame's gathered vertices' points
};

// Pairs, searches, refines and checks one view: null, or the refusal.
const char *fit_view(const fg_prims *first, const fg_prims *second, const fg_cam_params *params, fg_fit_view &v,
                     ViewFit &f)
{
    gather(first, v.key, f.a, nullptr);
    gather(second, v.key, f.b, &f.b_of_vertex);
    v.points = static_cast<uint32_t>(f.b.size());
    pair_points(f.a, f.b, f.pairs);
    v.pairs = static_cast<uint32_t>(f.pairs.size());
    if (v.pairs < params->min_pairs)
        return kFewPairs;
    if (params->iterations < 1 || v.pairs < 3)
        return kNoCamera;
    f.marks.assign(f.pairs.size(), 0);
    Motion m;
    if (sample_search(f.pairs, params, &m) < 3)
        return kNoCamera;
    v.inliers = refine(f.pairs, params->tolerance_px, f.marks, &m);
    if (const char *why = check_motion(v, m, median_depth(f.b), params))
        return why;
    store_motion(v, m);
    f.pair_of_b.assign(f.b.size(), -1);
    for (size_t i = 0; i < f.pairs.size(); ++i)
        f.pair_of_b[f.pairs[i].bi] = static_cast<int32_t>(i);
    return nullptr;
}

// A passing view's vertices follow the camera; a paired outlier that moved
// little is an object of its own. A vertex's pair is that of the gathered
// point equal to its own.
void classify_view(const fg_prims *second, const fg_cam_params *params, const fg_fit_view &v, int view,
                   const ViewFit &f, fg_vert *verts)
{
    size_t gathered = 0; // in the order gather took them
    for (uint32_t i = 0; i < second->count; ++i) {
        const fg_prim &p = second->items[i];
        if (p.view_key != v.key)
            continue;
        for (int k = 0; k < 3; ++k) {
            if (p.src[k] == 0)
                continue;
            fg_vert &vert = verts[3 * i + k];
            vert.kind = FG_VERT_CAMERA;
            vert.view = static_cast<int8_t>(view);
            const int32_t bi = f.b_of_vertex[gathered++];
            const int32_t pi = bi < 0 ? -1 : f.pair_of_b[static_cast<size_t>(bi)];
            if (pi < 0)
                continue;
            vert.paired = 1;
            const Pair &pair = f.pairs[static_cast<size_t>(pi)];
            if (!f.marks[static_cast<size_t>(pi)] &&
                distance(pair.a, pair.b) < std::fabs(pair.b[2]) * params->object_tolerance + 1.0) {
                vert.kind = FG_VERT_OBJECT;
                for (int c = 0; c < 3; ++c)
                    vert.target[c] = static_cast<float>(pair.a[c]);
            }
        }
    }
}

void reset_verts(fg_vert *verts, uint32_t n, bool only_failed, const fg_fit *fit)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (only_failed && verts[i].view >= 0 && fit->view[verts[i].view].ok)
            continue;
        verts[i].kind = FG_VERT_UNCHANGED;
        verts[i].view = -1;
        verts[i].paired = 0;
    }
}

// Around moving objects and at the edge of the placed geometry, vertices
// without a motion of their own follow their neighbours.
void mark_neighbours(const fg_prims *second, fg_vert *verts)
{
    for (uint32_t i = 0; i < second->count; ++i) {
        fg_vert *v = verts + 3 * i;
        if (v[0].kind == FG_VERT_OBJECT || v[1].kind == FG_VERT_OBJECT || v[2].kind == FG_VERT_OBJECT)
            for (int k = 0; k < 3; ++k)
                if (v[k].kind == FG_VERT_CAMERA && !v[k].paired)
                    v[k].kind = FG_VERT_NEIGHBOUR;
        const int classified = (v[0].kind != 0) + (v[1].kind != 0) + (v[2].kind != 0);
        if (classified == 0 || classified == 3)
            continue;
        const int8_t view = v[2].view >= 0 ? v[2].view : v[1].view >= 0 ? v[1].view : v[0].view;
        for (int k = 0; k < 3; ++k)
            if (v[k].kind == FG_VERT_UNCHANGED && second->items[i].src[k] == 0) {
                v[k].kind = FG_VERT_NEIGHBOUR;
                v[k].view = view;
            }
    }
}

void count_kinds(fg_fit *fit, const fg_vert *verts, uint32_t n)
{
    uint32_t *counts[4] = {&fit->place_unchanged, &fit->place_camera, &fit->place_object, &fit->place_neighbour};
    for (uint32_t i = 0; i < n; ++i)
        if (verts[i].kind < 4)
            *counts[verts[i].kind] += 1;
}

// The views of the source frame in order of first appearance, with the
// source-bearing primitives of each: null, or the refusal.
const char *find_views(const fg_prims *second, fg_fit *result, uint32_t sized[FG_MAX_VIEWS])
{
    for (uint32_t i = 0; i < second->count; ++i) {
        const fg_prim &p = second->items[i];
        if (!has_source(p))
            continue;
        uint32_t v = 0;
        while (v < result->views && result->view[v].key != p.view_key)
            ++v;
        if (v == result->views) {
            if (v == FG_MAX_VIEWS)
                return kTooManyViews;
            result->views += 1;
            result->view[v].key = p.view_key;
        }
        sized[v] += 1;
    }
    if (result->views == 0)
        return kNoProjections;
    for (uint32_t v = 0; v < result->views; ++v)
        for (uint32_t i = 0; i < second->count; ++i)
            if (second->items[i].view_key == result->view[v].key) {
                std::memcpy(result->view[v].rect, second->items[i].area, sizeof result->view[v].rect);
                break;
            }
    return nullptr;
}

int refuse(fg_fit *result, const char *why)
{
    result->ok = 0;
    result->reason = why;
    return 0;
}

} // namespace

void fg_quat_matrix(const double q[4], double r[3][3])
{
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

extern "C" {

void fg_prims_reset(fg_prims *list)
{
    list->count = 0;
}

void fg_prims_free(fg_prims *list)
{
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

int fg_prims_add(fg_prims *list, const fg_prim *prim)
{
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2)
            return 0;
        const uint32_t capacity = list->capacity == 0 ? kFirstCapacity : list->capacity * 2;
        void *grown = std::realloc(list->items, static_cast<size_t>(capacity) * sizeof(fg_prim));
        if (!grown)
            return 0;
        list->items = static_cast<fg_prim *>(grown);
        list->capacity = capacity;
    }
    list->items[list->count++] = *prim;
    return 1;
}

uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t n)
{
    uint32_t h = seed;
    for (uint32_t i = 0; i < n; ++i)
        for (int byte = 0; byte < 4; ++byte) {
            h ^= (words[i] >> (8 * byte)) & 0xFFu;
            h *= kFnvPrime;
        }
    return h;
}

void fg_cam_defaults(fg_cam_params *params)
{
    params->iterations = 64;
    params->tolerance_px = 1.0f;
    params->min_inlier_share = 0.5f;
    params->min_pairs = 24;
    params->max_angle = 0.35f;
    params->max_move = 0.5f;
    params->object_tolerance = 0.25f;
    params->keep_good_views = 0;
    params->small_view_cut = 0;
}

int fg_cam_fit(const fg_prims *first, const fg_prims *second, const fg_cam_params *params, fg_fit *result,
               fg_vert *verts)
{
    std::memset(result, 0, sizeof *result);
    result->small_view_cut = params->small_view_cut;
    result->prims = second->count;
    const uint32_t nverts = 3 * second->count;
    reset_verts(verts, nverts, false, result);
    if (second->count == 0)
        return refuse(result, kNoProjections);
    uint32_t sized[FG_MAX_VIEWS] = {};
    if (const char *why = find_views(second, result, sized)) {
        result->views = 0;
        return refuse(result, why);
    }
    bool ok = true, any_passed = false;
    for (uint32_t vi = 0; vi < result->views; ++vi) {
        fg_fit_view &v = result->view[vi];
        const char *why = kOutOfMemory;
        try {
            ViewFit f;
            why = fit_view(first, second, params, v, f);
            if (!why)
                classify_view(second, params, v, static_cast<int>(vi), f, verts);
        } catch (const std::bad_alloc &) {
            why = kOutOfMemory;
        }
        v.ok = why ? 0 : 1;
        v.reason = why;
        any_passed = any_passed || v.ok;
        if (why && sized[vi] >= params->min_pairs && ok) {
            ok = false;
            result->reason = why;
        }
    }
    if (!ok) {
        if (!params->keep_good_views || !any_passed) {
            reset_verts(verts, nverts, false, result);
            return refuse(result, result->reason);
        }
        reset_verts(verts, nverts, true, result);
    }
    result->ok = 1;
    mark_neighbours(second, verts);
    count_kinds(result, verts, nverts);
    return 1;
}
}
