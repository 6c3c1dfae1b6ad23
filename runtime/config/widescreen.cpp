// game.toml's [widescreen] table: sprite tagging, the automatic HUD, how the
// title draws, the gameplay-state gate, the native-wide options, the signed
// screen-edge sites and the offers; then its sub-tables in their order.
#include "game_config_internal.h"
#include "mips_fields.h"
#include "toml_reader.h"

#include <unordered_set>

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// Prefixes the key with its table, so "sprite_anchor_addr" is passed on as
// "widescreen.sprite_anchor_addr".
uint32_t widescreen_hex(const toml::value &ws, const char *key)
{
    return hex(ws, key, std::string("widescreen.") + key);
}

void read_widescreen_hex_list(const toml::value &ws, const char *key, std::vector<uint32_t> &out)
{
    append_hex_list(ws, key, std::string("widescreen.") + key, out);
}

// The field's present value doubles as the default, so an absent key changes nothing and the
// defaults live where GameConfig is initialised, not here.
void read_flag(const toml::value &ws, const char *key, bool &out)
{
    out = flag_or(ws, key, out);
}

// Index of the text among names; fails with message (path, text) otherwise.
uint8_t choice(const std::string &path, const toml::value &ws, const char *key, const char *first, const char *second,
               const char *message)
{
    // An absent key gives the same result as the first name, so the order of the two names at the
    // call decides the default.
    if (!has(ws, key))
        return 0;
    const std::string value = text(ws, key);
    if (value == first)
        return 0;
    if (value == second)
        return 1;
    // The message is a parameter, not a constant, so fmt cannot check it at compile time and needs
    // fmt::runtime. Each message passed in must hold two placeholders, path first and then the
    // rejected text.
    throw std::runtime_error(fmt::format(fmt::runtime(message), path, value));
}

