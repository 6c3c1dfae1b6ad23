// Perspective transform: RTPS (V0) and RTPT (V0, V1, V2). Rotation and
// translation with 44-bit accumulation, the SZ FIFO, the hardware's unsigned
// Newton-Raphson division, the SXY FIFO and depth cueing.
#include "gte_internal.h"
#include "pgxp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

using namespace Velmorant::GTE;

namespace {

// Reciprocal seeds indexed by the top bits of the normalised divisor.
constexpr std::array<uint8_t, 257> make_unr_table()
{
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101));
    t[256] = 0;
    return t;
}

constexpr std::array<uint8_t, 257> kUnrTable = make_unr_table();

// H / SZ3 as a 1.16 fixed-point factor; overflow gives 0x1FFFF and bit 17.
uint32_t project_divide(GTEState *s, uint32_t h, uint32_t sz3)
{
    if (h >= sz3 * 2) {
        s->flag |= kFlagDivide;
        return 0x1FFFF;
    }
    const int z = std::countl_zero(static_cast<uint16_t>(sz3));
    const int64_t n = int64_t{h} << z;
    int64_t d = int64_t{sz3} << z;
    const int64_t u = kUnrTable[(d - 0x7FC0) >> 7] + 0x101;
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    return static_cast<uint32_t>(std::min<int64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
}

// Rotation plus translation (and a view offset) of one row; the sum with
// the last product is checked by the caller, after the pose.
int64_t rotate_row(GTEState *s, int n, const int16_t *vector, int32_t offset)
{
    const int16_t *row = s->rt + 3 * (n - 1);
    int64_t sum = (int64_t{s->tr[n - 1]} + offset) * 4096;
    sum = mac_check(s, n, sum + int64_t{row[0]} * vector[0]);
    sum = mac_check(s, n, sum + int64_t{row[1]} * vector[1]);
    return sum + int64_t{row[2]} * vector[2];
}

// The render pose's camera: its integer rotation of the rows (with the view
// offset after it), or the float transform of a projective pass instead.
void pose_transform(const GteRenderPose &pose, bool float_pose, int64_t *sum)
{
    const int64_t in[3] = {sum[0], sum[1], sum[2]};
    for (int n = 0; n < 3; ++n) {
        if (float_pose) {
            const double *f = pose.float_rotation + 3 * n;
            sum[n] = std::llround((f[0] * static_cast<double>(in[0]) + pose.float_translation[n] * 4096.0 +
                                   f[1] * static_cast<double>(in[1])) +
                                  f[2] * static_cast<double>(in[2]));
            continue;
        }
        const int32_t *r = pose.rotation + 3 * n;
        const __int128 dot = static_cast<__int128>(r[0]) * in[0] + static_cast<__int128>(r[1]) * in[1] +
                             static_cast<__int128>(r[2]) * in[2];
        sum[n] = static_cast<int64_t>(dot >> 12) + int64_t{pose.view_offset[n]} * 4096;
    }
}

// IR3 clamps MAC3 silently; its flag follows the depth (sum >> 12) instead.
void set_ir3(GTEState *s, int64_t sum3, bool lm)
{
    const int32_t lo = lm ? 0 : -0x8000;
    s->ir[3] = static_cast<int16_t>(std::clamp<int32_t>(s->mac[3], lo, 0x7FFF));
    const int32_t z = static_cast<int32_t>(sum3 >> 12);
    if (z < -0x8000 || z > 0x7FFF)
        s->flag |= flag_ir(3);
}

void push_sz(GTEState *s, int64_t sum3)
{
    const int32_t z = static_cast<int32_t>(sum3 >> 12);
    s->sz[0] = s->sz[1];
    s->sz[1] = s->sz[2];
    s->sz[2] = s->sz[3];
    if (z < 0 || z > 0xFFFF)
        s->flag |= kFlagSzOtz;
    s->sz[3] = static_cast<uint16_t>(std::clamp(z, 0, 0xFFFF));
}

int32_t screen_saturate(GTEState *s, int64_t v16, uint32_t flag)
{
    const int64_t v = v16 >> 16;
    if (v < -0x400 || v > 0x3FF) {
        s->flag |= flag;
        return v < 0 ? -0x400 : 0x3FF;
    }
    return static_cast<int32_t>(v);
}

int32_t precise_clamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x10000000, 0x0FFFFFFF)); }

