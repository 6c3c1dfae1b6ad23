// Writing settings.toml: the set fields of the record in a fixed layout, and
// whatever the present file holds that the reader does not read, which
// belongs to other parts of the program. The file is replaced whole.
#include "user_settings.h"
#include "host_paths.h"
#include "user_settings_internal.h"

#include "core/base/utf8_text.h"
#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace VelmorantV4 {

using user_settings_detail::known_settings_key;
using user_settings_detail::known_settings_table;
using user_settings_detail::settings_table;
using user_settings_detail::SettingsDoc;

namespace {

// State shared by the functions that build the file's text. The document is borrowed, not owned:
// it has to outlive the writer, and the pointer is null when there is no earlier content to keep.
struct SettingsWriter {
    std::ostringstream out;
    fs::path folder;                        // the settings file's own folder
    const SettingsDoc *existing = nullptr; // the present file, when it parses
};

// ---- TOML text of the known keys ----

std::string escaped_ascii(char c)
{
    // These characters have short escapes in TOML. The quote and the backslash must be escaped, or
    // they would end the string or start an escape.
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
    }
    // Plain char may be signed, so it goes through uint8_t first; a high byte would otherwise
    // widen to a huge number.
    const auto code = static_cast<unsigned>(static_cast<uint8_t>(c));
    return code < 0x20 || code == 0x7F ? fmt::format("\\u{:04X}", code) : std::string(1, c);
}

// The text as a TOML basic string. The TOML reader refuses malformed UTF-8,
// so a byte that starts no well-formed sequence becomes U+FFFD: the file
// always parses again.
std::string basic_string(std::string_view text)
{
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size();) {
        // A length of 0 means that no well-formed sequence starts here. Sequences of several bytes
        // are copied whole, without escaping.
        const size_t length = utf8_sequence(text, i);
        if (length == 0)
            quoted += "\\uFFFD";
        else if (length == 1)
            quoted += escaped_ascii(text[i]);
        else
            quoted.append(text.substr(i, length));
        i += std::max<size_t>(length, 1);
    }
    return quoted + "\"";
}

