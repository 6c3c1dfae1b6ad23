// Lighting and colour commands: NCS, NCT, NCCS, NCCT, NCDS, NCDT, CC, CDP,
// DPCS, DPCT, DPCL and INTPL, built from four shared steps.
#include "gte_internal.h"

using namespace Velmorant::GTE;

namespace {

int64_t color_byte(uint32_t rgb, int n) { return (rgb >> (8 * (n - 1))) & 0xFF; }

// IR/MAC = light matrix * vector.
void light_transform(GTEState *s, const int16_t *v, uint32_t cmd)
{
    for (int n = 1; n <= 3; ++n) {
        const int16_t *row = s->llm + 3 * (n - 1);
        const int64_t sum = int64_t{row[0]} * v[0] + int64_t{row[1]} * v[1] + int64_t{row[2]} * v[2];
        gte_store_mac_ir(s, n, sum, cmd_shift(cmd), cmd_lm(cmd));
    }
}

// IR/MAC = background colour + light colour matrix * IR.
void light_color(GTEState *s, uint32_t cmd)
{
    const int64_t ir[3] = {s->ir[1], s->ir[2], s->ir[3]};
    for (int n = 1; n <= 3; ++n) {
        const int16_t *row = s->lcm + 3 * (n - 1);
        int64_t sum = int64_t{s->bk[n - 1]} << 12;
        sum = mac_check(s, n, sum + row[0] * ir[0]);
        sum = mac_check(s, n, sum + row[1] * ir[1]);
        gte_store_mac_ir(s, n, sum + row[2] * ir[2], cmd_shift(cmd), cmd_lm(cmd));
    }
}

// The RGBC colour scaled by IR, as a MAC value before the shift.
void color_times_ir(const GTEState *s, int64_t *a)
{
    for (int n = 1; n <= 3; ++n)
        a[n - 1] = (color_byte(s->rgbc, n) * s->ir[n]) << 4;
}

// IR/MAC = RGBC colour * IR, then a colour FIFO push.
void color_output(GTEState *s, uint32_t cmd)
{
    int64_t a[3];
    color_times_ir(s, a);
    for (int n = 1; n <= 3; ++n)
        set_mac_ir_unchecked(s, n, a[n - 1], cmd_shift(cmd), cmd_lm(cmd));
    color_push(s);
}

// Moves the three values a toward the far colour by IR0. The first stage
// saturates IR signed whatever lm says; only the second applies lm.
void depth_cue_from_mac(GTEState *s, const int64_t *a, uint32_t cmd)
{
    const int shift = cmd_shift(cmd);
    for (int n = 1; n <= 3; ++n) {
        const int64_t t = mac_check(s, n, (int64_t{s->fc[n - 1]} << 12) - a[n - 1]) >> shift;
        s->ir[n] = ir_saturate(s, n, static_cast<int32_t>(t), false);
    }
    for (int n = 1; n <= 3; ++n)
        set_mac_ir_unchecked(s, n, a[n - 1] + int64_t{s->ir[n]} * s->ir[0], shift, cmd_lm(cmd));
}

void depth_cue_color(GTEState *s, uint32_t rgb, uint32_t cmd)
{
    int64_t a[3];
    for (int n = 1; n <= 3; ++n)
        a[n - 1] = color_byte(rgb, n) << 16;
    depth_cue_from_mac(s, a, cmd);
    color_push(s);
}

void depth_cue_lit(GTEState *s, uint32_t cmd)
{
    int64_t a[3];
    color_times_ir(s, a);
    depth_cue_from_mac(s, a, cmd);
    color_push(s);
}

void ncs_internal(GTEState *s, const int16_t *v, uint32_t cmd)
{
    light_transform(s, v, cmd);
    light_color(s, cmd);
    color_push(s);
}

void ncds_internal(GTEState *s, const int16_t *v, uint32_t cmd)
{
    light_transform(s, v, cmd);
    light_color(s, cmd);
    depth_cue_lit(s, cmd);
}

void nccs_internal(GTEState *s, const int16_t *v, uint32_t cmd)
{
    light_transform(s, v, cmd);
    light_color(s, cmd);
    color_output(s, cmd);
}

// Runs one per-vertex step on V0 or on V0, V1, V2 with FLAG handling.
uint32_t each_vertex(GTEState *s, uint32_t cmd, int count, void (*step)(GTEState *, const int16_t *, uint32_t))
{
    s->flag = 0;
    for (int i = 0; i < count; ++i)
        step(s, s->v[i], cmd);
    return flag_finish(s);
}

} // namespace

namespace Velmorant::GTE {

uint32_t gte_ncs(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 1, ncs_internal); }
uint32_t gte_nct(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 3, ncs_internal); }
uint32_t gte_nccs(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 1, nccs_internal); }
uint32_t gte_ncct(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 3, nccs_internal); }
uint32_t gte_ncds(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 1, ncds_internal); }
uint32_t gte_ncdt(GTEState *s, uint32_t cmd) { return each_vertex(s, cmd, 3, ncds_internal); }

uint32_t gte_cc(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    light_color(s, cmd);
    color_output(s, cmd);
    return flag_finish(s);
}

uint32_t gte_cdp(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    light_color(s, cmd);
    depth_cue_lit(s, cmd);
    return flag_finish(s);
}

uint32_t gte_dpcs(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    depth_cue_color(s, s->rgbc, cmd);
    return flag_finish(s);
}

// Each round takes the entry the previous push moved to the front.
uint32_t gte_dpct(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    for (int i = 0; i < 3; ++i)
        depth_cue_color(s, s->rgb[0], cmd);
    return flag_finish(s);
}

uint32_t gte_dpcl(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    depth_cue_lit(s, cmd);
    return flag_finish(s);
}

uint32_t gte_intpl(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    int64_t a[3];
    for (int n = 1; n <= 3; ++n)
        a[n - 1] = int64_t{s->ir[n]} << 12;
    depth_cue_from_mac(s, a, cmd);
    color_push(s);
    return flag_finish(s);
}

} // namespace Velmorant::GTE
