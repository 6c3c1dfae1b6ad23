// The sites game.toml gives the interpreter: draw-distance clamps (a
// register capped just before an ALU instruction that reads it) and mod
// immediates (replacement values for an instruction's 16-bit immediate).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VelmorantV4 {

struct DrawDistanceClampSite {
    uint32_t address;  // as written, a multiple of 4
    uint32_t expected; // an ALU instruction that reads reg
    uint32_t reg;      // 1..31
    int32_t max;
};

struct ModImmediateSite {
    uint32_t address;  // as written, in main RAM, a multiple of 4
    uint32_t expected; // I-type ALU (ADDI..LUI) or load/store (LB..SW)
    uint32_t group;    // 0..63
    std::vector<uint16_t> values; // 1..15 immediates, low 16 bits
};

// Whether instruction is an ALU instruction that reads register reg (1..31).
bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg);
// The site's first problem as text, or "" when it is valid.
std::string mod_immediate_site_error(const ModImmediateSite &site);

} // namespace VelmorantV4
