// The legacy settings migration.
#include "mod_legacy_settings.h"

#include "config/toml_reader.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

using ValueMap = std::map<std::string, std::string>; // option id -> value text

struct Migration {
    ModPackageManager &manager;
    // A copy of the selections from before the migration. It tells apply which features the player
    // had already settled, and it is what a failure is rolled back to.
    std::map<std::string, ModSelection> snapshot;
    bool changed = false;
};

const toml::value &table_or_empty(const toml::value &root, const char *key)
{
    // The empty table is static because a reference to it is returned. With it, a missing section
    // reads as one with no keys, and the migration steps need no special case.
    static const toml::value empty = toml::table{};
    if (!root.is_table() || !root.contains(key))
        return empty;
    const toml::value &value = root.at(key);
    return value.is_table() ? value : empty;
}

// The key's value as text: integers in decimal, floating-point numbers
// with 12 significant digits in general notation, strings as they are;
// empty for anything else or a missing key.
std::string key_text(const toml::value &table, const char *key)
{
    if (!table.contains(key))
        return {};
    const toml::value &value = table.at(key);
    if (value.is_integer())
        return std::to_string(value.as_integer());
    if (value.is_floating()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.12g", value.as_floating());
        return text;
    }
    if (value.is_string())
        return value.as_string().str;
    return {};
}

std::optional<bool> key_flag(const toml::value &table, const char *key)
{
    // Only a real boolean counts. A missing key or a number such as 1 gives nullopt, which callers
    // keep apart from an explicit false.
    if (!table.contains(key) || !table.at(key).is_boolean())
        return std::nullopt;
    return table.at(key).as_boolean();
}

void copy_key(const toml::value &table, const char *key, const char *option, ValueMap &values)
{
    const std::string text = key_text(table, key);
    if (!text.empty())
        values[option] = text;
}

// Stores the wish and the values that the feature's options accept,
// unless the player's choice for the feature is already stored.
void apply(Migration &m, const std::string &package_id, const std::string &feature_id, const ValueMap &values,
           bool on)
{
    // The check goes against the snapshot and not the live selections, so changes made earlier in
    // this run do not count as the player's choice.
    const auto stored = m.snapshot.find(package_id);
    if (stored != m.snapshot.end() && stored->second.features.count(feature_id))
        return;
    const ModPackage *package = m.manager.selected_package(package_id);
    if (!package || !find_feature(*package, feature_id))
        return;
    ValueMap kept;
    for (const auto &[option_id, value] : values) {
        const ModOption *option = find_option(*package, feature_id, option_id);
        if (option && valid_option_value(*option, value))
            kept[option_id] = value;
    }
    // If the old file held values but the options accept none of them, the feature is left alone
    // instead of being switched on with its defaults. An empty map passes, as migrate_audio needs
    // to set only the wish.
    if (!values.empty() && kept.empty())
        return;
    std::string error;
    // A refusal is thrown, not returned, so that migrate_legacy_video_settings undoes the features
    // already applied as well.
    if (!m.manager.set_feature_enabled(package_id, feature_id, on, &error))
        throw std::runtime_error(error);
    for (const auto &[option_id, value] : kept)
        if (!m.manager.set_feature_option(package_id, feature_id, option_id, value, &error))
            throw std::runtime_error(error);
    m.changed = true;
}

void migrate_image_filtering(Migration &m, const toml::value &video)
{
    ValueMap values;
    copy_key(video, "texture_filtering", "texture_filtering", values);
    copy_key(video, "fmv_filter", "fmv_filtering", values);
    std::string dithering = key_text(video, "dithering");
    // Both older spellings become "native"; anything outside the three current values is dropped
    // without affecting the other keys.
    if (dithering == "on" || dithering == "scaled")
        dithering = "native";
    if (dithering == "native" || dithering == "fine" || dithering == "off")
        values["dithering"] = dithering;
    if (const std::optional<bool> smooth = key_flag(video, "antialiasing"))
        values["smoothing"] = *smooth ? "smooth" : "sharp";
    if (!values.empty())
        apply(m, "psx.enhancement.image-filtering", "image-filtering", values, true);
}

