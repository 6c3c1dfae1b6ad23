// The binding files' format (see binding_files.h).
#include "binding_files.h"

#include "config/ascii_text.h"
#include "core/base/text_compare.h"
#include "platform/ini_file.h"

#include <SDL.h>

#include <cstdio>

namespace {

// Both files' lines: "#" and ";" comments, a header's name trimmed, a "["
// line without "]" closing the section (it names none).
constexpr IniSyntax kBindfileSyntax{"#;", IniOpenHeader::kCloses, true};
// The longest alias, "mouse middle", has 12 characters, so this bound shuts none out. SDL's own
// names are tried before it applies.
constexpr size_t kMaxAliasLength = 31;
// Exclusive bound of the key codes: 511 is the last one passed to SDL, and 512, between keys and
// mouse buttons, reads as "None".
constexpr int kKeyCodes = 512;

struct NameAlias {
    const char *name;
    int code;
};

// Searched last, against lower-cased text, so every alias here must be lower case. "none" needs
// its row: without it the lookup would give -1, a name that means nothing, instead of 0, unbound.
constexpr NameAlias kAliases[] = {
    {"enter", 40},        {"return", 40},        {"tab", 43},          {"space", 44},         {"lshift", 225},
    {"rshift", 229},      {"lctrl", 224},        {"rctrl", 228},       {"lalt", 226},         {"ralt", 230},
    {"backslash", 49},    {"esc", 41},           {"escape", 41},       {"backspace", 42},     {"none", 0},
    {"lmb", 513},         {"mouse left", 513},   {"mmb", 514},         {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516},     {"mouse x2", 517},
};

// Indexed by code - BINDFILE_MOUSE_FIRST, so 515 gives "Mouse3". bindfile_code_for_name must keep
// accepting these spellings, or written files would not read back.
constexpr const char *kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

// "playerN" with N 1..5: the player index 0..4, else -1.
int section_player(std::string_view name)
{
    constexpr std::string_view kPrefix = "player";
    // The exact length refuses "player" and "player12" and guarantees that the last character is
    // the digit.
    if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix)
        return -1;
    const char digit = name.back();
    return digit >= '1' && digit < '1' + BINDFILE_PLAYERS ? digit - '1' : -1;
}

// Only the pointer is stored, so the reason must outlive the line; the callers here pass string
// literals.
BindfileLine bad(const char *why)
{
    BindfileLine line;
    line.kind = BindfileLine::kBad;
    line.why = why;
    return line;
}

} // namespace

int bindfile_pad_input(std::string_view key)
{
    // The comparison is exact; bindfile_read_keybinds can pass its key directly because
    // bindfile_parse_line has already lower-cased it.
    for (int row = 0; row < BINDFILE_PAD_INPUTS; ++row)
        if (key == kBindfilePadInputs[row].key)
            return row;
    return -1;
}

const char *bindfile_code_name(int code)
{
    // Mouse codes lie above kKeyCodes, so they must be picked out before the range check below
    // turns them into "None".
    if (code >= BINDFILE_MOUSE_FIRST && code <= BINDFILE_MOUSE_LAST)
        return kMouseNames[code - BINDFILE_MOUSE_FIRST];
    if (code < 1 || code >= kKeyCodes)
        return "None";
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // SDL gives an empty string for a scancode it has no name for.
    return name && *name ? name : "None";
}

