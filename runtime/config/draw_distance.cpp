// game.toml's last tables: [[draw_distance.clamp]], the refusal of the
// retired [quality] presets, and [[mod_immediate.sites]].
#include "draw_distance.h"

#include "game_config_internal.h"
#include "mips_fields.h"
#include "toml_reader.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

namespace VelmorantV4 {

using namespace toml_reader;
using mips::funct;
using mips::opcode;
using mips::rs;
using mips::rt;

namespace {

// A missing table or a missing key gives an empty list, so both tables are optional and the
// callers' loops simply do not run.
std::vector<const toml::value *> entries(const toml::value &root, const char *table, const char *key)
{
    const toml::value *t = table_of(root, table);
    if (!t || !has(*t, key))
        return {};
    return tables(*t, key);
}

void read_clamps(GameConfigRead &read)
{
    std::set<uint32_t> seen;
    for (const toml::value *entry : entries(read.root, "draw_distance", "clamp")) {
        const toml::value &e = *entry;
        const uint32_t address = hex(e, "address", "draw_distance.clamp.address");
        const uint32_t expected = hex(e, "expected", "draw_distance.clamp.expected");
        // reg and max stay 64-bit until their ranges are checked. Narrowed first, a reg of
        // 4294967297 would become 1 and pass.
        const int64_t reg = integer(e, "reg");
        const int64_t max = integer(e, "max");
        if (address & 3u)
            fail("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", read.path, address);
        // The mask drops the segment bits, so 0x80010000 and 0xA0010000 count as the same address.
        // The stored site keeps the address as written.
        if (!seen.insert(address & 0x1FFFFFFFu).second)
            fail("{}: duplicate draw-distance clamp address 0x{:08X}", read.path, address);
        if (reg < 1 || reg > 31)
            fail("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", read.path, address);
        if (max < INT32_MIN || max > INT32_MAX)
            fail("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", read.path, address);
        if (!draw_distance_clamp_reads(expected, static_cast<uint32_t>(reg)))
            fail("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
                 read.path, address, expected, reg);
        read.config.draw_distance_clamps.push_back(
            {address, expected, static_cast<uint32_t>(reg), static_cast<int32_t>(max)});
    }
}

void read_mod_immediates(GameConfigRead &read)
{
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const toml::value *entry : entries(read.root, "mod_immediate", "sites")) {
        const toml::value &e = *entry;
        ModImmediateSite site{};
        site.address = hex(e, "address", "mod_immediate.sites.address");
        site.expected = hex(e, "expected", "mod_immediate.sites.expected");
        // A negative group turns into a huge unsigned number and is capped at 0xFFFFFFFF, which
        // mod_immediate_site_error refuses. Without the cap, 4294967296 would narrow to 0 and pass
        // as a valid group.
        site.group = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(integer(e, "group")), 0xFFFFFFFFu));
        for (const int64_t v : integers(e, "values")) {
            // Signed and unsigned spellings are both accepted and keep their low 16 bits: -1 and
            // 65535 both store 0xFFFF.
            if (v < -32768 || v > 65535)
                fail("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", read.path, site.address, v);
            site.values.push_back(static_cast<uint16_t>(v));
        }
        const std::string problem = mod_immediate_site_error(site);
        if (!problem.empty())
            fail("{}: mod_immediate site 0x{:08X}: {}", read.path, site.address, problem);
        // The expected word is part of the key, so one address may appear again with a different
        // expected instruction.
        if (!seen.insert({site.address & 0x1FFFFFFFu, site.expected}).second)
            fail("{}: duplicate mod_immediate site 0x{:08X}", read.path, site.address);
        read.config.mod_immediate_sites.push_back(std::move(site));
    }
}

} // namespace

bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg)
{
    // Register 0 always reads as zero on MIPS, so it is refused along with numbers beyond 31.
    if (reg < 1 || reg > 31)
        return false;
    const uint32_t op = opcode(instruction);
    // ADDI to XORI read rs, while rt is their destination: 0x28820140 (SLTI) reads register 4, not
    // register 2. LUI, 0x0F, is left out because it reads no register.
    if (op >= 0x08 && op <= 0x0E)
        return rs(instruction) == reg;
    if (op != 0)
        return false;
    const uint32_t f = funct(instruction);
    // Shifts by a constant (SLL, SRL, SRA) read only rt.
    if (f == 0x00 || f == 0x02 || f == 0x03)
        return rt(instruction) == reg;
    // Variable shifts, ADD to NOR, SLT and SLTU read both registers. Other function codes, such as
    // jumps, multiplications and divisions, give false.
    const bool two_sources = f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
    return two_sources && (rs(instruction) == reg || rt(instruction) == reg);
}

std::string mod_immediate_site_error(const ModImmediateSite &site)
{
    if (site.address & 3u)
        return "address is not instruction-aligned";
    // The mask requires a physical address below 8 MB, and the second test excludes the segments
    // from 0xC0000000 up. 0x80010000 passes; 0x1F801000 does not.
    if ((site.address & 0x1F800000u) != 0 || site.address >= 0xC0000000u)
        return "address is not main RAM";
    const uint32_t op = opcode(site.expected);
    // 0x27 lies between the loads and the stores but is neither on a 32-bit MIPS, so it is
    // excluded by itself.
    if (!((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x2B)) || op == 0x27)
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    if (site.group >= 64)
        return "group must be 0..63";
    if (site.values.empty())
        return "values must list at least one immediate";
    if (site.values.size() > 15)
        return "at most 15 values";
    return "";
}

void read_late_tables(GameConfigRead &read)
{
    // Clamps are read first, so a bad clamp is reported before a [quality] table. The mere
    // presence of that key ends the read, even if the table is empty.
    read_clamps(read);
    if (has(read.root, "quality"))
        fail("{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
             "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
             "Filtering mods, docs/config_schema.md)",
             read.path);
    read_mod_immediates(read);
}

} // namespace VelmorantV4
