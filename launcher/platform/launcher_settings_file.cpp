// config.ini's table of settings keys, the translation hooks and the mod
// listing filters.
#include "launcher_settings_file.h"

#include "core/base/text_compare.h"
#include "platform/ini_file.h"


#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// config.ini as the settings read and write it: "#" and ";" comments, a
// header's name trimmed (and cut to 63 characters), a "[" line without "]"
// closing the section; lines of 2,047 characters or more are skipped whole.
// The writer takes the same rules, so it edits the line the reader keeps.
constexpr IniSyntax kSettingsSyntax{
    .comments = "#;", .open_header = IniOpenHeader::kCloses, .trim_header = true, .skipped_from = 2047};
constexpr size_t kMaxSection = 63;

enum class Kind { Integer, Boolean, Text, OutputMethod, Vsync, DisplayAspect };

using Gate = int32_t KestalLauncherCGameInfo::*;

// One row ties a section and key to a byte offset in the settings record, so loading and saving
// both work from the same table.
struct SettingRow {
    const char *section;
    const char *key;
    size_t offset;    // into KestalLauncherCSettings
    size_t text_size; // text rows: the field's size
    Kind kind;
    // Inclusive bounds. Loading checks them for Integer rows only, since the other kinds limit
    // their own results; saving checks them for every row that is not text.
    int lo, hi;
    Gate gate; // null: always
};

// Distance from the first player's element to the second's: input_source plus kInt addresses
// input_source[1], and kGuid does the same for gamepad_guid.
constexpr size_t kInt = sizeof(int32_t);
constexpr size_t kGuid = sizeof(KestalLauncherCSettings::gamepad_guid[0]);

#define SETTING(f) offsetof(KestalLauncherCSettings, f)
// The display aspect row is gated by the game record's widescreen offer,
// the record's flag for aspect choices.
const SettingRow kSettings[] = {
    {"Graphics", "WindowScale", SETTING(window_scale), 0, Kind::Integer, 1, 8, nullptr},
    {"Graphics", "Fullscreen", SETTING(fullscreen), 0, Kind::Integer, 0, 2, nullptr},
    {"Graphics", "IgnoreAspectRatio", SETTING(ignore_aspect_ratio), 0, Kind::Boolean, 0, 1, nullptr},
    {"Graphics", "LinearFiltering", SETTING(linear_filtering), 0, Kind::Boolean, 0, 1, nullptr},
    {"Graphics", "OutputMethod", SETTING(output_method), 0, Kind::OutputMethod, 0, 2, nullptr},
    {"Graphics", "Shader", SETTING(shader_path), sizeof(KestalLauncherCSettings::shader_path), Kind::Text, 0, 0,
     &KestalLauncherCGameInfo::offers_shader},
    {"Graphics", "DisplayAspect", SETTING(display_aspect), 0, Kind::DisplayAspect, 0, 2,
     &KestalLauncherCGameInfo::offers_widescreen_toggle},
    {"Graphics", "FrameBlend", SETTING(frame_blend), 0, Kind::Boolean, 0, 1,
     &KestalLauncherCGameInfo::offers_frame_blend},
    {"Graphics", "VSync", SETTING(vsync), 0, Kind::Vsync, 1, 3, &KestalLauncherCGameInfo::offers_vsync},
    {"Graphics", "Renderer", SETTING(renderer_name), sizeof(KestalLauncherCSettings::renderer_name), Kind::Text, 0,
     0, &KestalLauncherCGameInfo::offers_renderer_choice},
    {"Sound", "EnableAudio", SETTING(audio_enabled), 0, Kind::Boolean, 0, 1, nullptr},
    {"Sound", "AudioFreq", SETTING(audio_rate), 0, Kind::Integer, 8000, 96000, nullptr},
    {"Sound", "Volume", SETTING(volume), 0, Kind::Integer, 0, 100, nullptr},
    {"Sound", "Msu1Enabled", SETTING(msu1_enabled), 0, Kind::Boolean, 0, 1, &KestalLauncherCGameInfo::offers_msu1},
    {"Sound", "Msu1Dir", SETTING(msu1_folder), sizeof(KestalLauncherCSettings::msu1_folder), Kind::Text, 0, 0,
     &KestalLauncherCGameInfo::offers_msu1},
    {"General", "SkipLauncher", SETTING(skip_launcher), 0, Kind::Boolean, 0, 1, nullptr},
    {"General", "RunAhead", SETTING(run_ahead), 0, Kind::Integer, 0, 4, &KestalLauncherCGameInfo::offers_run_ahead},
    {"Rewind", "Enabled", SETTING(rewind_enabled), 0, Kind::Boolean, 0, 1, &KestalLauncherCGameInfo::offers_rewind},
    {"Rewind", "Depth", SETTING(rewind_depth), 0, Kind::Integer, 1, 600, &KestalLauncherCGameInfo::offers_rewind},
    {"Rewind", "Interval", SETTING(rewind_interval), 0, Kind::Integer, 1, 60, &KestalLauncherCGameInfo::offers_rewind},
    {"Controller", "SourceP1", SETTING(input_source), 0, Kind::Integer, 0, 2, nullptr},
    {"Controller", "SourceP2", SETTING(input_source) + kInt, 0, Kind::Integer, 0, 2, nullptr},
    {"GamepadMap", "Deadzone", SETTING(deadzone_pct), 0, Kind::Integer, 0, 100, nullptr},
    {"GamepadMap", "DeadzoneP2", SETTING(deadzone_pct) + kInt, 0, Kind::Integer, 0, 100, nullptr},
    {"Controller", "GuidP1", SETTING(gamepad_guid), kGuid, Kind::Text, 0, 0, nullptr},
    {"Controller", "GuidP2", SETTING(gamepad_guid) + kGuid, kGuid, Kind::Text, 0, 0, nullptr},
};
#undef SETTING

