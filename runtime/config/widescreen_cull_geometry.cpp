// The cull geometry of [widescreen.cull]: the comparisons whose operand is
// rescaled ([[scale]]), the field-of-view constants ([[angle]]), the
// aspect-cone object test ([aspect_cone] with its [[sites]]) and the guard
// pixels. Every range test takes the value as unsigned, so a negative value
// fails as a too-large one does.
#include "game_config_internal.h"
#include "mips_fields.h"
#include "toml_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

namespace VelmorantV4 {

using namespace toml_reader;
using namespace mips;

namespace {

// An absent key reads as an empty list, so read_scale and read_angle simply add nothing for it,
// while read_aspect_cone treats an empty sites list as an error. The pointers refer to values of
// the parsed table, which has to outlive them.
std::vector<const toml::value *> entries(const toml::value &table, const char *key)
{
    return has(table, key) ? tables(table, key) : std::vector<const toml::value *>{};
}

// SLT or SLTU, whatever their registers and shamt.
bool slt_word(uint32_t w)
{
    // The mask drops funct bit 0, the one bit that separates SLT (0x2A) from SLTU (0x2B), and
    // keeps the opcode, which must be 0. For 0x0043102B, sltu v0,v0,v1, the masked value is 0x2A
    // and the word passes.
    return (w & 0xFC00003Eu) == 0x2Au;
}

// Appends one record per entry in file order, each only after its own checks have passed.
// Alignment is not tested here, unlike in read_angle and read_cone_site.
void read_scale(GameConfigRead &read, const toml::value &cull)
{
    // Keyed by physical(address), so two spellings of one physical address count as duplicates,
    // while the record keeps the address as written. The set is local to this call: an address
    // used here may appear again under [[angle]] or among the cone sites.
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : entries(cull, "scale")) {
        WidescreenCullScaleSite site;
        site.address = hex(*entry, "address", "widescreen.cull.scale.address");
        site.expected = hex(*entry, "expected", "widescreen.cull.scale.expected");
        const std::string operand = text(*entry, "operand");
        if (operand != "rs" && operand != "rt")
            fail("{}: [[widescreen.cull.scale]] operand must be rs or rt", read.path);
        // Only the two accepted names get this far, so whatever is not rt is rs.
        site.operand = operand == "rt" ? 1 : 0;
        const int64_t half_extent = integer(*entry, "half_extent");
        if (!in_range(half_extent, 1, 1024))
            fail("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", read.path);
        // The range test comes before the narrowing, so a 64-bit value cannot wrap into the
        // accepted range: 4294967297 would turn into 1 here, but has already failed.
        site.half_extent = static_cast<int32_t>(half_extent);
        if (!slt_word(site.expected))
            fail("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", read.path);
        if (!seen.insert(physical(site.address)).second)
            fail("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", read.path, site.address);
        read.config.cull_scale_sites.push_back(site);
    }
}

// ADDI or ADDIU rt,$zero,imm with imm (signed) in 1..1023.
bool angle_word(uint32_t w)
{
    // The cast sign-extends the immediate as the instruction does, so 0xFFFF is -1 and fails. For
    // 0x24020155, addiu v0,zero,341, rs is 0, the opcode is 0x09 and imm is 341, so the word
    // passes. The destination register is not tested.
    const int32_t imm = static_cast<int16_t>(imm16(w));
    return rs(w) == 0 && (opcode(w) == 0x08 || opcode(w) == 0x09) && imm >= 1 && imm <= 1023;
}

// The checks run in the order word, alignment, duplicate, and the first to fail decides the
// message for an entry.
void read_angle(GameConfigRead &read, const toml::value &cull)
{
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : entries(cull, "angle")) {
        WidescreenAngleSite site;
        site.address = hex(*entry, "address", "widescreen.cull.angle.address");
        site.expected = hex(*entry, "expected", "widescreen.cull.angle.expected");
        if (!angle_word(site.expected))
            fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                 read.path);
        // MIPS instructions are four bytes long and start on a four-byte boundary, so either low
        // bit being set rules the address out: 0x80010002 leaves 2.
        if (site.address & 3u)
            fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", read.path, site.address);
        if (!seen.insert(physical(site.address)).second)
            fail("{}: duplicate cull-angle address 0x{:08X}", read.path, site.address);
        read.config.cull_angle_sites.push_back(site);
    }
}

// ---- The aspect cone ----

// The integer under key; absent, or of another TOML type, counts as not
// given.
std::optional<int64_t> lenient_integer(const toml::value &table, const char *key)
{
    // Testing the type first keeps a wrongly typed optional key away from integer(). A
    // hysteresis_pixels of 8.0 or "8" therefore ends as the caller's default, 0.
    if (!has(table, key) || !value(table, key).is_integer())
        return std::nullopt;
    return integer(table, key);
}

