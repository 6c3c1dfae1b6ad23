// The records of game.toml's [widescreen] tables: instruction sites of the
// hosted game that the widescreen layer widens, each an address as written
// with the instruction word expected there, and the table-level values of
// the aspect-cone test and of the 2D background streaming.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace VelmorantV4 {

// A signed screen edge loaded as a constant: LUI, or ADDIU/ORI rt,$zero,imm
// with rt and imm not zero.
struct WidescreenSignedBoundSite {
    uint32_t address; // any alignment
    uint32_t expected;
};

// BNE rs,$zero or BLTZ rs (rs not $zero) whose taken branch rejects a
// primitive when the tested bits fall under reject_mask.
struct WidescreenMaskedRejectSite {
    uint32_t address; // word-aligned
    uint32_t expected;
    uint32_t reject_mask; // not zero
};

// SLTU rd,rs,rt (no register $zero) comparing packed X coordinates.
struct WidescreenPackedXSite {
    uint32_t address; // word-aligned
    uint32_t expected;
};

// An SLT/SLTU/SLTI/SLTIU whose outcome the widescreen layer keeps as result.
struct WidescreenCullKeepSite {
    uint32_t address; // any alignment
    uint32_t expected;
    uint32_t result; // 0 or 1
};

// A primitive's packed vertex coordinates ANDed into one register (the fold
// register) and a BEQ/BNE of that register against $zero.
struct WidescreenSxyCullSite {
    uint32_t kind; // vertices: 3 "tri", 4 "quad"
    std::vector<uint32_t> fold_addresses; // kind ascending word addresses
    std::vector<uint32_t> fold_expected;  // the AND at each
    std::vector<uint32_t> vertex_regs;    // the vertex register each AND reads, 1..31
    uint32_t consumer_address;
    uint32_t consumer_expected;
};

// An SLT/SLTU whose operand the widescreen layer rescales.
struct WidescreenCullScaleSite {
    uint32_t address; // any alignment
    uint32_t expected;
    uint32_t operand;    // 0 rs, 1 rt
    int32_t half_extent; // 1..1024
};

// ADDI/ADDIU rt,$zero,angle with angle 1..1023: a field-of-view constant.
struct WidescreenAngleSite {
    uint32_t address; // word-aligned
    uint32_t expected;
};

// A cone comparison (signed SLTI, or SLT with shamt 0) of the aspect-cone
// object test, with the registers that hold the object there.
struct WidescreenAspectConeSite {
    uint32_t address; // word-aligned
    uint32_t expected;
    int32_t cosine_threshold; // 1..1023, in 1/1024
    int32_t object_reg;       // 0..31 each
    int32_t x_reg;
    int32_t z_reg;
    int32_t y_reg; // world vertical
    bool queue_guard = true;
};

// [widescreen.cull.aspect_cone]: the forward vector objects are tested
// against and the three object queues the test may fill.
struct WidescreenAspectCone {
    uint32_t forward_addr = 0;                              // halfword-aligned
    std::array<uint32_t, 3> forward_offsets = {0, 2, 4};    // X, Z, Y; a permutation of 0, 2, 4
    uint32_t object_type_offset = 0;                        // 0..65535
    uint32_t object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0; // the sites' default registers
    uint32_t hysteresis_pixels = 0;                         // 0..256
    uint32_t queue_reserve = 0;                             // 0..256, below every capacity
    std::array<uint32_t, 3> queue_count_addrs = {0, 0, 0};  // halfword-aligned
    std::array<uint32_t, 3> queue_capacities = {0, 0, 0};   // 1..32767
    std::array<uint32_t, 3> queue_type_masks = {0, 0, 0};   // pairwise disjoint
};

// [widescreen.bg2d]: the game's 2D background streaming.
struct WidescreenBg2d {
    uint32_t count_site = 0;
    uint32_t startcol_site = 0;
    uint32_t startx_site = 0;
    uint32_t stream_left_site = 0;
    uint32_t stream_right_site = 0;
    uint32_t bufbase_site = 0;
    uint32_t cap_site = 0;
    uint32_t layer_base = 0x800971F8u;
    uint32_t ring_base = 0x800A21B8u;
    uint32_t map_size_addr = 0x800CD338u;
    uint32_t layer_stride_addr = 0x8008EC10u;
    uint32_t ring_cols = 64; // a power of two
    uint32_t layer_count = 3;
    uint32_t layer_struct_stride = 84;
    uint32_t init_func = 0;
    uint32_t packet_cap = 1000;
};

} // namespace VelmorantV4