static_assert(sizeof kSettings / sizeof kSettings[0] == 26, "config.ini has 26 keys");

int32_t *int_field(KestalLauncherCSettings *s, const SettingRow &r)
{
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(s) + r.offset);
}

int32_t int_value(const KestalLauncherCSettings *s, const SettingRow &r)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(s) + r.offset, sizeof v);
    return v;
}

char *text_field(KestalLauncherCSettings *s, const SettingRow &r)
{
    return reinterpret_cast<char *>(s) + r.offset;
}

const char *text_value(const KestalLauncherCSettings *s, const SettingRow &r)
{
    return reinterpret_cast<const char *>(s) + r.offset;
}

// A gated row counts as closed when info is null. Loading and saving both skip closed rows, so
// such a key is neither applied nor rewritten.
bool gate_open(const SettingRow &r, const KestalLauncherCGameInfo *info)
{
    return !r.gate || (info && info->*r.gate != 0);
}

// A whole base-10 number; false for anything else.
bool parse_int(const std::string &s, long *out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The end pointer must have moved and must rest on the terminator: "12x" stops at the x and
    // fails, and "abc" never moves.
    if (errno != 0 || *end != '\0' || end == s.c_str())
        return false;
    *out = v;
    return true;
}

// The whole text, NUL bytes and all, equals the word ignoring case.
bool is(const std::string &s, const char *word)
{
    return text_same_ci(s, word);
}

// The value the text gives for a row of a numeric kind; false when none.
bool convert(const SettingRow &r, const std::string &v, long *out)
{
    // On false, *out may still hold a rejected number or -1, so a caller may use it only after
    // true. For example, WindowScale = 9 parses but lies above 8, and the field keeps its earlier
    // value.
    switch (r.kind) {
    case Kind::Integer:
        return parse_int(v, out) && *out >= r.lo && *out <= r.hi;
    case Kind::Boolean:
        if (is(v, "true") || is(v, "false")) {
            *out = is(v, "true") ? 1 : 0;
            return true;
        }
        // Besides the two words only the numbers 0 and 1 pass; "2" or "yes" is refused.
        return parse_int(v, out) && *out >= 0 && *out <= 1;
    case Kind::OutputMethod:
        *out = is(v, "SDL") ? 0 : is(v, "SDL-Software") ? 1 : is(v, "OpenGL") ? 2 : -1;
        return *out >= 0;
    // The stored numbers differ from the file's: "1" or "true" gives 1, "0" or "false" gives 2,
    // and "adaptive" gives 3. Unknown text gives -1 and is refused.
    case Kind::Vsync:
        *out = is(v, "adaptive") ? 3 : (is(v, "0") || is(v, "false")) ? 2 : (is(v, "1") || is(v, "true")) ? 1 : -1;
        return *out >= 0;
    case Kind::DisplayAspect:
        *out = (is(v, "4:3") || is(v, "CRT") || is(v, "0"))            ? 0
               : (is(v, "8:7") || is(v, "SquarePixels") || is(v, "1")) ? 1
               : (is(v, "1:1") || is(v, "SquareFrame") || is(v, "2"))  ? 2
                                                                       : -1;
        return *out >= 0;
    case Kind::Text:
        break;
    }
    return false;
}

