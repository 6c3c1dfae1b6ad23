// The code-generation configuration hash: 32-bit FNV-1a over a byte stream
// made from the covered members in a fixed order of segments. Lists and
// site tables enter as sorted copies, so the order of the file does not
// matter; segments that are mixed only when not empty leave no trace at all
// (not even their label) when they are.
#include "codegen_hash.h"

#include "mips_fields.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace VelmorantV4 {

namespace {

// The running state starts here and not at the usual FNV-1a offset basis, so a stock FNV-1a
// routine gives other results. Changing it changes the hash of every configuration.
constexpr uint32_t kSeed = 0x8FA669A6u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// Lets a list that is shorter than expected still yield a word, so the number of words mixed for a
// site depends on its kind and not on the list lengths.
uint32_t element_or_zero(const std::vector<uint32_t> &list, size_t i)
{
    return i < list.size() ? list[i] : 0;
}

// The running state; every byte is mixed in as it is made.
struct ConfigHash {
    uint32_t state = kSeed;

    // The byte is folded in before the multiplication, which is the 1a order; swapping the two
    // steps gives a different hash. The product wraps modulo 2^32, which is well defined for
    // uint32_t.
    void byte(uint8_t b) { state = (state ^ b) * kFnvPrime; }
    void word(uint32_t w)
    {
        // The low byte goes first whatever the host's byte order: 0x80012345 is mixed as 45, 23,
        // 01, 80.
        for (int shift = 0; shift < 32; shift += 8)
            byte(static_cast<uint8_t>(w >> shift));
    }
    // A flag takes a full word, so true adds the four bytes 01 00 00 00 and not a single byte.
    void flag(bool on) { word(on ? 1 : 0); }
    void label(const char *text)
    {
        for (; *text; ++text)
            byte(static_cast<uint8_t>(*text));
        // The closing zero marks where the label ends, so its text cannot run into the bytes that
        // follow.
        byte(0);
    }
    // The label, then the distinct values ascending, counted.
    void words(const char *name, std::vector<uint32_t> list)
    {
        // std::unique drops only adjacent repeats, so the sort has to come first: {8, 4, 8}
        // becomes {4, 8} with a count of 2. The list is a copy, so the configuration keeps its
        // stored order. Addresses are compared as written here, without physical.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        label(name);
        word(static_cast<uint32_t>(list.size()));
        for (uint32_t w : list)
            word(w);
    }
    // An empty list adds nothing here, while words would still add the label and a zero count.
    // Moving a list from one helper to the other therefore changes the hash of every configuration
    // that leaves it empty.
    void words_if_any(const char *name, const std::vector<uint32_t> &list)
    {
        if (!list.empty())
            words(name, list);
    }
    // The label, the count, then fields(site) for each site in the order
    // less gives (a stable sort: equal keys keep their stored order).
    template <class Site, class Less, class Fields>
    void sites(const char *name, const std::vector<Site> &table, Less less, Fields fields)
    {
        // Pointers are sorted in place of the sites, which spares copying sites that own vectors
        // and leaves the table as stored.
        std::vector<const Site *> order;
        order.reserve(table.size());
        for (const Site &site : table)
            order.push_back(&site);
        std::stable_sort(order.begin(), order.end(), [&](const Site *a, const Site *b) { return less(*a, *b); });
        label(name);
        // Unlike words, this keeps repeated entries, and the count includes them.
        word(static_cast<uint32_t>(order.size()));
        for (const Site *site : order)
            fields(*site);
    }
};

using mips::physical;

// Packed-X and masked-reject cull sites and the mod hook sites.
void mix_leading_sites(ConfigHash &h, const GameConfig &c)
{
    if (!c.cull_packed_x_sites.empty())
        h.sites(
            "cull_packed_x", c.cull_packed_x_sites,
            [](const auto &a, const auto &b) { return physical(a.address) < physical(b.address); },
            [&](const WidescreenPackedXSite &s) {
                // The address is mixed in the same form it is sorted by, so two spellings that
                // physical maps to one value hash alike.
                h.word(physical(s.address));
                h.word(s.expected);
            });
    if (!c.cull_masked_reject_sites.empty())
        h.sites(
            "cull_masked_reject", c.cull_masked_reject_sites,
            [](const auto &a, const auto &b) { return physical(a.address) < physical(b.address); },
            [&](const WidescreenMaskedRejectSite &s) {
                h.word(physical(s.address));
                h.word(s.expected);
                h.word(s.reject_mask);
            });
    // These addresses go through words and are mixed as written, unlike those of the site tables
    // around them.
    h.words_if_any("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty())
        h.sites(
            "mod_immediate_sites", c.mod_immediate_sites,
            [](const auto &a, const auto &b) {
                // The expected word breaks ties, so two sites at one address are mixed in the same
                // order however the file lists them.
                return std::make_tuple(physical(a.address), a.expected) <
                       std::make_tuple(physical(b.address), b.expected);
            },
            [&](const ModImmediateSite &s) {
                h.word(physical(s.address));
                h.word(s.expected);
                h.word(s.group);
                // The count shows where this site's values end and the next site begins.
                h.word(static_cast<uint32_t>(s.values.size()));
                // Values keep their stored order, so rearranging them changes the hash. Each
                // 16-bit value is widened to a word: 0xFFFF is mixed as FF FF 00 00.
                for (uint16_t v : s.values)
                    h.word(v);
            });
}

// The widescreen layer's plain cull lists, screen immediates and backdrop.
void mix_cull_lists(ConfigHash &h, const GameConfig &c)
{
    h.words("cull_bias", c.bias_sites);
    h.words_if_any("cull_bias_lower", c.bias_lower_sites);
    // The rows are mixed from top to bottom, so their order and labels are part of the result.
    // Inserting, renaming or moving a row changes the hash of every configuration, even where the
    // list is empty, because words still mixes the label and a zero count.
    const std::pair<const char *, const std::vector<uint32_t> *> always[] = {
        {"cull_range", &c.range_sites},           {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},     {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites}, {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},         {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},           {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites}, {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_nclip_exact", &c.nclip_exact_sites}, {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},        {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},      {"backdrop_unsquash", &c.backdrop_unsquash_funcs},
    };
    for (const auto &[name, list] : always)
        h.words(name, *list);
    h.words_if_any("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // The width the widescreen layer will use: the screen width
        // immediates' first when the title gives none of its own.
        const uint32_t width = c.clip_edge_width ? c.clip_edge_width
                               : !c.screen_w_imms.empty() ? c.screen_w_imms.front()
                                                          : 320;
        // front() is the first value as stored, since words sorted only its own copy. Without a
        // clip_edge_width, {384, 320} gives 384 and an empty list gives 320; writing that same
        // width explicitly leaves the hash unchanged.
        h.word(width);
    }
    h.words_if_any("local_viewport_width", c.local_viewport_width_sites);
    // This segment has no count because it is a fixed run of five words. Of the bg2d members only
    // init_func is mixed here, even when zero; the site addresses follow in mix_runtime_sites.
    h.label("flags");
    h.flag(c.auto_screen_x);
    h.flag(c.auto_backdrop);
    h.word(c.bg2d.init_func);
    h.word(c.guard_pixels);
    h.word(c.activation_guard_pixels);
}

void mix_cull_sites(ConfigHash &h, const GameConfig &c)
{
    // Mixed even when the table is empty. The address enters as written, so the same place named
    // through another memory segment gives another hash.
    h.sites(
        "signed_x_bounds", c.signed_x_bound_sites,
        [](const auto &a, const auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); },
        [&](const WidescreenSignedBoundSite &s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.sites(
        "cull_keep", c.cull_keep_sites,
        [](const auto &a, const auto &b) {
            // The key holds all three mixed fields, so sites that compare equal are identical and
            // their order cannot matter.
            return std::tie(a.address, a.expected, a.result) < std::tie(b.address, b.expected, b.result);
        },
        [&](const WidescreenCullKeepSite &s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.result);
        });
    if (!c.cull_sxy_sites.empty())
        h.sites(
            "cull_sxy", c.cull_sxy_sites,
            [](const auto &a, const auto &b) {
                // Sites are ordered by their first fold address; a site without one sorts as
                // address 0.
                return element_or_zero(a.fold_addresses, 0) < element_or_zero(b.fold_addresses, 0);
            },
            [&](const WidescreenSxyCullSite &s) {
                h.word(s.kind);
                // kind is also the number of triples mixed. With kind 3 and only two fold
                // addresses, the third address enters as 0; entries beyond kind are not mixed at
                // all.
                for (size_t i = 0; i < s.kind; ++i) {
                    h.word(element_or_zero(s.fold_addresses, i));
                    h.word(element_or_zero(s.fold_expected, i));
                    h.word(element_or_zero(s.vertex_regs, i));
                }
                h.word(s.consumer_address);
                h.word(s.consumer_expected);
            });
}

// The block has no label of its own: it directly follows the aspect_cone sites, and its fixed
// order of words gives each one its meaning.
void mix_cone_block(ConfigHash &h, const WidescreenAspectCone &cone)
{
    h.word(cone.forward_addr);
    // The default offsets leave no trace. Any others add four marker bytes and three words, 16
    // bytes in all, and the marker sets them apart from the words that come next.
    if (cone.forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
        for (uint8_t b : {0x53, 0x49, 0x58, 0x41})
            h.byte(b);
        for (uint32_t offset : cone.forward_offsets)
            h.word(offset);
    }
    for (uint32_t w : {cone.object_type_offset, cone.object_reg, cone.x_reg, cone.z_reg, cone.y_reg,
                       cone.hysteresis_pixels, cone.queue_reserve})
        h.word(w);
    // The triples are mixed by position and not sorted, so swapping two entries changes the hash.
    for (const std::array<uint32_t, 3> *triple :
         {&cone.queue_count_addrs, &cone.queue_capacities, &cone.queue_type_masks})
        for (uint32_t w : *triple)
            h.word(w);
}

void mix_cull_geometry(ConfigHash &h, const GameConfig &c)
{
    if (!c.cull_scale_sites.empty())
        h.sites(
            "cull_scale", c.cull_scale_sites, [](const auto &a, const auto &b) { return a.address < b.address; },
            [&](const WidescreenCullScaleSite &s) {
                h.word(s.address);
                h.word(s.expected);
                h.word(s.operand);
                // The cast keeps the bit pattern of a negative extent: -1 is mixed as 0xFFFFFFFF.
                h.word(static_cast<uint32_t>(s.half_extent));
            });
    h.sites(
        "cull_angle", c.cull_angle_sites,
        [](const auto &a, const auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); },
        [&](const WidescreenAngleSite &s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.sites(
        "aspect_cone", c.aspect_cone_sites,
        [](const auto &a, const auto &b) { return std::tie(a.address, a.expected) < std::tie(b.address, b.expected); },
        [&](const WidescreenAspectConeSite &s) {
            h.word(s.address);
            h.word(s.expected);
            // The threshold and the register numbers are signed, and the cast keeps their bits:
            // -4096 is mixed as 0xFFFFF000.
            for (int32_t w : {s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg})
                h.word(static_cast<uint32_t>(w));
            h.flag(s.queue_guard);
        });
    // Mixed even when there are no aspect_cone sites, so changing the block's values still changes
    // the hash.
    mix_cone_block(h, c.aspect_cone);
}

void mix_patches_and_batching(ConfigHash &h, const GameConfig &c)
{
    h.sites(
        "instruction_patches", c.patches,
        [](const auto &a, const auto &b) {
            // The replacement is part of the key, so patches that share an address and an expected
            // word still have a fixed order.
            return std::make_tuple(physical(a.address), a.expected, a.replacement) <
                   std::make_tuple(physical(b.address), b.expected, b.replacement);
        },
        [&](const VidazeilerPatch &p) {
            h.word(physical(p.address));
            h.word(p.expected);
            h.word(p.replacement);
        });
    h.label("load_charge_batch");
    h.flag(c.load_charge_batch);
    // Repeats stay: a function listed twice is batched twice.
    std::vector<uint32_t> funcs = c.load_charge_batch_funcs;
    std::sort(funcs.begin(), funcs.end());
    // words would drop the repeats and add a second label, so the list is written out here under
    // the label above: {8, 4, 8} gives the count 3, then 4, 8, 8.
    h.word(static_cast<uint32_t>(funcs.size()));
    for (uint32_t f : funcs)
        h.word(f);
}

// The sites whose instructions the generated code leaves to the runtime
// (background streaming and draw-distance clamps): each only when given, so
// that a configuration without them hashes as before they were covered.
void mix_runtime_sites(ConfigHash &h, const GameConfig &c)
{
    const WidescreenBg2d &b = c.bg2d;
    const uint32_t bg2d[] = {b.count_site,        b.startcol_site, b.startx_site, b.stream_left_site,
                             b.stream_right_site, b.bufbase_site,  b.cap_site};
    // One non-zero address brings in all seven, zeros included, so the position tells which site
    // is set. With only cap_site given, six zero words come before it.
    if (std::any_of(std::begin(bg2d), std::end(bg2d), [](uint32_t a) { return a != 0; })) {
        h.label("bg2d_sites");
        for (uint32_t a : bg2d)
            h.word(a);
    }
    if (!c.draw_distance_clamps.empty())
        h.sites(
            "draw_distance_clamps", c.draw_distance_clamps,
            [](const auto &a, const auto &b) {
                return std::make_tuple(physical(a.address), a.expected) <
                       std::make_tuple(physical(b.address), b.expected);
            },
            [&](const DrawDistanceClampSite &s) {
                h.word(physical(s.address));
                h.word(s.expected);
                h.word(s.reg);
                h.word(static_cast<uint32_t>(s.max));
            });
}

} // namespace

uint32_t overlay_codegen_config_hash(const GameConfig &config)
{
    // Each step continues from the state the previous one left, so the order of these calls is
    // part of the result. A segment added at the end and mixed only when present keeps the hash of
    // configurations that do not use it.
    ConfigHash h;
    h.words("sprite_tag_funcs", config.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", config.mod_function_entry_funcs);
    mix_leading_sites(h, config);
    mix_cull_lists(h, config);
    mix_cull_sites(h, config);
    mix_cull_geometry(h, config);
    mix_patches_and_batching(h, config);
    mix_runtime_sites(h, config);
    return h.state;
}

} // namespace VelmorantV4