int bindfile_code_for_name(std::string_view name)
{
    // An empty text means unbound; further down it would match nothing and come back as -1.
    if (name.empty())
        return 0;
    const std::string text(name);
    // SDL's "unknown" is 0, the same as unbound, so it cannot be an answer here: "None" falls
    // through to the alias table.
    if (const SDL_Scancode code = SDL_GetScancodeFromName(text.c_str()); code != SDL_SCANCODE_UNKNOWN)
        return code;
    if (text.size() > kMaxAliasLength)
        return -1;
    const std::string lower = VelmorantV4::lower_ascii(text);
    // "Mouse3" gives 513 + 2 = 515. The length test makes index 5 valid and leaves "mouse x1" to
    // the alias table.
    if (lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
        return BINDFILE_MOUSE_FIRST + (lower[5] - '1');
    for (const NameAlias &alias : kAliases)
        if (lower == alias.name)
            return alias.code;
    return -1;
}

BindfileLine bindfile_parse_line(std::string_view raw, bool inline_comments)
{
    // Measured before comments are cut, so an overlong comment line is reported as bad too.
    if (raw.size() > BINDFILE_MAX_LINE)
        return bad("longer than 255 characters");
    if (raw.find('\0') != std::string_view::npos)
        return bad("holds a NUL byte");
    // Without a comment character the whole line stays. The cut comes before the section is
    // parsed, so "[mapping # x]" loses its bracket and becomes an unclosed section.
    if (inline_comments)
        raw = raw.substr(0, raw.find_first_of("#;"));
    const IniLine parsed = ini_parse_line(raw, kBindfileSyntax);
    BindfileLine line;
    switch (parsed.kind) {
    case IniLineKind::kBlank:
    case IniLineKind::kComment:
        return line;
    case IniLineKind::kHeader:
    case IniLineKind::kBadHeader:
        // An unclosed header still counts as a section, with an empty name. Were it merely bad,
        // the entries after it would be credited to the section before it.
        line.kind = BindfileLine::kSection;
        if (parsed.kind == IniLineKind::kHeader)
            line.name = parsed.name;
        else
            line.why = "section without \"]\"";
        return line;
    case IniLineKind::kOther:
        return bad("no \"=\"");
    case IniLineKind::kEntry:
        break;
    }
    line.kind = BindfileLine::kEntry;
    // Only the key is lower-cased; the value keeps its letter case for the reader.
    line.name = text_lower(parsed.key);
    line.value = parsed.value;
    return line;
}

// on_bind must hold a callable, as it is called without a test. Repeated keys are all reported in
// file order, so the caller decides which one wins.
void bindfile_read_keybinds(std::istream &in, const std::function<void(const BindfileKeybind &)> &on_bind,
                            const std::function<void(int line, const char *why)> &on_skip)
{
    int player = -1;
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const BindfileLine line = bindfile_parse_line(raw, false);
        // An unclosed section also carries a reason, so it is reported here and then still handled
        // as a section below.
        if (*line.why && on_skip)
            on_skip(number, line.why);
        // Any header other than the five player names sets -1, which makes the entries below it
        // pass unread.
        if (line.kind == BindfileLine::kSection)
            player = section_player(line.name);
        if (line.kind != BindfileLine::kEntry || player < 0)
            continue;
        const int row = bindfile_pad_input(line.name);
        if (row < 0)
            continue;
        BindfileKeybind bind;
        bind.player = player;
        bind.row = row;
        bind.line = number;
        // Only the first comma splits: "Z, A, B" gives "Z" and "A, B", and "Z," gives an empty
        // second name with has_second set. Without a comma the primary takes the whole value.
        const size_t comma = line.value.find(',');
        bind.primary = text_trim(std::string_view(line.value).substr(0, comma));
        if (comma != std::string::npos) {
            bind.has_second = true;
            bind.second = text_trim(std::string_view(line.value).substr(comma + 1));
        }
        on_bind(bind);
    }
}

std::string bindfile_keybinds_text(const char *const *header, size_t header_lines,
                                   const char *const keys[BINDFILE_PAD_INPUTS],
                                   const int32_t primary[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS],
                                   const int32_t second[BINDFILE_PLAYERS][BINDFILE_PAD_INPUTS])
{
    std::string text;
    for (size_t i = 0; i < header_lines; ++i)
        text.append(header[i]).push_back('\n');
    // snprintf cuts a line that does not fit, and the cut would take its line feed too, so longer
    // keys or names need a larger buffer.
    char line[160];
    for (int p = 0; p < BINDFILE_PLAYERS; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int i = 0; i < BINDFILE_PAD_INPUTS; ++i) {
            // Code 0 writes no second name at all, so has_second is false when the line is read
            // back.
            if (second[p][i])
                std::snprintf(line, sizeof line, "%-*s = %s, %s\n", BINDFILE_KEY_WIDTH, keys[i],
                              bindfile_code_name(primary[p][i]), bindfile_code_name(second[p][i]));
            else
                std::snprintf(line, sizeof line, "%-*s = %s\n", BINDFILE_KEY_WIDTH, keys[i],
                              bindfile_code_name(primary[p][i]));
            text += line;
        }
        text.push_back('\n');
    }
    return text;
}

std::string bindfile_device_guid(std::string_view section)
{
    const std::string_view prefix = kBindfileDevicePrefix;
    // "mapping.03ab" gives "03ab". The comparison is case-sensitive, hence the need for a
    // lower-cased section name.
    if (section.size() <= prefix.size() || section.substr(0, prefix.size()) != prefix)
        return {};
    return std::string(section.substr(prefix.size()));
}

std::string bindfile_mapping_line(std::string_view key, std::string_view source, int width)
{
    std::string line(key);
    // The sign is tested first because a negative width would become a huge size_t. A key longer
    // than the width is kept whole.
    if (width > 0 && line.size() < static_cast<size_t>(width))
        line.append(static_cast<size_t>(width) - line.size(), ' ');
    line += " = ";
    line += source.empty() ? std::string_view(kBindfileNoSource) : source;
    line.push_back('\n');
    return line;
}