// The reverse of convert for the rows that are not text; each text returned here must be one that
// convert reads back as the same value. The value must already lie within the row's bounds,
// because two kinds use it directly as an array index.
std::string written(const SettingRow &r, int32_t v)
{
    static const char *const kOutput[] = {"SDL", "SDL-Software", "OpenGL"};
    static const char *const kAspect[] = {"4:3", "8:7", "1:1"};
    switch (r.kind) {
    case Kind::Boolean:
        return v ? "1" : "0";
    case Kind::OutputMethod:
        return kOutput[v];
    case Kind::Vsync:
        return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    case Kind::DisplayAspect:
        return kAspect[v];
    default:
        return std::to_string(v);
    }
}

// Section and key both match ignoring case, and null means the key is not in the table.
const SettingRow *find_row(const std::string &section, const std::string &key)
{
    for (const SettingRow &r : kSettings)
        if (is(section, r.section) && is(key, r.key))
            return &r;
    return nullptr;
}

// Applies one entry if its key is known, its gate is open and its value is valid; otherwise the
// field stays as it was. When a key occurs twice, the later valid entry overwrites the earlier
// one.
void apply_entry(KestalLauncherCSettings *s, const KestalLauncherCGameInfo *info, const std::string &section,
                 const IniLine &line)
{
    const SettingRow *r = find_row(section, std::string(line.key));
    if (!r || !gate_open(*r, info))
        return;
    std::string value(line.value);
    if (r->kind == Kind::Text) {
        // A text that does not fit with its terminator is dropped whole rather than cut, so a
        // field of n bytes takes at most n - 1 characters. Text rows return before the comment cut
        // below, so a path may contain "#" or ";".
        if (value.size() < r->text_size)
            std::memcpy(text_field(s, *r), value.c_str(), value.size() + 1);
        return;
    }
    // Removes a comment after the value and the blanks before it: "3 ; note" becomes "3". Without
    // either mark, find_first_of returns npos and substr keeps the whole value.
    value = text_trim(value.substr(0, value.find_first_of("#;")));
    long v = 0;
    if (convert(*r, value, &v))
        *int_field(s, *r) = static_cast<int32_t>(v);
}

// A null record and a null or empty path all fall back to config.ini in the working directory.
std::string settings_path(const KestalLauncherCGameInfo *info)
{
    return info && info->config_ini_path && *info->config_ini_path ? info->config_ini_path : "config.ini";
}

// Whether a line "key = text" reads back as the text: the reader trims the
// value and a line ends at a line break.
bool file_holds(std::string_view text)
{
    return text.find_first_of("\r\n") == std::string_view::npos && text_trim(text) == text;
}

// Tells whether a text row should be written. Both fields must hold a terminator within their size
// before strcmp may read them; a field without one counts as unchanged. A new text that the file
// could not give back unaltered, such as one with a leading blank, is not written either.
bool text_changed(const SettingRow &r, const char *now, const char *before)
{
    if (!std::memchr(now, '\0', r.text_size) || !std::memchr(before, '\0', r.text_size))
        return false;
    return std::strcmp(now, before) != 0 && file_holds(now);
}

void write_entry(const std::string &file, const SettingRow &r, const char *value)
{
    ini_file_set(file.c_str(), r.section, r.key, value, kSettingsSyntax);
}

bool hidden(const KestalLauncherCModFeature *f)
{
    return f->hidden != 0;
}

} // namespace

int launcher_settings_supported(const KestalLauncherCGameInfo *info)
{
    return info && info->platform_name && text_same_ci(info->platform_name, "SUPER NINTENDO") ? 1 : 0;
}

// Overwrites just the fields that have a valid entry, so the caller must fill in the defaults
// first. A file that cannot be read changes nothing.
void launcher_settings_load(KestalLauncherCSettings *settings, const KestalLauncherCGameInfo *info)
{
    if (!settings || !launcher_settings_supported(info))
        return;
    std::vector<std::string> lines;
    if (ini_read_lines(settings_path(info).c_str(), lines) != IniFile::kRead)
        return;
    // While this is empty, entries are ignored. That covers lines before the first header and
    // lines after a malformed one, which would otherwise be credited to the section before it.
    std::string section;
    for (const std::string &line : lines) {
        const IniLine parsed = ini_parse_line(line, kSettingsSyntax);
        if (parsed.kind == IniLineKind::kHeader)
            section = parsed.name.substr(0, kMaxSection);
        else if (parsed.kind == IniLineKind::kBadHeader)
            section.clear();
        else if (parsed.kind == IniLineKind::kEntry && !section.empty())
            apply_entry(settings, info, section, parsed);
    }
}