// Serves addresses and type masks alike, so only the count is tested here; alignment and overlap
// are left to read_queues. The indexing after the count test depends on fail not returning.
std::array<uint32_t, 3> read_aspect_cone_hex_triple(const std::string &path, const toml::value &cone, const char *key)
{
    const std::vector<std::string> values = texts(cone, key);
    if (values.size() != 3)
        fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key);
    const std::string label = std::string("widescreen.cull.aspect_cone.") + key;
    return {parse_hex(values[0], label), parse_hex(values[1], label), parse_hex(values[2], label)};
}

// Three non-negative integers, kept 64-bit for the range tests that follow.
std::array<int64_t, 3> read_aspect_cone_int_triple(const std::string &path, const toml::value &cone, const char *key)
{
    const std::vector<int64_t> values = integers(cone, key);
    if (values.size() != 3)
        fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key);
    for (const int64_t v : values)
        if (v < 0)
            fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, key);
    return {values[0], values[1], values[2]};
}

// Lets a site name its own register where the object is held elsewhere at that instruction. The
// fallback comes from the cone table, so read_cone_head must have run first.
int32_t read_aspect_cone_register(const std::string &path, const toml::value &site, const char *key,
                                  uint32_t fallback)
{
    const int64_t reg = has(site, key) ? integer(site, key) : static_cast<int64_t>(fallback);
    if (!in_range(reg, 0, 31))
        fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key);
    return static_cast<int32_t>(reg);
}

// The table's own values, step 1 and 2: read, then checked in their order.
void read_cone_head(const std::string &path, const toml::value &t, WidescreenAspectCone &cone)
{
    // All keys are read before any range is tested, so whatever the key readers reject is reported
    // ahead of a range error elsewhere in the table.
    cone.forward_addr = hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const int64_t type_offset = integer(t, "object_type_offset");
    // The order object, x, z, y is the index order in which the values are stored at the end.
    const int64_t regs[] = {integer(t, "object_reg"), integer(t, "x_reg"), integer(t, "z_reg"), integer(t, "y_reg")};
    const int64_t hysteresis = lenient_integer(t, "hysteresis_pixels").value_or(0);
    const int64_t reserve = lenient_integer(t, "queue_reserve").value_or(0);
    if (!in_range(type_offset, 0, 0xFFFF))
        fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", path);
    for (const int64_t reg : regs)
        if (!in_range(reg, 0, 31))
            fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", path);
    if (!in_range(hysteresis, 0, 256) || !in_range(reserve, 0, 256))
        fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", path);
    // A halfword load needs an even address. The offsets 0, 2 and 4 preserve evenness, so testing
    // the base covers all three components.
    if (cone.forward_addr & 1u)
        fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", path);
    cone.object_type_offset = static_cast<uint32_t>(type_offset);
    cone.object_reg = static_cast<uint32_t>(regs[0]);
    cone.x_reg = static_cast<uint32_t>(regs[1]);
    cone.z_reg = static_cast<uint32_t>(regs[2]);
    cone.y_reg = static_cast<uint32_t>(regs[3]);
    cone.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
    // read_queues compares this field with each capacity, so it has to be stored before that call.
    cone.queue_reserve = static_cast<uint32_t>(reserve);
}

// Without the key the record's initial order stands: X at 0, Z at 2, Y at 4.
void read_forward_offsets(const std::string &path, const toml::value &t, WidescreenAspectCone &cone)
{
    if (!has(t, "forward_offsets"))
        return;
    const std::array<int64_t, 3> offsets = read_aspect_cone_int_triple(path, t, "forward_offsets");
    // Sorting a copy tests for a permutation while offsets keeps the order given. [4, 0, 2] passes
    // and puts X at 4, Z at 0 and Y at 2; [0, 2, 2] repeats an offset and fails.
    std::array<int64_t, 3> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::array<int64_t, 3>{0, 2, 4})
        fail("{}: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is "
             "world vertical)",
             path);
    for (size_t i = 0; i < 3; ++i)
        cone.forward_offsets[i] = static_cast<uint32_t>(offsets[i]);
}

