// The backdrop site scan: every MULT of a window whose operands trace to the
// reciprocal constant and to the camera halfword starts a candidate; the
// high word's shift right by 5 names the tracked register, and the first
// two additions of it after the shift (with their offsets) are the pair of
// sites. The tracers walk backwards through the window to the instruction
// that last defined a register.
#include "ws_backdrop.h"

#include "ws_scan_internal.h"
#include "core/bus/code_tracking.h"

#include <cstdlib>

extern "C" {
uint64_t g_ws_backdrop_scans = 0;
}

namespace {

using namespace ws_scan;

constexpr int32_t kReciprocal = 0x66666667;
constexpr int32_t kCameraHalf = 0x1F800176;
constexpr uint32_t kReachUp = 516;
constexpr int kMaxCandidates = 32;
constexpr uint32_t kS0 = 16, kS7 = 23, kRa = 31;

struct Candidate {
    uint32_t address, kind, delta;
};

struct Scan {
    uint32_t words[kWindowWords];
    int n;
    Candidate found[kMaxCandidates];
    int count;
};

struct BackdropEntry {
    uint32_t pc, gen, word;
    uint8_t filled, kind;
    int16_t delta;
};

BackdropEntry s_cache[kCacheEntries];
Scan s_scan;

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t funct(uint32_t w) { return w & 63; }
inline bool special(uint32_t w, uint32_t f) { return op_of(w) == 0 && funct(w) == f; }
inline bool is_j(uint32_t w) { return op_of(w) == 2; }
inline bool is_jal_or_jalr(uint32_t w) { return op_of(w) == 3 || special(w, 9); }
inline bool is_cond_branch(uint32_t w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }
// A transfer other than J: the scans stop at one.
inline bool is_other_transfer(uint32_t w) { return is_cond_branch(w) || op_of(w) == 3 || special(w, 8) || special(w, 9); }

// The register w writes, -1 for none.
int written(uint32_t w)
{
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t f = funct(w);
        return (f == 16 || f == 18 || f < 8 || f == 9 || (f >= 32 && f <= 43)) ? static_cast<int>(f_rd(w)) : -1;
    }
    if ((op >= 32 && op <= 38) || (op >= 8 && op <= 15))
        return static_cast<int>(f_rt(w));
    if ((op == 16 || op == 18) && (f_rs(w) == 0 || f_rs(w) == 2))
        return static_cast<int>(f_rt(w));
    return op == 3 ? static_cast<int>(kRa) : -1;
}

// The only branch at or below from (down to lowest) that targets index
// target; -1 for none or several.
int only_branch_to(const Scan &s, int from, int lowest, int target)
{
    int found = -1;
    for (int j = from; j >= lowest; --j) {
        if (!is_cond_branch(s.words[j]) || j + 1 + f_simm(s.words[j]) != target)
            continue;
        if (found >= 0)
            return -1;
        found = j;
    }
    return found;
}

// The index of the word defining reg before index a, no lower than lowest;
// -1 when the walk cannot tell. A J's delay slot is passed by following the
// one branch to the word after it, which costs one of *depth.
int definition(const Scan &s, int a, int lowest, uint32_t reg, int32_t *depth)
{
    int k = a - 1;
    while (k >= lowest) {
        if (k >= 1 && is_j(s.words[k - 1])) {
            if (k - 2 < lowest || *depth <= 0)
                return -1;
            const int j = only_branch_to(s, k - 2, lowest, k + 1);
            if (j < 0)
                return -1;
            --*depth;
            k = j + 1;
            continue;
        }
        const uint32_t w = s.words[k];
        if (is_jal_or_jalr(w) && (reg < kS0 || reg > kS7))
            return -1;
        if (written(w) == static_cast<int>(reg))
            return k;
        --k;
    }
    return -1;
}

// ADDU or OR with at most one nonzero source: that source (0 for none), or
// -1 when both are nonzero.
int moved_source(uint32_t w)
{
    if (f_rs(w) && f_rt(w))
        return -1;
    return static_cast<int>(f_rs(w) ? f_rs(w) : f_rt(w));
}

bool constant(const Scan &s, int index, int lowest, uint32_t reg, int32_t depth, int32_t *value)
{
    if (reg == 0) {
        *value = 0;
        return true;
    }
    if (depth <= 0)
        return false;
    const int k = definition(s, index, lowest, reg, &depth);
    if (k < 0)
        return false;
    const uint32_t w = s.words[k];
    int32_t v = 0;
    switch (op_of(w)) {
    case 15: *value = static_cast<int32_t>(f_imm(w) << 16); return true;
    case 13:
        if (!constant(s, k, lowest, f_rs(w), depth - 1, &v))
            return false;
        *value = static_cast<int32_t>(static_cast<uint32_t>(v) | f_imm(w));
        return true;
    case 9:
        if (!constant(s, k, lowest, f_rs(w), depth - 1, &v))
            return false;
        *value = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(f_simm(w)));
        return true;
    case 0: {
        const int src = (funct(w) == 33 || funct(w) == 37) ? moved_source(w) : -1;
        return src >= 0 && constant(s, k, lowest, static_cast<uint32_t>(src), depth - 1, value);
    }
    default: return false;
    }
}