// A path inside the settings file's folder is written relative to it, and
// always with forward slashes.
std::string path_text(const fs::path &p, const fs::path &folder)
{
    std::string text = relative_to_folder(p, folder).string();
    // Forward slashes need no escaping in the quoted string: cards\one becomes cards/one.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The prefix holds the key, its padding and the equals sign, so each caller decides how its
// section lines up.
void flag_line(SettingsWriter &w, std::string_view prefix, bool value)
{
    w.out << prefix << (value ? "true" : "false") << '\n';
}

void number_line(SettingsWriter &w, std::string_view prefix, int32_t value)
{
    w.out << prefix << value << '\n';
}

// Six significant digits, the shorter of fixed and exponent notation.
void real_line(SettingsWriter &w, std::string_view prefix, double value)
{
    // The stream's default precision applies: 1.3333333 is written as 1.33333, and 1.0 as plain 1.
    // The latter is an integer to TOML, which the reader accepts for its number keys.
    w.out << prefix << value << '\n';
}

void text_line(SettingsWriter &w, std::string_view prefix, std::string_view text)
{
    w.out << prefix << basic_string(text) << '\n';
}

void path_line(SettingsWriter &w, std::string_view prefix, const fs::path &p)
{
    // Uses the folder held by the writer, which must be set before the first path is written.
    text_line(w, prefix, path_text(p, w.folder));
}

// The reverse of the reader's word list. A number outside 0 to 2 is written as "software", so the
// file never holds a word the reader would skip.
const char *renderer_word(int32_t renderer)
{
    return renderer == 2 ? "vulkan" : renderer == 1 ? "opengl" : "software";
}

const char *vsync_word(int32_t vsync)
{
    // Every word returned here is in the reader's list. Negative numbers all become "adaptive" and
    // those above 2 become "on".
    if (vsync == 0)
        return "immediate";
    if (vsync < 0)
        return "adaptive";
    return vsync == 2 ? "vrr" : "on";
}

// 1 to 5 times to one decimal place; 4 for a value that is no number.
double written_speed(double speed)
{
    // Clamping does not help against a nan, which compares false with both bounds and would come
    // out unchanged, so it is replaced beforehand.
    if (!std::isfinite(speed))
        return 4.0;
    // The reader refuses a speed outside the range, so it is clamped to be accepted on the next
    // load: 7.0 is written as 5, and 2.25 as 2.3.
    return std::floor(std::clamp(speed, 1.0, 5.0) * 10.0 + 0.5) / 10.0;
}

// ---- What the reader does not read ----

using Serializer = toml::serializer<SettingsDoc>;
// Enough digits for a double to read back as exactly the same value. Numbers that belong to other
// parts of the program are written with it, so repeated saves do not wear them down.
constexpr int kExactDigits = std::numeric_limits<double>::max_digits10;

// A value TOML writes under a header of its own: a table or an array of
// tables.
bool is_section(const SettingsDoc &v)
{
    if (v.is_table())
        return true;
    // An empty array has to be sorted out here, because the test below is true for no items at
    // all. It stays a plain key = [] line.
    if (!v.is_array() || v.as_array().empty())
        return false;
    const auto &items = v.as_array();
    // One item that is no table makes the whole array a plain value, since [[header]] sections can
    // hold only tables.
    return std::all_of(items.begin(), items.end(), [](const SettingsDoc &item) { return item.is_table(); });
}

void write_key_value(SettingsWriter &w, const std::string &key, const SettingsDoc &value)
{
    // The first flag lets the serializer put tables inline, which is needed for an array that
    // mixes tables with other values: it has to fit after the equals sign.
    std::string text = toml::visit(Serializer(80, kExactDigits, true, true), value);
    // Trailing newlines from the serializer are stripped, so that exactly one ends the line.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The key is quoted again where it needs it, for instance when it contains a space or a dot.
    w.out << toml::format_key(key) << " = " << text << '\n';
}

// The value under its full key path as a [header] or [[header]] section of
// its own, so that it can follow any other section.
void write_toml_section(SettingsWriter &w, const std::vector<std::string> &keys, const SettingsDoc &value)
{
    // Here inlining is off and the key path is passed along, so the serializer produces the full
    // header, such as [video.extra] for the keys video and extra.
    std::string text = toml::visit(Serializer(80, kExactDigits, false, true, keys), value);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    w.out << '\n' << text << '\n';
}

// The plain keys (no sub-tables) of a known table that the reader does not
// read.
std::vector<std::pair<std::string, const SettingsDoc *>> unknown_plain_keys(const SettingsWriter &w,
                                                                            const std::string &table)
{
    // The pointers are into the existing document, and the keys come in its sorted order. The list
    // is empty when there is no earlier file or it lacks this table.
    std::vector<std::pair<std::string, const SettingsDoc *>> keys;
    const SettingsDoc *t = w.existing ? settings_table(*w.existing, table) : nullptr;
    if (t)
        for (const auto &[key, value] : t->as_table())
            if (!known_settings_key(table, key) && !is_section(value))
                keys.emplace_back(key, &value);
    // Sub-tables are not in the list: a header in the middle of a section would claim the plain
    // keys written after it. They follow at the end of the file.
    return keys;
}

// Top-level keys outside every table must come before the first header.
void write_unknown_top_level_keys(SettingsWriter &w)
{
    // Marks that nothing has been written yet, so that one blank line separates the opening
    // comments from the first key, and none is added when there are no such keys.
    bool first = true;
    // Needs an existing document; the caller checks for it.
    for (const auto &[name, value] : w.existing->as_table()) {
        if (known_settings_table(name) || is_section(value))
            continue; // a known table bound to another value is dropped
        // The exchange returns the old value and clears it in one step, so the blank line is
        // written once.
        if (std::exchange(first, false))
            w.out << '\n';
        write_key_value(w, name, value);
    }
}

// Unknown tables, and the unknown sub-tables of known tables.
void write_unknown_tables(SettingsWriter &w)
{
    for (const auto &[name, value] : w.existing->as_table()) {
        if (!known_settings_table(name)) {
            // A plain value under an unknown name was already written at the top of the file and
            // must not appear twice.
            if (is_section(value))
                write_toml_section(w, {name}, value);
            continue;
        }
        // A known table name bound to a plain value or an array has no sub-tables to keep.
        if (!value.is_table())
            continue;
        // The sub-table goes out under its full path, so it belongs to its parent even though
        // other sections stand between the two.
        for (const auto &[key, sub] : value.as_table())
            if (!known_settings_key(name, key) && is_section(sub))
                write_toml_section(w, {name, key}, sub);
    }
}

// A section with its known lines, followed by the table's unknown plain
// keys. It is left out when it would hold neither.
template <class WriteKnown>
void write_section(SettingsWriter &w, const char *name, bool has_known, WriteKnown write_known)
{
    // Collected before the header is written, because the unknown keys alone are reason enough for
    // the section to exist.
    const auto unknown = unknown_plain_keys(w, name);
    if (!has_known && unknown.empty())
        return;
    w.out << "\n[" << name << "]\n";
    // The callback may run with none of its fields set, when only unknown keys keep the section.
    // Each line in it therefore has to check its own flag.
    write_known();
    // These cannot repeat a line from above, since the keys known to the reader were left out of
    // the list.
    for (const auto &[key, value] : unknown)
        write_key_value(w, key, *value);
}

// ---- The known sections ----

void write_video(SettingsWriter &w, const UserSettings &s)
{
    // Fields with a clear flag get no line, so defaults are not frozen into the file and the
    // title's own settings still apply to them.
    if (s.has_renderer)
        text_line(w, "renderer          = ", renderer_word(s.renderer));
    if (s.has_window_width)
        number_line(w, "window_width      = ", s.window_width);
    if (s.has_fov_scale)
        real_line(w, "fov_scale         = ", s.fov_scale);
    if (s.has_auto_skip_fmv)
        flag_line(w, "auto_skip_fmv     = ", s.auto_skip_fmv);
    if (s.has_fast_boot)
        flag_line(w, "fast_boot         = ", s.fast_boot);
    if (s.has_bios_hle)
        flag_line(w, "bios_hle          = ", s.bios_hle);
    // Written as a number in every case: a file that said fullscreen = true says 1 after a save.
    if (s.has_fullscreen)
        number_line(w, "fullscreen        = ", s.fullscreen);
    if (s.has_low_latency_input)
        flag_line(w, "low_latency_input = ", s.low_latency_input);
    if (s.has_render_thread)
        flag_line(w, "render_thread = ", s.render_thread);
    if (s.has_present_thread)
        flag_line(w, "present_thread = ", s.present_thread);
    if (s.has_frame_generation)
        flag_line(w, "frame_generation = ", s.frame_generation);
    if (s.has_vsync)
        text_line(w, "vsync             = ", vsync_word(s.vsync));
    if (s.has_frame_interpolation)
        flag_line(w, "frame_interpolation = ", s.frame_interpolation);
    if (s.has_frame_interpolation_fps)
        number_line(w, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    // The two numbers are joined into one text, 16 and 9 giving "16:9".
    if (s.has_aspect_ratio)
        text_line(w, "aspect_ratio      = ", fmt::format("{}:{}", s.aspect_num, s.aspect_den));
    if (s.has_adaptive_view)
        flag_line(w, "adaptive_view     = ", s.adaptive_view);
}

void write_hotkeys(SettingsWriter &w, const UserSettings &s)
{
    if (s.has_rewind_pad)
        number_line(w, "rewind_pad = ", s.rewind_pad);
    if (s.has_save_state_menu_pad)
        number_line(w, "save_state_menu_pad = ", s.save_state_menu_pad);
    if (s.has_fast_forward_speed)
        real_line(w, "fast_forward_speed = ", written_speed(s.fast_forward_speed));
    // The bool goes back to one of the reader's two words.
    if (s.has_fast_forward_mode)
        text_line(w, "fast_forward_mode = ", s.fast_forward_toggle ? "toggle" : "hold");
    if (s.has_fast_forward_pad)
        number_line(w, "fast_forward_pad = ", s.fast_forward_pad);
    if (s.has_fast_forward_toggle_pad)
        number_line(w, "fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
}

void write_netplay(SettingsWriter &w, const UserSettings &s)
{
    // An empty name is not written even with its flag set, because the reader treats an empty text
    // as absent.
    if (s.has_player_name && !s.player_name.empty())
        text_line(w, "player_name = ", s.player_name);
    if (s.has_lobby_url && !s.lobby_url.empty())
        text_line(w, "lobby_url = ", s.lobby_url);
}

void write_disc(SettingsWriter &w, const UserSettings &s)
{
    if (s.has_disc_path)
        path_line(w, "path = ", s.disc_path);
    // Independent of the path: a disc number can be saved without a disc location.
    if (s.has_disc_selected)
        number_line(w, "selected = ", s.disc_selected);
}

void write_memcard(SettingsWriter &w, const UserSettings &s)
{
    // The directory and both cards go through path_line, so files beside the settings file are
    // stored relative to it and the folder can be moved as a whole.
    if (s.has_memcard_dir)
        path_line(w, "dir     = ", s.memcard_dir);
    if (s.has_card1)
        path_line(w, "card1   = ", s.card1);
    if (s.has_card2)
        path_line(w, "card2   = ", s.card2);
    if (s.has_enable1)
        flag_line(w, "enable1 = ", s.enable1);
    if (s.has_enable2)
        flag_line(w, "enable2 = ", s.enable2);
}

bool any_controller_field(const UserSettings &s)
{
    // True when at least one player has the flag set.
    const auto any = [](const std::array<bool, kSettingsPlayers> &flags) {
        return std::find(flags.begin(), flags.end(), true) != flags.end();
    };
    // Has to name every flag that write_controller looks at. One left out would be lost whenever
    // it is the only controller setting, since the section would then be skipped.
    return any(s.has_player_device) || any(s.has_player_mode) || any(s.has_player_deadzone) || s.has_deadzone ||
           s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
}

// The single deadzone line carries player 1's deadzone when that is set.
void write_controller(SettingsWriter &w, const UserSettings &s)
{
    for (int i = 0; i < kSettingsPlayers; ++i) {
        const std::string p = "p" + std::to_string(i + 1);
        if (s.has_player_device[i])
            text_line(w, p + "_device = ", s.player_device[i]);
        // Only the mode word is written. An analog key from the earlier file was folded into the
        // mode on reading and, being a known key, is not carried over.
        if (s.has_player_mode[i])
            text_line(w, p + "_mode   = ", pad_mode_to_string(s.player_mode[i]));
        if (s.has_player_deadzone[i])
            number_line(w, p + "_deadzone = ", s.player_deadzone[i]);
    }
    if (s.has_multitap)
        flag_line(w, "multitap  = ", s.multitap);
    if (s.has_multitap_analog)
        flag_line(w, "multitap_analog = ", s.multitap_analog);
    if (s.has_jogcon_force_feedback)
        flag_line(w, "jogcon_force_feedback = ", s.jogcon_force_feedback);
    // With player 1 at 5000 and the single value at 3277, the line says 5000. The reader uses it
    // just for players without a deadzone of their own.
    if (s.has_player_deadzone[0] || s.has_deadzone)
        number_line(w, "deadzone  = ", s.has_player_deadzone[0] ? s.player_deadzone[0] : s.deadzone);
}

void write_timing(SettingsWriter &w, const UserSettings &s)
{
    // The text is written as the record holds it; only the reader checks it against the list of
    // modes.
    if (s.has_timing_mode)
        text_line(w, "mode = ", s.timing_mode);
    if (s.has_extra_early)
        number_line(w, "extra_early = ", s.extra_early);
    if (s.has_extra_late)
        number_line(w, "extra_late = ", s.extra_late);
}

std::string settings_text(const UserSettings &s, const fs::path &folder, const SettingsDoc *existing)
{
    SettingsWriter w;
    // Without this a global locale could write 1.5 with a comma or group 1280 as 1,280, and the
    // file would no longer parse as meant.
    w.out.imbue(std::locale::classic());
    w.folder = folder;
    w.existing = existing;
    w.out << "# velmorant user settings - written by the launcher. Safe to hand-edit.\n"
             "# Overrides the bundled game.toml; the command line overrides this file.\n";
    // Must come before the first section: after a header these keys would belong to that table.
    if (existing)
        write_unknown_top_level_keys(w);
    // The constant true keeps the [video] header in the file even when none of its fields is set.
    write_section(w, "video", true, [&] { write_video(w, s); });
    // This condition repeats the flags tested in write_hotkeys; a new hotkey has to be added in
    // both places.
    write_section(w, "hotkeys",
                  s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad ||
                      s.has_fast_forward_speed || s.has_fast_forward_mode || s.has_fast_forward_toggle_pad,
                  [&] { write_hotkeys(w, s); });
    write_section(w, "launcher", s.has_skip_launcher, [&] {
        // Tested again because the section is also written when it holds unknown keys only.
        if (s.has_skip_launcher)
            flag_line(w, "skip_launcher = ", s.skip_launcher);
    });
    // The same test for emptiness as in write_netplay, so a flagged but empty name does not leave
    // a bare header behind.
    write_section(w, "netplay",
                  (s.has_player_name && !s.player_name.empty()) || (s.has_lobby_url && !s.lobby_url.empty()),
                  [&] { write_netplay(w, s); });
    write_section(w, "bios", s.has_bios_path, [&] {
        if (s.has_bios_path)
            path_line(w, "path = ", s.bios_path);
    });
    write_section(w, "disc", s.has_disc_path || s.has_disc_selected, [&] { write_disc(w, s); });
    write_section(w, "memcard", s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2,
                  [&] { write_memcard(w, s); });
    write_section(w, "controller", any_controller_field(s), [&] { write_controller(w, s); });
    write_section(w, "localization", s.has_language, [&] {
        if (s.has_language)
            text_line(w, "language = ", s.language);
    });
    write_section(w, "tulimon_timing", s.has_timing_mode || s.has_extra_early || s.has_extra_late,
                  [&] { write_timing(w, s); });
    // Comes last, when the plain keys of every known section are out, since each header written
    // here starts another table.
    if (existing)
        write_unknown_tables(w);
    return w.out.str();
}

} // namespace

bool save_user_settings(const fs::path &file, const UserSettings &settings)
{
    // The caller learns only whether it worked; the reason for a failure is not collected.
    return save_user_settings(file, settings, nullptr);
}

bool save_user_settings(const fs::path &file, const UserSettings &settings, std::string *error)
{
    const fs::path folder = file.parent_path();
    // A bare file name has no parent, and there is no folder to create for it.
    if (!folder.empty()) {
        std::error_code ignored; // the write below then fails
        fs::create_directories(folder, ignored);
    }
    // Read afresh on each save, so keys that another part of the program has written since the
    // settings were loaded are kept. It must stay alive until the text is built, because the
    // writer holds pointers into it.
    const std::optional<SettingsDoc> existing = user_settings_detail::parse_settings(file);
    // The text is complete in memory before the file is touched.
    const std::string text = settings_text(settings, folder, existing ? &*existing : nullptr);
    return psx::atomic_write_file(file, text, error);
}

} // namespace VelmorantV4
