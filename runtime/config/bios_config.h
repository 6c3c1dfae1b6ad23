// BIOS profiles: a TOML file that describes a BIOS image for code generation
// the way game.toml describes a game (image, layout, generator settings),
// with the BIOS tables: vector tables, address aliases, the ROM-to-RAM copy
// model, install slots and the two runtime exports of the image descriptor.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

struct BiosVectorTable {
    uint32_t ram_addr;
    int32_t index_reg;
    uint32_t table_rom_addr;
    int32_t table_count;
    uint32_t table_ram_addr;
};

struct BiosAlias {
    uint32_t ram_addr;
    uint32_t target_key;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo;
    uint32_t rom_hi;
    uint32_t ram_lo;
    uint32_t runtime_base;
    bool dispatch_ram; // the dispatch key is "ram" (else "rom")
    bool kernel_bless;
};

struct BiosInstallSlot {
    uint32_t ram_addr;
    uint32_t len;
    uint32_t resume; // 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;
    uint32_t deliver_event_ret = 0;
};

// Reads a BIOS profile, or throws: std::runtime_error with the profile's
// path first for its own rules, the TOML library's and parse_hex's errors
// unchanged for missing keys, wrong types and bad hexadecimal text.
BiosConfig load_bios_config(const std::filesystem::path &file);

} // namespace VelmorantV4
