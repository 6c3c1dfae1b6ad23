// What the settings reader and writer share: the parsed document, with its
// keys kept in sorted order so that the content written back from it comes
// out the same on every save, and the tables and keys the reader knows.
#pragma once
#include <toml.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VelmorantV4::user_settings_detail {

using SettingsDoc = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// The whole file parsed; none for anything but a regular file that parses.
std::optional<SettingsDoc> parse_settings(const std::filesystem::path &file);

// The table of that name, null when it is absent or bound to another value.
const SettingsDoc *settings_table(const SettingsDoc &doc, const std::string &name);

// Whether the reader knows the table, and the key in that known table.
bool known_settings_table(const std::string &table);
bool known_settings_key(const std::string &table, const std::string &key);

} // namespace VelmorantV4::user_settings_detail
