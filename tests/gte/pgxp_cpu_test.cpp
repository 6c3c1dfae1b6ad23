// PGXP through guest CPU instructions from the power-on state: loads and
// stores carry shadows between registers and memory, COP2 transfers carry
// the screen FIFO's, ALU instructions keep or drop precise halves, and CPU
// mode's scalars follow moves, stores, products and quotients.
#include "gte_fixture.h"

#include "gte/pgxp.h"
#include "gte/pgxp_inline.h"
#include "gte/pgxp_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWord = 0x80001000u;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm = 0)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (shamt << 6) | funct;
}
uint32_t cop2(uint32_t form, uint32_t rt, uint32_t rd) { return (0x12u << 26) | (form << 21) | (rt << 16) | (rd << 11); }

constexpr uint32_t kLw = 0x23, kSw = 0x2B, kSh = 0x29, kLh = 0x21, kLwc2 = 0x32, kSwc2 = 0x3A;

class PgxpCpu : public GteFromReset {
protected:
    void SetUp() override
    {
        GteFromReset::SetUp();
        ASSERT_TRUE(pgxp_set_enabled(1));
    }

    // A register shadow with both halves precise (+0.25 and +0.5) and depth.
    static void seed_reg(uint32_t r, uint32_t native, uint16_t z = 40)
    {
        PGXPValue *v = pgxp_gpr_shadow(r);
        pgxp_value_write_plain(v, native);
        v->x = static_cast<int16_t>(native & 0xFFFF) * 65536 + 0x4000;
        v->y = static_cast<int16_t>(native >> 16) * 65536 + 0x8000;
        v->z = z;
        v->flags = kPgxpXValid | kPgxpYValid | kPgxpZValid;
    }
    static void seed_scalar(uint32_t r, double value, uint32_t native)
    {
        pgxp_gpr_scalar(r)->value = value;
        pgxp_gpr_scalar(r)->native = static_cast<int32_t>(native);
        pgxp_gpr_scalar(r)->generation = pgxp_test_generation();
    }
    static bool scalar_live(const PGXPScalar *s) { return s->generation == pgxp_test_generation(); }
};

TEST_F(PgxpCpu, AStoredRegisterIsLoadedBackWithItsHalves)
{
    seed_reg(8, 0x00200010u);
    psx_pgxp_store(nullptr, itype(kSw, 29, 8), kWord, 0x00200010u);
    psx_pgxp_load(nullptr, itype(kLw, 29, 9), kWord, 0x00200010u);
    const PGXPValue *v = pgxp_gpr_shadow(9);
    EXPECT_TRUE(pgxp_value_current(v));
    EXPECT_EQ(v->x, 16 * 65536 + 0x4000);
    EXPECT_EQ(v->y, 32 * 65536 + 0x8000);
    EXPECT_EQ(v->z, 40);
}

TEST_F(PgxpCpu, ALoadWithAnotherHighHalfKeepsX)
{
    seed_reg(8, 0x00200010u);
    psx_pgxp_store(nullptr, itype(kSw, 29, 8), kWord, 0x00200010u);
    psx_pgxp_load(nullptr, itype(kLw, 29, 9), kWord, 0x00300010u);
    const PGXPValue *v = pgxp_gpr_shadow(9);
    EXPECT_EQ(v->flags & (kPgxpXValid | kPgxpYValid | kPgxpZValid), kPgxpXValid);
    EXPECT_EQ(v->x, 16 * 65536 + 0x4000);
    EXPECT_EQ(v->native, 0x00300010u);
}

TEST_F(PgxpCpu, AHalfwordLoadTakesItsPreciseHalf)
{
    seed_reg(8, 0x00200010u);
    psx_pgxp_store(nullptr, itype(kSw, 29, 8), kWord, 0x00200010u);
    psx_pgxp_load(nullptr, itype(kLh, 29, 9), kWord + 2, 0x20u);
    const PGXPValue *v = pgxp_gpr_shadow(9);
    EXPECT_EQ(v->flags & (kPgxpXValid | kPgxpYValid), kPgxpXValid | kPgxpYValid);
    EXPECT_EQ(v->x, 32 * 65536 + 0x8000);
    EXPECT_EQ(v->y, 0);
}

TEST_F(PgxpCpu, AHalfwordStoreOfAScalarKeepsItsFraction)
{
    pgxp_set_cpu_mode(1);
    seed_scalar(8, 12.75, 12);
    psx_pgxp_store(nullptr, itype(kSh, 29, 8), kWord, 12);
    const PGXPValue *m = pgxp_ptr(kWord);
    EXPECT_TRUE(m->flags & kPgxpXValid);
    EXPECT_FALSE(m->flags & kPgxpXNear);
    EXPECT_EQ(m->x, static_cast<int32_t>(12.75 * 65536));
    EXPECT_EQ(m->native & 0xFFFF, 12u);
}

TEST_F(PgxpCpu, AdditionsKeepPreciseHalvesOnlyWithoutACarry)
{
    pgxp_set_cpu_mode(1);
    struct Case {
        uint32_t a, b;
        bool precise;
    } cases[] = {{0x00100010u, 0x00010002u, true}, {0x0001FFFFu, 0x00000001u, false}};
    for (const Case &c : cases) {
        seed_reg(8, c.a);
        seed_reg(9, c.b, 0);
        pgxp_gpr_shadow(9)->flags &= ~kPgxpZValid;
        psx_pgxp_alu(nullptr, rtype(0x21, 8, 9, 10), c.a + c.b, c.a, c.b);
        const PGXPValue *v = pgxp_gpr_shadow(10);
        EXPECT_EQ(v->flags != 0, c.precise) << std::hex << c.a;
        if (c.precise) {
            EXPECT_EQ(v->x, 0x12 * 65536 + 0x8000);
            EXPECT_EQ(v->y, 0x11 * 65536 + 0x10000);
            EXPECT_EQ(v->z, 40); // from the only side with a depth
        }
    }
}