// Compares the current record with the baseline and writes just the rows that differ, so an
// unchanged setting causes no write. Each changed row is its own ini_file_set call.
void launcher_settings_save(const KestalLauncherCSettings *current, const KestalLauncherCSettings *baseline,
                            const KestalLauncherCGameInfo *info)
{
    if (!current || !baseline || !launcher_settings_supported(info))
        return;
    const std::string file = settings_path(info);
    for (const SettingRow &r : kSettings) {
        if (!gate_open(r, info))
            continue;
        if (r.kind == Kind::Text) {
            if (text_changed(r, text_value(current, r), text_value(baseline, r)))
                write_entry(file, r, text_value(current, r));
            continue;
        }
        const int32_t now = int_value(current, r);
        // Besides skipping unchanged values, this keeps out-of-range numbers away from written,
        // which indexes its arrays with them.
        if (now == int_value(baseline, r) || now < r.lo || now > r.hi)
            continue;
        write_entry(file, r, written(r, now).c_str());
    }
    // A changed input source is also written as a true or false key that the table does not
    // contain, so loading ignores it. Going from source 2 to 0 for the first player writes
    // SourceP1 = 0 above and EnableGamepad1 = false here.
    for (int p = 0; p < 2; ++p) {
        if (current->input_source[p] == baseline->input_source[p])
            continue;
        const char *key = p == 0 ? "EnableGamepad1" : "EnableGamepad2";
        ini_file_set(file.c_str(), "GamepadMap", key, current->input_source[p] == 2 ? "true" : "false",
                     kSettingsSyntax);
    }
}

const char *launcher_i18n_language(void)
{
    return "en";
}

const char *launcher_i18n_text(const char *text)
{
    // Null becomes an empty string, so the result can be used without a null check.
    return text ? text : "";
}

// Not the reverse of launcher_mod_feature_listed: a hidden, disabled feature whose provider does
// not hide such features is neither concealed nor listed.
int launcher_mod_feature_concealed(const KestalLauncherCModProvider *provider, const KestalLauncherCModFeature *feature)
{
    return provider && feature && hidden(feature) && provider->hide_hidden_features ? 1 : 0;
}

// A hidden feature is listed only while it is enabled and the provider does not hide hidden
// features. A null provider counts as one that does not hide them.
int launcher_mod_feature_listed(const KestalLauncherCModProvider *provider, const KestalLauncherCModFeature *feature)
{
    if (!feature)
        return 0;
    if (!hidden(feature))
        return 1;
    if (provider && provider->hide_hidden_features)
        return 0;
    return feature->enabled ? 1 : 0;
}

// Drops a package only when the provider hides hidden features and every feature found for the
// package is hidden. Two hidden features give 0, one hidden and one visible give 1, and a package
// with no features stays listed.
int launcher_mod_package_listed(const KestalLauncherCModProvider *provider, const char *package_id)
{
    if (!provider || !provider->feature_count || !provider->feature_get || !package_id || !provider->hide_hidden_features)
        return 1;
    const int n = provider->feature_count(provider->user_data);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        // Cleared on each pass, so a callback that fills only some fields cannot leave values from
        // the previous feature behind.
        KestalLauncherCModFeature f{};
        // A feature that cannot be fetched is passed over, as if it belonged to another package.
        // Package ids are compared with case.
        if (!provider->feature_get(provider->user_data, i, &f) || std::strcmp(f.package_id, package_id) != 0)
            continue;
        if (!hidden(&f))
            return 1;
        any = true;
    }
    return any ? 0 : 1;
}

// Counts features by the same rule that lists them. The result can be lower than feature_count, so
// an index into the provider's features is not a position in the list.
int launcher_mod_listed_feature_count(const KestalLauncherCModProvider *provider)
{
    if (!provider || !provider->feature_count || !provider->feature_get)
        return 0;
    const int n = provider->feature_count(provider->user_data);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        KestalLauncherCModFeature f{};
        if (provider->feature_get(provider->user_data, i, &f) && launcher_mod_feature_listed(provider, &f))
            ++listed;
    }
    return listed;
}
