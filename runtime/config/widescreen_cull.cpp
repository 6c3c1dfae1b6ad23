// The cull sites of [widescreen.cull]: the plain lists of cull-test
// addresses, the clip-edge width, and the sites that carry the instruction
// word expected there (masked_reject, packed_x, keep, sxy), each held to its
// instruction form. Each table keeps its own set of physical addresses.
#include "game_config_internal.h"
#include "mips_fields.h"
#include "toml_reader.h"

#include <algorithm>
#include <unordered_set>

namespace VelmorantV4 {

using namespace toml_reader;
using namespace mips;

namespace {

// The limits are repeated as plain numbers in the messages below, so a change here has to be made
// in that text too.
constexpr size_t kMostMaskedReject = 256;
constexpr size_t kMostPackedX = 256;
constexpr size_t kMostSxy = 64;

void read_cull_hex_list(const toml::value &cull, const char *key, std::vector<uint32_t> &out)
{
    append_hex_list(cull, key, std::string("widescreen.cull.") + key, out);
}

// Builds the full name from table and key, for example "widescreen.cull.keep.address".
uint32_t entry_hex(const toml::value &entry, const char *table, const char *key)
{
    return hex(entry, key, fmt::format("widescreen.cull.{}.{}", table, key));
}

void read_site_lists(GameConfig &c, const toml::value &cull)
{
    // One row for each plain list, key beside destination. These addresses carry no expected word,
    // so they get no instruction or duplicate check here.
    const std::pair<const char *, std::vector<uint32_t> *> lists[] = {
        {"bias_sites", &c.bias_sites},           {"bias_lower_sites", &c.bias_lower_sites},
        {"range_sites", &c.range_sites},         {"a1_sites", &c.a1_sites},
        {"screen_x_sites", &c.screen_x_sites},   {"slti_sites", &c.slti_sites},
        {"slti_lower_sites", &c.slti_lower_sites}, {"bltz_sites", &c.bltz_sites},
        {"negsub_sites", &c.negsub_sites},       {"vxrange_sites", &c.vxrange_sites},
        {"depth_sites", &c.depth_sites},         {"plane_nx_sites", &c.plane_nx_sites},
        {"xclip_load_sites", &c.xclip_load_sites}, {"nclip_keep_sites", &c.nclip_keep_sites},
        {"nclip_exact_sites", &c.nclip_exact_sites}, {"branch_keep_sites", &c.branch_keep_sites},
        {"bgez_sites", &c.bgez_sites},           {"clip_edge_x_load_sites", &c.clip_edge_x_load_sites},
    };
    for (const auto &[key, list] : lists)
        read_cull_hex_list(cull, key, *list);
}

void read_clip_edge_width(GameConfigRead &read, const toml::value &cull)
{
    if (!has(cull, "clip_edge_width"))
        return;
    const int64_t width = integer(cull, "clip_edge_width");
    // Tested while still 64 bits wide, so a negative or huge width cannot wrap into the range
    // before the cast.
    if (!in_range(width, 1, 1024))
        fail("{}: [widescreen.cull] clip_edge_width must be 1..1024", read.path);
    read.config.clip_edge_width = static_cast<uint32_t>(width);
}

// The entries of an array of tables under key; none when it is absent.
std::vector<const toml::value *> entries(const toml::value &cull, const char *key)
{
    // The empty vector lets callers loop without testing for the key.
    return has(cull, key) ? tables(cull, key) : std::vector<const toml::value *>{};
}

// BNE rs,$zero or BLTZ rs (REGIMM with rt 0), rs not $zero.
bool masked_reject_word(uint32_t expected)
{
    // The mask leaves out bit 28, the one bit in which opcodes 1 (REGIMM) and 5 (BNE) differ, and
    // includes the rt field, which must be 0. So 0x14400003 (BNE) and 0x04400003 (BLTZ) both
    // reduce to 0x04000000, while BGEZ, 0x04410003, keeps its rt of 1 and fails.
    return (expected & 0xEC1F0000u) == 0x04000000u && rs(expected) != 0;
}

void read_masked_reject(GameConfig &c, const toml::value &cull)
{
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : entries(cull, "masked_reject")) {
        WidescreenMaskedRejectSite site;
        site.address = entry_hex(*entry, "masked_reject", "address");
        site.expected = entry_hex(*entry, "masked_reject", "expected");
        site.reject_mask = entry_hex(*entry, "masked_reject", "reject_mask");
        if ((site.address & 3u) || !masked_reject_word(site.expected) || site.reject_mask == 0)
            fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        // Alignment has been tested already, so clearing the low two bits here merges no distinct
        // sites; only the segment bits are folded away.
        if (!seen.insert(site.address & 0x1FFFFFFCu).second)
            fail("duplicate masked_reject address");
        c.cull_masked_reject_sites.push_back(site);
        // The size is tested after the push, so the 256th site is accepted and the 257th fails.
        if (c.cull_masked_reject_sites.size() > kMostMaskedReject)
            fail("masked_reject supports at most 256 sites");
    }
}

// SLTU rd,rs,rt with shamt 0 and no register $zero.
bool packed_x_word(uint32_t expected)
{
    // The mask keeps opcode, shamt and funct and ignores the three registers, which are tested
    // apart. For example 0x0062082B reduces to 0x2B, with rs 3, rt 2 and rd 1.
    return (expected & 0xFC0007FFu) == 0x2Bu && rd(expected) != 0 && rs(expected) != 0 && rt(expected) != 0;
}

void read_packed_x(GameConfig &c, const toml::value &cull)
{
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : entries(cull, "packed_x")) {
        WidescreenPackedXSite site;
        site.address = entry_hex(*entry, "packed_x", "address");
        site.expected = entry_hex(*entry, "packed_x", "expected");
        if ((site.address & 3u) || !packed_x_word(site.expected))
            fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(site.address & 0x1FFFFFFCu).second)
            fail("duplicate packed_x address");
        c.cull_packed_x_sites.push_back(site);
        if (c.cull_packed_x_sites.size() > kMostPackedX)
            fail("packed_x supports at most 256 sites");
    }
}

