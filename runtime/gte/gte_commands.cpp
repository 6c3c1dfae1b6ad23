// GTE command dispatch and the shared accumulation steps, plus the vector
// and screen commands: MVMVA, OP, SQR, GPF, GPL, AVSZ3, AVSZ4 and NCLIP.
#include "gte_internal.h"
#include "pgxp.h"
#include "core/time/latency.h"

#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>

using namespace Velmorant::GTE;

extern "C" {
// Null means no hook; execute tests this before calling.
PsxProjectionCommandFn g_psx_projection_command = nullptr;
}

namespace Velmorant::GTE {

GteStats g_gte_stats;

void gte_store_mac_ir(GTEState *s, int n, int64_t value, int shift, bool lm)
{
    // For sums that can leave the 44-bit range. The store continues with the value mac_check
    // returns, not with the raw sum.
    set_mac_ir_unchecked(s, n, mac_check(s, n, value), shift, lm);
}

// Turns MAC1-MAC3 into the newest colour entry and takes the CODE byte from RGBC. A MAC of 0x800
// gives 0x80; 0x1234 gives 0x123, which is clamped to 0xFF and flagged. The shift keeps the sign,
// so even -1 stays negative, becomes 0 and raises the flag.
void color_push(GTEState *s)
{
    uint32_t rgb = s->rgbc & 0xFF000000u;
    for (int n = 1; n <= 3; ++n) {
        int32_t c = s->mac[n] >> 4;
        if (c < 0 || c > 0xFF) {
            s->flag |= flag_color(n);
            c = c < 0 ? 0 : 0xFF;
        }
        rgb |= static_cast<uint32_t>(c) << (8 * (n - 1));
    }
    s->rgb[0] = s->rgb[1];
    s->rgb[1] = s->rgb[2];
    s->rgb[2] = rgb;
}

} // namespace Velmorant::GTE

