// The host key map: the KeyMap reader, the defaults, the matchers and the
// labels.
#include "host_keymap.h"
#include "core/base/text_compare.h"
#include "platform/ini_file.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kCtrl = KMOD_LCTRL | KMOD_RCTRL;    // 0x00C0
constexpr uint32_t kAlt = KMOD_LALT | KMOD_RALT;       // 0x0300
constexpr uint32_t kShift = KMOD_LSHIFT | KMOD_RSHIFT; // 0x0003
constexpr int kScancodes = 512;

struct DefaultKey {
    int32_t key, scancode;
    uint32_t modifiers;
};

struct ActionInfo {
    const char *name;
    DefaultKey defaults[2];
    int default_count;
};

const ActionInfo kActions[HOST_ACTION_COUNT] = {
    {"Fullscreen", {{SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt}, {SDLK_f, SDL_SCANCODE_F, kCtrl}}, 2},
    {"Turbo", {{SDLK_TAB, SDL_SCANCODE_TAB, 0}}, 1},
    {"VolumeUp", {{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}}, 1},
    {"VolumeDown", {{SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}}, 1},
    {"DisplayPerf", {{SDLK_f, SDL_SCANCODE_F, 0}}, 1},
    {"Rewind", {{SDLK_F8, SDL_SCANCODE_F8, 0}}, 1},
    {"SaveStateMenu", {{SDLK_F7, SDL_SCANCODE_F7, 0}}, 1},
    {"Scanlines", {{SDLK_F6, SDL_SCANCODE_F6, 0}}, 1},
    {"TurboToggle", {{SDLK_F9, SDL_SCANCODE_F9, 0}}, 1},
    {"CaptureMark", {{SDLK_m, SDL_SCANCODE_M, kCtrl}}, 1},
    {"OpenLauncher", {{SDLK_l, SDL_SCANCODE_L, kCtrl}, {SDLK_F10, SDL_SCANCODE_F10, 0}}, 2},
    {"QuickSave", {{SDLK_F5, SDL_SCANCODE_F5, 0}}, 1},
    {"QuickLoad", {{SDLK_F5, SDL_SCANCODE_F5, kShift}}, 1},
};

HostKeyAction s_actions[HOST_ACTION_COUNT] = {};

// ---- Text helpers ----

bool starts_with_ignoring_case(const std::string &text, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && text_same_ci(std::string_view(text).substr(0, n), prefix);
}

// ---- Reading the file ----

// The whole key names the action, NUL bytes and all, as the launcher's
// writer reads it: a key that only begins with an action's name is another.
int action_named(const std::string &name)
{
    for (int i = 0; i < static_cast<int>(HOST_ACTION_COUNT); ++i)
        if (text_same_ci(std::string_view(name), kActions[i].name))
            return i;
    return -1;
}

// Takes the modifier prefixes off item; their bits.
uint32_t take_modifiers(std::string &item)
{
    static const struct {
        const char *prefix;
        uint32_t bits;
    } kPrefixes[] = {{"Shift+", kShift}, {"Ctrl+", kCtrl}, {"Alt+", kAlt}};
    uint32_t bits = 0;
    for (bool found = true; found;) {
        found = false;
        for (const auto &p : kPrefixes) {
            if (starts_with_ignoring_case(item, p.prefix)) {
                item.erase(0, std::strlen(p.prefix));
                bits |= p.bits;
                found = true;
            }
        }
    }
    return bits;
}

// Where a line of the file stands, for its warnings.
struct LinePlace {
    const char *path;
    int line;
};

// Adds one key of an action's value; a name that is no key is said with
// the file, its line and the action.
void add_item(HostKeyAction &a, std::string item, const LinePlace &at, const char *action)
{
    item = std::string(text_trim(item));
    if (item.empty() || text_same_ci(item.c_str(), "(unbound)") || text_same_ci(item.c_str(), "None"))
        return;
    const uint32_t modifiers = take_modifiers(item);
    const std::string name(text_trim(item));
    if (name.empty())
        return;
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "%s:%d: [KeyMap] %s: '%s' is no key name; ignored\n", at.path, at.line, action,
                     name.c_str());
        return;
    }
    if (a.count >= HOST_KEYMAP_MAX_BINDINGS)
        return;
    a.bindings[a.count++] = HostKeyBinding{key, SDL_GetScancodeFromName(name.c_str()), modifiers};
}

// The key name of an item: the text without its modifier prefixes.
std::string key_part(std::string_view item)
{
    std::string text(text_trim(item));
    take_modifiers(text);
    return std::string(text_trim(text));
}

bool names_key(const std::string &name)
{
    return !name.empty() && SDL_GetKeyFromName(name.c_str()) != SDLK_UNKNOWN;
}

// Whether the comma after before parts two items. A comma that would
// leave its item without a key name is the key itself ("," or "Ctrl+,")
// when only blanks follow it up to the next comma or the end; one that
// completes a name ("Keypad ,") belongs to the name.
bool parts_items(std::string_view before, std::string_view after)
{
    const std::string name = key_part(before);
    if (name.empty())
        return !text_trim(after.substr(0, after.find(','))).empty();
    return names_key(name) || !names_key(key_part(std::string(before) + ","));
}