void push_sxy(GTEState *s, int64_t x, int64_t y)
{
    mac0_check(s, x);
    mac0_check(s, y);
    const int32_t sx = screen_saturate(s, x, kFlagSx2);
    const int32_t sy = screen_saturate(s, y, kFlagSy2);
    s->sxy[0] = s->sxy[1];
    s->sxy[1] = s->sxy[2];
    s->sxy[2] = s->sxyp = pair16(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
    proj_note_sxy(sx, sy);
}

struct ScreenPoint {
    int64_t x, y;
};

// The pose's own projection (focal lengths, reference H, screen offset)
// in place of the division's, and a projective pass's exact one.
ScreenPoint pose_screen(const GTEState *s, const GteRenderPose &pose, bool projective, const int64_t *sum,
                        uint32_t hs, ScreenPoint point, uint32_t cmd)
{
    if (pose.projective && s->sz[3] != 0) {
        int64_t a = int64_t{s->ir[1]} * pose.focal_x / s->sz[3];
        int64_t b = int64_t{s->ir[2]} * pose.focal_y / s->sz[3];
        if (pose.reference_h) {
            a = int64_t{hs} * a / pose.reference_h;
            b = int64_t{hs} * b / pose.reference_h;
        }
        point = {a + s->ofx + pose.screen_offset_x, b + s->ofy + pose.screen_offset_y};
    }
    if (projective && !cmd_lm(cmd) && cmd_shift(cmd) == 12 && sum[2] >= 4096) {
        const double m = pose.reference_h ? static_cast<double>(hs) / pose.reference_h : 1.0;
        const double z = static_cast<double>(sum[2]);
        point.x = std::llround(pose.focal_x * static_cast<double>(sum[0]) / z * m) + s->ofx + pose.screen_offset_x;
        point.y = std::llround(pose.focal_y * static_cast<double>(sum[1]) / z * m) + s->ofy + pose.screen_offset_y;
    }
    return point;
}

// What one projection hands PGXP besides the registers: the transformed
// sums (before the shift), the effective H and the horizontal ratio applied.
struct Projected {
    const int64_t *sum;
    int shift;
    uint32_t hs;
    ProjHorizontal horizontal;
};

// The unrounded screen position PGXP receives: the pose path's point, a
// preserved projection recomputed from the sums when the registers agree
// with it, else the point clamped to the precise range.
void pgxp_push_position(const GTEState *s, const Projected &p, bool pose_path, ScreenPoint point)
{
    int32_t x = precise_clamp(point.x), y = precise_clamp(point.y);
    int kind = 0;
    if (!pose_path && g_pgxp_active && pgxp_preserve_projection()) {
        int32_t px = 0, py = 0;
        kind = pgxp_project_precise(p.sum[0], p.sum[1], p.sum[2], p.shift, s->ir[1], s->ir[2], s->sz[3], p.hs,
                                    s->ofx, s->ofy, p.horizontal.num, p.horizontal.den, &px, &py);
        if (kind == 1 && !pgxp_ppp_accept(px, py, s->sxy[2]))
            kind = 0;
        if (kind != 0) {
            x = px;
            y = py;
        }
    }
    pgxp_gte_push_sxy(x, y, s->sz[3], s->sxy[2]);
    if (kind == 2)
        pgxp_gte_mark_unclamped(static_cast<uint32_t>(p.sum[2] >> 12));
}

// The homogeneous record of a projection through H (x carrying the applied
// ratio), for a pass that re-projects it.
void pgxp_projection_record(const GTEState *s, const Projected &p)
{
    const double z = static_cast<double>(p.sum[2] >> 12);
    const double ratio = static_cast<double>(p.horizontal.num) / p.horizontal.den;
    const float record[4] = {
        static_cast<float>(static_cast<double>(s->mac[1]) * p.hs * ratio + s->ofx / 65536.0 * z),
        static_cast<float>(static_cast<double>(s->mac[2]) * p.hs + s->ofy / 65536.0 * z),
        static_cast<float>(z),
        static_cast<float>(p.hs / 2.0),
    };
    pgxp_gte_set_projection(record);
}

// A projective render pass's record: the pose's focal lengths and screen
// offset over the exact depth.
void pgxp_render_pass_record(const GTEState *s, const GteRenderPose &pose, const Projected &p)
{
    const double m = pose.reference_h ? static_cast<double>(p.hs) / pose.reference_h : 1.0;
    const double z = static_cast<double>(p.sum[2]) / 4096.0;
    const float record[4] = {
        static_cast<float>((pose.screen_offset_x + static_cast<double>(s->ofx)) / 65536.0 * z +
                           static_cast<double>(p.sum[0]) / 4096.0 * m * pose.focal_x / 65536.0),
        static_cast<float>((pose.screen_offset_y + static_cast<double>(s->ofy)) / 65536.0 * z +
                           static_cast<double>(p.sum[1]) / 4096.0 * m * pose.focal_y / 65536.0),
        static_cast<float>(z),
        1.0f,
    };
    pgxp_gte_set_projection(record);
}

// The unrounded results of one projection for PGXP and the correction cache,
// none of them inside the replay sandbox.
void hand_off(const GTEState *s, const GteRenderPose &pose, bool projective, const Projected &p, ScreenPoint point,
              uint32_t cmd)
{
    if (replay_sandbox_active())
        return;
    const bool tracked = !cmd_lm(cmd) && p.shift == 12 && pgxp_projection_tracking();
    pgxp_push_position(s, p, pose.projective && s->sz[3] != 0, point);
    if (tracked)
        pgxp_projection_record(s, p);
    geometry_correction_record(lo16(s->sxy[2]), hi16(s->sxy[2]), point.x, point.y);
    if (tracked && projective)
        pgxp_render_pass_record(s, pose, p);
}

void depth_cue(GTEState *s, uint32_t f)
{
    const int64_t v = int64_t{f} * s->dqa + s->dqb;
    s->mac[0] = mac0_check(s, v);
    const int64_t ir0 = v >> 12;
    if (ir0 < 0 || ir0 > 0x1000)
        s->flag |= kFlagIr0;
    s->ir[0] = static_cast<int16_t>(std::clamp<int64_t>(ir0, 0, 0x1000));
}

} // namespace