namespace {

// ---- MVMVA operands ----

void mvmva_matrix(const GTEState *s, uint32_t mx, int32_t *m)
{
    // For selector 3 this points at the light colour matrix, but the pointer is not read then.
    const int16_t *src = mx == 0 ? s->rt : mx == 1 ? s->llm : s->lcm;
    if (mx < 3) {
        for (int i = 0; i < 9; ++i)
            m[i] = src[i];
        return;
    }
    // Selector 3 reads a fixed mix of registers instead of a matrix.
    const int32_t r = static_cast<int32_t>(s->rgbc & 0xFF) * 16;
    // Row one is minus and plus the red byte times 16, then IR0. Rows two and three repeat rt[2]
    // and rt[4] three times.
    const int32_t substitute[9] = {-r, r, s->ir[0], s->rt[2], s->rt[2], s->rt[2], s->rt[4], s->rt[4], s->rt[4]};
    std::memcpy(m, substitute, sizeof substitute);
}

void mvmva_vector(const GTEState *s, uint32_t v, int32_t *out)
{
    // Selector 3 takes IR1-IR3 as the vector.
    for (int i = 0; i < 3; ++i)
        out[i] = v < 3 ? s->v[v][i] : s->ir[1 + i];
}

void mvmva_translation(const GTEState *s, uint32_t cv, int64_t *out)
{
    // Selector 3 means no translation. The shift by 12 lines the translation up with products of
    // matrix elements, where 4096 stands for 1.0: a TRX of 5 enters the sum as 20480 and comes out
    // as 5 again after a 12-bit shift.
    const int32_t *t = cv == 0 ? s->tr : cv == 1 ? s->bk : s->fc;
    for (int i = 0; i < 3; ++i)
        out[i] = cv < 3 ? int64_t{t[i]} << 12 : 0;
}

// Far-colour rows: the hardware accumulates T + M1*V1 only for its flags and
// returns M2*V2 + M3*V3.
void mvmva_row_far_color(GTEState *s, int n, const int32_t *row, const int32_t *v, int64_t t, uint32_t cmd)
{
    const int shift = cmd_shift(cmd);
    // This partial sum only raises flags and is then discarded. Its range test is the full signed
    // 16-bit range, whatever the lm bit says.
    const int64_t partial = mac_check(s, n, t + int64_t{row[0]} * v[0]) >> shift;
    if (partial < -0x8000 || partial > 0x7FFF)
        s->flag |= flag_ir(n);
    // No 44-bit check is needed, as two products of 16-bit values stay far below that limit.
    set_mac_ir_unchecked(s, n, int64_t{row[1]} * v[1] + int64_t{row[2]} * v[2], shift, cmd_lm(cmd));
}

void mvmva_row(GTEState *s, int n, const int32_t *row, const int32_t *v, int64_t t, uint32_t cmd)
{
    // The sum is checked after each addition, because an intermediate overflow must be flagged
    // even if the next product brings the total back into range. The third check happens inside
    // gte_store_mac_ir.
    int64_t sum = mac_check(s, n, t + int64_t{row[0]} * v[0]);
    sum = mac_check(s, n, sum + int64_t{row[1]} * v[1]);
    gte_store_mac_ir(s, n, sum + int64_t{row[2]} * v[2], cmd_shift(cmd), cmd_lm(cmd));
}

void mvmva_tell_pgxp(const GTEState *s, uint32_t cmd, const int32_t *m, const int32_t *v, const int64_t *t)
{
    PgxpMvmvaRecord r{};
    r.mx = (cmd >> 17) & 3;
    r.v = (cmd >> 15) & 3;
    r.cv = (cmd >> 13) & 3;
    r.shift = static_cast<uint32_t>(cmd_shift(cmd));
    // The copy sizes come from the record, so its arrays must match the nine, three and three
    // operands in count and element type. The operands are passed as selected, which shows the
    // substitute matrix of selector 3 as well.
    std::memcpy(r.matrix, m, sizeof r.matrix);
    std::memcpy(r.vector, v, sizeof r.vector);
    std::memcpy(r.translation, t, sizeof r.translation);
    for (int i = 0; i < 3; ++i) {
        r.mac[i] = s->mac[1 + i];
        r.ir[i] = s->ir[1 + i];
    }
    r.flag = s->flag;
    pgxp_gte_mvmva(&r);
}

// ---- Shared small steps ----

void mac_ir_each(GTEState *s, uint32_t cmd, const int64_t *values)
{
    // Skips the 44-bit check: the callers pass at most a difference of two 16-bit products. Larger
    // sums need gte_store_mac_ir.
    for (int n = 1; n <= 3; ++n)
        set_mac_ir_unchecked(s, n, values[n - 1], cmd_shift(cmd), cmd_lm(cmd));
}

uint16_t otz_saturate(GTEState *s, int64_t v)
{
    if (v < 0 || v > 0xFFFF) {
        s->flag |= kFlagSzOtz;
        return v < 0 ? 0 : 0xFFFF;
    }
    return static_cast<uint16_t>(v);
}

uint32_t average_z(GTEState *s, int64_t scale, int64_t depth_sum)
{
    // OTZ comes from the full 64-bit product and not from MAC0, which has only 32 bits. With a
    // scale of 1365 and three depths of 1000 the product is 4095000, and OTZ becomes 999.
    const int64_t p = scale * depth_sum;
    s->mac[0] = mac0_check(s, p);
    s->otz = otz_saturate(s, p >> 12);
    return flag_finish(s);
}

} // namespace

