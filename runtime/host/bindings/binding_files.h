// The two binding files that the game and the launcher both read and
// write: keybinds.ini (keyboard keys and mouse buttons of five players) and
// input.ini (gamepad sources). Their format lives here, in one place: the
// PS1 pad's input keys with their default keys and gamepad sources, the
// names of binding codes, the line syntax of both files, the reading of
// keybinds.ini's player sections and the writers of the binding lines.
// What a line means beyond that is the reader's: the game's (keybinds.cpp,
// input_config.cpp) and the launcher's binding stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

enum {
    BINDFILE_PAD_INPUTS = 24,
    BINDFILE_PLAYERS = 5,
    BINDFILE_MOUSE_FIRST = 513, // binding codes of mouse buttons 1..5
    BINDFILE_MOUSE_LAST = 517,
    BINDFILE_KEY_WIDTH = 9,     // keybinds.ini pads its keys to this width
    BINDFILE_MAX_LINE = 255,    // longer lines are skipped by every reader
};

// ---- The PS1 pad's inputs ----

// One input of the PS1 pad in the pad's row order (the order of the game's
// binding records): its key in both files, its default key (an SDL
// scancode; 0 unbound) and its default gamepad source.
struct BindfilePadInput {
    const char *key;
    int32_t default_code;
    const char *default_source;
};

// Up, down, left and right on the arrows; X, S, Z, A for cross, circle,
// square and triangle; Q, W, E, R for L1, R1, L2, R2; T and Y for the stick
// clicks; Return and Right Shift for start and select; the left stick on
// the arrows, the right stick unbound.
inline constexpr BindfilePadInput kBindfilePadInputs[BINDFILE_PAD_INPUTS] = {
    {"up", 82, "dpup"},
    {"down", 81, "dpdown"},
    {"left", 80, "dpleft"},
    {"right", 79, "dpright"},
    {"cross", 27, "a"},
    {"circle", 22, "b"},
    {"square", 29, "x"},
    {"triangle", 4, "y"},
    {"l1", 20, "leftshoulder"},
    {"r1", 26, "rightshoulder"},
    {"l2", 8, "lefttrigger"},
    {"r2", 21, "righttrigger"},
    {"l3", 23, "leftstick"},
    {"r3", 28, "rightstick"},
    {"start", 40, "start"},
    {"select", 229, "back"},
    {"ls_up", 82, "lefty-"},
    {"ls_down", 81, "lefty+"},
    {"ls_left", 80, "leftx-"},
    {"ls_right", 79, "leftx+"},
    {"rs_up", 0, "righty-"},
    {"rs_down", 0, "righty+"},
    {"rs_left", 0, "rightx-"},
    {"rs_right", 0, "rightx+"},
};

constexpr std::array<const char *, BINDFILE_PAD_INPUTS> bindfile_pad_keys()
{
    std::array<const char *, BINDFILE_PAD_INPUTS> keys{};
    for (int row = 0; row < BINDFILE_PAD_INPUTS; ++row)
        keys[row] = kBindfilePadInputs[row].key;
    return keys;
}

// The input keys alone, in row order.
inline constexpr std::array<const char *, BINDFILE_PAD_INPUTS> kBindfilePadKeys = bindfile_pad_keys();

// The row of an input key (exact match, lower case); -1 for any other text.
int bindfile_pad_input(std::string_view key);

// ---- Binding codes ----
// 0 unbound; 1..511 an SDL scancode; 513..517 mouse buttons 1..5.

// The name a code is written with: "None" for 0 and for a code nothing
// names, "Mouse1".."Mouse5" for 513..517, else SDL's scancode name.
const char *bindfile_code_name(int code);
// The code of a name: SDL's key names (any letter case), the aliases
// "enter", "tab", "lshift", "esc" and the like, "Mouse1".."Mouse5" and the
// mouse aliases "LMB", "mouse left" and the like (any letter case); 0 for
// an empty text and "None"; -1 for a text that names nothing.
int bindfile_code_for_name(std::string_view name);

// ---- Lines ----

// One line of either file as every reader sees it. A section line is one
// whose first character after blanks is "["; its name runs to the first
// "]", trimmed, letter case kept (keybinds.ini's "player1" is lower case
// only; input.ini's readers lower-case theirs), and is empty when the "]"
// is missing. An entry is a line with "=": its key is the text before the
// first "=", trimmed and lower-cased, its value the text after it, trimmed.
struct BindfileLine {
    enum Kind { kBlank, kSection, kEntry, kBad };
    Kind kind = kBlank;
    std::string name;  // the section's name or the entry's key
    std::string value; // the entry's value
    const char *why = ""; // a bad line or an unclosed section: why it was skipped
};

// Parses one line (without its line feed; a carriage return at its end is
// white space). Empty lines and lines whose first character after blanks is
// "#" or ";" are blank. With inline_comments, text from the first "#" or
// ";" on is a comment wherever it stands (the game reads input.ini so);
// without, such characters are text (the launcher keeps gamepad names that
// hold them). Lines over BINDFILE_MAX_LINE characters, lines with a NUL
// byte and lines that are neither a section nor an entry are bad.
BindfileLine bindfile_parse_line(std::string_view raw, bool inline_comments);

// ---- keybinds.ini ----

// One binding line of keybinds.ini: the player (0..4) whose section holds
// it, the input's row, the names before and after the first comma of the
// value (trimmed; has_second false without a comma) and the line number.
struct BindfileKeybind {
    int player = 0;
    int row = 0;
    std::string primary;
    std::string second;
    bool has_second = false;
    int line = 0;
};

// Reads keybinds.ini: on_bind gets every entry of a section named
// "player1".."player5" (lower case) whose key is an input's key; entries
// outside such a section, other keys and comments are passed over quietly;
// on_skip (may be empty) gets the number and reason of every bad line and
// unclosed section header (which selects no player).
void bindfile_read_keybinds(std::istream &in, const std::function<void(const BindfileKeybind &)> &on_bind,
                            const std::function<void(int line, const char *why)> &on_skip);

// The text of keybinds.ini: the header lines (each gets a line feed), then
// for each of the five players "[playerN]", one "key = name" line per
// input (key padded to BINDFILE_KEY_WIDTH; "key = name, name" when the
// second code is not 0) and an empty line. keys, primary and second are in
// the caller's input order.
std::string bindfile_keybinds_text(const char *const *header, size_t header_lines,
                                   const char *const keys[BINDFILE_PAD_INPUTS],
                                   const int32_t primary[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS],
                                   const int32_t second[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS]);

// ---- input.ini ----

// Section names: the general mapping, the gamepads the launcher has seen,
// the game's controller switches, and the prefix of a gamepad's own mapping.
inline constexpr const char *kBindfileMappingSection = "mapping";
inline constexpr const char *kBindfileGamepadsSection = "gamepads";
inline constexpr const char *kBindfileControllerSection = "controller";
inline constexpr const char *kBindfileDevicePrefix = "mapping.";
// The source text of an unbound input.
inline constexpr const char *kBindfileNoSource = "none";

// The GUID of a lower-cased section name "mapping.<guid>"; empty for any
// other name (and for "mapping." alone).
std::string bindfile_device_guid(std::string_view section);
// "key = source\n" with the key padded to width (0: not padded) and "none"
// for an empty source.
std::string bindfile_mapping_line(std::string_view key, std::string_view source, int width);
