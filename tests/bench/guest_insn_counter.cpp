/*
 * Interprets guest machine code one instruction at a time and counts what it executes.
 * GuestCounter::run fetches each word through load, decodes it in one switch and applies it to the
 * object's registers, hi, lo and RAM, with store writing memory. Control flow rests on three
 * addresses, the current, the next and the one after, which give jumps their delay slot. Registers
 * and RAM keep their values from one run to the next, so the caller sets up arguments, stack and
 * return address before each call.
 */
#include "guest_insn_counter.h"

#include <cstdio>

namespace bench {

namespace {

// Folds an address into the 2 MiB of RAM, so 0x80010000 and 0x00010000 reach the same byte. It
// must stay one less than the size of ram, or the indexing could pass its end.
constexpr uint32_t kRamMask = 0x1FFFFFu;

uint32_t sext16(uint32_t w)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFFu)));
}

// Assembles the value low byte first and masks each byte's address: bytes 78 56 34 12 read as
// 0x12345678. Unaligned addresses work, and an access at the end of RAM wraps to its start.
uint32_t load(const std::vector<uint8_t> &ram, uint32_t address, uint32_t size)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(ram[(address + i) & kRamMask]) << (8 * i);
    return v;
}

void store(std::vector<uint8_t> &ram, uint32_t address, uint32_t value, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        ram[(address + i) & kRamMask] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Ends when pc becomes 0, so a return address of 0 in r31 stops the run. The load and call counts
// restart here, while error is left as it was.
uint64_t GuestCounter::run(uint32_t pc)
{
    uint32_t next = pc + 4;
    uint64_t count = 0;
    uint32_t *r = gpr;
    loads = 0;
    calls = 0;
    while (pc != 0) {
        const uint32_t w = load(ram, pc, 4);
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const uint32_t sa = (w >> 6) & 31, imm = w & 0xFFFFu, simm = sext16(w);
        // The offset counts words from the delay slot: a branch at 0x1000 with immediate 0xFFFF
        // gives 0x1004 - 4 = 0x1000.
        const uint32_t branch_target = next + (simm << 2);
        uint32_t after = next + 4;
        ++count;
        if (op >= 0x20 && op <= 0x25)
            ++loads;
        switch (op) {
        case 0x00:
            switch (w & 0x3F) {
            case 0x00: r[rd] = r[rt] << sa; break;
            case 0x02: r[rd] = r[rt] >> sa; break;
            case 0x03: r[rd] = static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> sa); break;
            case 0x04: r[rd] = r[rt] << (r[rs] & 31); break;
            case 0x06: r[rd] = r[rt] >> (r[rs] & 31); break;
            case 0x07: r[rd] = static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> (r[rs] & 31)); break;
            case 0x08: after = r[rs]; break;
            case 0x09: {
                ++calls;
                // Read before the link is written, since rd may be the same register as rs.
                const uint32_t target = r[rs];
                r[rd] = pc + 8;
                after = target;
                break;
            }
            case 0x10: r[rd] = hi; break;
            case 0x11: hi = r[rs]; break;
            case 0x12: r[rd] = lo; break;
            case 0x13: lo = r[rs]; break;
            case 0x18: {
                const int64_t p = static_cast<int64_t>(static_cast<int32_t>(r[rs])) * static_cast<int32_t>(r[rt]);
                lo = static_cast<uint32_t>(p);
                hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
                break;
            }
            case 0x19: {
                const uint64_t p = static_cast<uint64_t>(r[rs]) * r[rt];
                lo = static_cast<uint32_t>(p);
                hi = static_cast<uint32_t>(p >> 32);
                break;
            }
            case 0x1A: {
                const int32_t n = static_cast<int32_t>(r[rs]), d = static_cast<int32_t>(r[rt]);
                // Both special cases must come before the C++ division, which is undefined for
                // them. Dividing 5 by 0 leaves lo 0xFFFFFFFF and hi 5.
                if (d == 0) {
                    lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                    hi = static_cast<uint32_t>(n);
                } else if (n == INT32_MIN && d == -1) {
                    lo = 0x80000000u;
                    hi = 0;
                } else {
                    lo = static_cast<uint32_t>(n / d);
                    hi = static_cast<uint32_t>(n % d);
                }
                break;
            }
            case 0x1B:
                lo = r[rt] ? r[rs] / r[rt] : 0xFFFFFFFFu;
                hi = r[rt] ? r[rs] % r[rt] : r[rs];
                break;
            case 0x20: case 0x21: r[rd] = r[rs] + r[rt]; break;
            case 0x22: case 0x23: r[rd] = r[rs] - r[rt]; break;
            case 0x24: r[rd] = r[rs] & r[rt]; break;
            case 0x25: r[rd] = r[rs] | r[rt]; break;
            case 0x26: r[rd] = r[rs] ^ r[rt]; break;
            case 0x27: r[rd] = ~(r[rs] | r[rt]); break;
            case 0x2A: r[rd] = static_cast<int32_t>(r[rs]) < static_cast<int32_t>(r[rt]); break;
            case 0x2B: r[rd] = r[rs] < r[rt]; break;
            default: goto unsupported;
            }
            break;
        case 0x01: {
            if (rt != 0x00 && rt != 0x01 && rt != 0x10 && rt != 0x11)
                goto unsupported;
            // Tested before r31 is written, as rs may be r31. The link is written even when the
            // branch is not taken.
            const bool less = static_cast<int32_t>(r[rs]) < 0;
            if (rt & 0x10)
                r[31] = pc + 8;
            if ((rt & 1) ? !less : less) {
                after = branch_target;
                calls += rt >> 4; // taken and linked
            }
            break;
        }
        case 0x02: after = (next & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2); break;
        case 0x03:
            ++calls;
            r[31] = pc + 8;
            after = (next & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            break;
        case 0x04: if (r[rs] == r[rt]) after = branch_target; break;
        case 0x05: if (r[rs] != r[rt]) after = branch_target; break;
        case 0x06: if (static_cast<int32_t>(r[rs]) <= 0) after = branch_target; break;
        case 0x07: if (static_cast<int32_t>(r[rs]) > 0) after = branch_target; break;
        case 0x08: case 0x09: r[rt] = r[rs] + simm; break;
        case 0x0A: r[rt] = static_cast<int32_t>(r[rs]) < static_cast<int32_t>(simm); break;
        // The immediate is sign-extended, then compared unsigned: 0xFFFF stands for 0xFFFFFFFF.
        case 0x0B: r[rt] = r[rs] < simm; break;
        case 0x0C: r[rt] = r[rs] & imm; break;
        case 0x0D: r[rt] = r[rs] | imm; break;
        case 0x0E: r[rt] = r[rs] ^ imm; break;
        case 0x0F: r[rt] = imm << 16; break;
        case 0x20: r[rt] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(load(ram, r[rs] + simm, 1)))); break;
        case 0x21: r[rt] = sext16(load(ram, r[rs] + simm, 2)); break;
        case 0x23: r[rt] = load(ram, r[rs] + simm, 4); break;
        case 0x24: r[rt] = load(ram, r[rs] + simm, 1); break;
        case 0x25: r[rt] = load(ram, r[rs] + simm, 2); break;
        case 0x28: store(ram, r[rs] + simm, r[rt], 1); break;
        case 0x29: store(ram, r[rs] + simm, r[rt], 2); break;
        case 0x2B: store(ram, r[rs] + simm, r[rt], 4); break;
        default:
        // The count returned includes the instruction that stopped the run.
        unsupported:
            char text[80];
            std::snprintf(text, sizeof text, "unsupported instruction 0x%08X at 0x%08X", w, pc);
            error = text;
            return count;
        }
        // Discards any write to register 0, so the next instruction reads it as zero.
        r[0] = 0;
        pc = next;
        // A jump's target waits here for one step, so its delay slot runs first, even when the
        // target is 0.
        next = after;
    }
    return count;
}

} // namespace bench
