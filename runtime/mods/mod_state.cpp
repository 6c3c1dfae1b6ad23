// The selection state file, "state.toml" in the mods root: the player's
// choices of versions, on/off states, option values, resource paths,
// quick-mods flags and shared sources. It is player-editable, so every id
// and value type is checked on reading.
#include "mod_catalog.h"

#include "config/toml_reader.h"
#include "platform/atomic_file.h"

#include <system_error>

namespace VelmorantV4 {

namespace fs = std::filesystem;

// Other control bytes than tab may not stand in a TOML string as they are:
// written unescaped they would leave the file unreadable.
std::string quote_toml(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    // Works byte by byte. Bytes from 0x80 up, such as those of UTF-8 text, are copied as they are.
    // The unsigned cast matters here: where char is signed they would be negative, pass the test
    // for being below 0x20 and index hex out of range.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            out += std::string("\\u00") + hex[byte >> 4] + hex[byte & 15];
        else
            out += c;
    }
    return out + "\"";
}

namespace {

constexpr const char *kStateFile = "state.toml";

// An empty map writes nothing, not even the header. The header names a sub-table of the latest
// [[package]] or [[feature]] entry, so the call has to come after that entry's own keys; a plain
// key written after it would land in the sub-table.
void write_pairs(std::string &out, const char *header, const std::map<std::string, std::string> &pairs)
{
    if (pairs.empty())
        return;
    out += header;
    for (const auto &[key, value] : pairs)
        out += quote_toml(key) + " = " + quote_toml(value) + "\n";
}

const char *flag_text(bool on)
{
    return on ? "true" : "false";
}

// The enabled line of a feature table: the explicit choice, else the
// default of the version in use, else the stored flag.
bool saved_feature_state(const ModPackage *package, const std::string &feature, const ModFeatureSelection &chosen)
{
    // read_features marks what it reads as an explicit choice. A default that is written out here
    // therefore comes back as a fixed choice after the next load and no longer follows the
    // package's default.
    if (chosen.enabled_set)
        return chosen.enabled;
    // Without a package in the catalog, or with a version that does not declare the feature, there
    // is no default to ask for, and the stored flag is kept.
    const ModFeature *declared = package ? find_feature(*package, feature) : nullptr;
    return declared ? declared->default_enabled : chosen.enabled;
}

// This is also the whole text of a state with nothing in it. save_state compares against it to
// recognise that case, so state_text must begin with exactly this string.
constexpr const char *kStateHeader = "format_version = 2\n";

// Goes through the maps in key order, so the same choices give the same text. Names, paths and
// values pass through quote_toml because they may hold quotes, backslashes or control bytes.
std::string state_text(const ModPackageManager &m)
{
    std::string out = kStateHeader;
    if (!m.quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto &[key, visible] : m.quick_mods)
            out += quote_toml(key) + " = " + flag_text(visible) + "\n";
    }
    if (!m.sources.empty()) {
        out += "\n[sources]\n";
        for (const auto &[name, path] : m.sources)
            out += quote_toml(name) + " = " + quote_toml(path.string()) + "\n";
    }
    for (const auto &[id, selection] : m.selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        // A missing version line reads back as an empty version, so leaving it out loses nothing.
        if (!selection.version.empty())
            out += "version = " + quote_toml(selection.version) + "\n";
        // The flag and the values at package level are written for legacy packages. For other
        // packages the entry holds the id and perhaps a version, which read_packages takes as
        // enabled = false; their choices follow in the feature tables.
        const ModPackage *package = find_selected(m.catalog, id, selection);
        if (package && package_is_legacy(*package)) {
            out += std::string("enabled = ") + flag_text(selection.enabled) + "\n";
            write_pairs(out, "[package.values]\n", selection.values);
        }
    }
    // Feature tables name their package by package_id instead of being nested in it, so they can
    // be read even when no [[package]] entry has that id.
    for (const auto &[id, selection] : m.selections) {
        const ModPackage *package = find_selected(m.catalog, id, selection);
        for (const auto &[feature, chosen] : selection.features) {
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature) + "\n";
            out += std::string("enabled = ") + flag_text(saved_feature_state(package, feature, chosen)) + "\n";
            write_pairs(out, "[feature.values]\n", chosen.values);
            write_pairs(out, "[feature.resources]\n", chosen.resources);
        }
    }
    return out;
}

// A failure of the state's rules, reported with its own message.
[[noreturn]] void refuse(const char *message)
{
    throw std::runtime_error(message);
}

// Option values may be written by hand as integers or booleans; they are
// kept as the text the option rules read.
std::map<std::string, std::string> read_values(const toml::value &table, const char *message)
{
    // For example, 3 becomes "3" and true becomes "true", the same text that flag_text writes.
    // Floats, dates, arrays and nested tables are refused with the caller's message. No table at
    // all gives an empty map.
    std::map<std::string, std::string> values;
    const toml::value *found = toml_reader::table_of(table, "values");
    if (!found)
        return values;
    for (const auto &[key, value] : found->as_table()) {
        if (value.is_string())
            values[key] = value.as_string().str;
        else if (value.is_integer())
            values[key] = std::to_string(value.as_integer());
        else if (value.is_boolean())
            values[key] = flag_text(value.as_boolean());
        else
            refuse(message);
    }
    return values;
}

