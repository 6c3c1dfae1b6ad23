// game.toml's [widescreen] tables: the defaults without them, values as
// written, every rule with its exact message in reading order, the keys
// whose wrong type counts as absent, and the limits of the site tables.
#include "config_file_fixture.h"
#include "widescreen_toml.h"

#include <fmt/format.h>

#include <functional>
#include <map>

using namespace VelmorantV4;
using namespace widescreen_toml;

namespace {

// Joins one(0) up to one(n - 1) into a single text. The index lets a caller give each entry its
// own address, so a limit test is not cut short by a duplicate-address rule. A count of zero gives
// an empty text.
std::string repeated(int n, const std::function<std::string(int)> &one)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += one(i);
    return text;
}

// Adds only the path substitution to the fixture. The inherited read() hands back the parsed
// configuration for the tables it is given, and error() hands back the refusal text, which is
// empty when the tables are accepted.
class WidescreenConfigTest : public ConfigFileTest {
protected:
    // The message with "PATH" standing for the file's path.
    std::string message(std::string text) const
    {
        // The search resumes behind the path just inserted, not behind the four letters it
        // replaced. A path that itself contains "PATH" is therefore not expanded again, which
        // would keep the loop from ending. A message without the marker passes through unchanged,
        // as those of masked_reject and packed_x do.
        for (size_t at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at + path().size()))
            text.replace(at, 4, path());
        return text;
    }
};

