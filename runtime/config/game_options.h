// Game options: small fields of guest main RAM (one or two bytes) in which
// the title keeps options of its own, carried from one run to the next.
//
// game_options.toml declares the fields; load_game_options reads it. The
// store, armed with the fields at start-up, loads the options file (one
// "name=value" line per field), answers stores to the fields with the saved
// values, and writes the fields' values from guest memory back to the
// options file at process exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4 {

// One [[option]] entry of game_options.toml.
struct GameOption {
    std::string name;           // also the key in the options file
    uint32_t addr = 0;          // guest address, any segment
    int32_t size = 0;           // bytes, 1 or 2
    uint32_t init_store_pc = 0; // the instruction storing the initial value; 0 when absent
    bool has_range = false;     // max was given
    int64_t min = 0;            // 0 unless given together with max
    int64_t max = 0;            // meaningful only with has_range
};

// The options in file order.
using GameOptions = std::vector<GameOption>;

// Reads game_options.toml. An empty path or a missing file gives no options.
// Throws the TOML library's syntax and type errors, parse_hex's error, and
// std::runtime_error for a size other than 1 or 2 or a max below min.
GameOptions load_game_options(const std::filesystem::path &path);

// The options file's name for a title id: the id's ASCII letters, digits,
// "-" and "_" ("game" when none is left) followed by ".options".
std::string game_options_file_name(const std::string &title_id);

} // namespace VelmorantV4

extern "C" {
// Installs the guest byte reader the store reads the fields with (null:
// every field reads as 0).
void game_options_set_memory_reader(uint8_t (*read_byte)(uint32_t address));

// Arms the store with up to 32 fields and loads the options file at path.
// minimums and maximums may be null (no limit); a null name reads as "f".
// A null path or a count below 1 leaves the store off.
void game_options_configure(const char *path, const uint32_t *addresses, const uint8_t *sizes,
                            const char *const *names, const int32_t *minimums, const int32_t *maximums,
                            int32_t count);

// The value a guest store of value to address should write: the value saved
// for the field at that address (any segment), else value itself.
uint32_t psx_game_option_store(uint32_t address, uint32_t value);

// Writes the fields' values to the options file; meant for process exit.
// Writes nothing while every field is 0 and no file was loaded, and never
// replaces a file refused for a newer format version.
void game_options_save_now(void);

// The store's state as JSON in buffer (at most size bytes with the NUL).
// Returns the text's length when it fit, else a number not below size.
int32_t game_options_debug_json(char *buffer, size_t size);
}
