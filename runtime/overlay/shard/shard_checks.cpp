// Two checks against native shard functions: the self-modification
// blacklist (a function whose own code is written while it runs never runs
// natively again) and the fingerprint log of the registers before and after
// calls, for offline comparison of native and interpreted runs.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/exec/exec_state.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/overlay_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shard {

// State 0 is what valid_count counts and state 2 is the blacklist, so a candidate in another
// state, or one listed twice, lowers nothing. The approvals must lapse here, or the call bridge
// would go on running this candidate without looking it up again.
void cand_blacklist(int id)
{
    State &s = state();
    Candidate &c = s.cand[id];
    if (c.state == 0 && s.n.valid_count)
        --s.n.valid_count;
    c.state = 2;
    approvals_lapse();
}

// The null pointer makes the next overlay_fp_log call allocate a new buffer.
void fp_release()
{
    if (g_shard) {
        std::free(g_shard->fp);
        g_shard->fp = nullptr;
    }
}

} // namespace shard

namespace {

// Both ranges are half open, so neighbours don't overlap: 4 bytes at 0x100 and a range from 0x104
// give false, since 0x104 < 0x104 fails.
bool overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len)
{
    return a < b + b_len && b < a + a_len;
}

// Candidate id's ranges overlap the written bytes.
bool written_into(const shard::Candidate &c, uint32_t phys, uint32_t size)
{
    for (int i = 0; i < c.count; ++i)
        if (overlaps(phys, size, c.starts[i] & 0x1FFFFFFFu, c.lengths[i]))
            return true;
    return false;
}

void print_regs(std::FILE *f, const uint32_t *regs)
{
    for (int i = 0; i < PSX_OVERLAY_FP_REGS; ++i)
        std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]);
}

} // namespace

extern "C" {

// The whole active stack is searched, not just its top, so a function waiting on a nested call is
// caught too when its code is written.
void overlay_loader_active_write_check(uint32_t phys, uint32_t size)
{
    if (!shard::g_shard)
        return;
    shard::State &s = *shard::g_shard;
    const int depth = s.active_depth < shard::kActiveCap ? s.active_depth : shard::kActiveCap;
    for (int k = 0; k < depth; ++k) {
        const int id = s.active_stack[k];
        shard::Candidate &c = s.cand[id];
        // Skipping state 2 also means that a function standing on the stack several times is
        // counted once for a write.
        if (c.state == 2 || !written_into(c, phys & 0x1FFFFFFFu, size))
            continue;
        ++s.selfmod.count;
        shard::cand_blacklist(id);
        s.selfmod.pc = g_debug_last_store_pc;
        s.selfmod.address = phys;
        s.selfmod.size = size;
        shard::log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.address, phys);
    }
}

// The variable is read on the first call only. Unset, empty or starting with "0" means off; so
// "01" is off too.
int overlay_fp_enabled(void)
{
    static const int enabled = [] {
        const char *v = std::getenv("PSX_OVERLAY_FP_LOG");
        return v && v[0] && v[0] != '0';
    }();
    return enabled;
}

// The layout is r0 to r31 at 0 to 31, then hi at 32 and lo at 33; out must have room for all 34
// words.
void overlay_regs_snap(uint32_t *out, const CPUState *cpu)
{
    std::memcpy(out, cpu->gpr, sizeof cpu->gpr);
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

// The sum starts at r1, since r0 is hardwired to zero on MIPS, and takes 33 words: r1 to r31, hi
// and lo. in_crc below covers the same words, so the two can be compared.
uint32_t overlay_regs_crc(const CPUState *cpu)
{
    uint32_t regs[PSX_OVERLAY_FP_REGS];
    overlay_regs_snap(regs, cpu);
    return crc32_compute(regs + 1, 33 * sizeof(uint32_t));
}

// The ring is allocated on the first record. If that fails, nothing is logged but the checksum is
// still returned. The slot mask needs kFpCap to be a power of two.
uint32_t overlay_fp_log(uint32_t phys, const uint32_t *in, const CPUState *cpu, int native)
{
    shard::State &s = shard::state();
    if (!s.fp)
        s.fp = static_cast<PsxOverlayFingerprint *>(std::calloc(shard::kFpCap, sizeof(PsxOverlayFingerprint)));
    const uint32_t out_crc = overlay_regs_crc(cpu);
    if (!s.fp)
        return out_crc;
    PsxOverlayFingerprint &r = s.fp[s.fp_seq & (shard::kFpCap - 1)];
    r.seq = s.fp_seq++;
    r.cycle = psx_cycle_count;
    r.address = phys;
    std::memcpy(r.in_regs, in, sizeof r.in_regs);
    r.in_crc = crc32_compute(in + 1, 33 * sizeof(uint32_t));
    overlay_regs_snap(r.out_regs, cpu);
    r.out_crc = out_crc;
    r.native = native ? 1 : 0;
    return out_crc;
}

// Records go out oldest first. With a capacity of 8 and fp_seq at 10, n is 8 and records 2 to 9
// are written; with no log the output is an empty array.
int overlay_loader_write_fp(std::FILE *f)
{
    const shard::State *s = shard::g_shard;
    const uint64_t seq = s && s->fp ? s->fp_seq : 0;
    const uint64_t n = seq < shard::kFpCap ? seq : shard::kFpCap;
    std::fputs("[", f);
    for (uint64_t k = seq - n; k < seq; ++k) {
        const PsxOverlayFingerprint &r = s->fp[k & (shard::kFpCap - 1)];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                     "\"native\":%d,\"in_regs\":[",
                     k == seq - n ? "" : ",\n", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle), r.address, r.in_crc, r.out_crc, r.native);
        print_regs(f, r.in_regs);
        std::fputs("],\"out_regs\":[", f);
        print_regs(f, r.out_regs);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    return static_cast<int>(n);
}

// Mode "wx" fails when the file exists, so an earlier log is never overwritten. Buffered data may
// fail to reach the disk only at fclose, so its result counts as well as ferror, which must be
// asked while the stream is still open.
int overlay_loader_write_fp_file(const char *path)
{
    std::FILE *f = path ? std::fopen(path, "wx") : nullptr;
    if (!f)
        return -1;
    const int n = overlay_loader_write_fp(f);
    const bool written = !std::ferror(f);
    if (std::fclose(f) == 0 && written)
        return n;
    std::remove(path); // no partial file stays under the name
    return -1;
}

void overlay_loader_get_selfmod(uint32_t *count, uint32_t *pc, uint32_t *address, uint32_t *size)
{
    const shard::State *s = shard::g_shard;
    const uint32_t values[4] = {s ? s->selfmod.count : 0, s ? s->selfmod.pc : 0, s ? s->selfmod.address : 0,
                                s ? s->selfmod.size : 0};
    uint32_t *outs[4] = {count, pc, address, size};
    for (int i = 0; i < 4; ++i)
        if (outs[i])
            *outs[i] = values[i];
}
}