void migrate_crt_filter(Migration &m, const toml::value &video)
{
    ValueMap values;
    copy_key(video, "crt_filter", "screen_model", values);
    if (const std::optional<bool> scanlines = key_flag(video, "scanlines"))
        values["scanlines"] = *scanlines ? "on" : "off";
    const std::string strength = key_text(video, "scanline_strength");
    if (!strength.empty()) {
        // Text that is not a number makes stod throw, which abandons the whole migration and not
        // just this setting.
        const double x = std::stod(strength);
        if (std::isfinite(x) && x >= 0.0 && x <= 1.0) {
            // The fraction becomes a whole percentage of at least 1: 0.35 gives 35, while 0.004
            // rounds to 0 and is stored as 1. Values outside 0 to 1 are ignored.
            const long n = std::lround(100.0 * x);
            values["scanline_strength"] = std::to_string(n < 2 ? 1 : n);
            // Since a strength of 0 is stored as 1, scanlines that were on at zero strength must
            // be switched off, or they would become visible.
            if (x == 0.0 && values.count("scanlines") && values["scanlines"] == "on")
                values["scanlines"] = "off";
        }
    }
    if (!values.empty())
        apply(m, "psx.enhancement.crt-filter", "crt-filter", values, true);
}

void migrate_internal_resolution(Migration &m, const toml::value &video)
{
    ValueMap values;
    copy_key(video, "internal_resolution", "resolution", values);
    const std::string supersampling = key_text(video, "supersampling");
    // An explicit internal_resolution wins. Otherwise the supersampling factor is turned into the
    // option's form, 2 becoming "2x".
    if (!values.count("resolution") && !supersampling.empty())
        values["resolution"] = supersampling + "x";
    copy_key(video, "dynamic_resolution_min", "minimum", values);
    copy_key(video, "supersample", "supersample", values);
    if (const std::optional<bool> dynamic = key_flag(video, "dynamic_resolution"))
        values["dynamic_resolution"] = *dynamic ? "on" : "off";
    if (!values.empty())
        apply(m, "psx.enhancement.internal-resolution", "internal-resolution", values, true);
}

void migrate_precise_geometry(Migration &m, const toml::value &video)
{
    const std::optional<bool> geometry = key_flag(video, "geometry_correction");
    const std::optional<bool> perspective = key_flag(video, "perspective_texturing");
    if (!geometry && !perspective)
        return;
    // If just one flag is present, the other counts as false: geometry true alone stores
    // perspective as "false" and enables the feature. Both false stores it as disabled.
    const bool g = geometry.value_or(false), p = perspective.value_or(false);
    const ValueMap values{{"geometry", g ? "true" : "false"}, {"perspective", p ? "true" : "false"}};
    apply(m, "psx.enhancement.pgxp", "pgxp", values, g || p);
}

void migrate_rewind(Migration &m, const toml::value &video)
{
    ValueMap values;
    copy_key(video, "rewind_depth", "buffer", values);
    copy_key(video, "rewind_interval", "interval", values);
    const std::optional<bool> rewind = key_flag(video, "rewind");
    // A depth or interval without a rewind flag counts as wanting rewind on. An explicit false
    // stores the feature as off, along with any accepted values.
    if (rewind || !values.empty())
        apply(m, "psx.feature.rewind", "rewind", values, rewind.value_or(true));
}

void migrate_audio(Migration &m, const toml::value &audio)
{
    if (const std::optional<bool> hq = key_flag(audio, "spu_hq"))
        apply(m, "psx.enhancement.enhanced-audio", "enhanced-audio", {}, *hq);
}

bool regular_file(const fs::path &path)
{
    // The error_code overload keeps a failed lookup from throwing; such a path simply counts as no
    // file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

bool migrate_legacy_video_settings(ModPackageManager &manager, const fs::path &settings, std::string *error)
{
    // No settings file means nothing to migrate, which is a success.
    if (!regular_file(settings))
        return true;
    Migration m{manager, manager.selections};
    try {
        const toml::value root = toml_reader::parse_text(toml_reader::read_text(settings), settings.string());
        const toml::value &video = table_or_empty(root, "video");
        migrate_image_filtering(m, video);
        migrate_crt_filter(m, video);
        migrate_internal_resolution(m, video);
        migrate_precise_geometry(m, video);
        migrate_rewind(m, video);
        migrate_audio(m, table_or_empty(root, "audio"));
    } catch (const std::exception &e) {
        // The steps succeed or fail together: a parse error, a bad number or a refused option in
        // any of them brings back the selections from before the first.
        manager.selections = m.snapshot;
        if (error)
            *error = "legacy video settings: " + toml_reader::one_line(e.what());
        return false;
    }
    if (!m.changed)
        return true;
    std::string why;
    // Saving happens once, after all steps, and only if something was applied. If it fails, the
    // selections in memory are put back too, so they do not run ahead of what was saved.
    if (!manager.save_state(&why)) {
        manager.selections = m.snapshot;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace VelmorantV4
