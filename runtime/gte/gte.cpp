// GTE register file: canonical register words in the CPU context, the four
// register moves, and unpacking to / packing from the working copy.
#include "gte_internal.h"
#include "pgxp.h"

#include <bit>

using namespace Velmorant::GTE;

namespace {

// Data registers holding a sign- or zero-extended 16-bit value.
constexpr uint32_t kDataS16 = (1u << 1) | (1u << 3) | (1u << 5) | (0xFu << 8);
constexpr uint32_t kDataU16 = (1u << 7) | (0xFu << 16);
// Control registers holding a sign-extended 16-bit value.
constexpr uint32_t kCtrlS16 = (1u << 4) | (1u << 12) | (1u << 20) | (1u << 26) | (1u << 27) |
                              (1u << 29) | (1u << 30);

// Word indexes into the register arrays. Index 31 is used twice: kLzcr belongs to the data array
// and kFlag to the control array.
enum : uint32_t {
    kSxy0 = 12, kSxy1 = 13, kSxy2 = 14, kSxyp = 15,
    kIr1 = 9, kIrgb = 28, kOrgb = 29, kLzcs = 30, kLzcr = 31, kFlag = 31,
};

bool in_mask(uint32_t mask, uint32_t reg) { return (mask >> reg) & 1; }

// Widens through int32_t so that the sign fills the upper half: -1 gives 0xFFFFFFFF, not
// 0x0000FFFF.
uint32_t s16word(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }

uint32_t orgb_of(const uint32_t *d) { return gte_orgb(lo16(d[9]), lo16(d[10]), lo16(d[11])); }

// Reads words 9 to 11, so it has to run after IR1-IR3 were stored.
void set_orgb(uint32_t *d) { d[kIrgb] = d[kOrgb] = orgb_of(d); }

// Rewrites every word that has a canonical form.
void canonicalize(uint32_t *d, uint32_t *c)
{
    for (uint32_t r = 0; r < 32; ++r) {
        if (in_mask(kDataS16, r))
            d[r] = sext16(d[r]);
        else if (in_mask(kDataU16, r))
            d[r] = zext16(d[r]);
        if (in_mask(kCtrlS16, r))
            c[r] = sext16(c[r]);
    }
    // The mirrors are rebuilt from their sources once the loop is done, so a value stored straight
    // into SXYP, IRGB, ORGB or LZCR does not survive.
    d[kSxyp] = d[kSxy2];
    set_orgb(d);
    d[kLzcr] = gte_lzcr(d[kLzcs]);
}

// MTC2 rules on canonical data words, without outside notifications.
void data_store(uint32_t *d, uint32_t reg, uint32_t value)
{
    // Only the written word and the words derived from it change. The rest is taken to be
    // canonical already, which is why gte_write_data canonicalizes first.
    switch (reg) {
    case 9: case 10: case 11:
        d[reg] = sext16(value);
        set_orgb(d);
        break;
    case kSxy2:
        d[kSxy2] = d[kSxyp] = value;
        break;
    case kSxyp: // pushes the screen FIFO
        // The oldest entry is overwritten first; in any other order a point would be lost before
        // it had moved down.
        d[kSxy0] = d[kSxy1];
        d[kSxy1] = d[kSxy2];
        d[kSxy2] = d[kSxyp] = value;
        break;
    case kIrgb:
        // Each 5-bit field becomes an IR value from 0 to 0xF80 (31 << 7). gte_orgb turns that back
        // into the same five bits, so the mirrors can take the written value directly.
        for (int i = 0; i < 3; ++i)
            d[kIr1 + i] = ((value >> (5 * i)) & 0x1F) << 7;
        d[kIrgb] = d[kOrgb] = value & 0x7FFF;
        break;
    case kOrgb:
        // The written value is ignored: ORGB only reflects IR1-IR3.
        set_orgb(d);
        break;
    case kLzcs:
        d[kLzcs] = value;
        d[kLzcr] = gte_lzcr(value);
        break;
    case kLzcr:
        // A write to LZCR is dropped as well, and the count is derived again from LZCS.
        d[kLzcr] = gte_lzcr(d[kLzcs]);
        break;
    default:
        if (in_mask(kDataS16, reg))
            d[reg] = sext16(value);
        else if (in_mask(kDataU16, reg))
            d[reg] = zext16(value);
        else
            d[reg] = value;
    }
}

// Extends or derives on reading instead of trusting the stored word, so the result is right even
// after translated code stored into the array directly. The context is not modified.
uint32_t data_load(const uint32_t *d, uint32_t reg)
{
    if (in_mask(kDataS16, reg))
        return sext16(d[reg]);
    if (in_mask(kDataU16, reg))
        return zext16(d[reg]);
    switch (reg) {
    case kSxyp: return d[kSxy2];
    case kIrgb: case kOrgb: return orgb_of(d);
    case kLzcr: return gte_lzcr(d[kLzcs]);
    default: return d[reg];
    }
}

uint32_t flag_from_write(uint32_t value)
{
    const uint32_t f = value & kFlagWritableMask;
    // The summary bit follows from the error bits of the written value; setting it alone in the
    // value does not decide the outcome.
    return (value & kFlagErrorMask) ? f | kFlagSummary : f;
}

void ctrl_store(uint32_t *c, uint32_t reg, uint32_t value)
{
    if (reg == kFlag)
        c[reg] = flag_from_write(value);
    else
        c[reg] = in_mask(kCtrlS16, reg) ? sext16(value) : value;
}

uint32_t ctrl_load(const uint32_t *c, uint32_t reg) { return in_mask(kCtrlS16, reg) ? sext16(c[reg]) : c[reg]; }

// Matrices: words base..base+3 hold two elements each, base+4 the ninth.
void unpack_matrix(const uint32_t *c, int base, int16_t *m)
{
    // Elements run on across words, so rows do not start on word boundaries: word base+1 holds
    // m[2], the end of row one, in its low half and m[3], the start of row two, in its high half.
    for (int i = 0; i < 4; ++i) {
        m[2 * i] = lo16(c[base + i]);
        m[2 * i + 1] = hi16(c[base + i]);
    }
    m[8] = lo16(c[base + 4]);
}

void pack_matrix(const int16_t *m, int base, uint32_t *c)
{
    for (int i = 0; i < 4; ++i)
        c[base + i] = pair16(m[2 * i], m[2 * i + 1]);
    c[base + 4] = s16word(m[8]);
}

void unpack_words(const uint32_t *d, const uint32_t *c, GTEState *s)
{
    for (int i = 0; i < 3; ++i) {
        s->v[i][0] = lo16(d[2 * i]);
        s->v[i][1] = hi16(d[2 * i]);
        s->v[i][2] = lo16(d[2 * i + 1]);
        s->sxy[i] = d[kSxy0 + i];
        s->rgb[i] = d[20 + i];
        s->tr[i] = static_cast<int32_t>(c[5 + i]);
        s->bk[i] = static_cast<int32_t>(c[13 + i]);
        s->fc[i] = static_cast<int32_t>(c[21 + i]);
    }
    // Taken from word 14 and not from word 15, so a stale mirror in the context cannot get into
    // the working copy. LZCR is recomputed below for the same reason.
    s->sxyp = d[kSxy2];
    s->rgbc = d[6];
    s->otz = static_cast<uint16_t>(d[7]);
    for (int i = 0; i < 4; ++i) {
        s->ir[i] = lo16(d[8 + i]);
        s->sz[i] = static_cast<uint16_t>(d[16 + i]);
        s->mac[i] = static_cast<int32_t>(d[24 + i]);
    }
    s->res1 = d[23];
    s->lzcs = d[kLzcs];
    s->lzcr = gte_lzcr(s->lzcs);
    unpack_matrix(c, 0, s->rt);
    unpack_matrix(c, 8, s->llm);
    unpack_matrix(c, 16, s->lcm);
    s->ofx = static_cast<int32_t>(c[24]);
    s->ofy = static_cast<int32_t>(c[25]);
    // The word is kept sign-extended although the field is unsigned. A distance of 0x8000 is
    // stored as 0xFFFF8000, and the cast brings back 32768; pack_words goes through int16_t to
    // produce the same form.
    s->h = static_cast<uint16_t>(c[26]);
    s->dqa = lo16(c[27]);
    s->dqb = static_cast<int32_t>(c[28]);
    s->zsf3 = lo16(c[29]);
    s->zsf4 = lo16(c[30]);
    s->flag = c[kFlag] & kFlagWritableMask;
}

// Writes all 32 data and all 32 control words, which lets callers pass uninitialized arrays. A
// field of the working copy that a command left alone is written back too.
void pack_words(const GTEState *s, uint32_t *d, uint32_t *c)
{
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = pair16(s->v[i][0], s->v[i][1]);
        d[2 * i + 1] = s16word(s->v[i][2]);
        d[kSxy0 + i] = s->sxy[i];
        d[20 + i] = s->rgb[i];
        c[5 + i] = static_cast<uint32_t>(s->tr[i]);
        c[13 + i] = static_cast<uint32_t>(s->bk[i]);
        c[21 + i] = static_cast<uint32_t>(s->fc[i]);
    }
    d[kSxyp] = s->sxyp;
    d[6] = s->rgbc;
    d[7] = s->otz;
    for (int i = 0; i < 4; ++i) {
        d[8 + i] = s16word(s->ir[i]);
        d[16 + i] = s->sz[i];
        d[24 + i] = static_cast<uint32_t>(s->mac[i]);
    }
    d[23] = s->res1;
    d[kLzcs] = s->lzcs;
    d[kLzcr] = s->lzcr;
    // Has to follow the loop above, which stores the IR words that the colour is made from.
    set_orgb(d);
    pack_matrix(s->rt, 0, c);
    pack_matrix(s->llm, 8, c);
    pack_matrix(s->lcm, 16, c);
    c[24] = static_cast<uint32_t>(s->ofx);
    c[25] = static_cast<uint32_t>(s->ofy);
    c[26] = s16word(static_cast<int16_t>(s->h));
    c[27] = s16word(s->dqa);
    c[28] = static_cast<uint32_t>(s->dqb);
    c[29] = s16word(s->zsf3);
    c[30] = s16word(s->zsf4);
    c[kFlag] = s->flag;
}