bool camera(const Scan &s, int index, int lowest, uint32_t reg, int32_t depth)
{
    if (reg == 0 || depth <= 0)
        return false;
    const int k = definition(s, index, lowest, reg, &depth);
    if (k < 0)
        return false;
    const uint32_t w = s.words[k];
    const uint32_t op = op_of(w);
    if (op == 33 || op == 37) {
        int32_t base = 0;
        return constant(s, k, lowest, f_rs(w), 4, &base) &&
               static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(f_simm(w))) == kCameraHalf;
    }
    if (op == 8 || op == 9)
        return f_rs(w) != 0 && camera(s, k, lowest, f_rs(w), depth - 1);
    const bool subu = special(w, 35);
    if (!special(w, 33) && !subu && !(special(w, 37) && (f_rs(w) == 0 || f_rt(w) == 0)))
        return false;
    if (camera(s, k, lowest, f_rs(w), depth - 1))
        return true;
    return !subu && camera(s, k, lowest, f_rt(w), depth - 1);
}

// After the MULT at i with the constant in creg and the camera value in
// other: the index of the SRA by 5 of the high word (its rd in *d), -1 when
// a transfer or the end of the look-ahead comes first.
int shift_after(const Scan &s, int i, uint32_t *d)
{
    int h = -1;
    for (int k = i + 1; k < std::min(i + 17, s.n); ++k) {
        const uint32_t w = s.words[k];
        if (special(w, 16)) {
            h = static_cast<int>(f_rd(w));
        } else if (h >= 0 && special(w, 3) && f_sa(w) == 5 && f_rt(w) == static_cast<uint32_t>(h)) {
            *d = f_rd(w);
            return k;
        } else if (is_j(w) || is_other_transfer(w)) {
            return -1;
        }
    }
    return -1;
}

// The five words after a move at k that step over a sign fix-up of d:
// SLL d,d,16; BGEZ d,+3; ADDIU d,rd,imm; ADDU rd,r0,r0; the same ADDIU.
bool fixup_follows(const Scan &s, int k, uint32_t d, uint32_t rd)
{
    if (k + 6 >= s.n)
        return false;
    const uint32_t *w = &s.words[k + 1];
    const bool sll = special(w[0], 0) && f_rt(w[0]) == d && f_rd(w[0]) == d && f_sa(w[0]) == 16;
    const bool bgez = op_of(w[1]) == 1 && f_rt(w[1]) == 1 && f_rs(w[1]) == d && f_simm(w[1]) == 3;
    const bool addiu = op_of(w[2]) == 9 && f_rs(w[2]) == rd && f_rt(w[2]) == d;
    const bool clear = special(w[3], 33) && f_rs(w[3]) == 0 && f_rt(w[3]) == 0 && f_rd(w[3]) == rd;
    return sll && bgez && addiu && clear && w[4] == w[2];
}

struct Pair {
    int first = -1, second = -1;
    int32_t a = 0, b = 0;
    int r1 = -1;
    bool abandoned = false;
};

