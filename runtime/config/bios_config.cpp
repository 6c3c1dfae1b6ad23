// The BIOS profile reader.
#include "bios_config.h"

#include "bios_rom.h"
#include "host_paths.h"
#include "toml_reader.h"

namespace fs = std::filesystem;

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// Reads a BIOS profile in TOML into a BiosConfig, filling in defaults and refusing values it does
// not support. The project root is found before any block is read, because the ROM, seeds and
// output paths are resolved against it. The image block comes next and yields the ROM name as
// written, which the generator block needs for its default output stem; the vectors, address
// copies, slots and exports nested in that block follow. Missing required parts end in fail, and
// the code after such a call counts on it not returning.
constexpr uint32_t kNormalizeMask = 0x1FFFFFFFu;
constexpr uint32_t kDefaultSlotLength = 16;

// Null for a missing key, which lets callers skip an optional list with one if. The pointer refers
// into the parsed table and is good only while that table lives.
const toml::array *array_of(const toml::value &table, const char *key)
{
    return has(table, key) ? &toml::find<toml::array>(table, key) : nullptr;
}

// Keeps the low 32 bits, so a value may be written signed or unsigned: 4294967295 and -1 both give
// -1.
int32_t int32(const toml::value &table, const char *key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(integer(table, key)));
}

// Returns the image's name as written, for the default output stem.
std::string read_program(const toml::value &block, const std::string &path, BiosConfig &c)
{
    c.name = text(block, "name");
    c.id = text_or(block, "id", "");
    // 'rom' wins when both fields are present; 'exe' is looked at only without it.
    std::string rom_text;
    if (has(block, "rom"))
        rom_text = text(block, "rom");
    else if (has(block, "exe"))
        rom_text = text(block, "exe");
    else
        fail("{}: [program] missing 'rom' or 'exe' field", path);
    // Needs c.project_root to be set already. The resolved path goes into c.rom, while rom_text
    // keeps the spelling from the file.
    c.rom = resolve_bios_rom(host_resolve(c.project_root, rom_text));
    c.load_address = hex(block, "load_address", "program.load_address");
    // Execution starts at the load address unless the profile says otherwise, so load_address has
    // to be read first.
    c.entry_pc = has(block, "entry_pc") ? hex(block, "entry_pc", "program.entry_pc") : c.load_address;
    c.text_size = hex(block, "text_size", "program.text_size");
    return rom_text;
}

// Both lists are optional and keep the order of the file. A vector without table_ram_addr gets 0
// there.
void read_vectors_and_aliases(const toml::value &vz, BiosConfig &c)
{
    if (const toml::array *vectors = array_of(vz, "bios_vectors"))
        for (const toml::value &v : *vectors)
            c.bios_vectors.push_back({hex(v, "ram_addr", "bios_vectors.ram_addr"), int32(v, "index_reg"),
                                      hex(v, "table_rom_addr", "bios_vectors.table_rom_addr"),
                                      int32(v, "table_count"),
                                      has(v, "table_ram_addr")
                                          ? hex(v, "table_ram_addr", "bios_vectors.table_ram_addr")
                                          : 0u});
    if (const toml::array *aliases = array_of(vz, "bios_aliases"))
        for (const toml::value &a : *aliases)
            c.bios_aliases.push_back({hex(a, "ram_addr", "bios_aliases.ram_addr"),
                                      hex(a, "target_key", "bios_aliases.target_key")});
}

void read_address_model(const toml::value &vz, const std::string &path, BiosConfig &c)
{
    const toml::value *model = table_of(vz, "address_model");
    if (!model)
        return;
    // The mask is checked but not stored: a profile may state it or leave it out, but any other
    // value is refused.
    if (has(*model, "normalize_mask") &&
        hex(*model, "normalize_mask", "address_model.normalize_mask") != kNormalizeMask)
        fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", path);
    const toml::array *copies = array_of(*model, "copy");
    if (!copies)
        return;
    for (const toml::value &e : *copies) {
        // The two false values hold the places of dispatch_ram and kernel_bless, which are set
        // further down once dispatch_key has been checked.
        BiosAddrCopy copy{text(e, "name"),
                          hex(e, "rom_lo", "address_model.copy.rom_lo"),
                          hex(e, "rom_hi", "address_model.copy.rom_hi"),
                          hex(e, "ram_lo", "address_model.copy.ram_lo"),
                          hex(e, "runtime_base", "address_model.copy.runtime_base"),
                          false,
                          false};
        // There is no default: each copy has to say which of its two address ranges, RAM or ROM,
        // is used as the key.
        const std::string key = text(e, "dispatch_key");
        if (key != "ram" && key != "rom")
            fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", path, copy.name,
                 key);
        copy.dispatch_ram = key == "ram";
        copy.kernel_bless = flag_or(e, "kernel_bless", false);
        c.copies.push_back(std::move(copy));
    }
}

