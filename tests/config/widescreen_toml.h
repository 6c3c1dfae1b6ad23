// game.toml text for the widescreen tables' tests: instruction words built
// from their fields, and entries of the site tables written out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace widescreen_toml {

constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt, uint32_t funct)
{
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | funct;
}
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt)
{
    return rtype(rs, rt, rd, 0, 0x24);
}

constexpr uint32_t kAddiuEdge = itype(0x09, 0, 1, 0xFEC0); // addiu $1, $zero, -320
constexpr uint32_t kSlti = itype(0x0A, 2, 1, 320);
constexpr uint32_t kSlt = rtype(2, 3, 1, 0, 0x2A);
constexpr uint32_t kSltu = rtype(2, 3, 1, 0, 0x2B);
constexpr uint32_t kBne2 = itype(0x05, 2, 0, 0x10);
constexpr uint32_t kBltz2 = itype(0x01, 2, 0, 0x10);

// "\"0x...\"": a word as game.toml writes it.
std::string hex_word(uint32_t w);
// One [[widescreen.<table>]] entry with its address, expected and more lines.
std::string entry(const std::string &table, const std::string &address, uint32_t expected,
                  const std::string &more = "");
std::string keep(const std::string &address, uint32_t expected, const std::string &result = "1");
// An sxy entry: the fold at addresses[i] with words[i] reading regs[i].
std::string sxy(const std::string &kind, const std::vector<int> &regs, const std::vector<uint32_t> &addresses,
                const std::vector<uint32_t> &words, uint32_t consumer, uint32_t consumer_word);
// A valid triangle: vertex registers 4, 5, 6 ANDed into $2 with mask $8 at
// base, base+4, base+8, and BNE $2 one word on (unless changed).
std::string tri(uint32_t base, std::vector<uint32_t> words = {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)},
                uint32_t consumer_word = kBne2, uint32_t consumer_offset = 12);
extern const char *const kConeSite; // an SLTI site at 0x80020000
// A valid [widescreen.cull.aspect_cone] table (its keys in name order) with
// sites after it; a changed value "" leaves its key out.
std::string cone(const std::map<std::string, std::string> &changes = {}, const std::string &sites = kConeSite);
std::string cone_site(uint32_t address, uint32_t expected, const std::string &more = "");

} // namespace widescreen_toml