std::map<std::string, std::string> read_resources(const toml::value &table)
{
    std::map<std::string, std::string> resources;
    const toml::value *found = toml_reader::table_of(table, "resources");
    if (!found)
        return resources;
    for (const auto &[key, value] : found->as_table()) {
        // The key is checked before the path is stored, and one bad entry fails the whole load.
        if (!mod_id_valid(key))
            refuse("invalid state feature resource id");
        if (!value.is_string())
            refuse("state feature resource paths must be strings");
        resources[key] = value.as_string().str;
    }
    return resources;
}

// An entry that is not a boolean is skipped here, whereas a bad entry in the sources table makes
// the load fail.
void read_quick_mods(const toml::value &root, std::map<std::string, bool> &quick_mods)
{
    if (const toml::value *table = toml_reader::table_of(root, "quick_mods"))
        for (const auto &[key, value] : table->as_table())
            if (value.is_boolean())
                quick_mods[key] = value.as_boolean();
}

void read_sources(const toml::value &root, std::map<std::string, fs::path> &sources)
{
    if (const toml::value *table = toml_reader::table_of(root, "sources"))
        for (const auto &[name, value] : table->as_table()) {
            if (!mod_id_valid(name) || !value.is_string())
                refuse("invalid shared source binding");
            sources[name] = fs::path(value.as_string().str);
        }
}

// A key of any type, or null.
const toml::value *optional(const toml::value &table, const char *key)
{
    // at() throws for a missing key, hence the test first. The pointer leads into the parsed
    // document and is valid as long as that lives.
    return table.contains(key) ? &table.at(key) : nullptr;
}

// Replaces the whole selection of an id: a second table with the same id drops what the first one
// set, and features already read for it would be lost. This is why load_state calls it before
// read_features.
void read_packages(const toml::value &root, std::map<std::string, ModSelection> &selections)
{
    if (!toml_reader::has(root, "package"))
        return;
    for (const toml::value *table : toml_reader::tables(root, "package")) {
        const std::string id = toml_reader::text(*table, "id");
        if (!mod_id_valid(id))
            refuse("invalid state package id");
        ModSelection selection;
        const toml::value *enabled = optional(*table, "enabled");
        // A missing flag, or one of another type, counts as off and is not an error.
        selection.enabled = enabled && enabled->is_boolean() && enabled->as_boolean();
        const toml::value *version = optional(*table, "version");
        if (version && version->is_string())
            selection.version = version->as_string().str;
        selection.values = read_values(*table, "state option values must be scalar");
        selections[id] = std::move(selection);
    }
}

void read_features(const toml::value &root, std::map<std::string, ModSelection> &selections)
{
    if (!toml_reader::has(root, "feature"))
        return;
    for (const toml::value *table : toml_reader::tables(root, "feature")) {
        const std::string package_id = toml_reader::text(*table, "package_id");
        const std::string id = toml_reader::text(*table, "id");
        if (!mod_id_valid(package_id) || !mod_id_valid(id))
            refuse("invalid state feature identity");
        ModFeatureSelection chosen;
        (void)toml_reader::value(*table, "enabled"); // required
        chosen.enabled = toml_reader::flag_or(*table, "enabled", false);
        chosen.enabled_set = true;
        chosen.values = read_values(*table, "state feature option values must be scalar");
        chosen.resources = read_resources(*table);
        // operator[] creates the package's selection when no [[package]] table named it, with its
        // version left as ModSelection sets it up.
        selections[package_id].features[id] = std::move(chosen);
    }
}

} // namespace

bool ModPackageManager::save_state(std::string *error) const
{
    // A state with nothing to keep where no file holds one is left unwritten:
    // reading no file gives the same state, and a program whose folder
    // cannot be written still starts games without mods.
    const std::string text = state_text(*this);
    std::error_code ec;
    // An existing file is still rewritten with the bare header, otherwise choices that were just
    // cleared would return on the next load. symlink_status does not follow links, so a dangling
    // link counts as existing.
    if (text == kStateHeader && !fs::exists(fs::symlink_status(root / kStateFile, ec)))
        return true;
    // A directory that is already there is no error, so ec reports a real failure.
    fs::create_directories(root, ec);
    if (ec) {
        if (error)
            *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    std::string reason;
    if (psx::atomic_write_file(root / kStateFile, text, &reason))
        return true;
    if (error)
        *error = "cannot publish state: " + reason;
    return false;
}

// Empties the maps before reading, so nothing from an earlier state mixes in, and a missing file
// means an empty state and success. After false, the maps may hold tables read before the failure.
bool ModPackageManager::load_state(std::string *error)
{
    selections.clear();
    quick_mods.clear();
    sources.clear();
    const fs::path file = root / kStateFile;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return true;
    try {
        const toml::value state = toml_reader::parse_checked(file);
        const int64_t format_version = toml_reader::integer(state, "format_version");
        if (format_version != 1 && format_version != 2)
            refuse("unsupported state format_version");
        read_quick_mods(state, quick_mods);
        read_sources(state, sources);
        read_packages(state, selections);
        // In a format 1 file [[feature]] tables are ignored; the next save writes format 2.
        if (format_version == 2)
            read_features(state, selections);
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = file.string() + ": " + toml_reader::one_line(e.what());
    } catch (...) {
        if (error)
            *error = file.string() + ": state could not be read";
    }
    return false;
}

} // namespace VelmorantV4