// A bitwise result takes its halves from the operands' shadows as they were
// before it: also when it overwrites one of its own sources.
TEST_F(PgxpCpu, BitwiseResultsCarryTheSourcesHalvesIntoAnyDestination)
{
    constexpr uint32_t kAndi = 0x0C, kOr = 0x25;
    const uint32_t a = 0x00200010u;
    struct Case {
        uint32_t insn, b, result;
        int32_t y;
        bool depth;
    } cases[] = {
        {itype(kAndi, 8, 9, 0xFFFF), 0xFFFF, 0x10u, 0, false},
        {itype(kAndi, 8, 8, 0xFFFF), 0xFFFF, 0x10u, 0, false},
        {rtype(kOr, 8, 10, 9), 0, a, 32 * 65536 + 0x8000, true},
        {rtype(kOr, 8, 10, 8), 0, a, 32 * 65536 + 0x8000, true},
    };
    for (const Case &c : cases) {
        seed_reg(8, a);
        pgxp_value_write_plain(pgxp_gpr_shadow(10), 0);
        psx_pgxp_alu(nullptr, c.insn, c.result, a, c.b);
        const PGXPValue *v = pgxp_gpr_shadow(c.insn >> 26 ? (c.insn >> 16) & 31 : (c.insn >> 11) & 31);
        EXPECT_EQ(v->flags, kPgxpXValid | kPgxpYValid | (c.depth ? kPgxpZValid : 0)) << std::hex << c.insn;
        EXPECT_EQ(v->x, 16 * 65536 + 0x4000) << std::hex << c.insn;
        EXPECT_EQ(v->y, c.y) << std::hex << c.insn;
        EXPECT_EQ(v->z, c.depth ? 40 : 0) << std::hex << c.insn;
    }
}

// A shadow of native whose valid halves (valid: kPgxp*Valid bits) are its
// own halves; no shadow for valid ~0.
PGXPValue native_shadow(uint32_t native, uint16_t valid)
{
    PGXPValue v{};
    pgxp_value_write_plain(&v, native);
    v.flags = valid;
    v.x = valid & kPgxpXValid ? static_cast<int32_t>(native << 16) : 0;
    v.y = valid & kPgxpYValid ? static_cast<int32_t>(native & 0xFFFF0000u) : 0;
    return v;
}

// visit(a, b, sa, sb) for each pair of values and each pair of states.
template <typename Value, size_t N, typename State, size_t M, typename Visit>
void for_each_operand_pair(const Value (&values)[N], const State (&states)[M], Visit &&visit)
{
    for (const Value a : values)
        for (const Value b : values)
            for (const State sa : states)
                for (const State sb : states)
                    visit(a, b, sa, sb);
}

// The bitwise rule's cheaper form leaves the shadow the full rule leaves for
// every pair of operands whose valid halves are their values' own (values
// with zero, equal and unequal halves and bits 0-10, each half valid or not,
// with or without a shadow, the destination apart or one of the operands),
// and declines, writing nothing, an operand with a fraction, depth or
// another value's halves.
TEST_F(PgxpCpu, TheRuleForNativeHalvesLeavesTheFullBitwiseRulesShadow)
{
    using namespace Velmorant::PGXP;
    std::vector<uint32_t> values = {0,          1,          0x7FF,      0x800,      0x8000,     0xFFFF,
                                    0x10000,    0x00200010, 0x07FF0000, 0x12345678, 0x7FFF8000, 0xEDB88320,
                                    0xFFFF0000, 0xFFFF8000, 0xFFFFFFFF};
    uint32_t seed = 1;
    for (int i = 0; i < 9; ++i) {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(seed);
    }
    const uint16_t valids[] = {0xFFFF, 0, kPgxpXValid, kPgxpYValid, kPgxpXValid | kPgxpYValid};
    struct Op {
        const char *name;
        uint32_t (*result)(uint32_t, uint32_t);
        bool immediate, ori;
    } ops[] = {
        {"AND", [](uint32_t a, uint32_t b) { return a & b; }, false, false},
        {"OR", [](uint32_t a, uint32_t b) { return a | b; }, false, false},
        {"XOR", [](uint32_t a, uint32_t b) { return a ^ b; }, false, false},
        {"NOR", [](uint32_t a, uint32_t b) { return ~(a | b); }, false, false},
        {"ANDI", [](uint32_t a, uint32_t b) { return a & (b & 0xFFFF); }, true, false},
        {"ORI", [](uint32_t a, uint32_t b) { return a | (b & 0xFFFF); }, true, true},
    };
    int compared = 0;
    for (const Op &op : ops)
        for (const uint32_t a : values)
            for (const uint32_t b_value : values)
                for (const uint16_t va : valids)
                    for (const uint16_t vb : valids) {
                        if (op.immediate && vb != 0xFFFF)
                            continue; // an immediate has no shadow
                        const uint32_t b = op.immediate ? b_value & 0xFFFF : b_value;
                        for (int alias = 0; alias < (op.immediate ? 2 : 3); ++alias) {
                            PGXPValue shadows[2][3]; // full, cheaper: a, b, apart
                            for (PGXPValue *s : shadows) {
                                s[0] = native_shadow(a, va);
                                s[1] = native_shadow(b, vb);
                                s[2] = native_shadow(0x5555AAAAu, kPgxpXValid);
                            }
                            const auto run = [&](PGXPValue *s, bool cheaper) {
                                const Operand oa{va == 0xFFFF ? nullptr : &s[0], a};
                                const Operand ob{vb == 0xFFFF ? nullptr : &s[1], b};
                                PGXPValue *d = &s[alias == 0 ? 2 : alias - 1];
                                if (!cheaper) {
                                    alu_bitwise_full(d, oa, ob, op.result(a, b), op.ori);
                                    return true;
                                }
                                return alu_bitwise_native(d, oa, ob, op.result(a, b), op.ori);
                            };
                            run(shadows[0], false);
                            ASSERT_TRUE(run(shadows[1], true)) << op.name << std::hex << " " << a << " " << b;
                            EXPECT_EQ(0, std::memcmp(shadows[0], shadows[1], sizeof shadows[0]))
                                << op.name << std::hex << " " << a << " (" << va << ") " << b << " (" << vb
                                << ") destination " << alias;
                            ++compared;
                        }
                    }
    EXPECT_GT(compared, 100000);

    // Operands it declines: a fraction, depth, a near bit, another value's
    // halves, an unclamped depth.
    const uint32_t a = 0x00200010u;
    PGXPValue declined[] = {native_shadow(a, kPgxpXValid | kPgxpYValid), native_shadow(a, kPgxpXValid),
                            native_shadow(a, kPgxpXValid | kPgxpYValid), native_shadow(a, kPgxpYValid),
                            native_shadow(a + 1, kPgxpXValid), native_shadow(a, kPgxpXValid | kPgxpYValid)};
    declined[0].x += 0x4000;
    declined[1].flags |= kPgxpZValid;
    declined[2].flags |= kPgxpXNear;
    declined[3].y += 65536;
    declined[5].flags |= kPgxpUnclampedDepth;
    for (const PGXPValue &operand : declined) {
        PGXPValue d = native_shadow(7, kPgxpXValid);
        const PGXPValue before = d;
        const PGXPValue plain = native_shadow(0xFFFF, kPgxpXValid);
        const Operand o{&operand, a};
        EXPECT_FALSE(alu_bitwise_native(&d, Operand{&plain, 0xFFFF}, o, a & 0xFFFF, false));
        EXPECT_FALSE(alu_bitwise_native(&d, o, Operand{nullptr, 0xFFFF}, a & 0xFFFF, false));
        EXPECT_EQ(0, std::memcmp(&d, &before, sizeof d));
    }
}