namespace Velmorant::GTE {

uint32_t gte_mvmva(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    int32_t m[9], v[3];
    int64_t t[3];
    // The operands are copied out before any row runs. Rows write IR1-IR3, which the vector may
    // come from, so reading them live would feed the first row's result into the second.
    mvmva_matrix(s, (cmd >> 17) & 3, m);
    mvmva_vector(s, (cmd >> 15) & 3, v);
    mvmva_translation(s, (cmd >> 13) & 3, t);
    const bool far_color = ((cmd >> 13) & 3) == 2;
    for (int n = 1; n <= 3; ++n) {
        if (far_color)
            mvmva_row_far_color(s, n, m + 3 * (n - 1), v, t[n - 1], cmd);
        else
            mvmva_row(s, n, m + 3 * (n - 1), v, t[n - 1], cmd);
    }
    // Comes before the report so that the record carries the finished FLAG, including bit 31.
    flag_finish(s);
    mvmva_tell_pgxp(s, cmd, m, v, t);
    return s->flag;
}

// Outer product of IR with the rotation diagonal.
uint32_t gte_op(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    const int64_t d1 = s->rt[0], d2 = s->rt[4], d3 = s->rt[8];
    const int64_t ir1 = s->ir[1], ir2 = s->ir[2], ir3 = s->ir[3];
    // All three results are computed before any is stored, since storing overwrites the IR inputs.
    // IR = (1, 0, 0) gives (0, d3, -d2).
    const int64_t values[3] = {ir3 * d2 - ir2 * d3, ir1 * d3 - ir3 * d1, ir2 * d1 - ir1 * d2};
    mac_ir_each(s, cmd, values);
    return flag_finish(s);
}

uint32_t gte_sqr(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    int64_t values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = int64_t{s->ir[1 + i]} * s->ir[1 + i];
    mac_ir_each(s, cmd, values);
    return flag_finish(s);
}

uint32_t gte_gpf(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    int64_t values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = int64_t{s->ir[1 + i]} * s->ir[0];
    mac_ir_each(s, cmd, values);
    color_push(s);
    return flag_finish(s);
}

// Like GPF but accumulates onto the MACs as they stood; the re-scaled MAC can
// reach the 44-bit limit, which the hardware flags.
uint32_t gte_gpl(GTEState *s, uint32_t cmd)
{
    s->flag = 0;
    const int shift = cmd_shift(cmd);
    for (int n = 1; n <= 3; ++n) {
        // With a shift of 12, MAC1 = 100, IR1 = 0x200 and IR0 = 0x800 give 409600 + 1048576, which
        // is stored as 356. Storing inside the loop is fine here: a pass reads only its own MAC
        // and IR plus IR0, which no pass writes.
        const int64_t sum = (int64_t{s->mac[n]} << shift) + int64_t{s->ir[n]} * s->ir[0];
        gte_store_mac_ir(s, n, sum, shift, cmd_lm(cmd));
    }
    color_push(s);
    return flag_finish(s);
}

uint32_t gte_avsz3(GTEState *s, uint32_t)
{
    s->flag = 0;
    // Uses the three newest depths; SZ0 only counts in AVSZ4.
    return average_z(s, s->zsf3, int64_t{s->sz[1]} + s->sz[2] + s->sz[3]);
}

uint32_t gte_avsz4(GTEState *s, uint32_t)
{
    s->flag = 0;
    return average_z(s, s->zsf4, int64_t{s->sz[0]} + s->sz[1] + s->sz[2] + s->sz[3]);
}

// Winding of the three screen points (twice the signed triangle area).
uint32_t gte_nclip(GTEState *s, uint32_t)
{
    s->flag = 0;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = lo16(s->sxy[i]);
        y[i] = hi16(s->sxy[i]);
    }
    // The points (0,0), (10,0), (0,10) give 100; swapping the last two gives -100. Points on one
    // line give 0.
    const int64_t m = x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
    // The overflow flag is decided by the native integer result, before the precise cull may put
    // another value into MAC0. What is remembered is the final MAC0.
    s->mac[0] = nclip_precise_cull(s->sxy, mac0_check(s, m));
    nclip_remember(s->mac[0]);
    return flag_finish(s);
}

} // namespace Velmorant::GTE