// Called once for each way of leaving the settings out, so all of them are held to the same
// values. A default that changes must change here, and a new field is covered only once it has a
// line here.
void expect_defaults(const GameConfig &c, const std::string &what)
{
    // Attaches the label to any failure below. Without it a failed line would not tell which of
    // the inputs was being checked.
    SCOPED_TRACE(what);
    EXPECT_TRUE(c.sprite_tag_funcs.empty());
    EXPECT_EQ(c.sprite_anchor_addr, 0u);
    // The flags are joined with OR inside a negative check, so a single flag that is on fails the
    // line. The report shows the whole expression and not which flag it was.
    EXPECT_FALSE(c.hud_sprt_squash || c.auto_ui_squash || c.full_2d || c.gte_game_mode || c.precise_nclip);
    // Zero has to stay distinct from the 1 that "in_place" and "proportional" are expected to give
    // when they are written out. The same holds for the size on the next line.
    EXPECT_EQ(c.auto_ui_anchor, 0);
    EXPECT_EQ(c.auto_ui_size, 0);
    // native_wide and offer are the two switches in this function that start out on. That is why
    // the test of written values sets them to false: writing true could not show that the key had
    // been read.
    EXPECT_TRUE(c.native_wide);
    EXPECT_TRUE(c.offer);
    EXPECT_FALSE(c.offer_ultrawide || c.adaptive_view || c.nw_hud_corners || c.nw_backdrop || c.clear_reveal ||
                 c.nw_flat_backdrop || c.nw_phase_backdrop || c.nw_textured_edges || c.nw_full_mirror);
    EXPECT_EQ(c.nw_textured_edge_scale, 0);
    EXPECT_EQ(c.gameplay_state_addr, 0u);
    EXPECT_TRUE(c.gameplay_state_values.empty());
    EXPECT_EQ(c.nw_left_hud_packet_lo, 0u);
    EXPECT_EQ(c.nw_left_hud_packet_hi, 0u);
    EXPECT_TRUE(c.signed_x_bound_sites.empty());
    // The loop walks over pointers, so no list is copied. Only plain address lists fit this
    // element type; the tables whose entries carry more than an address are checked separately. A
    // failure here names the input through the trace, but not the list.
    for (const std::vector<uint32_t> *list :
         {&c.bias_sites, &c.bias_lower_sites, &c.range_sites, &c.a1_sites, &c.screen_x_sites, &c.slti_sites,
          &c.slti_lower_sites, &c.bltz_sites, &c.negsub_sites, &c.vxrange_sites, &c.depth_sites, &c.plane_nx_sites,
          &c.xclip_load_sites, &c.nclip_keep_sites, &c.nclip_exact_sites, &c.branch_keep_sites, &c.bgez_sites,
          &c.clip_edge_x_load_sites, &c.backdrop_x_sites, &c.backdrop_unsquash_funcs, &c.dome_call_sites})
        EXPECT_TRUE(list->empty());
    EXPECT_EQ(c.clip_edge_width, 0u);
    EXPECT_TRUE(c.cull_masked_reject_sites.empty() && c.cull_packed_x_sites.empty() && c.cull_keep_sites.empty() &&
                c.cull_sxy_sites.empty() && c.cull_scale_sites.empty() && c.cull_angle_sites.empty() &&
                c.aspect_cone_sites.empty());
    // These two lists start out filled, so an absent key and an explicitly empty list mean
    // different things: the first keeps 320 and 321, the second leaves no values at all.
    EXPECT_EQ(c.screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(c.screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_FALSE(c.auto_screen_x || c.auto_backdrop);
    EXPECT_EQ(c.guard_pixels, 0u);
    EXPECT_EQ(c.activation_guard_pixels, 0u);
    const WidescreenAspectCone &a = c.aspect_cone;
    EXPECT_EQ(a.forward_addr, 0u);
    // The default itself meets the rule for this key, being a permutation of 0, 2 and 4.
    EXPECT_EQ(a.forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
    // One sum stands for seven fields. If any one of them stops being zero while the rest stay
    // zero, the sum is no longer zero and the line fails.
    EXPECT_EQ(a.object_type_offset + a.object_reg + a.x_reg + a.z_reg + a.y_reg + a.hysteresis_pixels +
                  a.queue_reserve,
              0u);
    // An empty initializer for std::array sets its elements to zero, so this compares against
    // three zeros.
    EXPECT_EQ(a.queue_count_addrs, (std::array<uint32_t, 3>{}));
    EXPECT_EQ(a.queue_capacities, (std::array<uint32_t, 3>{}));
    EXPECT_EQ(a.queue_type_masks, (std::array<uint32_t, 3>{}));
    const WidescreenBg2d &b = c.bg2d;
    // Joined with bitwise OR, the result is zero only when each operand is zero, since a set bit
    // cannot be cancelled by another field.
    EXPECT_EQ(b.count_site | b.startcol_site | b.startx_site | b.stream_left_site | b.stream_right_site |
                  b.bufbase_site | b.cap_site | b.init_func,
              0u);
    // From here on the defaults are real values and not zero. They apply key by key: a
    // [widescreen.bg2d] table that sets one key leaves the others at these numbers.
    EXPECT_EQ(b.layer_base, 0x800971F8u);
    EXPECT_EQ(b.ring_base, 0x800A21B8u);
    EXPECT_EQ(b.map_size_addr, 0x800CD338u);
    EXPECT_EQ(b.layer_stride_addr, 0x8008EC10u);
    // 64 satisfies the power-of-two rule that written values of ring_cols must pass.
    EXPECT_EQ(b.ring_cols, 64u);
    EXPECT_EQ(b.layer_count, 3u);
    EXPECT_EQ(b.layer_struct_stride, 84u);
    EXPECT_EQ(b.packet_cap, 1000u);
}

// Tries three degrees of absence: no table, an empty table, and empty sub-tables. In the last one
// [widescreen] has no header of its own, because TOML creates a parent table implicitly when a
// sub-table is opened.
TEST_F(WidescreenConfigTest, WithoutTheTablesEveryDefaultHolds)
{
    expect_defaults(read(""), "no [widescreen]");
    expect_defaults(read("[widescreen]\n"), "an empty [widescreen]");
    expect_defaults(read("[widescreen.cull]\n[widescreen.bg2d]\n[widescreen.backdrop]\n[widescreen.dome]\n"),
                    "empty sub-tables");
}

// Nearly every value written here differs from its default, so a key that is not read, or is
// stored in the wrong field, shows up as a mismatch.
TEST_F(WidescreenConfigTest, WidescreenKeysAsWritten)
{
    // The plain keys must come before the appended entries. In TOML a key belongs to the most
    // recent header, so a key placed after a [[widescreen.signed_x_bound]] entry would become part
    // of that entry instead of [widescreen].
    const GameConfig c = read(
        "[widescreen]\nsprite_tag_funcs = [\"0x80011000\", \"80011000\"]\nsprite_anchor_addr = \"0x800E0000\"\n"
        "hud_sprt_squash = true\nauto_ui_squash = true\nauto_ui_anchor = \"in_place\"\n"
        "auto_ui_size = \"proportional\"\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
        "gameplay_state_addr = \"0x800D0000\"\ngameplay_state_values = [\"3\", \"5\"]\nnative_wide = false\n"
        "nw_hud_corners = true\nnw_left_hud_packet_lo = \"0x80100000\"\nnw_left_hud_packet_hi = \"0x80100001\"\n"
        "nw_backdrop = true\nclear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\n"
        "nw_textured_edges = true\nnw_textured_edge_scale = 400\nnw_full_mirror = true\noffer = false\n"
        "offer_ultrawide = true\nadaptive_view = true\n" +
        entry("signed_x_bound", "0x80012002", kAddiuEdge) +
        entry("signed_x_bound", "0x80012010", itype(0x0F, 5, 3, 0x1234)) +
        entry("signed_x_bound", "0x80012014", itype(0x0D, 0, 1, 320)));
    // The two spellings differ only in the 0x prefix and give the same number, so the prefix is
    // optional and digits without it are still read as hexadecimal.
    EXPECT_EQ(c.sprite_tag_funcs, (std::vector<uint32_t>{0x80011000, 0x80011000})) << "kept as written, repeats too";
    EXPECT_EQ(c.sprite_anchor_addr, 0x800E0000u);
    EXPECT_TRUE(c.hud_sprt_squash && c.auto_ui_squash && c.full_2d && c.gte_game_mode && c.precise_nclip);
    EXPECT_EQ(c.auto_ui_anchor, 1);
    EXPECT_EQ(c.auto_ui_size, 1);
    EXPECT_EQ(c.gameplay_state_addr, 0x800D0000u);
    EXPECT_EQ(c.gameplay_state_values, (std::vector<uint32_t>{3, 5}));
    EXPECT_FALSE(c.native_wide);
    // The smallest range that is accepted: hi is just one above lo. Equal ends are refused as
    // empty, which another test covers.
    EXPECT_EQ(c.nw_left_hud_packet_lo, 0x80100000u);
    EXPECT_EQ(c.nw_left_hud_packet_hi, 0x80100001u);
    EXPECT_TRUE(c.nw_hud_corners && c.nw_backdrop && c.clear_reveal && c.nw_flat_backdrop && c.nw_phase_backdrop &&
                c.nw_textured_edges && c.nw_full_mirror && c.offer_ultrawide && c.adaptive_view);
    // 400 is the top of the accepted range and is included; 401 is refused.
    EXPECT_EQ(c.nw_textured_edge_scale, 400);
    EXPECT_FALSE(c.offer);
    ASSERT_EQ(c.signed_x_bound_sites.size(), 3u);
    // 0x80012002 leaves a remainder of 2 when divided by four. Tables such as masked_reject and
    // packed_x refuse an address like that, but this one does not check alignment.
    EXPECT_EQ(c.signed_x_bound_sites[0].address, 0x80012002u) << "any alignment";
    // The word encodes as 0x3CA31234, with 5 in the rs field. The demand for a zero rs applies to
    // ADDIU and ORI only, so a LUI passes whatever it carries there.
    EXPECT_EQ(c.signed_x_bound_sites[1].expected, itype(0x0F, 5, 3, 0x1234)) << "any LUI";
    // Inputs on the accepting side of a rule. An anchor address may stand alone, although tag
    // functions without an anchor are refused, so the dependency runs one way. For the edge scale,
    // 0 and 100 are both valid while 99 is not. An empty error text means the tables were
    // accepted.
    for (const char *accepted : {"sprite_anchor_addr = \"0x1\"", "nw_textured_edge_scale = 0",
                                 "nw_textured_edge_scale = 100", "auto_ui_anchor = \"edges\"",
                                 "auto_ui_size = \"original\""})
        EXPECT_EQ(error(std::string("[widescreen]\n") + accepted + "\n"), "") << accepted;
}

// Covers the cull tables together with the backdrop and dome lists, mostly with values on the last
// accepted step of a range or in the less usual operand order. Tightening a rule by one step
// therefore tends to break this test first.
TEST_F(WidescreenConfigTest, CullTablesAsWritten)
{
    // The first triangle occupies base to base + 12. The second starts at base + 0x20, clear of
    // the first, because an address shared between two sxy sites is refused.
    const uint32_t base = 0x80030000;
    // The second triangle tests both operand orders: and_(2, 2, 5) has the fold register first and
    // and_(2, 6, 2) has it last, while its consumer is a BEQ with $zero on the left. That consumer
    // sits 24 bytes from the start and the last AND 8 bytes, so the gap is 16 bytes or four
    // instructions, the widest allowed. A distance of 28 is refused elsewhere.
    const GameConfig c = read(
        "[widescreen.cull]\nbias_sites = [\"0x80010000\", \"0x80010000\", \"0x00010000\"]\nrange_sites = []\n"
        "branch_keep_sites = [\"0x80010002\"]\nbgez_sites = [\"1\"]\nclip_edge_x_load_sites = [\"2\"]\n"
        "clip_edge_width = 1024\nguard_pixels = 256\nactivation_guard_pixels = 0\nscreen_w_imms = []\n"
        "auto_screen_x = true\nauto_backdrop = true\n" +
        entry("cull.masked_reject", "0x80020000", kBne2, "reject_mask = \"0x8000\"\n") +
        entry("cull.masked_reject", "0x80020004", kBltz2, "reject_mask = \"1\"\n") +
        entry("cull.packed_x", "0x80020008", kSltu) + keep("0x80020002", kSlti, "0") +
        keep("0x80020010", rtype(2, 3, 1, 5, 0x2A)) + tri(base) +
        tri(base + 0x20, {and_(2, 4, 8), and_(2, 2, 5), and_(2, 6, 2)}, itype(0x04, 0, 2, 0x10), 24) +
        entry("cull.scale", "0x80020022", rtype(1, 2, 3, 7, 0x2B), "operand = \"rt\"\nhalf_extent = 1\n") +
        entry("cull.angle", "0x80020030", itype(0x09, 0, 8, 1023)) +
        cone({{"forward_offsets", "[4, 0, 2]"}, {"hysteresis_pixels", "256"}, {"queue_reserve", "15"}},
             cone_site(0x80020040, itype(0x0A, 1, 2, 0x0200)) +
                 cone_site(0x80020044, kSlt, "cosine_threshold = 1023\nx_reg = 31\nqueue_guard = false\n")) +
        "[widescreen.bg2d]\nlayer_count = 4294967295\n[widescreen.backdrop]\nx_sites = [\"0x80050000\"]\n"
        "unsquash_funcs = [\"0x80050100\"]\n[widescreen.dome]\ncall_sites = [\"0x80060000\", \"0x80060000\"]\n");
    EXPECT_EQ(c.bias_sites, (std::vector<uint32_t>{0x80010000, 0x80010000, 0x00010000})) << "no rule on plain lists";
    EXPECT_TRUE(c.range_sites.empty());
    // A halfword address is kept in a plain list, just as the bare 1 and 2 in the following two
    // lists are. Alignment is a matter for the tables that also describe an instruction.
    EXPECT_EQ(c.branch_keep_sites, std::vector<uint32_t>{0x80010002});
    EXPECT_EQ(c.bgez_sites, std::vector<uint32_t>{1});
    EXPECT_EQ(c.clip_edge_x_load_sites, std::vector<uint32_t>{2});
    // The last accepted width; 1025 is refused.
    EXPECT_EQ(c.clip_edge_width, 1024u);
    // The last accepted guard; 257 is refused.
    EXPECT_EQ(c.guard_pixels, 256u);
    EXPECT_TRUE(c.screen_w_imms.empty()) << "an empty list replaces the default";
    EXPECT_EQ(c.screen_h_imms, (std::vector<uint32_t>{224, 241})) << "absent: the default";
    EXPECT_TRUE(c.auto_screen_x && c.auto_backdrop);
    ASSERT_EQ(c.cull_masked_reject_sites.size(), 2u);
    EXPECT_EQ(c.cull_masked_reject_sites[0].reject_mask, 0x8000u);
    ASSERT_EQ(c.cull_packed_x_sites.size(), 1u);
    // The second entry is an SLT with 5 in its shift field. The keep table accepts that, whereas
    // packed_x refuses a nonzero shift field in its SLTU, so the two tables cannot share one
    // instruction check as they stand.
    ASSERT_EQ(c.cull_keep_sites.size(), 2u);
    EXPECT_EQ(c.cull_keep_sites[0].address, 0x80020002u);
    // The result was written as 0 for this entry. The rule allows 0 and 1 only.
    EXPECT_EQ(c.cull_keep_sites[0].result, 0u);
    ASSERT_EQ(c.cull_sxy_sites.size(), 2u);
    const WidescreenSxyCullSite &s = c.cull_sxy_sites[0];
    // The text "tri" is stored as the number 3, which matches the count of vertex registers.
    EXPECT_EQ(s.kind, 3u);
    EXPECT_EQ(s.vertex_regs, (std::vector<uint32_t>{4, 5, 6}));
    // The three ANDs lie one instruction apart, at 0x80030000, 0x80030004 and 0x80030008. Each
    // address has to be higher than the one before it.
    EXPECT_EQ(s.fold_addresses, (std::vector<uint32_t>{base, base + 4, base + 8}));
    EXPECT_EQ(s.consumer_address, base + 12);
    // This is 0x14400010, a BNE that compares the fold register 2 with $zero. The consumer must
    // test the same register that the ANDs write.
    EXPECT_EQ(s.consumer_expected, itype(0x05, 2, 0, 0x10));
    ASSERT_EQ(c.cull_scale_sites.size(), 1u);
    // "rt" is stored as 1. The entry's address ends in 0x22 and its SLTU has 7 in the shift field,
    // so the scale table checks neither word alignment nor that field.
    EXPECT_EQ(c.cull_scale_sites[0].operand, 1u);
    // The smallest accepted extent, as 0 is refused.
    EXPECT_EQ(c.cull_scale_sites[0].half_extent, 1);
    ASSERT_EQ(c.cull_angle_sites.size(), 1u);
    const WidescreenAspectCone &a = c.aspect_cone;
    EXPECT_EQ(a.forward_addr, 0x800F0000u);
    // By the order given in the permutation message, X is at offset 4, Z at 0 and Y at 2.
    EXPECT_EQ(a.forward_offsets, (std::array<uint32_t, 3>{4, 0, 2})) << "stored as written";
    EXPECT_EQ(a.object_type_offset, 8u);
    EXPECT_EQ(a.hysteresis_pixels, 256u);
    // The highest reserve these queues allow. It must be smaller than every capacity, and all
    // three capacities are 16.
    EXPECT_EQ(a.queue_reserve, 15u);
    EXPECT_EQ(a.queue_count_addrs, (std::array<uint32_t, 3>{0x800F1000, 0x800F1002, 0x800F1004}));
    EXPECT_EQ(a.queue_capacities, (std::array<uint32_t, 3>{16, 16, 16}));
    // One separate bit for each queue. The masks may not share a bit.
    EXPECT_EQ(a.queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    // This site names neither a threshold nor registers, so everything checked on it is derived:
    // the threshold from the instruction word, where 0x0200 is 512, and the registers from the
    // enclosing table.
    const WidescreenAspectConeSite &slti = c.aspect_cone_sites[0];
    EXPECT_EQ(slti.cosine_threshold, 512) << "an SLTI's immediate";
    EXPECT_EQ(std::vector<int>({slti.object_reg, slti.x_reg, slti.z_reg, slti.y_reg}), std::vector<int>({4, 5, 6, 7}))
        << "the table's registers";
    EXPECT_TRUE(slti.queue_guard);
    // An SLT compares two registers and has no immediate to take a threshold from, so it must
    // state one. 1023 is the largest allowed.
    const WidescreenAspectConeSite &slt = c.aspect_cone_sites[1];
    EXPECT_EQ(slt.cosine_threshold, 1023);
    // A site overrides registers one at a time. x_reg is replaced by 31, the highest index, while
    // object_reg on the next line still comes from the table.
    EXPECT_EQ(slt.x_reg, 31);
    EXPECT_EQ(slt.object_reg, 4);
    EXPECT_FALSE(slt.queue_guard);
    // 4294967295 is the largest value that fits in 32 bits, so it has to pass the range check and
    // be stored without loss.
    EXPECT_EQ(c.bg2d.layer_count, 0xFFFFFFFFu);
    EXPECT_EQ(c.bg2d.ring_cols, 64u) << "a table that sets one key keeps every other default";
    EXPECT_EQ(c.bg2d.layer_base, 0x800971F8u);
    EXPECT_EQ(c.backdrop_x_sites, std::vector<uint32_t>{0x80050000});
    EXPECT_EQ(c.backdrop_unsquash_funcs, std::vector<uint32_t>{0x80050100});
    // The repeated address survives, as it does in bias_sites: plain lists have no duplicate rule.
    EXPECT_EQ(c.dome_call_sites, (std::vector<uint32_t>{0x80060000, 0x80060000}));
}

// Each key gets a value different from its default, so a field that is not read cannot pass by
// accident.
TEST_F(WidescreenConfigTest, Bg2dValuesAsWritten)
{
    const GameConfig c = read(
        "[widescreen.bg2d]\ncount_site = \"0x80070000\"\nstartcol_site = \"0x80070004\"\nstartx_site = \"0x80070008\"\n"
        "stream_left_site = \"0x8007000C\"\nstream_right_site = \"0x80070010\"\nbufbase_site = \"0x80070014\"\n"
        "cap_site = \"0x80070018\"\nlayer_base = \"0x80080000\"\nring_base = \"0x80081000\"\n"
        "map_size_addr = \"0x80082000\"\nlayer_stride_addr = \"0x80083000\"\nring_cols = 1\nlayer_count = 2\n"
        "layer_struct_stride = 96\npacket_cap = 2000\ninit_func = \"0x80084000\"\n");
    const WidescreenBg2d &b = c.bg2d;
    // The order follows the written addresses, which rise by 4. Index 3, for example, must be
    // stream_left_site with 0x8007000C. Two fields that were swapped while reading would fail at
    // both of their indexes.
    const uint32_t got[] = {b.count_site, b.startcol_site, b.startx_site, b.stream_left_site, b.stream_right_site,
                            b.bufbase_site, b.cap_site};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], 0x80070000u + 4 * i) << i;
    EXPECT_EQ(b.layer_base, 0x80080000u);
    EXPECT_EQ(b.ring_base, 0x80081000u);
    EXPECT_EQ(b.map_size_addr, 0x80082000u);
    EXPECT_EQ(b.layer_stride_addr, 0x80083000u);
    EXPECT_EQ(b.ring_cols, 1u) << "one is a power of two";
    EXPECT_EQ(b.layer_count, 2u);
    EXPECT_EQ(b.layer_struct_stride, 96u);
    EXPECT_EQ(b.packet_cap, 2000u);
    EXPECT_EQ(b.init_func, 0x80084000u);
}

// One refused input together with the entire error text it must give. The text is compared for
// equality, so a change of wording or punctuation fails the case.
struct Refusal {
    std::string tables;
    std::string message; // "PATH" stands for the file's path
};

// Covers the rules for [widescreen] itself and for signed_x_bound. Duplicate addresses are
// recognised across segments: 0x80012000, 0xA0012000 and 0x00012000 differ only in their top three
// bits and count as one address. The message quotes the later entry, spelled as its own value.
TEST_F(WidescreenConfigTest, WidescreenRulesFailWithTheirMessages)
{
    // The header lands on the eighth line of the finished file, so the first key below it is
    // reported as PATH:9. A missing key has no line of its own and is reported at its table's
    // header, PATH:8.
    const std::string ws = "[widescreen]\n";
    // An anchor address of "0" counts as unset. For the gameplay and packet pairs, presence
    // decides first: an empty gameplay_state_values alone breaks "set together", and only with its
    // partner present is it refused as empty. The scale 4294967396 is 2^32 + 100, which would
    // become a valid 100 if cut to 32 bits, so the range must be checked before the value is
    // narrowed.
    const std::vector<Refusal> cases = {
        {ws + "sprite_tag_funcs = [\"0x80011000\"]", "PATH: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {ws + "sprite_tag_funcs = [\"0x80011000\"]\nsprite_anchor_addr = \"0\"",
         "PATH: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {ws + "sprite_tag_funcs = [\"zz\"]",
         "config field 'widescreen.sprite_tag_funcs': expected hex string, got 'zz' (no digits)"},
        {ws + "sprite_anchor_addr = \"q\"",
         "config field 'widescreen.sprite_anchor_addr': expected hex string, got 'q' (no digits)"},
        {ws + "auto_ui_anchor = \"Edges\"", "PATH: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got "
                                            "\"Edges\""},
        {ws + "auto_ui_size = \"big\"",
         "PATH: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {ws + "gameplay_state_values = []",
         "PATH: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {ws + "gameplay_state_addr = \"1\"",
         "PATH: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {ws + "gameplay_state_addr = \"1\"\ngameplay_state_values = []",
         "PATH: [widescreen] gameplay_state_values must not be empty"},
        {ws + "nw_left_hud_packet_hi = \"0x80100000\"",
         "PATH: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {ws + "nw_left_hud_packet_lo = \"0x80100000\"\nnw_left_hud_packet_hi = \"0x80100000\"",
         "PATH: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {ws + "nw_left_hud_packet_lo = \"0x80100004\"\nnw_left_hud_packet_hi = \"0x80100000\"",
         "PATH: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {ws + "nw_textured_edge_scale = 99", "PATH: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {ws + "nw_textured_edge_scale = 401", "PATH: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {ws + "nw_textured_edge_scale = -1", "PATH: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {ws + "nw_textured_edge_scale = 4294967396",
         "PATH: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {entry("signed_x_bound", "0x80012000", itype(0x0A, 0, 1, 320)),
         "PATH: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {entry("signed_x_bound", "0x80012000", itype(0x09, 1, 1, 0xFEC0)),
         "PATH: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {entry("signed_x_bound", "0x80012000", itype(0x09, 0, 0, 0xFEC0)),
         "PATH: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {entry("signed_x_bound", "0x80012000", itype(0x0D, 0, 1, 0)),
         "PATH: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {entry("signed_x_bound", "0x80012000", kAddiuEdge) + entry("signed_x_bound", "0xA0012000", kAddiuEdge),
         "PATH: duplicate [[widescreen.signed_x_bound]] address 0xA0012000"},
        {entry("signed_x_bound", "0x80012000", kAddiuEdge) + entry("signed_x_bound", "0x00012000", kAddiuEdge),
         "PATH: duplicate [[widescreen.signed_x_bound]] address 0x00012000"},
        {"[[widescreen.signed_x_bound]]\naddress = \"0x80012000\"\n",
         "[[widescreen.signed_x_bound]] entry 0 expected is missing; it must be a string (PATH:8)"},
        {ws + "cull = 1", "[widescreen] cull must be a table, not an integer (PATH:9)"},
        {ws + "offer = \"yes\"", "[widescreen] offer must be true or false, not a string (PATH:9)"},
        {ws + "nw_textured_edge_scale = \"100\"",
         "[widescreen] nw_textured_edge_scale must be an integer, not a string (PATH:9)"},
    };
    // A failed case prints its own tables, and the loop goes on to the next case, so one run shows
    // every message that differs.
    for (const Refusal &c : cases)
        EXPECT_EQ(error(c.tables), message(c.message)) << c.tables;
}

// Covers the plain lists, masked_reject, packed_x, keep and sxy. The sxy rows follow the order in
// which the rules are applied: kind, register numbers, counts, distinctness, addresses, then the
// instruction words. A row that breaks several rules, such as a bad register with a single fold
// address, fixes which of them is reported.
TEST_F(WidescreenConfigTest, CullSiteRulesFailWithTheirMessages)
{
    const std::string cull = "[widescreen.cull]\n";
    // Start of the triangles. Adding 0x20000000 moves an address to another segment: a +
    // 0x20000004 is 0xA0030004 and is refused inside a site that began at 0x80030000. Between
    // sites the segment does not separate them, so 0x0003000C clashes with the first triangle's
    // consumer at 0x8003000C.
    const uint32_t a = 0x80030000;
    // The valid fold is r2 = r4 & r8, then r5 & r2, then r6 & r2, where 8 is the mask; the bad
    // rows change one part of it. An AND at a + 64 lies sixteen steps after the first, making it
    // the seventeenth instruction, which is one too many. The width and result value 4294967297 is
    // 2^32 + 1 and would pass as 1 if it were narrowed before the check.
    const std::vector<Refusal> cases = {
        {cull + "bias_sites = [\"0x1\", \"x\"]",
         "config field 'widescreen.cull.bias_sites': expected hex string, got 'x' (no digits)"},
        {cull + "clip_edge_x_load_sites = [\"0x100000000\"]",
         "config field 'widescreen.cull.clip_edge_x_load_sites': expected hex string, got '0x100000000' (out of "
         "range)"},
        {cull + "clip_edge_width = 0", "PATH: [widescreen.cull] clip_edge_width must be 1..1024"},
        {cull + "clip_edge_width = 1025", "PATH: [widescreen.cull] clip_edge_width must be 1..1024"},
        {cull + "clip_edge_width = 4294967297", "PATH: [widescreen.cull] clip_edge_width must be 1..1024"},
        {entry("cull.masked_reject", "0x80020000", itype(0x05, 0, 0, 4), "reject_mask = \"1\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {entry("cull.masked_reject", "0x80020000", itype(0x05, 2, 3, 4), "reject_mask = \"1\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {entry("cull.masked_reject", "0x80020000", itype(0x01, 2, 1, 4), "reject_mask = \"1\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {entry("cull.masked_reject", "0x80020002", kBne2, "reject_mask = \"1\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {entry("cull.masked_reject", "0x80020000", kBne2, "reject_mask = \"0\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {entry("cull.masked_reject", "0x80020000", kBne2, "reject_mask = \"1\"\n") +
             entry("cull.masked_reject", "0xA0020000", kBltz2, "reject_mask = \"1\"\n"),
         "duplicate masked_reject address"},
        {entry("cull.masked_reject", "0x80020000", kBne2),
         "[[widescreen.cull.masked_reject]] entry 0 reject_mask is missing; it must be a string (PATH:8)"},
        {entry("cull.packed_x", "0x80020000", rtype(0, 3, 1, 0, 0x2B)),
         "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x80020000", rtype(2, 3, 0, 0, 0x2B)),
         "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x80020000", rtype(2, 0, 1, 0, 0x2B)),
         "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x80020000", kSlt), "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x80020000", rtype(2, 3, 1, 1, 0x2B)),
         "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x80020001", kSltu), "packed_x needs aligned SLTU rd,rs,rt with nonzero registers"},
        {entry("cull.packed_x", "0x00020000", kSltu) + entry("cull.packed_x", "0x80020000", kSltu),
         "duplicate packed_x address"},
        {keep("0x80020000", itype(0x0C, 2, 1, 1)),
         "PATH: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {keep("0x80020000", rtype(2, 3, 1, 0, 0x2C)),
         "PATH: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {keep("0x80020000", kSlti, "2"), "PATH: [[widescreen.cull.keep]] result must be 0 or 1"},
        {keep("0x80020000", kSlti, "-1"), "PATH: [[widescreen.cull.keep]] result must be 0 or 1"},
        {keep("0x80020000", kSlti, "4294967297"), "PATH: [[widescreen.cull.keep]] result must be 0 or 1"},
        {keep("0x80020000", itype(0x0B, 2, 1, 1)) + keep("0xA0020000", kSlti),
         "PATH: duplicate [[widescreen.cull.keep]] address 0xA0020000"},
        {keep("0x80020000", kSlti, "true"),
         "[[widescreen.cull.keep]] entry 0 result must be an integer, not a boolean (PATH:11)"},
        // sxy: each rule in its order.
        {sxy("Tri", {4, 5, 6}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] kind must be \"tri\" or \"quad\""},
        {sxy("tri", {4, 0, 6}, {a}, {}, a, kBne2), "PATH: [[widescreen.cull.sxy]] vertex_regs: 0 is not a GPR 1..31"},
        {sxy("tri", {4, 32, 6}, {a}, {}, a, kBne2), "PATH: [[widescreen.cull.sxy]] vertex_regs: 32 is not a GPR 1..31"},
        {sxy("tri", {-1}, {a}, {}, a, kBne2), "PATH: [[widescreen.cull.sxy]] vertex_regs: -1 is not a GPR 1..31"},
        {sxy("quad", {4, 5, 6}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] quad needs exactly 4 vertex_regs, fold_addresses and fold_expected"},
        {sxy("tri", {4, 5, 6}, {a, a + 4}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {sxy("tri", {4, 5, 4}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] vertex_regs must be distinct"},
        {sxy("tri", {4, 5, 6}, {a + 2, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] 0x80030002 must be word-aligned and in the segment of the first AND"},
        {sxy("tri", {4, 5, 6}, {a, a + 0x20000004, a + 0x20000008}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)},
             a + 0x2000000C, kBne2),
         "PATH: [[widescreen.cull.sxy]] 0xA0030004 must be word-aligned and in the segment of the first AND"},
        {sxy("tri", {4, 5, 6}, {a, a + 8, a + 4}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] 0x80030004 must follow 0x80030008"},
        {sxy("tri", {4, 5, 6}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 8, kBne2),
         "PATH: [[widescreen.cull.sxy]] 0x80030008 must follow 0x80030008"},
        {tri(a) + sxy("tri", {4, 5, 6}, {0x0003000C, 0x00030010, 0x00030014},
                      {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, 0x00030018, kBne2),
         "PATH: [[widescreen.cull.sxy]] address 0x0003000C is already used by another sxy site"},
        {tri(a) + tri(a + 0x40000000),
         "PATH: [[widescreen.cull.sxy]] address 0xC0030000 is already used by another sxy site"},
        {sxy("tri", {4, 5, 6}, {a, a + 4, a + 64}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 68, kBne2),
         "PATH: [[widescreen.cull.sxy]] the AND fold spans more than 16 instructions"},
        {tri(a, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, kBne2, 28),
         "PATH: [[widescreen.cull.sxy]] consumer_address must be within 4 instructions of the last AND"},
        {tri(a, {and_(0, 4, 8), and_(0, 5, 0), and_(0, 6, 0)}),
         "PATH: [[widescreen.cull.sxy]] the AND fold must not write $zero"},
        {tri(a, {and_(2, 4, 8), rtype(5, 2, 2, 0, 0x25), and_(2, 6, 2)}),
         "PATH: [[widescreen.cull.sxy]] fold_expected 0x00A21025 must be `and r, ...` with the same destination as "
         "the first AND"},
        {tri(a, {and_(2, 4, 8), and_(3, 5, 2), and_(2, 6, 2)}),
         "PATH: [[widescreen.cull.sxy]] fold_expected 0x00A21824 must be `and r, ...` with the same destination as "
         "the first AND"},
        {sxy("tri", {4, 2, 6}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] vertex register 2 is the fold register"},
        {sxy("tri", {4, 7, 6}, {a, a + 4, a + 8}, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, a + 12, kBne2),
         "PATH: [[widescreen.cull.sxy]] fold_expected 0x00A21024 does not read vertex register 7"},
        {tri(a, {and_(2, 4, 5), and_(2, 5, 2), and_(2, 6, 2)}),
         "PATH: [[widescreen.cull.sxy]] first AND 0x00851024 must combine vertex register 4 with a separate mask "
         "register"},
        {tri(a, {and_(2, 4, 0), and_(2, 5, 2), and_(2, 6, 2)}),
         "PATH: [[widescreen.cull.sxy]] first AND 0x00801024 must combine vertex register 4 with a separate mask "
         "register"},
        {tri(a, {and_(2, 4, 8), and_(2, 5, 8), and_(2, 6, 2)}),
         "PATH: [[widescreen.cull.sxy]] fold_expected 0x00A81024 must combine vertex register 5 with the fold "
         "register 2"},
        {tri(a, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, itype(0x05, 3, 0, 0x10)),
         "PATH: [[widescreen.cull.sxy]] consumer_expected 0x14600010 must be beq/bne of the fold register 2 against "
         "$zero"},
        {tri(a, {and_(2, 4, 8), and_(2, 5, 2), and_(2, 6, 2)}, itype(0x06, 2, 0, 0x10)),
         "PATH: [[widescreen.cull.sxy]] consumer_expected 0x18400010 must be beq/bne of the fold register 2 against "
         "$zero"},
        {"[[widescreen.cull.sxy]]\nkind = 3\n", "[[widescreen.cull.sxy]] entry 0 kind must be a string, not an integer "
                                               "(PATH:9)"},
    };
    // Some messages, such as those of masked_reject and packed_x, name no path. message() leaves
    // them as they are, so both kinds go through the same comparison.
    for (const Refusal &c : cases)
        EXPECT_EQ(error(c.tables), message(c.message)) << c.tables;
}

// Checks each limit on both sides: the largest accepted count, then one more. The entries are
// otherwise valid and have separate addresses, so the count is the only reason for refusal.
TEST_F(WidescreenConfigTest, SiteTablesKeepTheirLimits)
{
    // Steps of 4 keep the addresses word-aligned, as this table demands. The 256th entry is at
    // 0x800203FC.
    const auto masked = [](int i) {
        return entry("cull.masked_reject", fmt::format("0x{:08X}", 0x80020000 + 4 * i), kBne2, "reject_mask = \"1\"\n");
    };
    const auto packed = [](int i) {
        return entry("cull.packed_x", fmt::format("0x{:08X}", 0x80020000 + 4 * i), kSltu);
    };
    // A triangle covers 16 bytes, so steps of 0x40 leave a gap and no address is used twice. The
    // 64th one starts at 0x80030FC0.
    const auto tris = [](int i) { return tri(0x80030000 + 0x40 * i); };
    EXPECT_EQ(read(repeated(256, masked)).cull_masked_reject_sites.size(), 256u);
    EXPECT_EQ(error(repeated(257, masked)), "masked_reject supports at most 256 sites");
    EXPECT_EQ(read(repeated(256, packed)).cull_packed_x_sites.size(), 256u);
    EXPECT_EQ(error(repeated(257, packed)), "packed_x supports at most 256 sites");
    EXPECT_EQ(read(repeated(64, tris)).cull_sxy_sites.size(), 64u);
    EXPECT_EQ(error(repeated(65, tris)), message("PATH: [[widescreen.cull.sxy]] supports at most 64 sites"));
    // Steps of 2 are enough because keep accepts halfword addresses. The last of the 2000 entries
    // is at 0x80020F9E.
    const auto keeps = [](int i) { return keep(fmt::format("0x{:08X}", 0x80020000 + 2 * i), kSlti); };
    EXPECT_EQ(read(repeated(2000, keeps)).cull_keep_sites.size(), 2000u) << "keep has no limit";
}

// Covers the scale, angle and aspect-cone tables and the guard pixels. Alignment differs between
// them: an angle or cone site at 0x80020002 is refused, while two scale sites ending in 0002 are
// refused only for being the same address.
TEST_F(WidescreenConfigTest, CullGeometryRulesFailWithTheirMessages)
{
    const std::string cull = "[widescreen.cull]\n";
    // The operand is put in quotes and the extent is inserted as it stands, so a case can write
    // out-of-range numbers such as 0 or 1025 directly into the file.
    const auto scale = [](const std::string &address, uint32_t expected, const std::string &operand,
                          const std::string &half) {
        return entry("cull.scale", address, expected, "operand = \"" + operand + "\"\nhalf_extent = " + half + "\n");
    };
    // A site that is valid by itself: its immediate 0x0200 gives the threshold 512, so no
    // cosine_threshold key is needed.
    const std::string slti_site = cone_site(0x80020000, itype(0x0A, 1, 2, 0x0200));
    // In cone(), an empty value leaves the key out, and an empty second argument leaves out the
    // sites. Several rows break two rules to fix their order. The queues are checked one after
    // another: masks 3 and 2 of the first two queues overlap, and that is reported before the
    // third queue's capacity of 0. Likewise a bad capacity in the second queue comes before the
    // odd address 5 in the third. Immediates are signed, so 0xFFFF is -1 and 0xFC00 is -1024, both
    // below the range.
    const std::vector<Refusal> cases = {
        {scale("0x80020000", kSlt, "RS", "4"), "PATH: [[widescreen.cull.scale]] operand must be rs or rt"},
        {scale("0x80020000", kSlt, "r", "4"), "PATH: [[widescreen.cull.scale]] operand must be rs or rt"},
        {scale("0x80020000", kSlt, "rs", "0"), "PATH: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {scale("0x80020000", kSlt, "rs", "1025"), "PATH: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {scale("0x80020000", rtype(2, 3, 1, 0, 0x2C), "rs", "1"),
         "PATH: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {scale("0x80020000", kSlti, "rs", "1"), "PATH: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {scale("0x80020002", kSlt, "rs", "1") + scale("0x00020002", kSltu, "rt", "2"),
         "PATH: duplicate [[widescreen.cull.scale]] address 0x00020002"},
        {entry("cull.angle", "0x80020000", itype(0x09, 0, 8, 0xFFFF)),
         "PATH: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {entry("cull.angle", "0x80020000", itype(0x09, 0, 8, 1024)),
         "PATH: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {entry("cull.angle", "0x80020000", itype(0x09, 0, 8, 0)),
         "PATH: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {entry("cull.angle", "0x80020000", itype(0x08, 4, 8, 10)),
         "PATH: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {entry("cull.angle", "0x80020000", itype(0x0D, 0, 8, 10)),
         "PATH: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {entry("cull.angle", "0x80020002", itype(0x08, 0, 8, 10)),
         "PATH: cull-angle address 0x80020002 is not instruction-aligned"},
        {entry("cull.angle", "0x80020000", itype(0x08, 0, 8, 10)) +
             entry("cull.angle", "0xA0020000", itype(0x09, 0, 8, 10)),
         "PATH: duplicate cull-angle address 0xA0020000"},
        // The aspect cone's checks in their order.
        {cone({{"object_type_offset", "65536"}, {"object_reg", "32"}}),
         "PATH: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
        {cone({{"y_reg", "32"}, {"hysteresis_pixels", "257"}}),
         "PATH: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {cone({{"x_reg", "-1"}}), "PATH: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {cone({{"hysteresis_pixels", "257"}, {"forward_addr", "\"0x1\""}}),
         "PATH: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone({{"queue_reserve", "-1"}}),
         "PATH: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone({{"forward_addr", "\"0x800F0001\""}, {"forward_offsets", "[0, 2, 2]"}}),
         "PATH: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
        {cone({{"forward_offsets", "[0, 2, 2]"}}),
         "PATH: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is "
         "world vertical)"},
        {cone({{"forward_offsets", "[0, 2]"}}),
         "PATH: [widescreen.cull.aspect_cone] forward_offsets must contain exactly three values"},
        {cone({{"forward_offsets", "[-1, 2, 4]"}}),
         "PATH: [widescreen.cull.aspect_cone] forward_offsets values must be non-negative"},
        {cone({{"queue_count_addrs", "[\"1\", \"2\"]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
        {cone({{"queue_count_addrs", "[\"2\", \"2\", \"zz\"]"}}),
         "config field 'widescreen.cull.aspect_cone.queue_count_addrs': expected hex string, got 'zz' (no digits)"},
        {cone({{"queue_capacities", "[1, 2, 3, 4]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {cone({{"queue_capacities", "[1, -2, 3]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
        {cone({{"queue_type_masks", "[\"1\"]"}, {"queue_capacities", "[0, 1, 1]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_type_masks must contain exactly three values"},
        {cone({{"queue_count_addrs", "[\"2\", \"4\", \"5\"]"}, {"queue_capacities", "[16, 0, 16]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {cone({{"queue_count_addrs", "[\"2\", \"4\", \"5\"]"}, {"queue_capacities", "[16, 32768, 16]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {cone({{"queue_count_addrs", "[\"2\", \"4\", \"5\"]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
        {cone({{"queue_reserve", "16"}, {"queue_capacities", "[17, 16, 32767]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
        {cone({{"queue_type_masks", "[\"0x3\", \"0x4\", \"0x1\"]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone({{"queue_type_masks", "[\"0x3\", \"0x2\", \"0x4\"]"}, {"queue_capacities", "[16, 16, 0]"}}),
         "PATH: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone({}, ""), "PATH: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone({{"sites", "[]"}}, ""), "PATH: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone({{"forward_addr", ""}}), "[widescreen.cull.aspect_cone] forward_addr is missing; it must be a string "
                                       "(PATH:8)"},
        {cone({}, cone_site(0x80020000, itype(0x0B, 1, 2, 0x200))),
         "PATH: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {cone({}, cone_site(0x80020000, rtype(1, 2, 3, 1, 0x2A), "cosine_threshold = 5\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
        {cone({}, cone_site(0x80020000, kSlt)),
         "PATH: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone({}, cone_site(0x80020000, kSlt, "cosine_threshold = \"500\"\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone({}, cone_site(0x80020000, itype(0x0A, 1, 2, 0xFC00))),
         "PATH: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone({}, cone_site(0x80020000, kSlti, "cosine_threshold = 1024\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone({}, cone_site(0x80020000, kSlti, "cosine_threshold = 0\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone({}, cone_site(0x80020000, kSlti, "x_reg = 32\ny_reg = 40\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
        {cone({}, cone_site(0x80020000, kSlti, "object_reg = -1\n")),
         "PATH: [[widescreen.cull.aspect_cone.sites]] object_reg must be in [0, 31]"},
        {cone({}, cone_site(0x80020002, kSlti)),
         "PATH: aspect-cone address 0x80020002 is not instruction-aligned"},
        {cone({}, cone_site(0x80020000, kSlti) + cone_site(0xA0020000, kSlt, "cosine_threshold = 9\n")),
         "PATH: duplicate aspect-cone address 0xA0020000"},
        {cull + "guard_pixels = 257", "PATH: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {cull + "guard_pixels = -1", "PATH: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {cull + "activation_guard_pixels = 300", "PATH: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        {cull + "guard_pixels = \"8\"", "[widescreen.cull] guard_pixels must be an integer, not a string (PATH:9)"},
        {cone({}, cone_site(0x80020000, kSlti, "x_reg = \"5\"\n")),
         "[[widescreen.cull.aspect_cone.sites]] entry 0 x_reg must be an integer, not a string (PATH:21)"},
    };
    for (const Refusal &c : cases)
        EXPECT_EQ(error(c.tables), message(c.message)) << c.tables;
    // The same address in the scale, angle and cone tables at once.
    EXPECT_EQ(error(scale("0x80020000", kSlt, "rs", "4") + entry("cull.angle", "0x80020000", itype(0x09, 0, 8, 5)) +
                    cone({}, slti_site)),
              "");
}

// Most keys of the wrong type are an error, such as guard_pixels or a site's x_reg given as a
// string. The four keys here fall back to their default instead, or to the derived value, without
// refusing the file.
TEST_F(WidescreenConfigTest, KeysWhoseWrongTypeCountsAsAbsent)
{
    // Strings take the place of two integers, a boolean and the threshold. "4" and "7" would be
    // valid numbers, so the results below also show that a string is not converted.
    const GameConfig c = read(cone({{"hysteresis_pixels", "\"4\""}, {"queue_reserve", "\"x\""}},
                                   cone_site(0x80020000, itype(0x0A, 1, 2, 0x0200),
                                             "queue_guard = \"no\"\ncosine_threshold = \"7\"\n")));
    EXPECT_EQ(c.aspect_cone.hysteresis_pixels, 0u);
    EXPECT_EQ(c.aspect_cone.queue_reserve, 0u);
    ASSERT_EQ(c.aspect_cone_sites.size(), 1u);
    // A site's queue_guard is on unless it is switched off with a real false. The string "no" does
    // not count as one.
    EXPECT_TRUE(c.aspect_cone_sites[0].queue_guard);
    // Had the string been converted, this would be 7, which lies inside the accepted range and
    // would raise no error.
    EXPECT_EQ(c.aspect_cone_sites[0].cosine_threshold, 512) << "the SLTI's immediate";
}

// Covers the screen immediates and the bg2d, backdrop and dome tables. The bg2d rules name their
// key by its full dotted path and give no file path.
TEST_F(WidescreenConfigTest, BackgroundRulesFailWithTheirMessages)
{
    const std::string bg = "[widescreen.bg2d]\n";
    // 48 has two bits set, so it is not a power of two. 4294967296 is 2^32 and would turn into 0
    // if narrowed, and it gets the same message as 0. The rows with two faults fix the order: the
    // positive check of packet_cap comes before the power-of-two check of ring_cols, which in turn
    // comes before init_func is converted. An empty hex string is an error and not an absent key.
    const std::vector<Refusal> cases = {
        {"[widescreen.cull]\nscreen_w_imms = [\"x\"]",
         "config field 'widescreen.cull.screen_w_imms': expected hex string, got 'x' (no digits)"},
        {bg + "ring_cols = 48", "widescreen.bg2d.ring_cols must be a power of two"},
        {bg + "ring_cols = 0", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {bg + "ring_cols = -64", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {bg + "ring_cols = 4294967296", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {bg + "layer_count = 0", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {bg + "layer_struct_stride = -1", "widescreen.bg2d.layer_struct_stride must be a positive 32-bit integer"},
        {bg + "packet_cap = 0\nring_cols = 3", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {bg + "ring_cols = 3\ninit_func = \"zz\"", "widescreen.bg2d.ring_cols must be a power of two"},
        {bg + "layer_base = \"zz\"",
         "config field 'widescreen.bg2d.layer_base': expected hex string, got 'zz' (no digits)"},
        {bg + "init_func = \"\"", "config field 'widescreen.bg2d.init_func': expected hex string, got '' (no digits)"},
        {bg + "ring_cols = \"64\"", "[widescreen.bg2d] ring_cols must be an integer, not a string (PATH:9)"},
        {"[widescreen.backdrop]\nx_sites = [\"q\"]",
         "config field 'widescreen.backdrop.x_sites': expected hex string, got 'q' (no digits)"},
        {"[widescreen.backdrop]\nunsquash_funcs = [\"q\"]",
         "config field 'widescreen.backdrop.unsquash_funcs': expected hex string, got 'q' (no digits)"},
        {"[widescreen.dome]\ncall_sites = [\"q\"]",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'q' (no digits)"},
        {"[widescreen.dome]\ncall_sites = \"0x1\"",
         "[widescreen.dome] call_sites must be an array of strings, not a string (PATH:9)"},
    };
    for (const Refusal &c : cases)
        EXPECT_EQ(error(c.tables), message(c.message)) << c.tables;
}

// Each input holds at least two faults, with the one that is read first placed later in the text.
// Reporting faults in file order would therefore fail these cases. Anyone who reorders the reading
// steps changes which message a user sees, and this test shows it.
TEST_F(WidescreenConfigTest, TheFirstRuleInReadingOrderWinsOverFileOrder)
{
    // The dome, backdrop and bg2d rows build on each other. The longest one also has a fault in
    // the cull table, and each following row drops the table reported before it, so the next fault
    // in line comes to light. The last two rows place [widescreen] between the load-acceleration
    // and draw-distance tables.
    const std::pair<std::string, std::string> cases[] = {
        {"[widescreen]\nnw_textured_edge_scale = 7\nauto_ui_anchor = \"x\"\n",
         "PATH: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"x\""},
        // [widescreen]'s own entries before its cull table.
        {"[widescreen]\n" + keep("0x80020000", kSlti, "2") + entry("signed_x_bound", "0x1", kSlti),
         "PATH: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        // masked_reject before keep, keep before sxy, sxy before scale.
        {keep("0x80020000", kSlti, "2") + entry("cull.masked_reject", "0x80020002", kBne2, "reject_mask = \"1\"\n"),
         "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask"},
        {sxy("x", {1}, {}, {}, 0, 0) + keep("0x80020000", kSlti, "2"),
         "PATH: [[widescreen.cull.keep]] result must be 0 or 1"},
        {entry("cull.scale", "0", kSlt, "operand = \"x\"\nhalf_extent = 1\n") + sxy("x", {1}, {}, {}, 0, 0),
         "PATH: [[widescreen.cull.sxy]] kind must be \"tri\" or \"quad\""},
        // The cull sites before the cull geometry.
        {cone({{"x_reg", "99"}}) + keep("0x80020000", kSlti, "2"),
         "PATH: [[widescreen.cull.keep]] result must be 0 or 1"},
        // Guard pixels after the cone, the screen immediates after both.
        {"[widescreen.cull]\nscreen_w_imms = [\"x\"]\nguard_pixels = 999\n" + cone({{"x_reg", "99"}}),
         "PATH: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
        {"[widescreen.cull]\nscreen_w_imms = [\"x\"]\nguard_pixels = 999\n",
         "PATH: [widescreen.cull] guard_pixels must be in [0, 256]"},
        // bg2d after the whole cull table, backdrop after bg2d, dome last.
        {"[widescreen.dome]\ncall_sites = [\"q\"]\n[widescreen.backdrop]\nx_sites = [\"q\"]\n"
         "[widescreen.bg2d]\nring_cols = 3\n[widescreen.cull]\nscreen_h_imms = [\"q\"]\n",
         "config field 'widescreen.cull.screen_h_imms': expected hex string, got 'q' (no digits)"},
        {"[widescreen.dome]\ncall_sites = [\"q\"]\n[widescreen.backdrop]\nx_sites = [\"q\"]\n"
         "[widescreen.bg2d]\nring_cols = 3\n",
         "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.dome]\ncall_sites = [\"q\"]\n[widescreen.backdrop]\nx_sites = [\"q\"]\n",
         "config field 'widescreen.backdrop.x_sites': expected hex string, got 'q' (no digits)"},
        // The load-acceleration table before [widescreen], [draw_distance] after it.
        {"[widescreen]\nauto_ui_size = \"x\"\n[load_accel.vsync_query]\nfunc = \"1\"\n",
         "PATH: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
         "timer1_cache_addr must be set together"},
        {"[[draw_distance.clamp]]\naddress = \"0x80012002\"\nexpected = \"0\"\nreg = 9\nmax = 1\n"
         "[widescreen]\nauto_ui_size = \"x\"\n",
         "PATH: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"x\""},
    };
    // The first member is the file text and the second the expected message, still with its marker
    // for the path.
    for (const auto &[tables, text] : cases)
        EXPECT_EQ(error(tables), message(text)) << tables;
}

// Unknown keys produce a warning and do not stop the file from being read. Keys that are read must
// stay silent, even where their value has the wrong type and counts as absent.
TEST_F(WidescreenConfigTest, EveryKeyReadIsKnown)
{
    // The capture has to start before the file is read, since the warnings are written to the
    // error stream during reading.
    testing::internal::CaptureStderr();
    // Only hud and note are unknown here. The string values of hysteresis_pixels and queue_guard
    // are ignored, but the keys themselves are known, so they must not appear in the output.
    read("[widescreen]\nhud = true\nsprite_anchor_addr = \"1\"\n[widescreen.cull]\nscreen_w_imms = []\n"
         "guard_pixels = 1\nbias_sites = []\n" +
         cone({{"hysteresis_pixels", "\"4\""}}, cone_site(0x80020000, kSlti, "queue_guard = \"no\"\nnote = 1\n")) +
         "[widescreen.bg2d]\nring_cols = 2\n[widescreen.dome]\ncall_sites = []\n");
    // Fetching the text also ends the capture. The comparison covers the whole output, so one
    // extra warning for any other key in this input fails the test, as does a missing one or a
    // wrong line number.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              message("velmorant: warning: unknown key [widescreen] hud ignored (PATH:9)\n"
                      "velmorant: warning: unknown key [[widescreen.cull.aspect_cone.sites]] entry 0 note ignored "
                      "(PATH:30)\n"));
}

} // namespace