// Every ALU rule with a cheaper form for operands whose valid halves are
// their own leaves the destination's shadow and scalar the full rule
// leaves: the same operands with a projection, which these rules do not
// read, take the full rule. Register and immediate forms over many values,
// each half valid or not, stale shadows, the destination apart or a source.
TEST_F(PgxpCpu, AluResultsOfOperandsWithTheirOwnHalvesAreTheFullRules)
{
    constexpr uint32_t kAddu = 0x21, kSubu = 0x23, kAnd = 0x24, kOr = 0x25, kXor = 0x26, kNor = 0x27;
    constexpr uint32_t kAddiu = 0x09, kAndi = 0x0C, kOri = 0x0D, kXori = 0x0E;
    const uint32_t values[] = {0,          1,          0x7FF,      0x8000,     0xFFFF,     0x10000,
                               0x00200010, 0x12345678, 0x7FFF8000, 0xEDB88320, 0xFFFF8000, 0xFFFFFFFF};
    const uint16_t valids[] = {0xFFFF, 0, kPgxpXValid, kPgxpYValid, kPgxpXValid | kPgxpYValid}; // 0xFFFF: stale
    struct Form {
        uint32_t code;
        bool immediate;
        uint32_t (*result)(uint32_t, uint32_t);
    } forms[] = {
        {kAddu, false, [](uint32_t a, uint32_t b) { return a + b; }},
        {kSubu, false, [](uint32_t a, uint32_t b) { return a - b; }},
        {kAnd, false, [](uint32_t a, uint32_t b) { return a & b; }},
        {kOr, false, [](uint32_t a, uint32_t b) { return a | b; }},
        {kXor, false, [](uint32_t a, uint32_t b) { return a ^ b; }},
        {kNor, false, [](uint32_t a, uint32_t b) { return ~(a | b); }},
        {kAddiu, true, [](uint32_t a, uint32_t b) { return a + static_cast<uint32_t>(static_cast<int16_t>(b)); }},
        {kAndi, true, [](uint32_t a, uint32_t b) { return a & (b & 0xFFFF); }},
        {kOri, true, [](uint32_t a, uint32_t b) { return a | (b & 0xFFFF); }},
        {kXori, true, [](uint32_t a, uint32_t b) { return a ^ (b & 0xFFFF); }},
    };
    const auto seed = [](uint32_t r, uint32_t native, uint16_t valid, bool projection) {
        PGXPValue *v = pgxp_gpr_shadow(r);
        *v = native_shadow(native, valid == 0xFFFF ? 0 : valid);
        v->flags |= projection ? kPgxpProjectionValid : 0;
        v->generation = valid == 0xFFFF ? 0 : v->generation;
        pgxp_gpr_scalar(r)->generation = 0;
    };
    // One instruction on the operands as they are, then marked.
    const auto compare = [&](const Form &f, uint32_t a, uint32_t b, uint16_t va, uint16_t vb, uint32_t rd) {
        const uint32_t insn = f.immediate ? itype(f.code, 8, rd, b) : rtype(f.code, 8, 9, rd);
        const uint32_t operand_b = f.code == kAddiu ? static_cast<uint32_t>(static_cast<int16_t>(b)) : b;
        PGXPValue shadow[2];
        PGXPScalar scalar[2];
        for (const bool full : {false, true}) {
            seed(8, a, va, full);
            seed(9, b, vb, full);
            psx_pgxp_alu(nullptr, insn, f.result(a, b), a, operand_b);
            shadow[full] = *pgxp_gpr_shadow(rd);
            scalar[full] = *pgxp_gpr_scalar(rd);
        }
        EXPECT_EQ(0, std::memcmp(&shadow[0], &shadow[1], sizeof shadow[0]))
            << std::hex << insn << " " << a << " (" << va << ") " << b << " (" << vb << ")";
        EXPECT_EQ(scalar_live(&scalar[0]), scalar_live(&scalar[1])) << std::hex << insn << " " << a << " " << b;
        if (scalar_live(&scalar[0])) {
            EXPECT_TRUE(scalar[0].value == scalar[1].value && scalar[0].native == scalar[1].native)
                << std::hex << insn << " " << a << " " << b;
        }
    };
    int compared = 0;
    for (const int cpu_mode : {1, 0}) {
        pgxp_set_cpu_mode(cpu_mode);
        for (const Form &f : forms)
            for_each_operand_pair(values, valids, [&](uint32_t a, uint32_t b_value, uint16_t va, uint16_t vb) {
                for (const uint32_t rd : {10u, 8u}) {
                    const uint32_t b = f.immediate ? b_value & 0xFFFF : b_value;
                    // An immediate has no shadow; ADDIU of 0 is a move, which copies its
                    // source's shadow.
                    if (!f.immediate || (vb == valids[0] && !(f.code == kAddiu && b == 0))) {
                        compare(f, a, b, va, vb, rd);
                        ++compared;
                    }
                }
            });
    }
    EXPECT_GT(compared, 10000);
}

// What a tracking loop keeps of registers 0-10 and what their shadows and
// live scalars hold once it has written its pending ones (a dropped scalar's
// other fields are not the rule's).
struct LoopRegisters {
    PGXPValue shadow[11];
    PGXPScalar scalar[11];
};

LoopRegisters loop_registers()
{
    LoopRegisters r{};
    for (uint32_t i = 0; i < 11; ++i) {
        r.shadow[i] = *pgxp_gpr_shadow(i);
        if (pgxp_gpr_scalar(i)->generation == pgxp_test_generation())
            r.scalar[i] = *pgxp_gpr_scalar(i);
    }
    return r;
}

// How a loop's register enters a step: unknown to it, known from its shadow,
// or pending (the loop keeps its shadow, which holds something else).
enum class Kept { kUnknown, kLearnt, kPending };

// Register r holding v as kept: its byte learnt from the shadow it holds
// and, when pending, that shadow (and a scalar not of another value) made
// something else, which the loop must write back.
void keep_register(Velmorant::PGXP::TrackState &t, uint32_t r, uint32_t v, Kept kept)
{
    using namespace Velmorant::PGXP;
    if (kept == Kept::kUnknown)
        return;
    t.reg[r] = track_learnt(r, v);
    const uint32_t b = t.reg[r];
    if (kept != Kept::kPending || !(b & kTrackCurrent))
        return; // only a current native shadow can be pending
    t.reg[r] |= kTrackPending;
    PGXPValue *s = pgxp_gpr_shadow(r);
    *s = native_shadow(~v, kPgxpXValid | kPgxpYValid);
    s->x += 0x4000;
    s->z = 7;
    s->projection[0] = 1.5f;
    if ((b & (kTrackScalar | kTrackScalarValue)) != kTrackScalar)
        *pgxp_gpr_scalar(r) = PGXPScalar{123.75, static_cast<int32_t>(v), pgxp_test_generation()};
}