// Index q means the same queue in all three arrays. They are held in locals and reach the cone
// only once every queue has passed.
void read_queues(const std::string &path, const toml::value &t, WidescreenAspectCone &cone)
{
    const std::array<uint32_t, 3> counts = read_aspect_cone_hex_triple(path, t, "queue_count_addrs");
    const std::array<int64_t, 3> capacities = read_aspect_cone_int_triple(path, t, "queue_capacities");
    const std::array<uint32_t, 3> masks = read_aspect_cone_hex_triple(path, t, "queue_type_masks");
    for (size_t q = 0; q < 3; ++q) {
        if (counts[q] & 1u)
            fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", path);
        if (!in_range(capacities[q], 1, 32767))
            fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", path);
        // Equality fails too, since a reserve of 16 in a queue of 16 would leave no slot; a
        // reserve of 15 leaves one. The default of 0 passes for every capacity accepted above.
        if (cone.queue_reserve >= capacities[q])
            fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", path);
        // Each mask is compared with those before it, which covers all three pairs. Masks 1, 6 and
        // 4 pass at q 1, but at q 2 the union 7 shares bit 4 with the last and fails. A zero mask
        // overlaps nothing.
        const bool overlap = (q == 1 && (masks[0] & masks[1])) || (q == 2 && ((masks[0] | masks[1]) & masks[2]));
        if (overlap)
            fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", path);
    }
    cone.queue_count_addrs = counts;
    for (size_t q = 0; q < 3; ++q)
        cone.queue_capacities[q] = static_cast<uint32_t>(capacities[q]);
    cone.queue_type_masks = masks;
}

// Signed SLTI with any registers, or SLT with shamt 0.
bool cone_word(uint32_t w)
{
    // SLTIU has opcode 0x0B and fails. The second mask keeps the opcode, shamt and all six funct
    // bits, so SLTU, which slt_word accepts, is refused here.
    return opcode(w) == 0x0A || (w & 0xFC0007FFu) == 0x2Au;
}

WidescreenAspectConeSite read_cone_site(const std::string &path, const toml::value &e, const WidescreenAspectCone &cone)
{
    WidescreenAspectConeSite site;
    site.address = hex(e, "address", "widescreen.cull.aspect_cone.sites.address");
    site.expected = hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
    if (!cone_word(site.expected))
        fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", path);
    std::optional<int64_t> cosine = lenient_integer(e, "cosine_threshold");
    // SLTI carries its threshold in the word: 0x2842038E, slti v0,v0,910, gives 910 when the key
    // is absent. SLT compares two registers and offers no such value, so there the key is needed.
    // A key that is given wins over the immediate, and a negative immediate fails the range test
    // below.
    if (!cosine && opcode(site.expected) == 0x0A)
        cosine = imm16(site.expected);
    if (!cosine || !in_range(*cosine, 1, 1023))
        fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for "
             "SLT)",
             path);
    site.cosine_threshold = static_cast<int32_t>(*cosine);
    site.object_reg = read_aspect_cone_register(path, e, "object_reg", cone.object_reg);
    site.x_reg = read_aspect_cone_register(path, e, "x_reg", cone.x_reg);
    site.z_reg = read_aspect_cone_register(path, e, "z_reg", cone.z_reg);
    site.y_reg = read_aspect_cone_register(path, e, "y_reg", cone.y_reg);
    // A value of another type is ignored, which leaves the record's default of true.
    if (has(e, "queue_guard") && value(e, "queue_guard").is_boolean())
        site.queue_guard = value(e, "queue_guard").as_boolean();
    if (site.address & 3u)
        fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, site.address);
    return site;
}

void read_aspect_cone(GameConfigRead &read, const toml::value &cull)
{
    const toml::value *t = table_of(cull, "aspect_cone");
    if (!t)
        return;
    // Filled in place, head first: read_queues needs its queue_reserve and read_cone_site its four
    // registers.
    WidescreenAspectCone &cone = read.config.aspect_cone;
    read_cone_head(read.path, *t, cone);
    read_forward_offsets(read.path, *t, cone);
    read_queues(read.path, *t, cone);
    const std::vector<const toml::value *> sites = entries(*t, "sites");
    if (sites.empty())
        fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", read.path);
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : sites) {
        const WidescreenAspectConeSite site = read_cone_site(read.path, *entry, cone);
        if (!seen.insert(physical(site.address)).second)
            fail("{}: duplicate aspect-cone address 0x{:08X}", read.path, site.address);
        read.config.aspect_cone_sites.push_back(site);
    }
}

// An absent key leaves out untouched, so the value already in the config stands; 0 is a valid
// explicit setting.
void read_guard(GameConfigRead &read, const toml::value &cull, const char *key, uint32_t &out)
{
    if (!has(cull, key))
        return;
    const int64_t pixels = integer(cull, key);
    if (!in_range(pixels, 0, 256))
        fail("{}: [widescreen.cull] {} must be in [0, 256]", read.path, key);
    out = static_cast<uint32_t>(pixels);
}

} // namespace

// The sections write separate fields of read.config, so their order only decides which error
// surfaces first.
void read_widescreen_cull_geometry(GameConfigRead &read, const toml::value &cull)
{
    read_scale(read, cull);
    read_angle(read, cull);
    read_aspect_cone(read, cull);
    read_guard(read, cull, "guard_pixels", read.config.guard_pixels);
    read_guard(read, cull, "activation_guard_pixels", read.config.activation_guard_pixels);
}

} // namespace VelmorantV4
