// The game configuration reader: the frame (file, project root, parse, the
// order of the tables), the hexadecimal rule, the [game] block with its
// program layout taken from the PS-X EXE header where keys are missing, the
// disc identity keys, [netplay] and [video] offer_vulkan; the other tables
// are read by the files named in game_config_internal.h.
#include "game_config.h"

#include "game_config_internal.h"
#include "host_paths.h"
#include "psexe.h"
#include "runtime_block.h"
#include "toml_reader.h"

#include <cctype>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

constexpr uint32_t kDefaultStack = 0x801FFFF0u;
constexpr uint64_t kMaxPlayers = 8; // two ports, each with a four-pad multitap
constexpr uint64_t kMaxTracks = 99; // a CD's table of contents

bool all_hex_digits(const std::string &s)
{
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A non-empty list of SHA-256 texts, stored lower-case.
std::vector<std::string> read_game_hash_list(const toml::value &block, const char *key)
{
    std::vector<std::string> list = texts(block, key);
    if (list.empty())
        fail("game.{} must not be empty", key);
    for (std::string &hash : list) {
        if (hash.size() != 64 || !all_hex_digits(hash))
            fail("game.{} requires 64 hexadecimal characters per hash", key);
        hash = lower_ascii(hash);
    }
    return list;
}

// The layout words of a readable executable's header.
struct ExeLayout {
    uint32_t initial_pc, load_address, text_size, stack;
};

DiscBootProgramReader s_disc_program_reader = nullptr;

ExeLayout layout_of(const Velmorant::PS1ExeHeader &h)
{
    return ExeLayout{h.initial_pc, h.load_address, (h.text_size + 0xFFFu) & ~0xFFFu, h.reserved[0]};
}

// The layout words of the boot program of the title's first disc, for a
// title whose program lies on its disc only; why not otherwise.
std::optional<ExeLayout> disc_layout(const GameConfig &c, std::string &why)
{
    if (c.discs.empty() || !s_disc_program_reader)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!s_disc_program_reader(c.discs.front(), &bytes, &error)) {
        why += ", and the boot program of " + c.discs.front().string() + " cannot be read (" + error + ")";
        return std::nullopt;
    }
    const std::optional<Velmorant::PS1Executable> parsed = Velmorant::PS1ExeParser::parse_buffer(bytes, error);
    if (!parsed) {
        why += ", and the boot program of " + c.discs.front().string() + " is not a usable PS-X EXE (" + error + ")";
        return std::nullopt;
    }
    return layout_of(parsed->header);
}

// The layout words of the executable's header, else of the boot program on
// the title's disc when no executable lies at exe; why neither can be read
// otherwise (the file is missing, or is no PS-X EXE).
std::optional<ExeLayout> exe_layout(const GameConfig &c, std::string &why)
{
    std::error_code ec;
    if (!fs::exists(c.exe, ec)) {
        why = "the exe file is missing at " + c.exe.string();
        return disc_layout(c, why);
    }
    std::string error;
    const std::optional<Velmorant::PS1Executable> parsed = Velmorant::PS1ExeParser::parse_file(c.exe, error);
    if (!parsed) {
        why = "the exe file " + c.exe.string() + " is not a usable PS-X EXE (" + error + ")";
        return std::nullopt;
    }
    return layout_of(parsed->header);
}

// load_address, entry_pc, text_size and stack_base: each key, else the
// executable's header (read only when a key is missing), else its default.
// A required key that neither gives names why the header could not be read.
void read_layout(const toml::value &block, GameConfig &c)
{
    std::optional<ExeLayout> header;
    std::string why;
    for (const char *key : {"load_address", "entry_pc", "text_size", "stack_base"})
        if (!has(block, key)) {
            header = exe_layout(c, why);
            break;
        }
    if (has(block, "load_address"))
        c.load_address = hex(block, "load_address", "game.load_address");
    else if (header)
        c.load_address = header->load_address;
    else
        fail("game.toml: {}; [game] gives no 'load_address' to use instead", why);

    if (has(block, "entry_pc"))
        c.entry_pc = hex(block, "entry_pc", "game.entry_pc");
    else
        c.entry_pc = header ? header->initial_pc : c.load_address;

    if (has(block, "text_size"))
        c.text_size = hex(block, "text_size", "game.text_size");
    else if (header)
        c.text_size = header->text_size;
    else
        fail("game.toml: {}; [game] gives no 'text_size' to use instead", why);

    if (has(block, "stack_base"))
        c.stack_base = hex(block, "stack_base", "game.stack_base");
    else
        c.stack_base = header && header->stack ? header->stack : kDefaultStack;
}