// Looks for the two additions of d after the shift at index sh.
Pair pair_after(const Scan &s, int sh, uint32_t d)
{
    Pair p;
    int limit = std::min(sh + 9, s.n);
    if (sh + 1 >= limit) {
        p.abandoned = true;
        return p;
    }
    const auto reads_r = [&](uint32_t r) { return r == d || (p.r1 >= 0 && r == static_cast<uint32_t>(p.r1)); };
    for (int k = sh + 1; k < limit; ++k) {
        if (p.first >= 0 && p.second >= 0)
            break;
        const uint32_t w = s.words[k], op = op_of(w);
        if (is_j(w)) {
            limit = std::min(limit, k + 2);
            continue;
        }
        if (is_other_transfer(w))
            break;
        if ((op == 8 || op == 9) && f_rs(w) == d && (p.first < 0 || f_rt(w) != static_cast<uint32_t>(p.r1))) {
            if (p.first < 0) {
                p.first = k, p.a = f_simm(w), p.r1 = static_cast<int>(f_rt(w));
                if (f_rt(w) == d) {
                    p.abandoned = true;
                    return p;
                }
            } else if (p.second < 0) {
                p.second = k, p.b = f_simm(w);
            }
            continue;
        }
        const bool move = (special(w, 33) || special(w, 37)) && moved_source(w) == static_cast<int>(d) && d != 0;
        if (move) {
            const uint32_t rd = f_rd(w);
            if (rd == d)
                break;
            if (p.first >= 0) {
                if (rd != static_cast<uint32_t>(p.r1) && p.second < 0)
                    p.second = k, p.b = 0;
            } else if (fixup_follows(s, k, d, rd)) {
                limit = std::min(k + 14, s.n);
                k += 5;
            } else {
                p.first = k, p.a = 0, p.r1 = static_cast<int>(rd);
            }
            continue;
        }
        const bool two_sources = special(w, 33) && f_rs(w) && f_rt(w);
        if ((two_sources || special(w, 35)) && (f_rs(w) == d || f_rt(w) == d)) {
            if (p.first >= 0)
                break;
            d = f_rd(w);
            continue;
        }
        if ((op == 0 && reads_r(f_rd(w))) || (op >= 8 && op <= 15 && reads_r(f_rt(w))))
            break;
    }
    return p;
}

void add_candidate(Scan &s, uint32_t address, uint32_t kind, uint32_t delta)
{
    for (int i = 0; i < s.count; ++i) {
        if (s.found[i].address == address)
            return;
    }
    if (s.count < kMaxCandidates)
        s.found[s.count++] = Candidate{address, kind, delta};
}

// One operand order of the MULT at i: true when it made a pair of sites.
bool try_order(Scan &s, uint32_t base, int i, uint32_t creg, uint32_t other)
{
    const int lowest = std::max(i - 48, 0);
    int32_t c = 0;
    if (!constant(s, i, lowest, creg, 4, &c) || c != kReciprocal || !camera(s, i, lowest, other, 8))
        return false;
    uint32_t d = 0;
    const int sh = shift_after(s, i, &d);
    if (sh < 0)
        return false;
    const Pair p = pair_after(s, sh, d);
    if (p.abandoned || p.first < 0 || p.second < 0 || p.a == p.b)
        return false;
    const uint32_t delta = static_cast<uint32_t>(std::abs(p.b - p.a));
    const uint32_t first_kind = p.a < p.b ? 1 : 2;
    add_candidate(s, base + 4 * static_cast<uint32_t>(p.first), first_kind, delta);
    add_candidate(s, base + 4 * static_cast<uint32_t>(p.second), 3 - first_kind, delta);
    return true;
}

void scan_window(Scan &s, uint32_t base)
{
    s.count = 0;
    for (int i = 0; i + 1 < s.n; ++i) {
        const uint32_t w = s.words[i];
        if (!special(w, 24) || f_rs(w) == f_rt(w))
            continue;
        if (!try_order(s, base, i, f_rs(w), f_rt(w)))
            try_order(s, base, i, f_rt(w), f_rs(w));
    }
}

bool candidate_word(uint32_t w)
{
    return op_of(w) == 8 || op_of(w) == 9 || special(w, 33) || special(w, 37);
}

} // namespace

extern "C" {

int ws_backdrop_site_kind(uint32_t pc, int16_t *delta)
{
    uint32_t offset = 0;
    *delta = 0;
    if (!ram_offset(pc, &offset))
        return 0;
    const uint32_t word = ram_word(offset);
    if (!candidate_word(word))
        return 0;
    BackdropEntry &e = s_cache[(pc >> 2) & (kCacheEntries - 1)];
    if (!(e.filled && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word)) {
        int at = 0;
        uint32_t base = 0;
        s_scan.n = fill_window(s_scan.words, offset, kReachUp, &at, &base);
        ++g_ws_backdrop_scans;
        scan_window(s_scan, base);
        e = BackdropEntry{pc, g_dirty_ram_code_gen, word, 1, 0, 0};
        for (int i = 0; i < s_scan.count; ++i) {
            if (s_scan.found[i].address == offset) {
                e.kind = static_cast<uint8_t>(s_scan.found[i].kind);
                e.delta = static_cast<int16_t>(s_scan.found[i].delta);
            }
        }
    }
    *delta = e.delta;
    return e.kind;
}

int psx_ws_bd_constant(int32_t index, int32_t lowest, uint32_t reg, int32_t depth, int32_t *value)
{
    return constant(s_scan, index, lowest, reg, depth, value) ? 1 : 0;
}

int psx_ws_bd_camera(int32_t index, int32_t lowest, uint32_t reg, int32_t depth)
{
    return camera(s_scan, index, lowest, reg, depth) ? 1 : 0;
}
}