bool screen_reg(uint32_t reg) { return reg >= kSxy0 && reg <= kSxyp; }

// The working-copy moves apply the canonical word rules to a scratch register
// file, so derived fields (SXYP, LZCR) follow on unpacking. FLAG is kept whole.
template <typename Edit> void edit_words(GTEState *s, Edit edit)
{
    uint32_t d[32], c[32];
    pack_words(s, d, c);
    edit(d, c);
    unpack_words(d, c, s);
    // unpack_words masks FLAG with the writable bits; taking the word again from the scratch file
    // keeps whatever that mask removed.
    s->flag = c[kFlag];
}

} // namespace

namespace Velmorant::GTE {

uint32_t gte_lzcr(uint32_t lzcs)
{
    // Counts the leading bits equal to the sign bit. Negative input is inverted so that its
    // leading ones count as zeros: 0xF0000000 becomes 0x0FFFFFFF and gives 4. Both 0 and
    // 0xFFFFFFFF give 32.
    return static_cast<uint32_t>(std::countl_zero(static_cast<int32_t>(lzcs) < 0 ? ~lzcs : lzcs));
}

uint32_t gte_orgb(int16_t ir1, int16_t ir2, int16_t ir3)
{
    const int16_t ir[3] = {ir1, ir2, ir3};
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // Clamps before shifting, so negative values give 0 and large ones 31. IR values of 0x100,
        // -5 and 0x2000 become 2, 0 and 31, packed as 0x7C02.
        const uint32_t c = ir[i] <= 0 ? 0 : ir[i] >= 0xF80 ? 31 : static_cast<uint32_t>(ir[i]) >> 7;
        out |= c << (5 * i);
    }
    return out;
}