namespace {

using CommandFn = uint32_t (*)(GTEState *, uint32_t);

constexpr uint32_t kRtps = 0x01;
constexpr uint32_t kRtpt = 0x30;

constexpr std::array<CommandFn, 64> make_command_table()
{
    // Entries not set below stay null, which is how execute recognizes a word without a function.
    std::array<CommandFn, 64> t{};
    t[0x01] = gte_rtps;  t[0x06] = gte_nclip; t[0x0C] = gte_op;    t[0x10] = gte_dpcs;
    t[0x11] = gte_intpl; t[0x12] = gte_mvmva; t[0x13] = gte_ncds;  t[0x14] = gte_cdp;
    t[0x16] = gte_ncdt;  t[0x1B] = gte_nccs;  t[0x1C] = gte_cc;    t[0x1E] = gte_ncs;
    t[0x20] = gte_nct;   t[0x28] = gte_sqr;   t[0x29] = gte_dpcl;  t[0x2A] = gte_dpct;
    t[0x2D] = gte_avsz3; t[0x2E] = gte_avsz4; t[0x30] = gte_rtpt;  t[0x3D] = gte_gpf;
    t[0x3E] = gte_gpl;   t[0x3F] = gte_ncct;
    return t;
}

constexpr std::array<CommandFn, 64> kCommands = make_command_table();

// Lets an installed projection hook see RTPS/RTPT first; returns whether the
// rotation and translation must be restored afterwards.
bool run_projection_hook(CPUState *cpu, uint32_t command, uint32_t *saved)
{
    // Saved before the call because the hook may change these control words in the context.
    std::memcpy(saved, cpu->gte_ctrl, 8 * sizeof(uint32_t));
    return g_psx_projection_command(cpu, command) != 0;
}

// A command word with no assigned function does nothing but clear FLAG, as on
// the console; it is counted and reported once.
void note_unassigned(uint32_t command)
{
    // The count is tested before it is incremented, so only the first such command prints.
    if (g_gte_stats.unassigned_commands++ == 0)
        std::fprintf(stderr, "velmorant: GTE command 0x%08X has no function; treated as a no-op\n", command);
}

void execute(CPUState *cpu, uint32_t command, bool timed)
{
    const uint32_t funct = cmd_funct(command);
    const bool projection = funct == kRtps || funct == kRtpt;
    uint32_t saved_ctrl[8];
    // The hook runs before unpacking, so its register changes take part in the command. saved_ctrl
    // is filled only when the hook ran, and restore is false otherwise.
    const bool restore = projection && g_psx_projection_command && run_projection_hook(cpu, command, saved_ctrl);

    GTEState s;
    gte_unpack(cpu, &s);
    if (projection)
        proj_note_command(funct == kRtpt ? 3 : 1);
    nclip_clear_zero_safe();
    if (const CommandFn run = kCommands[funct]) {
        run(&s, command);
    } else {
        note_unassigned(command);
        s.flag = 0;
    }
    pgxp_gte_op_end(funct);
    // Reads the working copy after the command and before it is packed. The mask strips the
    // segment bits from the return address, so 0x80012340 becomes 0x00012340.
    if (projection)
        proj_note_sources(&s, funct, cpu->gpr[31] & 0x1FFFFFFFu);
    gte_pack(&s, cpu);
    // Must come after gte_pack, which writes every control word and would put the hook's rotation
    // and translation back.
    if (restore)
        std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof saved_ctrl);
    // Only gte_execute charges the command's latency; the HLE entry leaves the timing alone.
    if (timed)
        psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

} // namespace

extern "C" {

void gte_execute(CPUState *cpu, uint32_t command) { execute(cpu, command, true); }

void psx_hle_gte_execute(CPUState *cpu, uint32_t command) { execute(cpu, command, false); }

uint64_t gte_get_exec_count(void) { return 0; }

uint64_t gte_unassigned_command_count(void) { return g_gte_stats.unassigned_commands; }

} // extern "C"