// SLTI or SLTIU; or SLT or SLTU, whatever their registers and shamt.
bool keep_word(uint32_t expected)
{
    // The first mask ignores the lowest opcode bit, so 0x0A (SLTI) and 0x0B (SLTIU) both match;
    // the second ignores the lowest funct bit, so 0x2A (SLT) and 0x2B (SLTU) do. Thus 0x28420140
    // and 0x2C420140 both reduce to 0x28000000.
    return (expected & 0xF8000000u) == 0x28000000u || (expected & 0xFC00003Eu) == 0x2Au;
}

void read_keep(GameConfigRead &read, const toml::value &cull)
{
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : entries(cull, "keep")) {
        const uint32_t address = entry_hex(*entry, "keep", "address");
        const uint32_t expected = entry_hex(*entry, "keep", "expected");
        const int64_t result = integer(*entry, "result");
        if (!keep_word(expected))
            fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", read.path);
        if (!in_range(result, 0, 1))
            fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", read.path);
        if (!seen.insert(physical(address)).second)
            fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", read.path, address);
        // The range test above limits result to 0 or 1, so the cast loses nothing.
        read.config.cull_keep_sites.push_back({address, expected, static_cast<uint32_t>(result)});
    }
}

void read_sxy(GameConfigRead &read, const toml::value &cull)
{
    // One set serves all the entries: parse_sxy_cull_site adds every fold and consumer address to
    // it, so two entries cannot share an instruction.
    std::unordered_set<uint32_t> used;
    for (const toml::value *entry : entries(cull, "sxy")) {
        read.config.cull_sxy_sites.push_back(parse_sxy_cull_site(*entry, read.path, used));
        if (read.config.cull_sxy_sites.size() > kMostSxy)
            fail("{}: [[widescreen.cull.sxy]] supports at most 64 sites", read.path);
    }
}

// ---- One sxy entry ----

// The fold register's AND: opcode 0, shamt 0, funct 0x24.
bool and_word(uint32_t w)
{
    return (w & 0xFC0007FFu) == 0x24u;
}

// The fold addresses and then the consumer: word-aligned, in the first
// AND's segment, ascending, and used by no other sxy entry.
template <class Fail>
void check_address_chain(const WidescreenSxyCullSite &site, std::unordered_set<uint32_t> &used, Fail bad)
{
    // The consumer is appended to a copy of the folds, so one loop applies the same rules to all
    // of them.
    std::vector<uint32_t> chain = site.fold_addresses;
    chain.push_back(site.consumer_address);
    const uint32_t first = chain.front();
    for (size_t i = 0; i < chain.size(); ++i) {
        const uint32_t a = chain[i];
        // The XOR is below 0x20000000 only when the top three bits agree. Against a first AND at
        // 0x80010000, 0x80010008 passes and 0xA0010008 fails.
        if ((a & 3u) || (a ^ first) >= 0x20000000u)
            bad(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        // Strict ascent also keeps the caller's unsigned distance subtractions from wrapping.
        if (i > 0 && a <= chain[i - 1])
            bad(fmt::format("0x{:08X} must follow 0x{:08X}", a, chain[i - 1]));
        // Within one entry the order test already excludes repeats, so a failed insert means
        // another entry holds the address, perhaps through a different segment.
        if (!used.insert(a & 0x1FFFFFFCu).second)
            bad(fmt::format("address 0x{:08X} is already used by another sxy site", a));
    }
}

// Each AND reads its vertex register and the mask register (the first) or
// the fold register (the others), and writes the fold register.
template <class Fail> void check_fold(const WidescreenSxyCullSite &site, uint32_t fold, Fail bad)
{
    // Indexes both lists up to kind, so the caller must have matched their sizes first.
    for (size_t i = 0; i < site.kind; ++i) {
        const uint32_t w = site.fold_expected[i];
        const uint32_t v = site.vertex_regs[i];
        if (!and_word(w) || rd(w) != fold)
            bad(fmt::format("fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND",
                            w));
        // Every AND writes the fold register, so a vertex value held there would be overwritten.
        if (v == fold)
            bad(fmt::format("vertex register {} is the fold register", fold));
        uint32_t other = 0;
        // AND gives the same result with its operands swapped, so the vertex register may sit in
        // either field, and other takes the remaining one. A word that reads the vertex register
        // twice leaves other equal to it, which both branches below reject.
        if (rs(w) == v)
            other = rt(w);
        else if (rt(w) == v)
            other = rs(w);
        else
            bad(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        // Take vertex registers 8, 9, 10, mask 11 and fold 2. The first AND must combine 8 with
        // 11, which brings in the mask; the next combines 9 with 2 and the last 10 with 2, each
        // carrying the result so far. A first AND that read register 2 would use a value from
        // before the fold, so it is refused.
        if (i == 0) {
            const bool vertex = std::find(site.vertex_regs.begin(), site.vertex_regs.end(), other) !=
                                site.vertex_regs.end();
            if (other == 0 || other == fold || vertex)
                bad(fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register",
                                w, v));
        } else if (other != fold) {
            bad(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", w, v,
                            fold));
        }
    }
}

