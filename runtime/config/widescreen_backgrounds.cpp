// The last keys of [widescreen.cull] (the screen-size immediates that
// automatic cull detection looks for, and its two switches), the 2D
// background streaming table [widescreen.bg2d], the backdrop table
// [widescreen.backdrop] and the dome table [widescreen.dome].
#include "game_config_internal.h"
#include "toml_reader.h"

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// A present list replaces the default one whole.
void read_screen_imms(const toml::value &cull, const char *key, std::vector<uint32_t> &out)
{
    // Returning before the clear is what keeps the default list when the key is absent.
    if (!has(cull, key))
        return;
    // append_hex_list adds to what is there, so the defaults must go first. A key holding an empty
    // list therefore leaves no immediates at all.
    out.clear();
    append_hex_list(cull, key, std::string("widescreen.cull.") + key, out);
}

// An absent key leaves the field at its earlier value.
void read_bg2d_hex(const toml::value &bg, const char *key, uint32_t &out)
{
    if (has(bg, key))
        out = hex(bg, key, std::string("widescreen.bg2d.") + key);
}

void read_bg2d_positive(const toml::value &bg, const char *key, uint32_t &out)
{
    if (!has(bg, key))
        return;
    // The 64-bit type lets the test see the number as written: 0xFFFFFFFF fits, and -1 is refused
    // instead of wrapping round to that same value.
    const int64_t v = integer(bg, key);
    if (!in_range(v, 1, 0xFFFFFFFFu))
        fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
    out = static_cast<uint32_t>(v);
}

void read_bg2d(const toml::value &bg, WidescreenBg2d &b)
{
    // Pairs each key with the field it fills, so a new address needs one more row. The rows are
    // read from first to last, which fixes the bad key that is reported first.
    const std::pair<const char *, uint32_t *> addresses[] = {
        {"count_site", &b.count_site},       {"startcol_site", &b.startcol_site},
        {"startx_site", &b.startx_site},     {"stream_left_site", &b.stream_left_site},
        {"stream_right_site", &b.stream_right_site}, {"bufbase_site", &b.bufbase_site},
        {"cap_site", &b.cap_site},           {"layer_base", &b.layer_base},
        {"ring_base", &b.ring_base},         {"map_size_addr", &b.map_size_addr},
        {"layer_stride_addr", &b.layer_stride_addr},
    };
    for (const auto &[key, field] : addresses)
        read_bg2d_hex(bg, key, *field);
    read_bg2d_positive(bg, "ring_cols", b.ring_cols);
    read_bg2d_positive(bg, "layer_count", b.layer_count);
    read_bg2d_positive(bg, "layer_struct_stride", b.layer_struct_stride);
    read_bg2d_positive(bg, "packet_cap", b.packet_cap);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32 and
    // fails. The test also covers a default left in place by an absent key.
    if (b.ring_cols & (b.ring_cols - 1))
        fail("widescreen.bg2d.ring_cols must be a power of two");
    read_bg2d_hex(bg, "init_func", b.init_func);
}

} // namespace

// A null cull skips only the cull keys; each of the three tables after it is optional on its own.
void read_widescreen_backgrounds(GameConfigRead &read, const toml::value &widescreen, const toml::value *cull)
{
    GameConfig &c = read.config;
    if (cull) {
        read_screen_imms(*cull, "screen_w_imms", c.screen_w_imms);
        read_screen_imms(*cull, "screen_h_imms", c.screen_h_imms);
        // These two fall back to a literal false, not to the field's earlier value, so a present
        // cull table without the keys switches them off.
        c.auto_screen_x = flag_or(*cull, "auto_screen_x", false);
        c.auto_backdrop = flag_or(*cull, "auto_backdrop", false);
    }
    if (const toml::value *bg = table_of(widescreen, "bg2d"))
        read_bg2d(*bg, c.bg2d);
    if (const toml::value *backdrop = table_of(widescreen, "backdrop")) {
        append_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites", c.backdrop_x_sites);
        append_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", c.backdrop_unsquash_funcs);
    }
    if (const toml::value *dome = table_of(widescreen, "dome"))
        append_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", c.dome_call_sites);
}

} // namespace VelmorantV4
