/*
 * Computes the register state a command should produce, and supplies random inputs and the
 * runtime's own result to compare with it. run copies the input into a Model, dispatches on the
 * low six bits of the command and lets the Model's steps overwrite MAC, IR and the FIFOs in place,
 * so a step reads what the one before it left. FLAG bits only accumulate during a command, and
 * finish derives bit 31 from them at the end. execute takes an input through a CPUState and
 * psx_hle_gte_execute instead.
 */
#include "gte_reference.h"

#include <array>

namespace gte_reference {

// Iterates r towards 0x40000 / d. For i = 0, d is 0x100 and r goes 768, 960, 1020, 1023, which
// rounds to 512 and gives the seed 255. At i = 256 the seed is 0.
int64_t newton_seed(int i)
{
    const int64_t d = i + 0x100;
    int64_t r = 0x400 - d;
    for (int k = 0; k < 3; ++k)
        r = (r * (0x80000 - d * r)) >> 18;
    const int64_t seed = ((r + 1) >> 1) - 0x101;
    return i < 256 && seed > 0 ? seed : 0;
}

// sz3 must be 1 to 0xFFFF, because the loop shifts until bit 15 is set; rtp keeps 0 out, as h < 0
// is false. The result has 16 fraction bits: h = sz3 = 1 gives u = 0x200, d = 0x10000 then
// 0x20000, and f = 0x10000.
uint32_t divide(uint32_t h, uint32_t sz3)
{
    int z = 0;
    while (((sz3 << z) & 0x8000) == 0)
        ++z;
    const int64_t n = int64_t{h} << z;
    int64_t d = int64_t{sz3} << z;
    // d now lies in 0x8000 to 0xFFFF, so the index runs from 0 to 256 inclusive.
    const int64_t u = newton_seed(static_cast<int>((d - 0x7FC0) >> 7)) + 0x101;
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const int64_t f = (n * d + 0x8000) >> 16;
    return static_cast<uint32_t>(f > 0x1FFFF ? 0x1FFFF : f);
}

namespace {

using Vec = std::array<int64_t, 3>;

struct Model {
    GTEState s;
    int sh;
    bool lm;
    Projection p;

    Model(const GTEState &in, uint32_t cmd, const Projection &projection)
        : s(in), sh((cmd >> 19) & 1 ? 12 : 0), lm((cmd >> 10) & 1), p(projection)
    {
        // FLAG describes a single command, so the input's bits must not reach the result.
        s.flag = 0;
    }

    // A nonzero H never scales to 0: 1 * 1 / 2 truncates to 0 and is raised to 1.
    uint32_t scaled_h() const
    {
        if (p.hnum == p.hden || s.h == 0)
            return s.h;
        const int64_t h = int64_t{s.h} * p.hnum / p.hden;
        return static_cast<uint32_t>(h < 1 ? 1 : h > 0xFFFF ? 0xFFFF : h);
    }

    // Bits are only ever set here, so a later value in range does not clear an earlier saturation.
    // Some callers discard the result and want just the flag.
    int64_t lim(int64_t v, int64_t lo, int64_t hi, int bit)
    {
        if (v < lo || v > hi)
            s.flag |= 1u << bit;
        return v < lo ? lo : v > hi ? hi : v;
    }

    // IR is limited from the 32-bit MAC, not from v, and reports in bits 24, 23 and 22 for n = 1,
    // 2 and 3. No MAC overflow bit is raised.
    void mac_ir(int n, int64_t v, bool apply_lm = true)
    {
        s.mac[n] = static_cast<int32_t>(v >> sh);
        s.ir[n] = static_cast<int16_t>(lim(s.mac[n], apply_lm && lm ? 0 : -0x8000, 0x7FFF, 25 - n));
    }

    // v is complete before the first write, so callers can build it from the IR and MAC values
    // this loop replaces.
    void mac_ir_all(const Vec &v)
    {
        for (int n = 1; n <= 3; ++n)
            mac_ir(n, v[n - 1]);
    }

    static Vec mul(const int16_t *m, const Vec &v)
    {
        Vec r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i] += int64_t{m[3 * i + j]} * v[j];
        return r;
    }

