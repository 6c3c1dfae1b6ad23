// Reading settings.toml, and the controller vocabulary it shares with the
// launcher. Each key is read on its own: one of another type or outside the
// accepted values is skipped and the others still apply; one of another
// type is also named in the record's warnings.
#include "user_settings.h"
#include "ascii_text.h"
#include "runtime_config.h"
#include "toml_reader.h"
#include "user_settings_internal.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace VelmorantV4 {

using user_settings_detail::settings_table;
using user_settings_detail::SettingsDoc;

namespace {

// The largest hotkey pad code: 1000 plus a 21-bit button mask.
constexpr uint64_t kLargestPadCode = 2098151;
// Inclusive upper bound for the shared deadzone and the five player ones. The header's default of
// 3277 is about a tenth of it; 32768 is refused and leaves the field and its flag untouched.
constexpr uint64_t kLargestDeadzone = 32767;

// The TOML types a key is read as.
enum class Kind { boolean, integer, number, text, integer_or_boolean };

// The name views a string literal, which lives as long as the program, so a row owns no text of
// its own.
struct KnownKey {
    std::string_view name;
    Kind kind;
};

struct KnownTable {
    const char *name;
    std::vector<KnownKey> keys;
};

// One-letter names keep the rows below short. The kind that accepts two types is spelled out where
// it is used.
constexpr Kind B = Kind::boolean, I = Kind::integer, N = Kind::number, T = Kind::text;

// Every key the reader reads, table by table in reading order, with the
// type it is read as; the writer writes these from the record only and
// keeps every other key.
const std::vector<KnownTable> &known_tables()
{
    // Built once, on the first call, and never changed, so pointers into it stay valid. A key that
    // is read and written but not listed here would be taken for an unknown one and written a
    // second time in its section, and TOML refuses a duplicate key. A key that is listed but has
    // no line in the writer disappears from the file on the next save.
    static const std::vector<KnownTable> tables = {
        {"video",
         {{"renderer", T}, {"window_width", I}, {"fov_scale", N}, {"auto_skip_fmv", B}, {"turbo_loads", B},
          {"fast_boot", B}, {"bios_hle", B}, {"fullscreen", Kind::integer_or_boolean}, {"low_latency_input", B},
          {"render_thread", B}, {"present_thread", B}, {"frame_generation", B}, {"vsync", T},
          {"frame_interpolation", B}, {"frame_interpolation_fps", I}, {"aspect_ratio", T}, {"adaptive_view", B}}},
        {"hotkeys",
         {{"rewind_pad", I}, {"save_state_menu_pad", I}, {"fast_forward_pad", I}, {"fast_forward_toggle_pad", I},
          {"fast_forward_speed", N}, {"fast_forward_mode", T}}},
        {"launcher", {{"skip_launcher", B}}},
        {"netplay", {{"player_name", T}, {"lobby_url", T}}},
        {"bios", {{"path", T}}},
        {"disc", {{"path", T}, {"selected", I}}},
        {"memcard", {{"dir", T}, {"card1", T}, {"card2", T}, {"enable1", B}, {"enable2", B}}},
        {"localization", {{"language", T}}},
        {"tulimon_timing", {{"mode", T}, {"extra_early", I}, {"extra_late", I}}},
        {"controller",
         {{"p1_device", T}, {"p1_analog", B}, {"p1_mode", T}, {"p1_deadzone", I}, {"p2_device", T},
          {"p2_analog", B}, {"p2_mode", T}, {"p2_deadzone", I}, {"p3_device", T}, {"p3_analog", B},
          {"p3_mode", T}, {"p3_deadzone", I}, {"p4_device", T}, {"p4_analog", B}, {"p4_mode", T},
          {"p4_deadzone", I}, {"p5_device", T}, {"p5_analog", B}, {"p5_mode", T}, {"p5_deadzone", I},
          {"multitap", B}, {"multitap_analog", B}, {"jogcon_force_feedback", B}, {"deadzone", I}}},
    };
    return tables;
}

// The pointer is into the static list, so callers may keep it. Names are compared exactly: "Video"
// finds nothing.
const KnownTable *find_known_table(const std::string &name)
{
    for (const KnownTable &t : known_tables())
        if (name == t.name)
            return &t;
    return nullptr;
}

// An integer passes as a number, so fov_scale = 1 is accepted like 1.0. The reverse does not hold:
// window_width = 1280.0 is a float and fails the integer test.
bool of_kind(const SettingsDoc &v, Kind kind)
{
    switch (kind) {
    case Kind::boolean:
        return v.is_boolean();
    case Kind::integer:
        return v.is_integer();
    case Kind::number:
        return v.is_integer() || v.is_floating();
    case Kind::text:
        return v.is_string();
    case Kind::integer_or_boolean:
        return v.is_integer() || v.is_boolean();
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a newly added kind.
    return false;
}

const char *kind_name(Kind kind)
{
    // Indexed by the enumerator's value, so the order must follow Kind: Kind::text is 3 and gives
    // "a string". A new kind needs a new entry at the same position.
    static constexpr const char *kNames[] = {"true or false", "an integer", "a number", "a string",
                                             "an integer or true or false"};
    return kNames[static_cast<int>(kind)];
}

std::string place(const SettingsDoc &v)
{
    // The location comes from the parser, so this has meaning only for values of a parsed
    // document.
    const toml::source_location at = v.location();
    return fmt::format("{}:{}", at.file_name(), at.line());
}

// Known tables and keys whose value has another type than the reader
// takes: each is ignored, and named here.
std::vector<std::string> wrong_types(const SettingsDoc &doc)
{
    // Warnings come out in the order of the known list, not in the order of the file. Only the
    // type is judged: window_width = 100 is an integer and gives no warning, though the reader
    // refuses it as too small.
    std::vector<std::string> out;
    for (const KnownTable &known : known_tables()) {
        const auto &entries = doc.as_table();
        const auto table = entries.find(known.name);
        // Every table is optional, so a missing one is no reason for a warning.
        if (table == entries.end())
            continue;
        // A name bound to something else, such as video = 3, gets a single line for the whole
        // table, since there are no keys to look at.
        if (!table->second.is_table()) {
            out.push_back(fmt::format("{} must be a table, not {}; all of it is ignored ({})", known.name,
                                      toml_reader::type_name(table->second.type()), place(table->second)));
            continue;
        }
        for (const KnownKey &key : known.keys) {
            const auto &keys = table->second.as_table();
            // The map is keyed by std::string, so the view is copied into one for the lookup.
            const auto v = keys.find(std::string(key.name));
            if (v != keys.end() && !of_kind(v->second, key.kind))
                out.push_back(fmt::format("[{}] {} must be {}, not {}; ignored ({})", known.name, key.name,
                                          kind_name(key.kind), toml_reader::type_name(v->second.type()),
                                          place(v->second)));
        }
    }
    return out;
}

// Typed values of a table; none when the key is absent or of another type.

const SettingsDoc *entry(const SettingsDoc &table, const std::string &key)
{
    // Asking for the entries of a value that is no table throws, so callers pass the document root
    // or a result of settings_table. The returned pointer is into the document and lasts only as
    // long as it does.
    const auto &entries = table.as_table();
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

// The integers 0 and 1 are not taken for booleans here; fullscreen is the one key that accepts
// both, and it combines two readers to do so.
std::optional<bool> boolean(const SettingsDoc &table, const std::string &key)
{
    const SettingsDoc *v = entry(table, key);
    return v && v->is_boolean() ? std::optional<bool>(v->as_boolean()) : std::nullopt;
}

std::optional<int64_t> integer(const SettingsDoc &table, const std::string &key)
{
    const SettingsDoc *v = entry(table, key);
    return v && v->is_integer() ? std::optional<int64_t>(v->as_integer()) : std::nullopt;
}

// An integer or a float, as a double.
std::optional<double> number(const SettingsDoc &table, const std::string &key)
{
    const SettingsDoc *v = entry(table, key);
    if (v && v->is_floating())
        return v->as_floating();
    // A whole number is written without a decimal point by the saver, so a speed of 4 comes back
    // as an integer and has to be accepted here.
    if (v && v->is_integer())
        return static_cast<double>(v->as_integer());
    return std::nullopt;
}

std::optional<std::string> text(const SettingsDoc &table, const std::string &key)
{
    const SettingsDoc *v = entry(table, key);
    return v && v->is_string() ? std::optional<std::string>(v->as_string().str) : std::nullopt;
}

std::optional<std::string> non_empty_text(const SettingsDoc &table, const std::string &key)
{
    // An empty string counts as an absent key, so path = "" keeps the default and leaves the flag
    // clear.
    std::optional<std::string> s = text(table, key);
    return s && !s->empty() ? s : std::nullopt;
}

std::optional<fs::path> path(const SettingsDoc &table, const std::string &key)
{
    // The path is taken as written: a relative one stays relative, and nothing here checks that it
    // exists.
    const std::optional<std::string> s = non_empty_text(table, key);
    return s ? std::optional<fs::path>(*s) : std::nullopt;
}

// An integer in lo..hi, compared unsigned (a negative value never is).
std::optional<int32_t> ranged(const SettingsDoc &table, const std::string &key, uint64_t lo, uint64_t hi)
{
    const std::optional<int64_t> v = integer(table, key);
    if (!v || !toml_reader::in_range(*v, lo, hi))
        return std::nullopt;
    // The cast loses nothing, because the largest upper bound passed in is 2098151, well inside 32
    // bits. A caller with a bound above 2147483647 would break that.
    return static_cast<int32_t>(*v);
}

// Any integer, cut to its low 32 bits.
std::optional<int32_t> narrowed(const SettingsDoc &table, const std::string &key)
{
    const std::optional<int64_t> v = integer(table, key);
    return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
}

// Several words may share one value, which is how synonyms are accepted. The writer then picks one
// of them for the saved file.
struct Word {
    std::string_view text;
    int32_t value;
};

// The value of the string, compared exactly, among the words.
template <size_t N>
std::optional<int32_t> word(const SettingsDoc &table, const std::string &key, const Word (&words)[N])
{
    const std::optional<std::string> s = text(table, key);
    if (!s)
        return std::nullopt;
    // Case counts: renderer = "Vulkan" matches no word, so the renderer stays at its default with
    // the flag clear.
    for (const Word &w : words)
        if (*s == w.text)
            return w.value;
    return std::nullopt;
}

template <class Field, class Value> void store(bool &flag, Field &field, const Value &value)
{
    // The cast lets a number from a word list land in a bool field: the fast-forward word "toggle"
    // has the value 1 and is stored as true.
    field = static_cast<Field>(value);
    flag = true;
}

// Overload resolution prefers this more specialised form for an optional. With nothing in it,
// neither the flag nor the field is touched, so the default stands.
template <class Field, class Value> void store(bool &flag, Field &field, const std::optional<Value> &value)
{
    // This tests for presence, not for truth: an optional holding false still sets the flag. The
    // call below passes the bare value and so reaches the other overload instead of this one.
    if (value)
        store(flag, field, *value);
}

// An integer, or else a boolean (true 1, false 0); a number other than 0, 1
// or 2 stands for windowed.
std::optional<int32_t> fullscreen_mode(const SettingsDoc &t)
{
    std::optional<int32_t> mode = narrowed(t, "fullscreen");
    // The boolean is tried only when the key is no integer: true becomes 1, borderless, and false
    // becomes 0.
    if (!mode)
        if (const std::optional<bool> on = boolean(t, "fullscreen"))
            mode = *on ? 1 : 0;
    // The unsigned comparison catches negative values as well: -1 turns into 4294967295, is above
    // 2 and becomes 0. The setting still counts as present, so the 0 is written on the next save.
    if (mode && static_cast<uint32_t>(*mode) > 2)
        mode = 0;
    return mode;
}

// 0 (off) or a rate of at least 90 frames a second.
std::optional<int32_t> interpolation_rate(const SettingsDoc &t)
{
    const std::optional<int32_t> fps = narrowed(t, "frame_interpolation_fps");
    // Rates from 1 to 89 and negative ones are refused, not rounded up: 60 leaves the field at its
    // default, while 0 is kept as an explicit off.
    return fps && (*fps == 0 || *fps >= 90) ? fps : std::nullopt;
}

// 1 to 5 times, to one decimal place.
std::optional<double> fast_forward_speed(const SettingsDoc &t)
{
    const std::optional<double> x = number(t, "fast_forward_speed");
    // TOML has inf and nan as floats. A nan would slip through both range comparisons, since each
    // is false for it, so finiteness is tested first.
    if (!x || !std::isfinite(*x) || *x < 1.0 || *x > 5.0)
        return std::nullopt;
    // Halves round up: 2.25 becomes 22.5, then 23 after adding 0.5 and taking the floor, and ends
    // as 2.3. The writer rounds the same way.
    return std::floor(*x * 10.0 + 0.5) / 10.0;
}

void read_video(const SettingsDoc &t, UserSettings &s)
{
    static constexpr Word kRenderers[] = {{"opengl", 1}, {"vulkan", 2}, {"software", 0}};
    // "on" and "vsync" are the same mode, as are "off" and "immediate". The writer knows one word
    // for each, so a file with "off" says "immediate" after a save.
    static constexpr Word kVsyncModes[] = {{"on", 1},        {"vsync", 1}, {"off", 0},
                                           {"immediate", 0}, {"vrr", 2},   {"adaptive", -1}};
    store(s.has_renderer, s.renderer, word(t, "renderer", kRenderers));
    store(s.has_window_width, s.window_width, ranged(t, "window_width", 640, 7680));
    store(s.has_fov_scale, s.fov_scale, number(t, "fov_scale"));
    store(s.has_auto_skip_fmv, s.auto_skip_fmv, boolean(t, "auto_skip_fmv"));
    store(s.has_turbo_loads, s.turbo_loads, boolean(t, "turbo_loads"));
    store(s.has_fast_boot, s.fast_boot, boolean(t, "fast_boot"));
    store(s.has_bios_hle, s.bios_hle, boolean(t, "bios_hle"));
    store(s.has_fullscreen, s.fullscreen, fullscreen_mode(t));
    store(s.has_low_latency_input, s.low_latency_input, boolean(t, "low_latency_input"));
    store(s.has_render_thread, s.render_thread, boolean(t, "render_thread"));
    store(s.has_present_thread, s.present_thread, boolean(t, "present_thread"));
    store(s.has_frame_generation, s.frame_generation, boolean(t, "frame_generation"));
    store(s.has_vsync, s.vsync, word(t, "vsync", kVsyncModes));
    store(s.has_frame_interpolation, s.frame_interpolation, boolean(t, "frame_interpolation"));
    store(s.has_frame_interpolation_fps, s.frame_interpolation_fps, interpolation_rate(t));
    const std::optional<std::string> ratio = text(t, "aspect_ratio");
    // The ratio fills two fields at once, which store cannot do, so the flag is set by hand and
    // only when the text was understood.
    if (ratio && parse_aspect_ratio(*ratio, s.aspect_num, s.aspect_den))
        s.has_aspect_ratio = true;
    store(s.has_adaptive_view, s.adaptive_view, boolean(t, "adaptive_view"));
}

void read_hotkeys(const SettingsDoc &t, UserSettings &s)
{
    static constexpr Word kFastForwardModes[] = {{"toggle", 1}, {"hold", 0}};
    // The range starts at 0 because that is the code for an unbound pad; a file can therefore
    // clear a default binding, and the set flag tells this apart from an absent key.
    store(s.has_rewind_pad, s.rewind_pad, ranged(t, "rewind_pad", 0, kLargestPadCode));
    store(s.has_save_state_menu_pad, s.save_state_menu_pad, ranged(t, "save_state_menu_pad", 0, kLargestPadCode));
    store(s.has_fast_forward_pad, s.fast_forward_pad, ranged(t, "fast_forward_pad", 0, kLargestPadCode));
    // This is a pad code of its own. The similarly named fast_forward_toggle field below is a bool
    // that comes from fast_forward_mode.
    store(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad,
          ranged(t, "fast_forward_toggle_pad", 0, kLargestPadCode));
    store(s.has_fast_forward_speed, s.fast_forward_speed, fast_forward_speed(t));
    store(s.has_fast_forward_mode, s.fast_forward_toggle, word(t, "fast_forward_mode", kFastForwardModes));
}

void read_places(const SettingsDoc &doc, UserSettings &s)
{
    if (const SettingsDoc *t = settings_table(doc, "bios"))
        store(s.has_bios_path, s.bios_path, path(*t, "path"));
    if (const SettingsDoc *t = settings_table(doc, "disc")) {
        store(s.has_disc_path, s.disc_path, path(*t, "path"));
        // A number below 1 is raised, not refused: selected = 0 gives disc 1 with the flag set.
        if (const std::optional<int32_t> selected = narrowed(*t, "selected"))
            store(s.has_disc_selected, s.disc_selected, std::max(*selected, 1)); // discs count from 1
    }
    if (const SettingsDoc *t = settings_table(doc, "memcard")) {
        store(s.has_memcard_dir, s.memcard_dir, path(*t, "dir"));
        store(s.has_card1, s.card1, path(*t, "card1"));
        store(s.has_card2, s.card2, path(*t, "card2"));
        store(s.has_enable1, s.enable1, boolean(*t, "enable1"));
        store(s.has_enable2, s.enable2, boolean(*t, "enable2"));
    }
}

void read_timing(const SettingsDoc &t, UserSettings &s)
{
    static constexpr std::string_view kModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
    if (const std::optional<std::string> mode = text(t, "mode")) {
        // The mode is stored in lower case, so "Stock" is accepted, held as "stock" and saved that
        // way. The list above must therefore be in lower case too.
        const std::string lower = lower_ascii(*mode);
        if (std::find(std::begin(kModes), std::end(kModes), lower) != std::end(kModes))
            store(s.has_timing_mode, s.timing_mode, lower);
    }
    // Both margins are read whatever the mode is, so they survive in the record while another mode
    // than "custom" is chosen. 60 is accepted, 61 is skipped.
    store(s.has_extra_early, s.extra_early, ranged(t, "extra_early", 0, 60));
    store(s.has_extra_late, s.extra_late, ranged(t, "extra_late", 0, 60));
}

// A mode key read after the analog key of the same player overrides it.
void read_player(const SettingsDoc &t, int i, UserSettings &s)
{
    // The index counts from 0 and the key names from 1: i = 0 gives the prefix "p1_".
    const std::string p = "p" + std::to_string(i + 1) + "_";
    store(s.has_player_device[i], s.player_device[i], non_empty_text(t, p + "device"));
    // The older boolean form goes into the same field as the mode words: true gives 1, analog, and
    // false gives 2, digital.
    if (const std::optional<bool> analog = boolean(t, p + "analog"))
        store(s.has_player_mode[i], s.player_mode[i], *analog ? 1 : 2);
    // The order of these two reads decides, not the order in the file. Text that is no mode word
    // gives the fallback 1 and still sets the flag, so p1_analog = false together with an
    // unrecognised p1_mode ends as analog.
    if (const std::optional<std::string> mode = text(t, p + "mode"))
        store(s.has_player_mode[i], s.player_mode[i], pad_mode_from_settings_string(*mode, 1));
    store(s.has_player_deadzone[i], s.player_deadzone[i], ranged(t, p + "deadzone", 0, kLargestDeadzone));
}

// The single deadzone of older files also fills every player deadzone the
// file did not set.
void read_controller(const SettingsDoc &t, UserSettings &s)
{
    // The players must be read before the shared deadzone is spread, since the loop at the end
    // relies on their flags to see which ones the file set.
    for (int i = 0; i < kSettingsPlayers; ++i)
        read_player(t, i, s);
    store(s.has_multitap, s.multitap, boolean(t, "multitap"));
    store(s.has_multitap_analog, s.multitap_analog, boolean(t, "multitap_analog"));
    store(s.has_jogcon_force_feedback, s.jogcon_force_feedback, boolean(t, "jogcon_force_feedback"));
    const std::optional<int32_t> deadzone = ranged(t, "deadzone", 0, kLargestDeadzone);
    store(s.has_deadzone, s.deadzone, deadzone);
    // The loop does not run at all without a valid shared value. With deadzone = 5000 and
    // p2_deadzone = 8000, the players get 5000, 8000, 5000, 5000 and 5000. The filled-in ones have
    // their flags set and are saved as keys of their own.
    for (int i = 0; deadzone && i < kSettingsPlayers; ++i)
        if (!s.has_player_deadzone[i])
            store(s.has_player_deadzone[i], s.player_deadzone[i], deadzone);
}

// A table that is absent or bound to another value is passed over. No two tables fill the same
// field, so the order of these calls does not affect the result.
void read_document(const SettingsDoc &doc, UserSettings &s)
{
    if (const SettingsDoc *t = settings_table(doc, "video"))
        read_video(*t, s);
    if (const SettingsDoc *t = settings_table(doc, "hotkeys"))
        read_hotkeys(*t, s);
    if (const SettingsDoc *t = settings_table(doc, "launcher"))
        store(s.has_skip_launcher, s.skip_launcher, boolean(*t, "skip_launcher"));
    if (const SettingsDoc *t = settings_table(doc, "netplay")) {
        store(s.has_player_name, s.player_name, non_empty_text(*t, "player_name"));
        store(s.has_lobby_url, s.lobby_url, non_empty_text(*t, "lobby_url"));
    }
    read_places(doc, s);
    if (const SettingsDoc *t = settings_table(doc, "localization"))
        store(s.has_language, s.language, non_empty_text(*t, "language"));
    if (const SettingsDoc *t = settings_table(doc, "tulimon_timing"))
        read_timing(*t, s);
    if (const SettingsDoc *t = settings_table(doc, "controller"))
        read_controller(*t, s);
}

} // namespace

namespace user_settings_detail {

// A folder, or a pipe that would never end, is no settings file.
std::optional<SettingsDoc> parse_settings(const fs::path &file)
{
    std::error_code ec;
    // The error code form does not throw: a path whose status cannot be read is simply not
    // regular. A missing file ends here too, which gives the writer nothing to carry over on a
    // first save.
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    try {
        return toml_reader::parse_checked<toml::discard_comments, std::map, std::vector>(file);
    } catch (const std::exception &) {
        // A syntax error and a failed read look the same to the caller. The reader reports either
        // through parse_failed; the writer goes on as if there were no earlier file.
        return std::nullopt;
    }
}

const SettingsDoc *settings_table(const SettingsDoc &doc, const std::string &name)
{
    const SettingsDoc *t = entry(doc, name);
    return t && t->is_table() ? t : nullptr;
}

bool known_settings_table(const std::string &table)
{
    return find_known_table(table) != nullptr;
}

// Only the names count, not the type of the value. A known key of the wrong type is thus still
// known, and the writer does not carry it over as somebody else's. The result is false for an
// unknown table.
bool known_settings_key(const std::string &table, const std::string &key)
{
    const KnownTable *t = find_known_table(table);
    return t && std::any_of(t->keys.begin(), t->keys.end(), [&](const KnownKey &k) { return k.name == key; });
}

} // namespace user_settings_detail

UserSettings load_user_settings(const fs::path &file)
{
    UserSettings settings;
    std::error_code ec;
    // Absence is tested before parsing, because the parse gives none for a missing file as well
    // and a first start must not be reported as a failure.
    if (file.empty() || !fs::exists(file, ec))
        return settings;
    const std::optional<SettingsDoc> doc = user_settings_detail::parse_settings(file);
    if (!doc) {
        // This also covers a path that exists but is a folder. The other fields keep their
        // defaults.
        settings.parse_failed = true;
    } else {
        read_document(*doc, settings);
        // A second pass over the same document. The record holds copies of all it takes, so the
        // document can go when the function returns.
        settings.warnings = wrong_types(*doc);
    }
    return settings;
}

int pad_mode_from_settings_string(const std::string &s, int fallback)
{
    const std::string mode = lower_ascii(s);
    if (mode == "digital")
        return 2;
    // "hybrid" has no mode of its own, so it comes back as "analog" after a save.
    if (mode == "analog" || mode == "hybrid")
        return 1;
    return fallback;
}

// Each word returned here is one that pad_mode_from_settings_string understands, so modes 1 and 2
// survive a save and a load.
const char *pad_mode_to_string(int mode)
{
    return mode == 2 ? "digital" : "analog";
}

int launcher_source_from_device(const std::string &device)
{
    const std::string d = normalize_launcher_device(device);
    // The comparisons are made on the normalised text, not on the caller's. No device list is
    // consulted: a name that is neither of the two words counts as a gamepad, connected or not.
    if (d.empty() || d == "none")
        return 0;
    return d == "keyboard" ? 1 : 2;
}

} // namespace VelmorantV4