void read_sprite_tagging(GameConfigRead &read, const toml::value &ws)
{
    GameConfig &c = read.config;
    read_widescreen_hex_list(ws, "sprite_tag_funcs", c.sprite_tag_funcs);
    if (has(ws, "sprite_anchor_addr"))
        c.sprite_anchor_addr = widescreen_hex(ws, "sprite_anchor_addr");
    // The value is tested, not the key's presence, so an anchor written as 0 counts as missing. An
    // anchor without any functions is accepted.
    if (!c.sprite_tag_funcs.empty() && c.sprite_anchor_addr == 0)
        fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", read.path);
    read_flag(ws, "hud_sprt_squash", c.hud_sprt_squash);
    read_flag(ws, "auto_ui_squash", c.auto_ui_squash);
    c.auto_ui_anchor = choice(read.path, ws, "auto_ui_anchor", "edges", "in_place",
                              "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"");
    c.auto_ui_size = choice(read.path, ws, "auto_ui_size", "original", "proportional",
                            "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"");
}

void read_gameplay_gate(GameConfigRead &read, const toml::value &ws)
{
    const bool addr = has(ws, "gameplay_state_addr");
    // The two presence flags differ exactly when one key stands alone, so a single comparison
    // rejects both half-set cases. After it, addr speaks for both keys.
    if (addr != has(ws, "gameplay_state_values"))
        fail("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", read.path);
    if (!addr)
        return;
    read.config.gameplay_state_addr = widescreen_hex(ws, "gameplay_state_addr");
    read_widescreen_hex_list(ws, "gameplay_state_values", read.config.gameplay_state_values);
    // A values key holding an empty list satisfies the pairing test above, so emptiness needs its
    // own check once the list is read.
    if (read.config.gameplay_state_values.empty())
        fail("{}: [widescreen] gameplay_state_values must not be empty", read.path);
}

void read_left_hud_range(GameConfigRead &read, const toml::value &ws)
{
    const bool lo = has(ws, "nw_left_hud_packet_lo");
    // Same pairing rule as the gameplay gate: both bounds or neither, and with neither the
    // config's range is left as it was.
    if (lo != has(ws, "nw_left_hud_packet_hi"))
        fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", read.path);
    if (!lo)
        return;
    GameConfig &c = read.config;
    c.nw_left_hud_packet_lo = widescreen_hex(ws, "nw_left_hud_packet_lo");
    c.nw_left_hud_packet_hi = widescreen_hex(ws, "nw_left_hud_packet_hi");
    // Equal bounds are refused as well as reversed ones, so a range that was read has lo strictly
    // below hi.
    if (c.nw_left_hud_packet_lo >= c.nw_left_hud_packet_hi)
        fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", read.path);
}

void read_native_wide(GameConfigRead &read, const toml::value &ws)
{
    GameConfig &c = read.config;
    read_flag(ws, "native_wide", c.native_wide);
    read_flag(ws, "nw_hud_corners", c.nw_hud_corners);
    read_left_hud_range(read, ws);
    read_flag(ws, "nw_backdrop", c.nw_backdrop);
    read_flag(ws, "clear_reveal", c.clear_reveal);
    read_flag(ws, "nw_flat_backdrop", c.nw_flat_backdrop);
    read_flag(ws, "nw_phase_backdrop", c.nw_phase_backdrop);
    read_flag(ws, "nw_textured_edges", c.nw_textured_edges);
    if (has(ws, "nw_textured_edge_scale")) {
        // The range test runs on the 64-bit value, before the cast. Narrowed first, 4294967396
        // would turn into 100 and pass.
        const int64_t scale = integer(ws, "nw_textured_edge_scale");
        // Zero is allowed beside the range, so 0, 100 and 400 pass while 1, 99 and 401 fail.
        if (scale != 0 && !in_range(scale, 100, 400))
            fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", read.path);
        c.nw_textured_edge_scale = static_cast<int32_t>(scale);
    }
    read_flag(ws, "nw_full_mirror", c.nw_full_mirror);
}

// LUI with any registers, or ADDIU/ORI loading a non-zero screen edge from
// $zero into a register.
void check_signed_bound_word(const std::string &path, uint32_t expected)
{
    const uint32_t op = mips::opcode(expected);
    // Opcode 0x09 is ADDIU, 0x0D is ORI and 0x0F is LUI. The word 0x24020140 has opcode 0x09, rs
    // 0, rt 2 and immediate 0x140, so it loads 320 into register 2 and passes every test here.
    if (op != 0x09 && op != 0x0D && op != 0x0F)
        fail("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path);
    // LUI leaves before the operand tests, so its immediate may even be zero.
    if (op == 0x0F)
        return;
    // With $zero as the source the immediate alone decides the loaded value; with another base it
    // would only be an offset or a bit pattern merged into something else.
    if (mips::rs(expected) != 0)
        fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", path);
    if (mips::rt(expected) == 0)
        fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", path);
    if (mips::imm16(expected) == 0)
        fail("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge", path);
}

void read_signed_bounds(GameConfigRead &read, const toml::value &ws)
{
    if (!has(ws, "signed_x_bound"))
        return;
    std::unordered_set<uint32_t> seen;
    for (const toml::value *entry : tables(ws, "signed_x_bound")) {
        const uint32_t address = hex(*entry, "address", "widescreen.signed_x_bound.address");
        const uint32_t expected = hex(*entry, "expected", "widescreen.signed_x_bound.expected");
        check_signed_bound_word(read.path, expected);
        // The set compares mips::physical of the address, while the message and the stored site
        // use the address as written in the table.
        if (!seen.insert(mips::physical(address)).second)
            fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", read.path, address);
        read.config.signed_x_bound_sites.push_back({address, expected});
    }
}

// The calls run in sequence and a failure ends the read, so their order decides which of several
// bad keys is reported.
void read_widescreen_keys(GameConfigRead &read, const toml::value &ws)
{
    GameConfig &c = read.config;
    read_sprite_tagging(read, ws);
    read_flag(ws, "full_2d", c.full_2d);
    read_flag(ws, "gte_game_mode", c.gte_game_mode);
    read_flag(ws, "precise_nclip", c.precise_nclip);
    // Adds nothing to the config when both of its keys are absent.
    read_gameplay_gate(read, ws);
    read_native_wide(read, ws);
    read_signed_bounds(read, ws);
    read_flag(ws, "offer", c.offer);
    read_flag(ws, "offer_ultrawide", c.offer_ultrawide);
    read_flag(ws, "adaptive_view", c.adaptive_view);
}

} // namespace

// Without a [widescreen] table nothing is touched, its sub-tables included, because they are
// looked up inside it.
void read_widescreen(GameConfigRead &read)
{
    const toml::value *ws = table_of(read.root, "widescreen");
    if (!ws)
        return;
    read_widescreen_keys(read, *ws);
    // The pointer is kept for the last call too, since that one reads the remaining keys of the
    // same table. It may be null there, and the backgrounds are still read in that case.
    const toml::value *cull = table_of(*ws, "cull");
    if (cull) {
        read_widescreen_cull_sites(read, *cull);
        read_widescreen_cull_geometry(read, *cull);
    }
    read_widescreen_backgrounds(read, *ws, cull);
}

} // namespace VelmorantV4