    // Matrix products carry 12 fraction bits, so the translation is raised by 12 to line up with
    // them.
    static Vec plus_shifted(const int32_t *t, const Vec &v) { return {(int64_t{t[0]} << 12) + v[0], (int64_t{t[1]} << 12) + v[1], (int64_t{t[2]} << 12) + v[2]}; }
    Vec ir() const { return {s.ir[1], s.ir[2], s.ir[3]}; }
    static Vec vec(const int16_t *v) { return {v[0], v[1], v[2]}; }
    static int64_t byte(uint32_t w, int i) { return (w >> (8 * i)) & 0xFF; }
    // With sh = 12, byte 0x80 and IR 0x1000 give 0x800000, MAC 0x800 and, after push_color's shift
    // by 4, 0x80 again.
    Vec color_ir() const { return {byte(s.rgbc, 0) * s.ir[1] << 4, byte(s.rgbc, 1) * s.ir[2] << 4, byte(s.rgbc, 2) * s.ir[3] << 4}; }

    // Saturation reports in bits 21, 20 and 19. The top byte comes unchanged from RGBC, and the
    // FIFO moves oldest first so that no entry is lost.
    void push_color()
    {
        uint32_t c = s.rgbc & 0xFF000000u;
        for (int n = 1; n <= 3; ++n)
            c |= static_cast<uint32_t>(lim(s.mac[n] >> 4, 0, 255, 22 - n)) << (8 * (n - 1));
        s.rgb[0] = s.rgb[1];
        s.rgb[1] = s.rgb[2];
        s.rgb[2] = c;
    }

    // Blends from a to the far colour by IR0, where 0x1000 is the whole way. With sh = 12, a =
    // 0x100000, FC = 0x300 and IR0 = 0x800, the first pass leaves IR = 0x200 and the second MAC =
    // 0x200, halfway. The difference may be negative, so the first pass ignores lm.
    void interpolate(const Vec &a)
    {
        for (int n = 1; n <= 3; ++n)
            mac_ir(n, (int64_t{s.fc[n - 1]} << 12) - a[n - 1], false);
        for (int n = 1; n <= 3; ++n)
            mac_ir(n, a[n - 1] + int64_t{s.ir[n]} * s.ir[0]);
    }

    void light(const int16_t *v) { mac_ir_all(mul(s.llm, vec(v))); }
    void light_color() { mac_ir_all(plus_shifted(s.bk, mul(s.lcm, ir()))); }

    void rtp(const int16_t *v, bool last)
    {
        const Vec sum = plus_shifted(s.tr, mul(s.rt, vec(v)));
        for (int n = 1; n <= 3; ++n)
            s.mac[n] = static_cast<int32_t>(sum[n - 1] >> sh);
        s.ir[1] = static_cast<int16_t>(lim(s.mac[1], lm ? 0 : -0x8000, 0x7FFF, 24));
        s.ir[2] = static_cast<int16_t>(lim(s.mac[2], lm ? 0 : -0x8000, 0x7FFF, 23));
        // IR3 is clamped without a flag; bit 22 is judged below on the sum shifted by 12 whatever
        // sh is. With sh = 0 and a sum of 0x8000, IR3 saturates to 0x7FFF while bit 22 stays
        // clear.
        s.ir[3] = static_cast<int16_t>(s.mac[3] < (lm ? 0 : -0x8000) ? (lm ? 0 : -0x8000) : s.mac[3] > 0x7FFF ? 0x7FFF : s.mac[3]);
        lim(sum[2] >> 12, -0x8000, 0x7FFF, 22);
        s.sz[0] = s.sz[1];
        s.sz[1] = s.sz[2];
        s.sz[2] = s.sz[3];
        s.sz[3] = static_cast<uint16_t>(lim(sum[2] >> 12, 0, 0xFFFF, 18));
        const uint32_t h = scaled_h();
        uint32_t f = 0x1FFFF;
        // Also false for a depth of 0, which keeps zero away from divide and leaves the largest
        // quotient.
        if (h < 2u * s.sz[3])
            f = divide(h, s.sz[3]);
        else
            s.flag |= 1u << 17;
        // The ratio is applied before the offset is added, so it stretches around the screen
        // centre without moving it.
        const int64_t x = int64_t{s.ir[1]} * f * p.xnum / p.xden + s.ofx, y = int64_t{s.ir[2]} * f + s.ofy;
        mac0(x);
        mac0(y);
        const int64_t sx = lim(x >> 16, -0x400, 0x3FF, 14), sy = lim(y >> 16, -0x400, 0x3FF, 13);
        s.sxy[0] = s.sxy[1];
        s.sxy[1] = s.sxy[2];
        s.sxy[2] = s.sxyp = static_cast<uint32_t>(sx & 0xFFFF) | static_cast<uint32_t>(sy << 16);
        // Only the last vertex sets MAC0 and IR0; the earlier ones leave no trace there.
        if (last) {
            const int64_t m = int64_t{f} * s.dqa + s.dqb;
            s.mac[0] = mac0(m);
            s.ir[0] = static_cast<int16_t>(lim(m >> 12, 0, 0x1000, 12));
        }
    }