void read_discs(const toml::value &block, GameConfig &c)
{
    // disc is the one-disc form of discs, taken only when discs is absent.
    const bool disc = has(block, "disc");
    if (has(block, "discs")) {
        for (const std::string &disc : texts(block, "discs"))
            c.discs.push_back(host_resolve(c.project_root, disc));
    } else if (disc) {
        c.discs.push_back(host_resolve(c.project_root, text(block, "disc")));
    }
    if (has(block, "disc_serials"))
        c.disc_serials = texts(block, "disc_serials");
    if (has(block, "disc_crc")) {
        c.has_disc_crc = true;
        c.disc_crc = hex(block, "disc_crc", "game.disc_crc");
    }
    c.disc_sha1 = lower_ascii(text_or(block, "disc_sha1", ""));
    if (has(block, "required_disc_sha256"))
        c.required_disc_sha256 = read_game_hash_list(block, "required_disc_sha256");
    if (has(block, "required_disc_fps"))
        c.required_disc_fps = read_game_hash_list(block, "required_disc_fps");
}

void read_game_block(GameConfigRead &read, const toml::value &block)
{
    GameConfig &c = read.config;
    c.name = text(block, "name");
    c.id = text_or(block, "id", "");
    c.region = text_or(block, "region", "");
    if (has(block, "players"))
        c.players = static_cast<int32_t>(
            integer_in(block, "players", 1, kMaxPlayers, "[game] players out of range (1..8): {}"));
    // rom is the older name of exe, taken only when exe is absent.
    const bool rom = has(block, "rom");
    if (has(block, "exe"))
        read.exe_text = text(block, "exe");
    else if (rom)
        read.exe_text = text(block, "rom");
    else
        fail("{}: [game] missing 'exe' or 'rom' field", read.path);
    c.exe = host_resolve(c.project_root, read.exe_text);
    // The discs first: a title whose program lies on its disc takes its
    // layout from there.
    read_discs(block, c);
    read_layout(block, c);
}

// ---- [netplay] ----

void read_local_viewport(const toml::value &net, GameConfig &c)
{
    c.local_viewport = lower_ascii(text_or(net, "local_viewport", ""));
    if (!c.local_viewport.empty() && c.local_viewport != "vertical_split")
        fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", c.local_viewport);
    c.local_viewport_aspect = lower_ascii(text_or(net, "local_viewport_aspect", ""));
    const std::string &aspect = c.local_viewport_aspect;
    if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
        fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'",
             aspect);
    if (!aspect.empty() && c.local_viewport.empty())
        fail("[netplay] local_viewport_aspect requires local_viewport");
    append_hex_list(net, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                    c.local_viewport_width_sites);
    if (has(net, "local_viewport_renderer")) {
        c.local_viewport_renderer = lower_ascii(text(net, "local_viewport_renderer"));
        if (c.local_viewport_renderer != "native_wide" && c.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                 c.local_viewport_renderer);
        if (c.local_viewport.empty())
            fail("[netplay] local_viewport_renderer requires local_viewport");
    }
}

void check_width_sites(const GameConfig &c)
{
    const std::vector<uint32_t> &sites = c.local_viewport_width_sites;
    if (sites.empty())
        return;
    if (c.local_viewport_renderer != "projection")
        fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (sites.size() > 16)
        fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    std::set<uint32_t> seen;
    for (uint32_t site : sites) {
        // Main RAM of a segment that maps it (KUSEG, KSEG0, KSEG1).
        const uint32_t phys = site & 0x1FFFFFFCu;
        if ((site & 3u) || phys >= 0x800000u || site >= 0xC0000000u)
            fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
        if (!seen.insert(phys).second)
            fail("[netplay] duplicate local_viewport_width_sites address");
    }
}

