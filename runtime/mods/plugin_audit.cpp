// The plugin audit: which registered plugins no mod manifest declares, so
// that they can never run.
//
// The package manager's manifest reader is not built yet. Until it is, the
// audit reads manifests with a reader of its own that refuses what the
// package header rules refuse cheaply (format version, id, version, name,
// targets) and collects the ids of the [[plugin]] entries; the full
// manifest checks come with the package reader.
#include "plugin_registry.h"

#include "config/toml_reader.h"

#include <charconv>
#include <set>
#include <stdexcept>
#include <system_error>

namespace VelmorantV4 {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFirstFormat = 1, kLastFormat = 11;
constexpr int64_t kPluginFormat = 5;

[[noreturn]] void refuse(const char *message)
{
    throw std::runtime_error(message);
}

// A version number part: digits only, not empty, within a signed 64-bit value.
bool version_number(std::string_view part)
{
    int64_t value = 0;
    const char *end = part.data() + part.size();
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [stop, ec] = std::from_chars(part.data(), end, value);
    return ec == std::errc() && stop == end;
}

// major.minor.patch, optionally followed by one '.' and by '-' and a
// pre-release text of any form.
bool semantic_version_valid(const std::string &text)
{
    const std::string_view core = std::string_view(text).substr(0, text.find('-'));
    const size_t first = core.find('.');
    if (first == std::string_view::npos || !version_number(core.substr(0, first)))
        return false;
    const size_t second = core.find('.', first + 1);
    if (second == std::string_view::npos || !version_number(core.substr(first + 1, second - first - 1)))
        return false;
    const size_t third = core.find('.', second + 1);
    const std::string_view patch = core.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
    return version_number(patch) && (third == std::string_view::npos || third + 1 == core.size());
}

// The array of tables under key, or null when absent.
const toml::array *entries(const toml::value &root, const char *key)
{
    return root.contains(key) ? &toml::find(root, key).as_array() : nullptr;
}

void check_header(const toml::value &root)
{
    const int64_t format = toml::find<int64_t>(root, "format_version");
    const std::string id = toml::find<std::string>(root, "id");
    const std::string version = toml::find<std::string>(root, "version");
    const std::string name = toml::find<std::string>(root, "name");
    if (format < kFirstFormat || format > kLastFormat)
        refuse("unsupported format_version");
    if (!mod_id_valid(id))
        refuse("invalid package id");
    if (!semantic_version_valid(version))
        refuse("invalid semantic version");
    if (name.empty())
        refuse("package name is empty");
}

void check_targets(const toml::value &root)
{
    const toml::array *targets = entries(root, "target");
    if (targets)
        for (const toml::value &t : *targets)
            if (toml::find<std::string>(t, "game_id").empty())
                refuse("target game_id is empty");
    if (!targets || targets->empty())
        refuse("package has no [[target]] entries");
}

std::vector<std::string> plugin_ids(const toml::value &root)
{
    const toml::array *plugins = entries(root, "plugin");
    if (!plugins)
        return {};
    if (!root.contains("feature"))
        refuse("plugins require explicit [[feature]] ownership");
    if (toml::find<int64_t>(root, "format_version") < kPluginFormat)
        refuse("plugins require format_version 5");
    std::set<std::string> features;
    for (const toml::value &f : toml::find(root, "feature").as_array())
        features.insert(toml::find<std::string>(f, "id"));
    std::vector<std::string> ids;
    for (const toml::value &p : *plugins) {
        if (!features.count(toml::find<std::string>(p, "feature")))
            refuse("plugin references unknown feature");
        ids.push_back(toml::find<std::string>(p, "id"));
        if (!mod_id_valid(ids.back()))
            refuse("invalid plugin id");
    }
    return ids;
}

// The plugin ids a manifest declares; throws with the reason it is refused.
std::vector<std::string> read_manifest_plugin_ids(const fs::path &manifest)
{
    const toml::value root = VelmorantV4::toml_reader::parse_checked(manifest);
    check_header(root);
    check_targets(root);
    return plugin_ids(root);
}

void audit_root(const fs::path &root, std::set<std::string> &declared, ModPluginAudit &audit)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        audit.errors.push_back(root.string() + ": not a directory");
        return;
    }
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec))
            continue;
        try {
            const std::vector<std::string> ids = read_manifest_plugin_ids(it->path());
            declared.insert(ids.begin(), ids.end());
            ++audit.manifests;
        } catch (const std::exception &e) {
            audit.errors.push_back(it->path().string() + ": " + e.what());
        }
    }
    if (ec)
        audit.errors.push_back(root.string() + ": " + ec.message());
}

} // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path> &roots)
{
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path &root : roots)
        audit_root(root, declared, audit);
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string &id : mod_registered_plugin_ids())
        if (!declared.count(id))
            audit.undeclared.push_back(id);
    return audit;
}

} // namespace VelmorantV4