    // Returns the low 32 bits even on overflow. rtp calls it on x and y for the flags alone.
    int32_t mac0(int64_t v)
    {
        if (v > INT32_MAX)
            s.flag |= 1u << 16;
        if (v < INT32_MIN)
            s.flag |= 1u << 15;
        return static_cast<int32_t>(v);
    }

    // The mask covers bits 30-23 and 18-13, so IR3, colour and IR0 saturation (22-19 and 12) do
    // not raise bit 31.
    void finish()
    {
        if (s.flag & 0x7F87E000u)
            s.flag |= 0x80000000u;
    }
};

} // namespace

GTEState run(const GTEState &in, uint32_t cmd, const Projection &projection)
{
    Model m(in, cmd, projection);
    GTEState &s = m.s;
    const int16_t *v0 = s.v[0];
    switch (cmd & 0x3F) {
    case 0x01: m.rtp(v0, true); break;
    case 0x30: for (int i = 0; i < 3; ++i) m.rtp(s.v[i], i == 2); break;
    case 0x1E: m.light(v0); m.light_color(); m.push_color(); break;
    case 0x20: for (auto &v : s.v) { m.light(v); m.light_color(); m.push_color(); } break;
    case 0x1B: m.light(v0); m.light_color(); m.mac_ir_all(m.color_ir()); m.push_color(); break;
    case 0x3F: for (auto &v : s.v) { m.light(v); m.light_color(); m.mac_ir_all(m.color_ir()); m.push_color(); } break;
    case 0x13: m.light(v0); m.light_color(); m.interpolate(m.color_ir()); m.push_color(); break;
    case 0x16: for (auto &v : s.v) { m.light(v); m.light_color(); m.interpolate(m.color_ir()); m.push_color(); } break;
    case 0x1C: m.light_color(); m.mac_ir_all(m.color_ir()); m.push_color(); break;
    case 0x14: m.light_color(); m.interpolate(m.color_ir()); m.push_color(); break;
    case 0x10: m.interpolate({Model::byte(s.rgbc, 0) << 16, Model::byte(s.rgbc, 1) << 16, Model::byte(s.rgbc, 2) << 16}); m.push_color(); break;
    case 0x2A:
        for (int i = 0; i < 3; ++i) {
            // push_color moves the FIFO each round, so reading entry 0 three times visits the
            // three original colours.
            m.interpolate({Model::byte(s.rgb[0], 0) << 16, Model::byte(s.rgb[0], 1) << 16, Model::byte(s.rgb[0], 2) << 16});
            m.push_color();
        }
        break;
    case 0x29: m.interpolate(m.color_ir()); m.push_color(); break;
    case 0x11: m.interpolate({int64_t{s.ir[1]} << 12, int64_t{s.ir[2]} << 12, int64_t{s.ir[3]} << 12}); m.push_color(); break;
    case 0x3D: m.mac_ir_all({int64_t{s.ir[1]} * s.ir[0], int64_t{s.ir[2]} * s.ir[0], int64_t{s.ir[3]} * s.ir[0]}); m.push_color(); break;
    case 0x3E:
        // Raising MAC by sh cancels the shift in mac_ir, so the old MAC is added at its own scale.
        m.mac_ir_all({(int64_t{s.mac[1]} << m.sh) + int64_t{s.ir[1]} * s.ir[0], (int64_t{s.mac[2]} << m.sh) + int64_t{s.ir[2]} * s.ir[0],
                      (int64_t{s.mac[3]} << m.sh) + int64_t{s.ir[3]} * s.ir[0]});
        m.push_color();
        break;
    case 0x28: m.mac_ir_all({int64_t{s.ir[1]} * s.ir[1], int64_t{s.ir[2]} * s.ir[2], int64_t{s.ir[3]} * s.ir[3]}); break;
    case 0x0C: {
        const int64_t d1 = s.rt[0], d2 = s.rt[4], d3 = s.rt[8], a = s.ir[1], b = s.ir[2], c = s.ir[3];
        m.mac_ir_all({c * d2 - b * d3, a * d3 - c * d1, b * d1 - a * d2});
        break;
    }
    case 0x2D:
    case 0x2E: {
        const bool four = (cmd & 0x3F) == 0x2E;
        // With ZSF3 = 0x555 and three depths of 768, 2304 * 1365 >> 12 gives 767.
        const int64_t p = (four ? s.zsf4 : s.zsf3) * (int64_t{four ? s.sz[0] : 0} + s.sz[1] + s.sz[2] + s.sz[3]);
        s.mac[0] = m.mac0(p);
        s.otz = static_cast<uint16_t>(m.lim(p >> 12, 0, 0xFFFF, 18));
        break;
    }
    case 0x06: {
        int64_t x[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = static_cast<int16_t>(s.sxy[i]);
            y[i] = static_cast<int16_t>(s.sxy[i] >> 16);
        }
        // Twice the signed area: (0,0), (1,0), (0,1) gives 1, and swapping two points gives -1.
        s.mac[0] = m.mac0(x[0] * y[1] + x[1] * y[2] + x[2] * y[0] - x[0] * y[2] - x[1] * y[0] - x[2] * y[1]);
        break;
    }
    case 0x12: {
        const uint32_t mx = (cmd >> 17) & 3, vs = (cmd >> 15) & 3, cv = (cmd >> 13) & 3;
        int16_t sub[9];
        const int16_t r16 = static_cast<int16_t>((s.rgbc & 0xFF) * 16);
        // Selector 3 names no stored matrix; these nine values stand in its place.
        const int16_t subst[9] = {static_cast<int16_t>(-r16), r16, s.ir[0], s.rt[2], s.rt[2], s.rt[2], s.rt[4], s.rt[4], s.rt[4]};
        for (int i = 0; i < 9; ++i)
            sub[i] = mx == 0 ? s.rt[i] : mx == 1 ? s.llm[i] : mx == 2 ? s.lcm[i] : subst[i];
        const Vec v = vs < 3 ? Model::vec(s.v[vs]) : m.ir();
        const int32_t zero[3] = {0, 0, 0};
        const int32_t *t = cv == 0 ? s.tr : cv == 1 ? s.bk : cv == 2 ? s.fc : zero;
        if (cv != 2) {
            m.mac_ir_all(Model::plus_shifted(t, Model::mul(sub, v)));
            break;
        }
        Vec rest{};
        for (int n = 1; n <= 3; ++n) {
            // With the far colour as translation, that term and the first column affect only FLAG;
            // the result comes from the other two columns.
            m.lim(((int64_t{t[n - 1]} << 12) + sub[3 * (n - 1)] * v[0]) >> m.sh, -0x8000, 0x7FFF, 25 - n);
            rest[n - 1] = sub[3 * (n - 1) + 1] * v[1] + sub[3 * (n - 1) + 2] * v[2];
        }
        m.mac_ir_all(rest);
        break;
    }
    }
    // A function code with no case arrives here with the state unchanged but FLAG cleared.
    m.finish();
    return s;
}