void gte_unpack(const CPUState *cpu, GTEState *s) { unpack_words(cpu->gte_data, cpu->gte_ctrl, s); }

void gte_pack(const GTEState *s, CPUState *cpu) { pack_words(s, cpu->gte_data, cpu->gte_ctrl); }

void gte_mtc2(GTEState *s, uint32_t reg, uint32_t value)
{
    // Just the low eight bits of the number count: 0x105 addresses register 5, while 0x25 is out
    // of range and the write is ignored.
    if ((reg &= 0xFF) < 32)
        edit_words(s, [&](uint32_t *d, uint32_t *) { data_store(d, reg, value); });
}

uint32_t gte_mfc2(const GTEState *s, uint32_t reg)
{
    if ((reg &= 0xFF) >= 32)
        return 0;
    uint32_t d[32], c[32];
    // Packing first yields IRGB and ORGB, which the working copy has no fields for.
    pack_words(s, d, c);
    return data_load(d, reg);
}

void gte_ctc2(GTEState *s, uint32_t reg, uint32_t value)
{
    if ((reg &= 0xFF) < 32)
        edit_words(s, [&](uint32_t *, uint32_t *c) { ctrl_store(c, reg, value); });
}

uint32_t gte_cfc2(const GTEState *s, uint32_t reg)
{
    if ((reg &= 0xFF) >= 32)
        return 0;
    uint32_t d[32], c[32];
    pack_words(s, d, c);
    return ctrl_load(c, reg);
}

} // namespace Velmorant::GTE

extern "C" {

uint32_t gte_read_data(CPUState *cpu, uint32_t reg)
{
    reg &= 0xFF;
    return reg < 32 ? data_load(cpu->gte_data, reg) : 0;
}

void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value)
{
    if ((reg &= 0xFF) >= 32)
        return;
    nclip_clear_zero_safe();
    // Brings the whole file into canonical form, not only the target register, because earlier
    // direct stores may have left other words unextended.
    canonicalize(cpu->gte_data, cpu->gte_ctrl);
    data_store(cpu->gte_data, reg, value);
    // Only registers 12 to 15 are reported, with the value as written, and a replay sandbox
    // reports nothing.
    if (screen_reg(reg) && !replay_sandbox_active())
        pgxp_gte_reg_written(reg, value);
}

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg)
{
    reg &= 0xFF;
    return reg < 32 ? ctrl_load(cpu->gte_ctrl, reg) : 0;
}

void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value)
{
    if ((reg &= 0xFF) >= 32)
        return;
    nclip_clear_zero_safe();
    canonicalize(cpu->gte_data, cpu->gte_ctrl);
    ctrl_store(cpu->gte_ctrl, reg, value);
}

void gte_canonicalize_cpu_state(CPUState *cpu)
{
    canonicalize(cpu->gte_data, cpu->gte_ctrl);
    precision_timeline_invalidate();
}

void gte_precision_store_word(uint32_t address, uint32_t reg)
{
    // Other registers are ignored without a sign to the caller, so this may be called for any
    // stored register.
    if (screen_reg(reg & 0xFF) && !replay_sandbox_active())
        pgxp_store_gte_reg(address, reg & 0xFF);
}

} // extern "C"
