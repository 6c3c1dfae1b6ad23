// Typed lookups in a parsed TOML document, shared by the configuration
// readers. A present table must be a table and a present key must have the
// type it is read with; otherwise the TOML library's own error passes
// through. Rule failures throw std::runtime_error with their whole message.
#pragma once
#include "ascii_text.h"
#include "game_config.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace VelmorantV4::toml_reader {

template <class... Args> [[noreturn]] void fail(fmt::format_string<Args...> format, Args &&...args)
{
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// Parses the whole file; a syntax error becomes "TOML syntax error in {}: {}"
// with the file's path, a folder "cannot read {}: not a file", and any other
// failure (a file that cannot be opened) passes through.
toml::value parse_file(const std::filesystem::path &path);

// Whether the table holds the key.
bool has(const toml::value &table, const char *key);
// The sub-table under key, null when absent; a value that is no table
// throws the library's type error.
const toml::value *table_of(const toml::value &table, const char *key);

// The TOML library reports errors over several lines, with the file and
// the offending line drawn below the message; this is its first line with
// the file and line number after it, as one line.
std::string one_line(const std::string &library_message);

// Runs a reader, turning the library's type and missing-key errors into the
// same errors with one-line texts.
template <class Read> auto with_one_line_errors(Read read)
{
    try {
        return read();
    } catch (const toml::type_error &e) {
        throw toml::type_error(one_line(e.what()), e.location());
    } catch (const std::out_of_range &e) {
        throw std::out_of_range(one_line(e.what()));
    }
}

std::string text(const toml::value &table, const char *key); // required
std::string text_or(const toml::value &table, const char *key, const std::string &fallback);
bool flag_or(const toml::value &table, const char *key, bool fallback);
int64_t integer(const toml::value &table, const char *key); // required
// Whether an integer lies in lo..hi taken as unsigned: a negative value is
// always out of range.
bool in_range(int64_t value, uint64_t lo, uint64_t hi);
std::vector<std::string> texts(const toml::value &table, const char *key); // required array
// parse_hex of the required string under key.
uint32_t hex(const toml::value &table, const char *key, const std::string &label);
// Appends parse_hex of every element of the array under key, when present.
void append_hex_list(const toml::value &table, const char *key, const std::string &label,
                     std::vector<uint32_t> &out);


} // namespace VelmorantV4::toml_reader