// The order of draws is part of the result: moving one changes the values a given seed yields. The
// largest translation, 2^24 raised by 12, is 2^36, which leaves ample room below 44 bits for three
// 16-bit products.
GTEState random_state(Rng &r)
{
    GTEState s{};
    for (auto &v : s.v)
        for (auto &c : v)
            c = r.s16();
    for (int i = 0; i < 9; ++i) {
        s.rt[i] = r.s16();
        s.llm[i] = r.s16();
        s.lcm[i] = r.s16();
    }
    for (int i = 0; i < 3; ++i) {
        s.tr[i] = r.range(-(1 << 20), 1 << 20);
        s.bk[i] = r.range(-(1 << 24), 1 << 24);
        s.fc[i] = r.range(-(1 << 24), 1 << 24);
        s.sxy[i] = r.next();
        s.rgb[i] = r.next();
        s.mac[i + 1] = r.range(-(1 << 20), 1 << 20);
        s.ir[i + 1] = r.s16();
    }
    // SXYP mirrors SXY2, so the input has to agree with itself.
    s.sxyp = s.sxy[2];
    for (auto &z : s.sz)
        z = static_cast<uint16_t>(r.next() >> 16);
    // Reaches past both ends of the 0 to 0x1000 range that rtp produces.
    s.ir[0] = static_cast<int16_t>(r.range(-0x200, 0x1200));
    s.rgbc = r.next();
    s.ofx = r.range(-(1 << 26), 1 << 26);
    s.ofy = r.range(-(1 << 26), 1 << 26);
    s.h = static_cast<uint16_t>(r.next() >> 16);
    s.dqa = r.s16();
    s.dqb = static_cast<int32_t>(r.next());
    s.zsf3 = r.s16();
    s.zsf4 = r.s16();
    return s;
}

GTEState execute(const GTEState &in, uint32_t cmd)
{
    CPUState cpu{};
    gte_pack(&in, &cpu);
    psx_hle_gte_execute(&cpu, cmd);
    GTEState out;
    gte_unpack(&cpu, &out);
    // Taken after the unpack, so the comparison sees the word in control register 31 itself.
    out.flag = cpu.gte_ctrl[31];
    return out;
}

} // namespace gte_reference