// After a loop's steps over registers holding value[]: with its pending
// registers written, nothing is pending, and each register it knows has
// the byte its shadow and scalar give (register 0's: no shadow, scalar 0).
void expect_loop_knows_what_registers_hold(Velmorant::PGXP::TrackState &t, const uint32_t *value,
                                           const std::string &what)
{
    using namespace Velmorant::PGXP;
    track_flush(t, value);
    EXPECT_EQ(t.reg[0], kTrackKnown | kTrackScalar | kTrackScalarValue) << what;
    for (uint32_t i = 1; i < 32; ++i)
        EXPECT_TRUE(!t.reg[i] || t.reg[i] == track_learnt(i, value[i])) << what << " register " << i;
}

// A tracking loop's inline rules leave every register's shadow and scalar
// the full rules leave once it writes its pending registers, and know what
// those then hold. Each ALU form over many values, with operands stale,
// plain, with their own halves (with a scalar of another value, of their
// own or -0, or none) or precise (a fraction, depth: not native), unknown to the
// loop, known from their shadows or pending (the loop keeping their
// shadows, the registers holding something else), the destination apart or
// a source, CPU mode on and off.
TEST_F(PgxpCpu, TheLoopsInlineRulesLeaveTheFullRulesShadowsAndKnowWhatTheyHold)
{
    using namespace Velmorant::PGXP;
    const uint32_t values[] = {0, 1, 0x7FF, 0x8000, 0xFFFF, 0x10000, 0x00200010, 0x7FFF8000, 0xEDB88320, 0xFFFFFFFF};
    enum State { kStale, kPlain, kX, kY, kXY, kXYScalar, kXYOwnScalar, kXYNegativeZero, kFraction, kDepth };
    const State states[] = {kStale, kPlain, kX, kY, kXY, kXYScalar, kXYOwnScalar, kXYNegativeZero, kFraction, kDepth};
    const auto seed = [](uint32_t r, uint32_t native, State state) {
        constexpr uint16_t xy = kPgxpXValid | kPgxpYValid;
        const uint16_t valid[] = {0, 0, kPgxpXValid, kPgxpYValid, xy, xy, xy, xy, xy, kPgxpXValid};
        PGXPValue *v = pgxp_gpr_shadow(r);
        *v = native_shadow(native, valid[state]);
        v->generation = state == kStale ? 0 : v->generation;
        v->x += state == kFraction ? 0x4000 : 0;
        v->z = state == kDepth ? 40 : 0;
        v->flags |= state == kDepth ? kPgxpZValid : 0;
        const bool live = state == kXYScalar || state == kXYOwnScalar || state == kXYNegativeZero;
        const double scalar = state == kXYNegativeZero ? -0.0
                                                       : static_cast<int32_t>(native) + (state == kXYOwnScalar ? 0 : 0.25);
        *pgxp_gpr_scalar(r) = PGXPScalar{scalar, static_cast<int32_t>(native), live ? pgxp_test_generation() : 0};
    };
    struct Form {
        const char *name;
        uint32_t (*result)(uint32_t, uint32_t);
        void (*full)(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result);
        void (*inline_rule)(TrackState &t, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b,
                            uint32_t result);
        bool immediate; // rt is 0 and b an immediate (ADDIU's sign-extended)
    } forms[] = {
        {"AND", [](uint32_t a, uint32_t b) { return a & b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 0); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise(k, d, s, t, a, b, r, false); }, false},
        {"OR", [](uint32_t a, uint32_t b) { return a | b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_or(d, s, t, a, b, r); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_or(k, d, s, t, a, b, r); }, false},
        {"NOR", [](uint32_t a, uint32_t b) { return ~(a | b); },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 0); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise(k, d, s, t, a, b, r, false); }, false},
        {"ORI", [](uint32_t a, uint32_t b) { return a | b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 1); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise_imm(k, d, s, a, b, r, true); }, true},
        {"ORI as a register form", [](uint32_t a, uint32_t b) { return a | b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 1); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise(k, d, s, t, a, b, r, true); }, true},
        {"ANDI", [](uint32_t a, uint32_t b) { return a & b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 0); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise_imm(k, d, s, a, b, r, false); }, true},
        {"XORI", [](uint32_t a, uint32_t b) { return a ^ b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_bitwise(d, s, t, a, b, r, 0); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t, uint32_t a, uint32_t b, uint32_t r) { track_bitwise_imm(k, d, s, a, b, r, false); }, true},
        {"ADDU", [](uint32_t a, uint32_t b) { return a + b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_add(d, s, t, a, b, r, 0); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_add(k, d, s, t, a, b, r, false); }, false},
        {"SUBU", [](uint32_t a, uint32_t b) { return a - b; },
         [](uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_add(d, s, t, a, b, r, 1); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_add(k, d, s, t, a, b, r, true); }, false},
        {"ADDIU", [](uint32_t a, uint32_t b) { return a + b; },
         [](uint32_t d, uint32_t s, uint32_t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_addi(d, s, a, static_cast<int32_t>(b), r); },
         [](TrackState &k, uint32_t d, uint32_t s, uint32_t, uint32_t a, uint32_t b, uint32_t r) { track_addi(k, d, s, a, static_cast<int32_t>(b), r); }, true},
        {"SLL", [](uint32_t, uint32_t b) { return b << 16; },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, 16, 0, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { track_shift(k, d, t, b, 16, 0, r); }, false},
        {"SRL", [](uint32_t, uint32_t b) { return b >> 16; },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, 16, 2, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { track_shift(k, d, t, b, 16, 2, r); }, false},
        {"SRA", [](uint32_t, uint32_t b) { return static_cast<uint32_t>(static_cast<int32_t>(b) >> 16); },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, 16, 3, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t, uint32_t b, uint32_t r) { track_shift(k, d, t, b, 16, 3, r); }, false},
        {"SLLV", [](uint32_t a, uint32_t b) { return b << (a & 31); },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, a & 31, 0, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_shift(k, d, t, b, a & 31, 0, r); }, false},
        {"SRAV", [](uint32_t a, uint32_t b) { return static_cast<uint32_t>(static_cast<int32_t>(b) >> (a & 31)); },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, a & 31, 3, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_shift(k, d, t, b, a & 31, 3, r); }, false},
        {"SRLV", [](uint32_t a, uint32_t b) { return b >> (a & 31); },
         [](uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { psx_pgxp_alu_shift(d, t, b, a & 31, 2, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t t, uint32_t a, uint32_t b, uint32_t r) { track_shift(k, d, t, b, a & 31, 2, r); }, false},
        {"LUI", [](uint32_t, uint32_t b) { return b << 16; },
         [](uint32_t d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t r) { psx_pgxp_alu_lui(d, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { track_lui(k, d); }, true},
        {"SLT", [](uint32_t a, uint32_t b) { return uint32_t{static_cast<int32_t>(a) < static_cast<int32_t>(b)}; },
         [](uint32_t d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t r) { psx_pgxp_alu_plain(d, r); },
         [](TrackState &k, uint32_t d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { track_plain(k, d); }, false},
    };
    // The keeping of registers 8, 9 and 10 in a case.
    const Kept keeps[][3] = {{Kept::kUnknown, Kept::kUnknown, Kept::kUnknown},
                             {Kept::kLearnt, Kept::kLearnt, Kept::kLearnt},
                             {Kept::kPending, Kept::kPending, Kept::kPending},
                             {Kept::kPending, Kept::kLearnt, Kept::kPending},
                             {Kept::kLearnt, Kept::kPending, Kept::kUnknown}};
    // One step of form f, by the full rule and by the inline one from the
    // same registers.
    const auto compare = [&](const Form &f, uint32_t a, uint32_t b, State sa, State sb, uint32_t rs, uint32_t rd,
                             const Kept *keep) {
        const uint32_t rt = f.immediate ? 0 : 9;
        const uint32_t result = f.result(a, b);
        uint32_t value[32] = {};
        value[8] = a;
        value[9] = b;
        value[10] = 0x5555AAAAu;
        LoopRegisters after[2];
        TrackState t;
        for (const bool inline_path : {false, true}) {
            seed(8, a, sa);
            seed(9, b, sb);
            seed(10, 0x5555AAAAu, kXYOwnScalar);
            track_begin(t);
            for (uint32_t r = 8; r <= 10; ++r)
                if (inline_path)
                    keep_register(t, r, value[r], keep[r - 8]);
            if (inline_path)
                f.inline_rule(t, rd, rs, rt, a, b, result);
            else
                f.full(rd, rs, rt, a, b, result);
            if (inline_path) {
                value[rd] = result;
                track_flush(t, value);
            }
            after[inline_path] = loop_registers();
        }
        const std::string what = std::string(f.name) + " rs " + std::to_string(rs) + " rd " + std::to_string(rd) +
                                 " states " + std::to_string(sa) + " " + std::to_string(sb) + " kept " +
                                 std::to_string(int(keep[0])) + std::to_string(int(keep[1])) +
                                 std::to_string(int(keep[2]));
        EXPECT_EQ(0, std::memcmp(after[0].shadow, after[1].shadow, sizeof after[0].shadow))
            << what << std::hex << " " << a << " " << b;
        EXPECT_EQ(0, std::memcmp(after[0].scalar, after[1].scalar, sizeof after[0].scalar))
            << what << std::hex << " " << a << " " << b;
        expect_loop_knows_what_registers_hold(t, value, what);
        // A native destination is known.
        EXPECT_TRUE(t.reg[rd] || !track_learnt(rd, result)) << what;
    };
    int compared = 0;
    for (const int cpu_mode : {1, 0}) {
        pgxp_set_cpu_mode(cpu_mode);
        for (const Form &f : forms) {
            // An immediate (ADDIU's sign-extended) has no shadow and no
            // destination of its own; register 0 holds 0 with no shadow.
            const bool extended = std::string(f.name) == "ADDIU";
            for_each_operand_pair(values, states, [&](uint32_t a, uint32_t b_value, State sa, State sb) {
                const uint32_t b = !f.immediate ? b_value
                                   : extended   ? static_cast<uint32_t>(static_cast<int16_t>(b_value))
                                                : b_value & 0xFFFF;
                for (const uint32_t rs : {8u, 0u})
                    for (const uint32_t rd : {10u, 8u, 9u})
                        for (const auto &keep : keeps) {
                            if (HasFailure() || (f.immediate && (sb != kStale || rd == 9)) ||
                                (rs == 0 && (sa != kStale || a != 0)))
                                continue;
                            compare(f, a, b, sa, sb, rs, rd, keep);
                            ++compared;
                        }
            });
        }
    }
    EXPECT_GT(compared, 100000);
}

// The loads' inline rules against psx_pgxp_load: LB, LBU and LW (aligned
// words) of memory words in every state (with their own halves, a fraction
// in either half, a depth or projection no flag claims, a depth flag with no
// depth, or a value other than the word's own, as after a write the shadow
// did not see), into a register precise or with
// its own halves and scalar, unknown to the loop, known or pending;
// tracking active and suppressed (which only a call out begins, before
// which the loop writes what is pending); LH and LHU through their full
// rule.
TEST_F(PgxpCpu, TheLoopsInlineLoadsLeaveTheFullRulesShadowsAndKnowWhatTheyHold)
{
    using namespace Velmorant::PGXP;
    constexpr uint32_t kLb = 0x20, kLbu = 0x24, kLhu = 0x25;
    const uint32_t words[] = {0, 0x7FF, 0xFFFF, 0x00200010, 0xEDB88320, 0xFFFFFFFF};
    const uint16_t valids[] = {0xFFFF, 0, kPgxpXValid, kPgxpYValid, kPgxpXValid | kPgxpYValid}; // 0xFFFF: stale
    constexpr uint32_t kOld = 0x5555AAAAu;
    int compared = 0;
    for (const bool suppressed : {false, true})
        for (const uint32_t op : {kLb, kLbu, kLw, kLh, kLhu})
            for (const uint32_t word : words)
                for (const uint16_t valid : valids)
                    // none, a fraction low or high, a depth, a projection left over, a depth flag alone,
                    // another value
                    for (const int extra : {0, 1, 2, 3, 4, 5, 6})
                        for (const bool precise_register : {true, false})
                            for (const Kept kept : {Kept::kUnknown, Kept::kLearnt, Kept::kPending})
                                for (const uint32_t offset : {0u, 1u, 2u, 3u}) {
                                    const uint32_t size = op == kLw ? 4 : op == kLh || op == kLhu ? 2 : 1;
                                    if (offset % size || (suppressed && kept == Kept::kPending))
                                        continue;
                                    const uint32_t address = kWord + offset;
                                    const uint32_t bytes = word >> (8 * offset);
                                    const uint32_t value = op == kLw    ? word
                                                           : op == kLb  ? static_cast<uint32_t>(static_cast<int8_t>(bytes))
                                                           : op == kLbu ? bytes & 0xFF
                                                           : op == kLh  ? static_cast<uint32_t>(static_cast<int16_t>(bytes))
                                                                        : bytes & 0xFFFF;
                                    const uint32_t insn = itype(op, 29, 10, offset);
                                    uint32_t registers[32] = {};
                                    registers[10] = kOld;
                                    // The full rule, the inline rule and (LW) the inline rule of a
                                    // word read from RAM at its offset.
                                    LoopRegisters after[3];
                                    TrackState t;
                                    for (const int path : {0, 1, 2}) {
                                        if (path == 2 && op != kLw)
                                            continue;
                                        const bool inline_path = path != 0;
                                        PGXPValue *m = pgxp_ptr_w(kWord);
                                        ASSERT_NE(m, nullptr);
                                        *m = native_shadow(word, valid == 0xFFFF ? 0 : valid);
                                        m->generation = valid == 0xFFFF ? 0 : m->generation;
                                        m->x += extra == 1 ? 0x4000 : 0;
                                        m->y += extra == 4 ? 0x4000 : 0;
                                        m->flags |= extra == 5 ? kPgxpZValid : 0;
                                        m->native ^= extra == 6 ? 0x00010001u : 0;
                                        m->z = extra == 2 ? 40 : 0;
                                        m->projection[1] = extra == 3 ? 2.5f : 0;
                                        if (precise_register) {
                                            seed_reg(10, kOld);
                                            seed_scalar(10, 3.5, kOld);
                                        } else {
                                            *pgxp_gpr_shadow(10) = native_shadow(kOld, kPgxpXValid);
                                            seed_scalar(10, static_cast<int32_t>(kOld), kOld);
                                        }
                                        track_begin(t);
                                        if (inline_path)
                                            keep_register(t, 10, kOld, kept);
                                        if (suppressed)
                                            pgxp_suppress_begin();
                                        if (!inline_path)
                                            psx_pgxp_load(nullptr, insn, address, value);
                                        else if (op == kLb || op == kLbu)
                                            track_load_byte(t, insn, 10, address, value);
                                        else if (op == kLw && path == 2)
                                            track_load_ram_record(t, insn, 10, address, track_ram_records(),
                                                                  address & 0x1FFFFFu, value);
                                        else if (op == kLw)
                                            track_load_word(t, insn, 10, address, value);
                                        else
                                            track_full_load(t, insn, address, value);
                                        if (suppressed)
                                            pgxp_suppress_end();
                                        registers[10] = value;
                                        if (inline_path)
                                            track_flush(t, registers);
                                        after[path] = loop_registers();
                                        if (path)
                                            expect_loop_knows_what_registers_hold(t, registers, std::to_string(path));
                                    }
                                    const std::string what = std::to_string(insn) + " " + std::to_string(word) + " (" +
                                                             std::to_string(valid) + ") " + std::to_string(extra) +
                                                             " kept " + std::to_string(int(kept));
                                    for (int path = 1; path < (op == kLw ? 3 : 2); ++path) {
                                        EXPECT_EQ(0, std::memcmp(after[0].shadow, after[path].shadow,
                                                                 sizeof after[0].shadow))
                                            << what << " path " << path;
                                        EXPECT_EQ(0, std::memcmp(after[0].scalar, after[path].scalar,
                                                                 sizeof after[0].scalar))
                                            << what << " path " << path;
                                    }
                                    ++compared;
                                }
    EXPECT_GT(compared, 1500);
}

// Inside a checkpoint the loops' inline LW (of a word found by its address
// or read from RAM at its offset) validates the word's shadow as the full
// rule does, through the checkpoint, so that a rollback brings it back.
TEST_F(PgxpCpu, TheLoopsInlineLoadsInACheckpointAreRolledBack)
{
    using namespace Velmorant::PGXP;
    constexpr uint32_t kValue = 0x00210011u; // both halves other than the shadow's
    const PGXPValue word = native_shadow(0x00200010u, kPgxpXValid | kPgxpYValid);
    for (const int path : {0, 1, 2}) {
        *pgxp_ptr_w(kWord) = word;
        const int depth = pgxp_checkpoint_begin();
        TrackState t;
        track_begin(t);
        const uint32_t insn = itype(kLw, 29, 10);
        if (path == 0)
            psx_pgxp_load(nullptr, insn, kWord, kValue);
        else if (path == 1)
            track_load_word(t, insn, 10, kWord, kValue);
        else
            track_load_ram_record(t, insn, 10, kWord, track_ram_records(), kWord & 0x1FFFFFu, kValue);
        uint32_t registers[32] = {};
        registers[10] = kValue;
        track_flush(t, registers);
        EXPECT_NE(0, std::memcmp(pgxp_ptr(kWord), &word, sizeof word)) << "path " << path; // validated
        pgxp_checkpoint_rollback();
        EXPECT_EQ(depth, pgxp_checkpoint_depth());
        EXPECT_EQ(0, std::memcmp(pgxp_ptr(kWord), &word, sizeof word)) << "path " << path;
    }
}

// Runs of inline rules, with their pending registers used as operands,
// moved, overwritten and written back at random points (as before a full
// rule or a call out, after which the loop begins again or goes on), leave
// the shadows and live scalars of the full rules at every such point, and
// know what the registers then hold. Random programs over registers 1-6
// from random shadows (stale, plain, own halves, precise; scalars of the
// value, of another value, -0 or none), CPU mode on and off; the rules
// through a TrackState and through a TrackRun (CPU mode its constant).
TEST_F(PgxpCpu, TheLoopsPendingRegistersAreWrittenAsTheFullRulesLeaveThem)
{
    using namespace Velmorant::PGXP;
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const uint32_t interesting[] = {0, 1, 2, 0x7FF, 0x8000, 0xFFFF, 0x10000, 0x00200010, 0xEDB88320, 0xFFFFFFFF,
                                    0xFFFF8000, 0x7FFFFFFF, 0x80000000};
    const auto random_value = [&] { return next(2) ? interesting[next(std::size(interesting))] : seed * 2654435761u; };
    enum Op { kStepAddu, kStepSubu, kStepAnd, kStepOr, kStepXor, kStepNor, kStepAddiu, kStepAndi, kStepOri, kStepXori, kStepShift, kStepLui, kStepSlt, kStepLbu, kStepLw, kStepLh, kStepOps };
    int compared = 0;
    for (int program = 0; program < 20000 && !HasFailure(); ++program) {
        pgxp_set_cpu_mode(program & 1);
        uint32_t value[32] = {};
        PGXPValue start[7];
        PGXPScalar start_scalar[7];
        for (uint32_t r = 1; r <= 6; ++r) {
            value[r] = random_value();
            PGXPValue s = native_shadow(value[r], static_cast<uint16_t>(next(4)));
            switch (next(5)) {
            case 0: s.generation = 0; break;
            case 1: s.x += 0x4000; break; // a fraction: precise
            default: break;
            }
            start[r] = s;
            const uint32_t scalar = next(4); // none, another value, the value, -0
            start_scalar[r] = PGXPScalar{scalar == 3 ? -0.0 : static_cast<int32_t>(value[r]) + (scalar == 1 ? 0.5 : 0.0),
                                         static_cast<int32_t>(value[r]), scalar ? pgxp_test_generation() : 0};
        }
        // The memory word LW reads and LH its halves: its own halves, or with a
        // fraction, a depth no flag claims or a projection.
        PGXPValue word = native_shadow(random_value(), static_cast<uint16_t>(next(4)));
        switch (next(4)) {
        case 1: word.x += 0x4000; break;
        case 2: word.z = 9; break;
        case 3: word.projection[3] = 1.0f; break;
        default: break;
        }
        struct Step {
            Op op;
            uint32_t rd, rs, rt, imm, kind;
            bool flush, begin_again;
        };
        std::vector<Step> steps(12 + next(12));
        for (Step &s : steps) {
            s = Step{static_cast<Op>(next(kStepOps)), 1 + next(6), next(7), next(7), random_value() & 0xFFFF,
                     next(4) == 1 ? 0 : next(4), next(4) == 0, next(2) == 0};
            if (next(3) == 0)
                s.imm = next(2) ? 16 : 0; // half moves, and moves through ADDIU of 0
        }
        // The program by the full rules (snapshots at the write-back points),
        // then by the loop's through a TrackState and through a TrackRun.
        std::vector<LoopRegisters> full, loop, run;
        for (const int path : {0, 1, 2}) {
            const bool inline_path = path != 0;
            uint32_t r[32] = {};
            std::memcpy(r, value, sizeof r);
            for (uint32_t i = 1; i <= 6; ++i) {
                *pgxp_gpr_shadow(i) = start[i];
                *pgxp_gpr_scalar(i) = start_scalar[i];
            }
            *pgxp_ptr_w(kWord) = word;
            const uint32_t word_value = word.native;
            TrackState t;
            track_begin(t);
            std::vector<LoopRegisters> &seen = path == 2 ? run : inline_path ? loop : full;
            for (const Step &s : steps) {
                const uint32_t a = r[s.rs], b = r[s.rt], k = s.imm;
                const int32_t simm = static_cast<int16_t>(k);
                uint32_t result = 0;
                switch (s.op) {
                case kStepAddu: result = a + b; break;
                case kStepSubu: result = a - b; break;
                case kStepAnd: result = a & b; break;
                case kStepOr: result = a | b; break;
                case kStepXor: result = a ^ b; break;
                case kStepNor: result = ~(a | b); break;
                case kStepAddiu: result = a + static_cast<uint32_t>(simm); break;
                case kStepAndi: result = a & k; break;
                case kStepOri: result = a | k; break;
                case kStepXori: result = a ^ k; break;
                case kStepShift: {
                    const uint32_t n = k & 31;
                    result = s.kind == 0 ? b << n : s.kind == 2 ? b >> n : static_cast<uint32_t>(static_cast<int32_t>(b) >> n);
                    break;
                }
                case kStepLui: result = k << 16; break;
                case kStepSlt: result = static_cast<int32_t>(a) < static_cast<int32_t>(b); break;
                case kStepLbu: result = word_value & 0xFF; break;
                case kStepLw: result = word_value; break;
                case kStepLh: result = static_cast<uint32_t>(static_cast<int16_t>(word_value >> 16)); break;
                case kStepOps: break;
                }
                const uint32_t load = itype(s.op == kStepLbu ? 0x24 : s.op == kStepLw ? kLw : kLh, 29, s.rd,
                                            s.op == kStepLh ? 2 : 0);
                const uint32_t address = kWord + (s.op == kStepLh ? 2 : 0);
                if (!inline_path) {
                    switch (s.op) {
                    case kStepAddu: case kStepSubu: psx_pgxp_alu_add(s.rd, s.rs, s.rt, a, b, result, s.op == kStepSubu); break;
                    case kStepOr: psx_pgxp_alu_or(s.rd, s.rs, s.rt, a, b, result); break;
                    case kStepAnd: case kStepXor: case kStepNor: psx_pgxp_alu_bitwise(s.rd, s.rs, s.rt, a, b, result, 0); break;
                    case kStepAddiu: psx_pgxp_alu_addi(s.rd, s.rs, a, simm, result); break;
                    case kStepAndi: case kStepXori: psx_pgxp_alu_bitwise(s.rd, s.rs, 0, a, k, result, 0); break;
                    case kStepOri: psx_pgxp_alu_bitwise(s.rd, s.rs, 0, a, k, result, 1); break;
                    case kStepShift: psx_pgxp_alu_shift(s.rd, s.rt, b, k & 31, s.kind, result); break;
                    case kStepLui: psx_pgxp_alu_lui(s.rd, result); break;
                    case kStepSlt: psx_pgxp_alu_plain(s.rd, result); break;
                    default: psx_pgxp_load(nullptr, load, address, result); break;
                    }
                } else {
                    const auto inline_rule = [&](auto &state) {
                        switch (s.op) {
                        case kStepAddu: case kStepSubu: track_add(state, s.rd, s.rs, s.rt, a, b, result, s.op == kStepSubu); break;
                        case kStepOr: track_or(state, s.rd, s.rs, s.rt, a, b, result); break;
                        case kStepAnd: case kStepXor: case kStepNor: track_bitwise(state, s.rd, s.rs, s.rt, a, b, result, false); break;
                        case kStepAddiu: track_addi(state, s.rd, s.rs, a, simm, result); break;
                        case kStepAndi: case kStepXori: track_bitwise_imm(state, s.rd, s.rs, a, k, result, false); break;
                        case kStepOri: track_bitwise_imm(state, s.rd, s.rs, a, k, result, true); break;
                        case kStepShift: track_shift(state, s.rd, s.rt, b, k & 31, s.kind, result); break;
                        case kStepLui: track_lui(state, s.rd); break;
                        case kStepSlt: track_plain(state, s.rd); break;
                        case kStepLbu: track_load_byte(state, load, s.rd, address, result); break;
                        case kStepLw: track_load_word(state, load, s.rd, address, result); break;
                        default: track_full_load(state.full(), load, address, result); break;
                        }
                    };
                    if (path == 1) {
                        inline_rule(t);
                    } else if (program & 1) {
                        TrackRun<true> run_state{t};
                        inline_rule(run_state);
                    } else {
                        TrackRun<false> run_state{t};
                        inline_rule(run_state);
                    }
                }
                r[s.rd] = result;
                if (s.flush) {
                    if (inline_path) {
                        track_flush(t, r);
                        if (s.begin_again)
                            track_begin(t);
                    }
                    seen.push_back(loop_registers());
                }
            }
            if (inline_path) {
                expect_loop_knows_what_registers_hold(t, r, "program " + std::to_string(program));
                track_flush(t, r);
            }
            seen.push_back(loop_registers());
        }
        ASSERT_EQ(full.size(), loop.size());
        ASSERT_EQ(full.size(), run.size());
        for (size_t i = 0; i < full.size(); ++i)
            for (const auto *inline_seen : {&loop, &run}) {
                const LoopRegisters &seen = (*inline_seen)[i];
                EXPECT_EQ(0, std::memcmp(full[i].shadow, seen.shadow, sizeof full[i].shadow))
                    << "program " << program << " point " << i << (inline_seen == &run ? " (a run's)" : "");
                EXPECT_EQ(0, std::memcmp(full[i].scalar, seen.scalar, sizeof full[i].scalar))
                    << "program " << program << " point " << i << (inline_seen == &run ? " (a run's)" : "");
                ++compared;
            }
    }
    EXPECT_GT(compared, 50000);
}

// A shift's scalar comes from its source register as it was before it:
// also when the shift overwrites that register.
TEST_F(PgxpCpu, ShiftScalarsComeFromTheSourceBeforeTheShift)
{
    pgxp_set_cpu_mode(1);
    struct Case {
        uint32_t rd, amount, result;
        double scalar;
    } cases[] = {{9, 1, 0x20u, 32.5}, {8, 1, 0x20u, 32.5}, {8, 0, 0x10u, 16.25}};
    for (const Case &c : cases) {
        seed_reg(8, 0x10u);
        pgxp_gpr_shadow(8)->y = 0; // a 16-bit value: its shadow gives the scalar 16.25
        psx_pgxp_alu(nullptr, rtype(0x00, 0, 8, c.rd, c.amount), c.result, 0x10u, c.amount); // SLL
        const PGXPScalar *s = pgxp_gpr_scalar(c.rd);
        ASSERT_TRUE(scalar_live(s)) << c.rd << " " << c.amount;
        EXPECT_EQ(s->value, c.scalar);
    }
}

TEST_F(PgxpCpu, MovesAndLuiFollowTheirSources)
{
    seed_reg(8, 0x00200010u);
    psx_pgxp_alu(nullptr, rtype(0x21, 8, 0, 9), 0x00200010u, 0x00200010u, 0); // ADDU rd, rs, zero
    EXPECT_EQ(pgxp_gpr_shadow(9)->x, 16 * 65536 + 0x4000);
    psx_pgxp_alu(nullptr, itype(0x0F, 0, 10, 0x1234), 0x12340000u, 0, 0x1234);
    EXPECT_EQ(pgxp_gpr_shadow(10)->y, 0x12340000);
    EXPECT_EQ(pgxp_gpr_shadow(10)->flags, kPgxpXValid | kPgxpYValid);
    psx_pgxp_alu(nullptr, rtype(0x2A, 8, 9, 11), 0, 0x00200010u, 0x00200010u); // SLT: plain
    EXPECT_EQ(pgxp_gpr_shadow(11)->flags, 0);
}

TEST_F(PgxpCpu, WithoutCpuModeNoScalarIsKept)
{
    seed_scalar(8, 2.5, 2);
    pgxp_gte_data_scalar(9)->value = 1.5;
    pgxp_gte_data_scalar(9)->native = 1;
    pgxp_gte_data_scalar(9)->generation = pgxp_test_generation();
    psx_pgxp_cop2(nullptr, cop2(0, 10, 9), 1, 0);
    psx_pgxp_cop2(nullptr, cop2(2, 11, 9), 7, 0);
    psx_pgxp_alu(nullptr, rtype(0x21, 8, 0, 12), 2, 2, 0);
    psx_pgxp_muldiv(nullptr, rtype(0x18, 8, 8, 0), 0, 4, 2, 2);
    for (uint32_t r : {10u, 11u, 12u, 33u})
        EXPECT_FALSE(scalar_live(pgxp_gpr_scalar(r))) << r;
    EXPECT_EQ(pgxp_gpr_shadow(11)->flags, 0);
    EXPECT_EQ(pgxp_gpr_shadow(11)->native, 7u);
}

TEST_F(PgxpCpu, CpuModeScalarsFollowProductsAndQuotients)
{
    pgxp_set_cpu_mode(1);
    seed_scalar(8, 2.5, 2);
    seed_scalar(9, 4.0, 4);
    psx_pgxp_muldiv(nullptr, rtype(0x18, 8, 9, 0), 0, 8, 2, 4);
    ASSERT_TRUE(scalar_live(pgxp_gpr_scalar(33)));
    EXPECT_DOUBLE_EQ(pgxp_gpr_scalar(33)->value, 10.0);
    psx_pgxp_muldiv(nullptr, rtype(0x1A, 9, 8, 0), 0, 1, 4, 2);
    EXPECT_DOUBLE_EQ(pgxp_gpr_scalar(33)->value, 1.6);
    seed_scalar(10, 0.0, 0);
    psx_pgxp_muldiv(nullptr, rtype(0x1A, 9, 10, 0), 4, 0xFFFFFFFFu, 4, 0);
    EXPECT_FALSE(scalar_live(pgxp_gpr_scalar(33)));
}

TEST_F(PgxpCpu, ScreenWordsTravelThroughCop2Transfers)
{
    pgxp_gte_push_sxy(0x00105000, 0x00208000, 300, 0x00200010u);
    psx_pgxp_cop2(nullptr, cop2(0, 8, 14), 0x00200010u, 0); // MFC2 from SXY2
    psx_pgxp_cop2(nullptr, itype(kSwc2, 29, 13), 0x00200010u, kWord + 4); // SWC2 SXY1 (empty)
    psx_pgxp_store(nullptr, itype(kSw, 29, 8), kWord, 0x00200010u);
    psx_pgxp_cop2(nullptr, itype(kLwc2, 29, 15), 0x00200010u, kWord); // LWC2 to SXYP
    const PGXPValue *sxy2 = pgxp_gte_data_shadow(14);
    EXPECT_EQ(sxy2->x, 0x00105000);
    EXPECT_EQ(sxy2->z, 300);
    EXPECT_EQ(pgxp_ptr(kWord + 4)->flags, 0);
    const PgxpStoreRecord *ring = nullptr;
    uint32_t capacity = 0;
    EXPECT_EQ(pgxp_store_ring(&ring, &capacity), 2u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].op, 58);
    EXPECT_EQ(ring[1].op, kSw);
    EXPECT_EQ(ring[1].x16, 0x00105000);
}

TEST_F(PgxpCpu, NothingIsTrackedWhileInactive)
{
    pgxp_suppress_begin();
    seed_reg(8, 0x00200010u);
    psx_pgxp_store(nullptr, itype(kSw, 29, 8), kWord, 0x00200010u);
    EXPECT_FALSE(pgxp_value_current(pgxp_ptr(kWord)));
    pgxp_suppress_end();
}

} // namespace