// BEQ or BNE of the fold register against $zero, in either order.
bool consumer_word(uint32_t c, uint32_t fold)
{
    // Opcode 4 is BEQ and 5 is BNE; both are accepted, so the branch may be taken on a zero or on
    // a non-zero fold.
    const uint32_t op = opcode(c);
    return (op == 4 || op == 5) && ((rs(c) == fold && rt(c) == 0) || (rs(c) == 0 && rt(c) == fold));
}

} // namespace

// Reads the whole entry, then checks it from the outside in: counts, registers, addresses,
// distances and last the instruction words. Later steps index the lists and subtract addresses on
// the strength of the earlier ones, so the order matters. The addresses are added to used along
// the way.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value &entry, const std::string &path,
                                          std::unordered_set<uint32_t> &used)
{
    // The helpers receive this function too, so all their messages carry the same path and table
    // prefix.
    const auto bad = [&](const std::string &rule) { fail("{}: [[widescreen.cull.sxy]] {}", path, rule); };
    WidescreenSxyCullSite site;
    const std::string kind = text(entry, "kind");
    if (kind != "tri" && kind != "quad")
        bad("kind must be \"tri\" or \"quad\"");
    site.kind = kind == "tri" ? 3 : 4;
    for (const int64_t reg : integers(entry, "vertex_regs")) {
        // Register 0 is refused because $zero always reads as 0 and cannot hold a vertex.
        if (!in_range(reg, 1, 31))
            bad(fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
        site.vertex_regs.push_back(static_cast<uint32_t>(reg));
    }
    for (const std::string &a : texts(entry, "fold_addresses"))
        site.fold_addresses.push_back(parse_hex(a, "widescreen.cull.sxy.fold_addresses"));
    for (const std::string &w : texts(entry, "fold_expected"))
        site.fold_expected.push_back(parse_hex(w, "widescreen.cull.sxy.fold_expected"));
    site.consumer_address = entry_hex(entry, "sxy", "consumer_address");
    site.consumer_expected = entry_hex(entry, "sxy", "consumer_expected");
    // Must precede every front(), back() and indexed access below, which need non-empty lists of
    // matching length.
    if (site.vertex_regs.size() != site.kind || site.fold_addresses.size() != site.kind ||
        site.fold_expected.size() != site.kind)
        bad(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, site.kind));
    // A copy is sorted to bring equal registers together. The site's own list keeps its order,
    // because register i belongs to fold word i.
    std::vector<uint32_t> regs = site.vertex_regs;
    std::sort(regs.begin(), regs.end());
    if (std::adjacent_find(regs.begin(), regs.end()) != regs.end())
        bad("vertex_regs must be distinct");
    check_address_chain(site, used, bad);
    // Sixteen instructions span fifteen steps of four bytes, hence 60: from 0x80010000 the last
    // AND may be at 0x8001003C but not at 0x80010040.
    if (site.fold_addresses.back() - site.fold_addresses.front() > 60)
        bad("the AND fold spans more than 16 instructions");
    // Here the distance itself is limited to four steps, so after a last AND at 0x8001003C the
    // consumer may be at 0x8001004C at the latest.
    if (site.consumer_address - site.fold_addresses.back() > 16)
        bad("consumer_address must be within 4 instructions of the last AND");
    // The first AND's destination names the fold register for the whole entry; check_fold then
    // holds the other words to it.
    const uint32_t fold = rd(site.fold_expected.front());
    if (fold == 0)
        bad("the AND fold must not write $zero");
    check_fold(site, fold, bad);
    if (!consumer_word(site.consumer_expected, fold))
        bad(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero",
                        site.consumer_expected, fold));
    return site;
}

// Each kind of site fills its own config list, and no duplicate check spans two kinds, so one
// address may appear in several of them.
void read_widescreen_cull_sites(GameConfigRead &read, const toml::value &cull)
{
    read_site_lists(read.config, cull);
    read_clip_edge_width(read, cull);
    read_masked_reject(read.config, cull);
    read_packed_x(read.config, cull);
    read_keep(read, cull);
    read_sxy(read, cull);
}

} // namespace VelmorantV4
