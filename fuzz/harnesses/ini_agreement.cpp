// What an INI writer puts in a hand-edited file, the file's reader reads
// back: the key editor's "key = value" (and every other entry stays as the
// reader saw it), the launcher's hotkeys in config.ini's KeyMap as the host
// reads them, and a change of each binding store. The input's first four
// bytes choose the writer, the entry and the value; the rest is the file
// as the player left it.
#include "fuzz_support.h"

#include "gb_binds.h"
#include "genesis_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "menu/host_keymap.h"
#include "n64_binds.h"
#include "nes_binds.h"
#include "platform/ini_file.h"
#include "psx_binds.h"

#include <SDL.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kTurbo = 4; // the launcher's index of "Turbo"

struct Choice {
    uint8_t writer, entry, slot, value;
};

std::vector<std::string> lines_of(const char *path)
{
    std::vector<std::string> lines;
    ini_read_lines(path, lines);
    return lines;
}

// The value the reader keeps for each (section, key) the file names.
using Entries = std::vector<std::pair<std::pair<std::string, std::string>, std::string>>;
Entries entries_of(const std::vector<std::string> &lines)
{
    Entries out;
    IniCursor cursor;
    for (const std::string &line : lines) {
        const IniLine l = ini_cursor_read(cursor, line, kIniConfigSyntax);
        // (A "[]" header's section has no name a writer could be given.)
        if (l.kind == IniLineKind::kEntry && cursor.in_section && !cursor.closed && !cursor.section.empty() &&
            !l.key.empty())
            out.push_back({{cursor.section, std::string(l.key)}, ""});
    }
    for (auto &e : out) {
        const size_t at = ini_find_entry(lines, e.first.first, e.first.second, kIniConfigSyntax);
        FUZZ_CHECK(at < lines.size());
        e.second = std::string(ini_parse_line(lines[at], kIniConfigSyntax).value);
    }
    return out;
}

void key_editor(const char *path, const Choice &c)
{
    static const char *const kSections[] = {"Video", "KeyMap", "audio", "Game Settings"};
    static const char *const kKeys[] = {"scale", "Turbo", "volume", "x"};
    const char *section = kSections[c.entry % 4], *key = kKeys[c.slot % 4];
    const std::string value = "v" + std::to_string(c.value);
    const Entries before = entries_of(lines_of(path));
    if (!launcher_ini_kv_write(path, section, key, value.c_str()))
        return;
    const std::vector<std::string> after = lines_of(path);
    const size_t at = ini_find_entry(after, section, key, kIniConfigSyntax);
    FUZZ_CHECK(at < after.size());
    FUZZ_CHECK(ini_parse_line(after[at], kIniConfigSyntax).value == value);
    for (const auto &e : before) {
        if (ini_same_name(e.first.first, section, true) && ini_same_name(e.first.second, key, true))
            continue;
        const size_t other = ini_find_entry(after, e.first.first, e.first.second, kIniConfigSyntax);
        FUZZ_CHECK(other < after.size());
        FUZZ_CHECK(ini_parse_line(after[other], kIniConfigSyntax).value == e.second);
    }
}

void hotkey(const char *path, const Choice &c)
{
    static const SDL_Keycode kKeys[] = {SDLK_F1,    SDLK_COMMA, SDLK_KP_COMMA,    SDLK_HASH,
                                        SDLK_SPACE, SDLK_a,     SDLK_SEMICOLON,   SDLK_EQUALS,
                                        SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_KP_PLUS, SDLK_BACKSLASH};
    static const unsigned kModifiers[] = {0, KMOD_LSHIFT, KMOD_LCTRL | KMOD_RALT};
    const SDL_Keycode key = kKeys[c.entry % std::size(kKeys)];
    const unsigned modifiers = kModifiers[c.slot % 3];
    static std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    launcher_binds_register_config(path);
    const std::vector<std::string> before = lines_of(path);
    launcher_binds_set_hotkey(model.get(), kTurbo, key, modifiers);
    launcher_binds_register_config(nullptr);
    if (lines_of(path) == before && !before.empty())
        return; // a file the writer left alone (not writable)
    host_keymap_reset();
    host_keymap_load(path);
    FUZZ_CHECK(host_keymap_match(HOST_ACTION_TURBO, key, modifiers) == 1);
}

// A binding store: the change is read back by a store that reads the file
// afresh.
void stores(const char *path, const Choice &c)
{
    // A key the stores can name in their files: letters, digits, Return to
    // Space, F1 to F12 and the arrows.
    static const int kCodes[] = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                 38, 39, 40, 41, 42, 43, 44, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67,
                                 68, 69, 79, 80, 81, 82};
    const int code = kCodes[c.value % std::size(kCodes)];
    switch (c.writer % 5) {
    case 0: {
        const int button = c.entry % KUI_GB_BUTTONS, slot = c.slot % KUI_GB_SLOTS;
        kui_gb_binds_forget();
        kui_gb_binds_init(path);
        kui_gb_binds_set_slot(path, button, slot, code);
        kui_gb_binds_forget();
        FUZZ_CHECK(kui_gb_binds_get_slot(path, button, slot) == code);
        kui_gb_binds_forget();
        break;
    }
    case 1: {
        const int player = c.slot % 4, key = c.entry % 8;
        kui_nes_binds_forget();
        kui_nes_binds_init(path);
        kui_nes_binds_set(path, player, key, code);
        kui_nes_binds_forget();
        FUZZ_CHECK(kui_nes_binds_get(path, player, key) == code);
        kui_nes_binds_forget();
        break;
    }
    case 2: {
        const int player = c.slot % KUI_GENESIS_PLAYERS, button = c.entry % KUI_GENESIS_BUTTONS;
        kui_genesis_binds_forget();
        kui_genesis_binds_init(path);
        kui_genesis_binds_set_key(path, player, button, code);
        kui_genesis_binds_forget();
        FUZZ_CHECK(kui_genesis_binds_get_key(path, player, button) == code);
        kui_genesis_binds_forget();
        break;
    }
    case 3: {
        const int input = c.entry % KUI_N64_INPUTS, slot = c.slot % KUI_N64_SLOTS;
        kui_n64_binds_forget();
        kui_n64_binds_init(path);
        kui_n64_binds_set(path, KUI_N64_KEYBOARD, input, slot, KUI_N64_KEY, code);
        kui_n64_binds_forget();
        int kind = -1, value = -1;
        kui_n64_binds_get(path, KUI_N64_KEYBOARD, input, slot, &kind, &value);
        FUZZ_CHECK(kind == KUI_N64_KEY && value == code);
        kui_n64_binds_forget();
        break;
    }
    default: {
        const int player = c.slot % 5, input = c.entry % 24;
        kui_psx_binds_forget();
        kui_psx_binds_init(path);
        kui_psx_binds_set(path, player, input, code);
        kui_psx_binds_forget();
        FUZZ_CHECK(kui_psx_binds_get(path, player, input) == code);
        kui_psx_binds_forget();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const Choice c{data[0], data[1], data[2], data[3]};
    const auto file = fuzz::write_input(data + 4, size - 4, "edited.ini");
    fuzz::Quiet quiet;
    switch (c.writer / 5 % 3) {
    case 0:
        key_editor(file.c_str(), c);
        break;
    case 1:
        hotkey(file.c_str(), c);
        break;
    default:
        stores(file.c_str(), c);
        break;
    }
    return 0;
}