namespace Velmorant::GTE {

uint8_t gte_unr_table(uint32_t i) { return i < kUnrTable.size() ? kUnrTable[i] : 0; }

void gte_rtps_internal(GTEState *s, const int16_t *vector, bool last, uint32_t cmd)
{
    const int shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    const GteRenderPose &pose = proj_render_pose();
    const bool projective = pose.projective && proj_render_projective();
    const bool float_pose = projective && pose.float_transform;
    const bool posed = proj_pose_rotates() || float_pose;
    int64_t sum[3];
    for (int n = 1; n <= 3; ++n)
        sum[n - 1] = rotate_row(s, n, vector, posed ? 0 : pose.view_offset[n - 1]);
    if (posed)
        pose_transform(pose, float_pose, sum);
    for (int n = 1; n <= 3; ++n) {
        sum[n - 1] = mac_check(s, n, sum[n - 1]);
        s->mac[n] = static_cast<int32_t>(sum[n - 1] >> shift);
    }
    s->ir[1] = ir_saturate(s, 1, s->mac[1], lm);
    s->ir[2] = ir_saturate(s, 2, s->mac[2], lm);
    set_ir3(s, sum[2], lm);
    push_sz(s, sum[2]);

    const uint32_t hs = proj_effective_h(s->h);
    const uint32_t f = project_divide(s, hs, s->sz[3]);
    const ProjHorizontal horizontal = proj_horizontal(int64_t{s->ir[1]} * f, s->sz[3]);
    proj_publish(s->h, s->ofx, s->ofy);
    ScreenPoint point{horizontal.x64 + s->ofx, int64_t{s->ir[2]} * f + s->ofy};
    if (pose.projective || projective)
        point = pose_screen(s, pose, projective, sum, hs, point, cmd);
    push_sxy(s, point.x, point.y);
    hand_off(s, pose, projective, Projected{sum, shift, hs, horizontal}, point, cmd);
    if (last)
        depth_cue(s, f);
}

uint32_t gte_rtps(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    gte_rtps_internal(s, s->v[0], true, cmd);
    return flag_finish(s);
}

uint32_t gte_rtpt(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    for (int i = 0; i < 3; ++i)
        gte_rtps_internal(s, s->v[i], i == 2, cmd);
    return flag_finish(s);
}

} // namespace Velmorant::GTE
