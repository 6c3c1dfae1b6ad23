// The code generator's part of game.toml: [vidazeiler] with its instruction
// patches, then [data_shards] funcs and the function and site lists that
// steer code generation.
#include "game_config_internal.h"
#include "host_paths.h"
#include "toml_reader.h"

#include <set>

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// An absent key gives an empty path rather than the project root itself, so "not set" stays
// distinguishable. The config's project_root has to be filled in before the call.
std::filesystem::path resolved_or_empty(const GameConfig &c, const toml::value &table, const char *key)
{
    return has(table, key) ? host_resolve(c.project_root, text(table, key)) : std::filesystem::path();
}

VidazeilerPatch read_patch(const toml::value &entry)
{
    VidazeilerPatch p;
    p.id = text(entry, "id");
    p.address = hex(entry, "address", "vidazeiler.patch.address");
    p.expected = hex(entry, "expected", "vidazeiler.patch.expected");
    p.replacement = hex(entry, "replacement", "vidazeiler.patch.replacement");
    p.note = text_or(entry, "note", "");
    return p;
}

void read_patches(GameConfigRead &read, const toml::value &vz)
{
    if (!has(vz, "patch"))
        return;
    std::set<std::string> ids;
    std::set<uint32_t> sites;
    for (const toml::value *entry : tables(vz, "patch")) {
        VidazeilerPatch p = read_patch(*entry);
        // The id is tested before the address because the later messages quote it to name the
        // patch.
        if (p.id.empty())
            fail("vidazeiler.patch.id must not be empty");
        // Instructions are four bytes long, so the low two bits must be clear: 0x80010006 leaves 2
        // and fails.
        if (p.address & 3u)
            fail("{}: vidazeiler patch '{}' address 0x{:08X} is not instruction-aligned", read.path, p.id,
                 p.address);
        if (!ids.insert(p.id).second)
            fail("{}: duplicate [[vidazeiler.patch]] id '{}'", read.path, p.id);
        // Dropping the top three bits folds the segments together: 0x80010000, 0xA0010000 and
        // 0x00010000 all become 0x00010000, so a second patch on any of them fails. Only the set
        // uses this form; the stored patch keeps the address as written.
        const uint32_t phys = p.address & 0x1FFFFFFFu;
        if (!sites.insert(phys).second)
            fail("{}: duplicate [[vidazeiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                 read.path, phys);
        read.config.patches.push_back(std::move(p));
    }
}

// Each site is read and tested before the next, so the first bad entry in
// the list is the one reported.
void append_mod_instruction_sites(const toml::value &vz, std::vector<uint32_t> &out)
{
    if (!has(vz, "mod_instruction_sites"))
        return;
    for (const std::string &element : texts(vz, "mod_instruction_sites")) {
        const uint32_t site = parse_hex(element, "vidazeiler.mod_instruction_sites");
        // The first test shuts out 0xC0000000 and above. The mask covers bits 23 to 28 and the low
        // two, so the offset within a segment must be below 0x00800000 and a multiple of four:
        // 0x80010000 passes, while 0x80800000, 0x1F800000 and 0x80010002 fail. Repeated sites are
        // kept, as no set is consulted.
        if (site > 0xBFFFFFFFu || (site & 0x1F800003u) != 0)
            fail("mod instruction site must be aligned main RAM");
        out.push_back(site);
    }
}

} // namespace

void read_vidazeiler(GameConfigRead &read)
{
    const toml::value *vz = table_of(read.root, "vidazeiler");
    if (!vz)
        fail("{}: missing [vidazeiler] block", read.path);
    GameConfig &c = read.config;
    if (!has(*vz, "seeds"))
        fail("{}: [vidazeiler] missing 'seeds' field", read.path);
    c.seeds = host_resolve(c.project_root, text(*vz, "seeds"));
    c.bios_thunks = resolved_or_empty(c, *vz, "bios_thunks");
    c.bios_config = resolved_or_empty(c, *vz, "bios_config");
    c.out_dir = host_resolve(c.project_root, text_or(*vz, "out_dir", "generated"));
    // Strict is on unless the table turns it off.
    c.strict = flag_or(*vz, "strict", true);
    c.discovery = text_or(*vz, "discovery", "whole-image");
    if (c.discovery != "whole-image" && c.discovery != "reachable")
        fail("{}: [vidazeiler].discovery must be 'whole-image' or 'reachable'", read.path);
    // An explicit stem wins; otherwise it is derived from the file name in exe_text, which must
    // therefore be set before this call.
    c.out_stem = has(*vz, "out_stem") ? text(*vz, "out_stem") : derive_out_stem(file_name_part(read.exe_text));
    read_patches(read, *vz);
}

void read_codegen_lists(GameConfigRead &read)
{
    GameConfig &c = read.config;
    if (const toml::value *shards = table_of(read.root, "data_shards"))
        append_hex_list(*shards, "funcs", "data_shards.funcs", c.data_shard_funcs);
    // The pointer is dereferenced untested, so read_vidazeiler, which fails on a missing table,
    // has to run first.
    const toml::value &vz = *table_of(read.root, "vidazeiler");
    append_mod_instruction_sites(vz, c.mod_instruction_sites);
    append_hex_list(vz, "mod_function_entry_funcs", "vidazeiler.mod_function_entry_funcs",
                    c.mod_function_entry_funcs);
    append_hex_list(vz, "hot_funcs", "vidazeiler.hot_funcs", c.hot_funcs);
    c.load_charge_batch = flag_or(vz, "load_charge_batch", false);
    append_hex_list(vz, "load_charge_batch_funcs", "vidazeiler.load_charge_batch_funcs", c.load_charge_batch_funcs);
    // The fallback copies hot_funcs, so that list must be read above. With the flag on, two hot
    // functions and no batch list, the batch list becomes those two; with the flag off it stays as
    // read.
    if (c.load_charge_batch && c.load_charge_batch_funcs.empty())
        c.load_charge_batch_funcs = c.hot_funcs;
}

} // namespace VelmorantV4