void read_viewport_state(const toml::value &net, GameConfig &c)
{
    const bool addr = has(net, "local_viewport_state_addr");
    const bool values = has(net, "local_viewport_state_values");
    if (addr != values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (!addr)
        return;
    if (c.local_viewport.empty())
        fail("[netplay] local_viewport_state_addr requires local_viewport");
    c.local_viewport_state_addr = hex(net, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
    append_hex_list(net, "local_viewport_state_values", "netplay.local_viewport_state_values",
                    c.local_viewport_state_values);
    if (c.local_viewport_state_values.empty())
        fail("[netplay] local_viewport_state_values must not be empty");
}

void read_netplay(const toml::value &root, GameConfig &c)
{
    const toml::value *net = table_of(root, "netplay");
    if (!net)
        return;
    c.content_negotiation = flag_or(*net, "content_negotiation", false);
    c.require_cue = flag_or(*net, "require_cue", false);
    if (has(*net, "required_tracks"))
        c.required_tracks = static_cast<int32_t>(
            integer_in(*net, "required_tracks", 0, kMaxTracks, "[netplay] required_tracks out of range (0..99): {}"));
    if (has(*net, "required_leadout_lba")) {
        c.has_required_leadout_lba = true;
        c.required_leadout_lba = integer_in(*net, "required_leadout_lba", 0, 0xFFFFFFFFu,
                                            "[netplay] required_leadout_lba out of range (0..4294967295): {}");
    }
    c.required_disc_fp = lower_ascii(text_or(*net, "required_disc_fp", ""));
    if (has(*net, "required_disc_fps"))
        for (const std::string &fp : texts(*net, "required_disc_fps"))
            c.netplay_required_disc_fps.push_back(lower_ascii(fp));
    read_local_viewport(*net, c);
    check_width_sites(c);
    read_viewport_state(*net, c);
}

void read_offer_vulkan(const toml::value &root, GameConfig &c)
{
    if (const toml::value *video = table_of(root, "video"))
        c.offer_vulkan = flag_or(*video, "offer_vulkan", false);
}

fs::path absolute_config_path(const fs::path &file)
{
    return host_path_is_absolute(file) ? file : fs::absolute(file);
}

} // namespace

uint32_t parse_hex(const std::string &text, const std::string &label)
{
    const auto hex_digit = [&](size_t i) { return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); };
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // A prefix counts only before a digit: "0x" alone reads as the digit 0.
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] | 0x20) == 'x' && hex_digit(at + 2))
        at += 2;
    if (!hex_digit(at))
        fail("config field '{}': expected hex string, got '{}' (no digits)", label, text);
    uint64_t value = 0;
    for (; hex_digit(at); ++at) {
        const char c = text[at];
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (value > 0xFFFFFFFFu)
            fail("config field '{}': expected hex string, got '{}' (out of range)", label, text);
    }
    const uint32_t v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

std::string derive_out_stem(const std::string &file_name)
{
    if (file_name.size() >= 4) {
        const std::string tail = lower_ascii(file_name.substr(file_name.size() - 4));
        if (tail == ".bin" || tail == ".exe")
            return file_name.substr(0, file_name.size() - 4);
    }
    return file_name;
}

namespace {

// The reading steps in their order; the first failure ends the read.
GameConfig read_game_config(const toml::value &root, const fs::path &config_path, const fs::path &project_root)
{
    const toml::value *block = table_of(root, "game");
    if (!block)
        block = table_of(root, "program");
    else
        read_elsewhere(root, "program"); // [program] is the older name of [game], read only without it
    if (!block)
        fail("{}: missing [game] (or [program]) block", config_path.string());

    GameConfigRead read{GameConfig{}, config_path.string(), std::string(), root};
    read.config.config_path = config_path;
    read.config.project_root = project_root;
    read_game_block(read, *block);
    read_netplay(root, read.config);
    read_vidazeiler(read);
    read_offer_vulkan(root, read.config);
    read_codegen_lists(read);
    read_load_accel(read);
    read_widescreen(read);
    read.config.runtime = parse_runtime_block(root, project_root);
    read_late_tables(read);
    return std::move(read.config);
}

} // namespace

GameConfig load_game_config(const fs::path &file)
{
    const fs::path config_path = absolute_config_path(file);
    std::error_code ec;
    if (!fs::exists(config_path, ec))
        fail("game config not found: {}", config_path.string());
    const fs::path project_root = find_project_root(config_path);
    const toml::value root = toml_reader::parse_file(config_path);
    return read_document(root, [&](const toml::value &r) { return read_game_config(r, config_path, project_root); });
}

void game_config_set_disc_program_reader(DiscBootProgramReader reader)
{
    s_disc_program_reader = reader;
}

} // namespace VelmorantV4