void read_slots_and_exports(const toml::value &vz, const std::string &path, BiosConfig &c)
{
    if (const toml::array *slots = array_of(vz, "install_slots"))
        for (const toml::value &s : *slots) {
            BiosInstallSlot slot{hex(s, "ram_addr", "install_slots.ram_addr"),
                                 has(s, "len") ? hex(s, "len", "install_slots.len") : kDefaultSlotLength, 0};
            // The text becomes a number in slot.resume: "jalr", also the default, leaves the 0 set
            // above, "fallthrough" gives 1 and "none" gives 2. Any other text is refused, so a
            // misspelling does not pass as the default.
            const std::string resume = text_or(s, "resume", "jalr");
            if (resume == "fallthrough")
                slot.resume = 1;
            else if (resume == "none")
                slot.resume = 2;
            else if (resume != "jalr")
                fail("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                     path, slot.ram_addr, resume);
            c.install_slots.push_back(slot);
        }
    // Each export is assigned only when present; otherwise the field keeps the value BiosConfig
    // starts with.
    if (const toml::value *exports = table_of(vz, "runtime_exports")) {
        if (has(*exports, "shell_entry_phys"))
            c.shell_entry_phys = hex(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (has(*exports, "deliver_event_ret"))
            c.deliver_event_ret = hex(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
}

// Handles the one block that must exist beside the image block. seeds is required, out_dir falls
// back to "generated" under the project root, and strict is on unless switched off.
void read_generator(const toml::value &root, const std::string &path, const std::string &rom_text, BiosConfig &c)
{
    const toml::value *vz = table_of(root, "vidazeiler");
    if (!vz)
        fail("{}: missing [vidazeiler] block", path);
    if (!has(*vz, "seeds"))
        fail("{}: [vidazeiler] missing 'seeds' field", path);
    c.seeds = host_resolve(c.project_root, text(*vz, "seeds"));
    c.out_dir = host_resolve(c.project_root, text_or(*vz, "out_dir", "generated"));
    c.strict = flag_or(*vz, "strict", true);
    // The default stem comes from the last path part of the name as written: "roms/a.bin" passes
    // "a.bin" to derive_out_stem.
    c.out_stem = has(*vz, "out_stem") ? text(*vz, "out_stem") : derive_out_stem(file_name_part(rom_text));
    read_vectors_and_aliases(*vz, c);
    read_address_model(*vz, path, c);
    read_slots_and_exports(*vz, path, c);
}

BiosConfig read_bios_config(const fs::path &file)
{
    BiosConfig c;
    // Made absolute first, so that the search for the project root and the path in messages do not
    // depend on the current folder.
    c.config_path = host_path_is_absolute(file) ? file : fs::absolute(file);
    const std::string path = c.config_path.string();
    std::error_code ec;
    // With the error code given, a path that cannot be examined does not throw here but is
    // reported as not found.
    if (!fs::exists(c.config_path, ec))
        fail("config file not found: {}", path);
    c.project_root = find_project_root(c.config_path);
    const toml::value root = toml_reader::parse_file(c.config_path);
    // Tested before the other blocks, so a profile with runtime options gets this explanation
    // rather than a complaint about some missing field.
    if (has(root, "runtime"))
        fail("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[vidazeiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)",
             path);
    // [program] is preferred; [game] is read in its place with the same fields, and is ignored
    // when both are there.
    const toml::value *block = table_of(root, "program");
    if (!block)
        block = table_of(root, "game");
    if (!block)
        fail("{}: missing [program] (or [game]) block", path);
    const std::string rom_text = read_program(*block, path, c);
    // The whole block is optional. Without it c.sha256 and c.redistributable keep their initial
    // values.
    if (const toml::value *image = table_of(root, "image")) {
        c.sha256 = text_or(*image, "sha256", "");
        c.redistributable = flag_or(*image, "redistributable", false);
    }
    read_generator(root, path, rom_text, c);
    return c;
}

} // namespace

BiosConfig load_bios_config(const fs::path &file)
{
    // The entire read runs inside the wrapper, so errors from parsing and from the field checks
    // pass through the same handling on their way to the caller.
    return with_one_line_errors([&] { return read_bios_config(file); });
}

} // namespace VelmorantV4