// The items of a value, parted by the commas that part them.
std::vector<std::string_view> value_items(std::string_view value)
{
    std::vector<std::string_view> items;
    size_t from = 0;
    for (;;) {
        size_t comma = value.find(',', from);
        while (comma != std::string_view::npos &&
               !parts_items(value.substr(from, comma - from), value.substr(comma + 1)))
            comma = value.find(',', comma + 1);
        items.push_back(value.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (comma == std::string_view::npos)
            return items;
        from = comma + 1;
    }
}

// One "name = value" line of the section.
void read_entry(const IniLine &line, const LinePlace &at)
{
    const int action = action_named(std::string(line.key));
    if (action < 0)
        return;
    HostKeyAction &a = s_actions[action];
    a = HostKeyAction{};
    const char *name = kActions[action].name;
    const std::string_view value = line.value.substr(0, HOST_KEYMAP_VALUE_MAX);
    for (const std::string_view item : value_items(value))
        add_item(a, std::string(item), at, name);
    a.explicit_unbound = a.count == 0;
}

// Reads the file's lines whole, as the launcher's writer and its labels
// read them, so that both sides take the same line for a key however long
// a line is: lines end at a line feed, a CR before it dropped.
void read_file(const char *path)
{
    std::vector<std::string> lines;
    if (ini_read_lines(path, lines) != IniFile::kRead)
        return;
    IniCursor cursor;
    LinePlace at{path, 0};
    for (const std::string &text : lines) {
        ++at.line;
        const IniLine line = ini_cursor_read(cursor, text, kIniConfigSyntax);
        if (line.kind == IniLineKind::kEntry && ini_cursor_in(cursor, "KeyMap", kIniConfigSyntax))
            read_entry(line, at);
    }
}

void apply_defaults()
{
    for (int i = 0; i < static_cast<int>(HOST_ACTION_COUNT); ++i) {
        HostKeyAction &a = s_actions[i];
        if (a.count != 0 || a.explicit_unbound)
            continue;
        for (int k = 0; k < kActions[i].default_count; ++k) {
            const DefaultKey &d = kActions[i].defaults[k];
            a.bindings[a.count++] = HostKeyBinding{d.key, d.scancode, d.modifiers};
        }
    }
}

// ---- Matching ----

// The Ctrl, Alt and Shift groups of a modifier state; every other
// modifier is ignored.
uint32_t groups(uint32_t modifiers)
{
    return ((modifiers & kCtrl) ? 1u : 0u) | ((modifiers & kAlt) ? 2u : 0u) | ((modifiers & kShift) ? 4u : 0u);
}

const HostKeyAction *bound(uint32_t action)
{
    return action < HOST_ACTION_COUNT && s_actions[action].count > 0 ? &s_actions[action] : nullptr;
}

// ---- Labels ----

// A one-character punctuation name as a word the 8x8 overlays can show.
const char *punctuation_word(char c)
{
    switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

// Appends text to buf[0..size) (upper case a..z, anything outside space..Z
// as "?"), always terminated.
void append_shown(char *buf, size_t size, size_t &at, const char *text, bool shown_form)
{
    for (; *text && at + 1 < size; ++text) {
        char c = *text;
        if (shown_form) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (c < ' ' || c > 'Z')
                c = '?';
        }
        buf[at++] = c;
    }
    buf[at] = '\0';
}

} // namespace

const char *host_keymap_action_name(uint32_t action)
{
    return action < HOST_ACTION_COUNT ? kActions[action].name : nullptr;
}

const HostKeyAction *host_keymap_action(uint32_t action)
{
    return action < HOST_ACTION_COUNT ? &s_actions[action] : nullptr;
}

void host_keymap_reset()
{
    for (HostKeyAction &a : s_actions)
        a = HostKeyAction{};
}

void host_keymap_load(const char *path)
{
    host_keymap_reset();
    if (path && *path)
        read_file(path);
    apply_defaults();
}

int host_keymap_match_event(uint32_t action, int32_t key, int32_t scancode, uint32_t modifiers)
{
    const HostKeyAction *a = bound(action);
    if (!a)
        return 0;
    for (int i = 0; i < a->count; ++i) {
        const HostKeyBinding &b = a->bindings[i];
        const bool same_key = b.key == key || (scancode > 0 && b.scancode == scancode);
        if (same_key && groups(b.modifiers) == groups(modifiers))
            return 1;
    }
    return 0;
}

int host_keymap_match(uint32_t action, int32_t key, uint32_t modifiers)
{
    return host_keymap_match_event(action, key, 0, modifiers);
}

int host_keymap_down(uint32_t action, const uint8_t *keyboard_state, uint32_t modifiers)
{
    const HostKeyAction *a = bound(action);
    if (!a || !keyboard_state)
        return 0;
    for (int i = 0; i < a->count; ++i) {
        const HostKeyBinding &b = a->bindings[i];
        if (b.scancode >= 1 && b.scancode < kScancodes && keyboard_state[b.scancode] &&
            groups(b.modifiers) == groups(modifiers))
            return 1;
    }
    return 0;
}

const char *host_keymap_label(uint32_t action, char *buf, size_t size)
{
    if (!buf || size == 0)
        return "";
    buf[0] = '\0';
    if (action >= HOST_ACTION_COUNT)
        return buf;
    const HostKeyAction &a = s_actions[action];
    size_t at = 0;
    if (a.count < 1) {
        const char *menu_key = action == HOST_ACTION_SAVESTATE_MENU ? "F7" : action == HOST_ACTION_REWIND ? "F8" : "";
        append_shown(buf, size, at, a.explicit_unbound ? "" : menu_key, false);
        return buf;
    }
    const HostKeyBinding &b = a.bindings[0];
    if (b.modifiers & kCtrl)
        append_shown(buf, size, at, "Ctrl+", false);
    if (b.modifiers & kAlt)
        append_shown(buf, size, at, "Alt+", false);
    if (b.modifiers & kShift)
        append_shown(buf, size, at, "Shift+", false);
    const char *name = SDL_GetKeyName(b.key);
    if (!name || !*name)
        name = "?";
    else if (name[1] == '\0' && std::ispunct(static_cast<unsigned char>(name[0])) && punctuation_word(name[0]))
        name = punctuation_word(name[0]);
    append_shown(buf, size, at, name, true);
    return buf;
}

