// The code-generation configuration hash: files that must hash equal
// (reordered, repeated, aliased or empty entries where the hash ignores
// them), files that must differ, members outside the hash, and the
// generator package's twin agreeing bit for bit over the same files.
#include "config/codegen_hash.h"
#include "config_file_fixture.h"
#include "program_run.h"
#include "widescreen_toml.h"

#include <fmt/format.h>

#include <sstream>

using namespace VelmorantV4;
using namespace widescreen_toml;

namespace {

// Lines that stand first in the tables land in the head's [vidazeiler].
const char *const kPatchA = "[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80012000\"\nexpected = \"0x24020001\"\n"
                            "replacement = \"0x24020002\"\n";
// Patches the word right after the one kPatchA changes, with its own id, so both can stand in one
// file in either order.
const char *const kPatchB = "[[vidazeiler.patch]]\nid = \"b\"\naddress = \"0x80012004\"\nexpected = \"0x24030001\"\n"
                            "replacement = \"0x24030002\"\n";
// The same patch as kPatchA, addressed through KSEG1: 0xA0012000 and 0x80012000 both name physical
// address 0x00012000.
const char *const kPatchAKseg1 = "[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0xA0012000\"\n"
                                 "expected = \"0x24020001\"\nreplacement = \"0x24020002\"\n";

// The values are pasted into the TOML array as written, so "1, 2" and "2, 1" give lists in
// different order. The address is text so that a test can choose its segment.
std::string immediate(const std::string &address, const std::string &values)
{
    return "[[mod_immediate.sites]]\naddress = \"" + address + "\"\nexpected = \"0x24020010\"\ngroup = 3\nvalues = [" +
           values + "]\n";
}

// The mask is fixed here; the pair that compares masks writes its second entry out in full with
// 0x40.
std::string masked(const std::string &address)
{
    return entry("cull.masked_reject", address, kBne2, "reject_mask = \"0x80\"\n");
}

// The operand can be chosen so that two sites differ in more than their address. In the reordering
// pair the second site reads "rt", so swapping the sites moves their contents as well.
std::string scale(const std::string &address, const std::string &operand = "rs")
{
    return entry("cull.scale", address, kSlt, "operand = \"" + operand + "\"\nhalf_extent = 16\n");
}

std::string angle(const std::string &address)
{
    return entry("cull.angle", address, itype(0x09, 0, 8, 100));
}

// Only the table header; keys are joined after it. TOML forbids opening the same table twice, so a
// text may contain this once, and its plain keys must come before the next header.
const std::string kCull = "[widescreen.cull]\n";
// Already opens the cull table, so further cull keys are appended directly, without kCull. Its one
// clip-edge site is what makes the clip edge width and the first screen width count in the hash.
const std::string kClipSites = kCull + "clip_edge_x_load_sites = [\"0x80040000\"]\n";
// Ends before max, so that callers supply the limit: kClamp uses 4096, and one pair changes only
// that number to 4095.
const std::string kClampSite = "[[draw_distance.clamp]]\naddress = \"0x80012000\"\nexpected = \"0x25290010\"\nreg = 9\n";
const std::string kClamp = kClampSite + "max = 4096\n";

// Both texts are the tables that follow the fixture's head, each making a complete file of its
// own. The label is printed when the comparison fails.
struct Pair {
    const char *what;
    std::string a, b;
};

// Pairs that must hash equal.
const std::vector<Pair> &equal_pairs()
{
    // Some lists hash as sets: the entries 0x80011000, 0x80011100 equal 0x80011100, 0x80011000,
    // 0x80011100. For some kinds of site the KSEG0 and KSEG1 forms of an address also count as
    // one. A list written as [] equals a list left out, whichever way the hash treats empty lists.
    // With load batching on and no function list of its own, the hot functions are used, so naming
    // 0x80011000 in either place gives the same result.
    static const std::vector<Pair> pairs = {
        {"sprite tag functions reordered",
         "[widescreen]\nsprite_anchor_addr = \"1\"\nsprite_tag_funcs = [\"0x80011000\", \"0x80011100\"]\n",
         "[widescreen]\nsprite_anchor_addr = \"1\"\nsprite_tag_funcs = [\"0x80011100\", \"0x80011000\"]\n"},
        {"a word list value repeated", kCull + "bias_sites = [\"0x80010000\"]\n",
         kCull + "bias_sites = [\"0x80010000\", \"0x80010000\"]\n"},
        {"mod function entries reordered and repeated", "mod_function_entry_funcs = [\"0x80011000\", \"0x80011100\"]\n",
         "mod_function_entry_funcs = [\"0x80011100\", \"0x80011000\", \"0x80011100\"]\n"},
        {"keep sites reordered", keep("0x80020000", kSlti) + keep("0x80020004", kSlt, "0"),
         keep("0x80020004", kSlt, "0") + keep("0x80020000", kSlti)},
        {"signed bounds reordered",
         entry("signed_x_bound", "0x80012000", kAddiuEdge) + entry("signed_x_bound", "0x80012010", kAddiuEdge),
         entry("signed_x_bound", "0x80012010", kAddiuEdge) + entry("signed_x_bound", "0x80012000", kAddiuEdge)},
        {"sxy sites reordered", tri(0x80030000) + tri(0x80030040), tri(0x80030040) + tri(0x80030000)},
        {"scale sites reordered", scale("0x80020000") + scale("0x80020010", "rt"),
         scale("0x80020010", "rt") + scale("0x80020000")},
        {"angle sites reordered", angle("0x80020000") + angle("0x80020010"), angle("0x80020010") + angle("0x80020000")},
        {"cone sites reordered",
         cone({}, cone_site(0x80020000, kSlti) + cone_site(0x80020010, kSlt, "cosine_threshold = 9\n")),
         cone({}, cone_site(0x80020010, kSlt, "cosine_threshold = 9\n") + cone_site(0x80020000, kSlti))},
        {"patches reordered", std::string(kPatchA) + kPatchB, std::string(kPatchB) + kPatchA},
        {"mod immediates reordered", immediate("0x80030100", "1, 2") + immediate("0x80030104", "3"),
         immediate("0x80030104", "3") + immediate("0x80030100", "1, 2")},
        {"packed-x in KSEG1", entry("cull.packed_x", "0x80020000", kSltu), entry("cull.packed_x", "0xA0020000", kSltu)},
        {"masked-reject in KSEG1", masked("0x80020000"), masked("0xA0020000")},
        {"mod immediate in KSEG1", immediate("0x80030100", "1"), immediate("0xA0030100", "1")},
        {"patch in KSEG1", kPatchA, kPatchAKseg1},
        {"empty if-not-empty lists",
         "mod_instruction_sites = []\n[netplay]\nlocal_viewport_width_sites = []\n" + kCull +
             "bias_lower_sites = []\nbgez_sites = []\nclip_edge_x_load_sites = []\nmasked_reject = []\n"
             "packed_x = []\nsxy = []\nscale = []\n[mod_immediate]\nsites = []\n",
         ""},
        {"empty always lists",
         "[widescreen]\nsprite_tag_funcs = []\nsigned_x_bound = []\n" + kCull +
             "bias_sites = []\nrange_sites = []\nkeep = []\nangle = []\n",
         ""},
        {"clip edge width 320 against the default immediates", kClipSites + "clip_edge_width = 320\n", kClipSites},
        {"clip edge width without clip-edge sites", kCull + "clip_edge_width = 300\n", ""},
        {"the first screen width without clip-edge sites", kCull + "screen_w_imms = [\"0x141\", \"0x140\"]\n",
         kCull + "screen_w_imms = [\"0x140\", \"0x141\"]\n"},
        {"forward offsets 0, 2, 4 written out", cone({{"forward_offsets", "[0, 2, 4]"}}), cone()},
        {"load batching from the hot functions",
         "hot_funcs = [\"0x80011000\"]\nload_charge_batch = true\n",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x80011000\"]\n"},
    };
    return pairs;
}

// Pairs that must hash differently.
const std::vector<Pair> &different_pairs()
{
    // These mark where the tolerance of the equal pairs ends. The address segment counts for keep,
    // cone, signed bound, sxy, scale and angle sites and for word lists. Order counts in forward
    // offsets and in one immediate's values, and a repeated load batch function is not dropped.
    // The same address moved from range_sites to a1_sites changes the hash, so the list a value
    // stands in matters as well as the value. With a clip-edge site present, a width of 321 or
    // another first screen width counts.
    static const std::vector<Pair> pairs = {
        {"keep site in KSEG1", keep("0x80020000", kSlti), keep("0xA0020000", kSlti)},
        {"cone site in KSEG1", cone({}, cone_site(0x80020000, kSlti)), cone({}, cone_site(0xA0020000, kSlti))},
        {"signed bound in KSEG1", entry("signed_x_bound", "0x80012000", kAddiuEdge),
         entry("signed_x_bound", "0xA0012000", kAddiuEdge)},
        {"sxy site in KSEG1", tri(0x80030000), tri(0xA0030000)},
        {"scale site in KSEG1", scale("0x80020000"), scale("0xA0020000")},
        {"angle site in KSEG1", angle("0x80020000"), angle("0xA0020000")},
        {"word list element in KSEG1", kCull + "range_sites = [\"0x80010000\"]\n",
         kCull + "range_sites = [\"0xA0010000\"]\n"},
        {"load batch function repeated",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x80011000\"]\n",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x80011000\", \"0x80011000\"]\n"},
        {"load batching on", "load_charge_batch_funcs = [\"0x80011000\"]\n",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x80011000\"]\n"},
        {"forward offsets 2, 0, 4", cone(), cone({{"forward_offsets", "[2, 0, 4]"}})},
        {"mod immediate values reordered", immediate("0x80030100", "1, 2"), immediate("0x80030100", "2, 1")},
        {"clip edge width", kClipSites, kClipSites + "clip_edge_width = 321\n"},
        {"the first screen width with clip-edge sites", kClipSites + "screen_w_imms = [\"0x141\", \"0x140\"]\n",
         kClipSites + "screen_w_imms = [\"0x140\", \"0x141\"]\n"},
        {"a value moved between two lists", kCull + "range_sites = [\"0x80010000\"]\n",
         kCull + "a1_sites = [\"0x80010000\"]\n"},
        {"keep result", keep("0x80020000", kSlti, "0"), keep("0x80020000", kSlti, "1")},
        {"cone queue guard", cone({}, cone_site(0x80020000, kSlti)),
         cone({}, cone_site(0x80020000, kSlti, "queue_guard = false\n"))},
        {"cone hysteresis", cone(), cone({{"hysteresis_pixels", "3"}})},
        {"guard pixels", "", kCull + "guard_pixels = 1\n"},
        {"activation guard pixels", "", kCull + "activation_guard_pixels = 1\n"},
        {"auto screen x", "", kCull + "auto_screen_x = true\n"},
        {"auto backdrop", "", kCull + "auto_backdrop = true\n"},
        {"bg2d init_func", "", "[widescreen.bg2d]\ninit_func = \"0x80084000\"\n"},
        {"bg2d count site", "", "[widescreen.bg2d]\ncount_site = \"0x80070000\"\n"},
        {"a bg2d site of another kind", "[widescreen.bg2d]\ncount_site = \"0x80070000\"\n",
         "[widescreen.bg2d]\ncap_site = \"0x80070000\"\n"},
        {"draw-distance clamp", "", kClamp},
        {"draw-distance clamp maximum", kClamp, kClampSite + "max = 4095\n"},
        {"backdrop x sites", "", "[widescreen.backdrop]\nx_sites = [\"0x80050000\"]\n"},
        {"backdrop unsquash functions", "", "[widescreen.backdrop]\nunsquash_funcs = [\"0x80050000\"]\n"},
        {"screen heights", "", kCull + "screen_h_imms = [\"0xE0\"]\n"},
        {"mod instruction sites", "", "mod_instruction_sites = [\"0x80011200\"]\n"},
        {"local viewport width sites", "",
         "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
         "local_viewport_width_sites = [\"0x80013000\"]\n"},
        {"bias lower sites", "", kCull + "bias_lower_sites = [\"0x80013000\"]\n"},
        {"bgez sites", "", kCull + "bgez_sites = [\"0x80013000\"]\n"},
        {"patch replacement", kPatchA,
         "[[vidazeiler.patch]]\nid = \"a\"\naddress = \"0x80012000\"\nexpected = \"0x24020001\"\n"
         "replacement = \"0x24020003\"\n"},
        {"masked reject mask", masked("0x80020000"),
         entry("cull.masked_reject", "0x80020000", kBne2, "reject_mask = \"0x40\"\n")},
    };
    return pairs;
}

// Files that differ from an empty one only outside the hash.
const std::vector<std::string> &outside_changes()
{
    // Several of these keys matter only together with another. Hot functions count once load
    // batching is on, and the local viewport once it has width sites. The last text writes screen
    // sizes that hash like the defaults; a height list of 0xE0 alone does not, as a pair above
    // shows.
    static const std::vector<std::string> texts = {
        "strict = false\nhot_funcs = [\"0x80011000\"]\n[data_shards]\nfuncs = [\"0x80011000\"]\n",
        "[widescreen]\nsprite_anchor_addr = \"0x800E0000\"\nhud_sprt_squash = true\nauto_ui_anchor = \"in_place\"\n"
        "full_2d = true\nnative_wide = false\noffer = false\noffer_ultrawide = true\n"
        "gameplay_state_addr = \"1\"\ngameplay_state_values = [\"2\"]\nnw_textured_edge_scale = 200\n",
        "[widescreen.dome]\ncall_sites = [\"0x80060000\"]\n",
        "[widescreen.bg2d]\nring_cols = 128\nlayer_count = 2\nlayer_base = \"0x80070000\"\n",
        "[runtime]\nheadless_frames = 5\n[video]\noffer_vulkan = true\n",
        "[netplay]\nlocal_viewport = \"vertical_split\"\nrequire_cue = true\n",
        "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
        "timer1_ptr_addr = \"4\"\ntimer1_cache_addr = \"5\"\n",
        kCull + "screen_w_imms = [\"0x140\", \"0x141\"]\nscreen_h_imms = [\"0xE0\", \"0xF1\"]\n"
    };
    return texts;
}

// Every segment filled at once.
std::string every_segment()
{
    // Keys that belong to [vidazeiler] must come first, before the patch tables open a new header,
    // and the plain cull keys before the cull entries. Each word list in the cull table holds a
    // different value, from 1 to hexadecimal 12, so two lists taken in the wrong order would show.
    // The clip edge width of 300 counts here because a clip-edge site is set. The immediates
    // include -1 and 65535, whose low 16 bits are the same, 0xFFFF.
    return "mod_function_entry_funcs = [\"0x80011000\", \"0x80011100\"]\n"
           "mod_instruction_sites = [\"0x80011200\"]\nhot_funcs = [\"0x80011300\", \"0x80011300\"]\n"
           "load_charge_batch = true\n" +
           std::string(kPatchA) + kPatchB +
           "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
           "local_viewport_width_sites = [\"0x80013000\"]\n"
           "[widescreen]\nsprite_anchor_addr = \"1\"\nsprite_tag_funcs = [\"0x80011400\"]\n" +
           entry("signed_x_bound", "0x80012100", kAddiuEdge) + kCull +
           "bias_sites = [\"1\"]\nbias_lower_sites = [\"2\"]\nrange_sites = [\"3\"]\na1_sites = [\"4\"]\n"
           "screen_x_sites = [\"5\"]\nslti_sites = [\"6\"]\nslti_lower_sites = [\"7\"]\nbltz_sites = [\"8\"]\n"
           "negsub_sites = [\"9\"]\nvxrange_sites = [\"A\"]\ndepth_sites = [\"B\"]\nplane_nx_sites = [\"C\"]\n"
           "xclip_load_sites = [\"D\"]\nnclip_keep_sites = [\"E\"]\nnclip_exact_sites = [\"F\"]\n"
           "branch_keep_sites = [\"10\"]\nbgez_sites = [\"11\"]\nclip_edge_x_load_sites = [\"12\"]\n"
           "clip_edge_width = 300\nscreen_w_imms = [\"0x200\"]\nscreen_h_imms = [\"0xF0\"]\nauto_screen_x = true\n"
           "auto_backdrop = true\nguard_pixels = 12\nactivation_guard_pixels = 24\n" +
           masked("0x80020100") + entry("cull.packed_x", "0x80020104", kSltu) + keep("0x80020108", kSlti) +
           tri(0x80030000) + scale("0x80020110") + angle("0x80020114") +
           cone({{"forward_offsets", "[4, 2, 0]"}, {"hysteresis_pixels", "3"}, {"queue_reserve", "2"}},
                cone_site(0x80020118, kSlti, "x_reg = 9\nqueue_guard = false\n")) +
           "[widescreen.bg2d]\ninit_func = \"0x80084000\"\nstartx_site = \"0x80084010\"\n"
           "[widescreen.backdrop]\nx_sites = [\"0x80050000\"]\n"
           "unsquash_funcs = [\"0x80050100\"]\n" +
           immediate("0x80030100", "1, -1, 65535") + kClamp;
}

class CodegenHashTest : public ConfigFileTest {
protected:
    // Every call overwrites the same game.toml and leaves it in place afterwards, which the twin
    // test relies on to copy it. A text the reader refuses throws out of here and fails the test
    // instead of yielding a hash.
    uint32_t hash_of(const std::string &tables) { return overlay_codegen_config_hash(read(tables)); }
};

TEST_F(CodegenHashTest, PairsThatMustHashEqual)
{
    for (const Pair &p : equal_pairs())
        EXPECT_EQ(hash_of(p.a), hash_of(p.b)) << p.what;
}

TEST_F(CodegenHashTest, PairsThatMustHashDifferently)
{
    for (const Pair &p : different_pairs())
        EXPECT_NE(hash_of(p.a), hash_of(p.b)) << p.what;
}

TEST_F(CodegenHashTest, MembersOutsideTheHashNeverChangeIt)
{
    // The head alone, with no tables after it, is the baseline.
    const uint32_t empty = hash_of("");
    for (const std::string &text : outside_changes())
        EXPECT_EQ(hash_of(text), empty) << text;
    // Without this a hash that ignored its input would pass the loop above.
    EXPECT_NE(hash_of(every_segment()), empty);
}

TEST_F(CodegenHashTest, AHandBuiltRecordIsHashedWithoutReadingPastItsLists)
{
    // Records the reader would refuse: a site whose lists are shorter than
    // its kind, and the same keys twice. They hash, and equal records agree.
    GameConfig c;
    // The kind is 4, but the three lists hold one, no and two entries, so a loop that ran to the
    // kind instead of to each list's size would leave them.
    c.cull_sxy_sites.push_back({4, {0x80030000}, {}, {1, 2}, 0x80030010, kBne2});
    // The extreme case: a kind of 3 with all the lists empty.
    c.cull_sxy_sites.push_back({3, {}, {}, {}, 0, 0});
    // The two entries are equal in every member, so sorting them cannot change what is hashed,
    // whichever comes first.
    c.cull_keep_sites = {{1, kSlti, 0}, {1, kSlti, 0}};
    // The copy has its own list storage, so a hash that took in memory addresses or bytes beyond a
    // list's end could differ between the two.
    EXPECT_EQ(overlay_codegen_config_hash(c), overlay_codegen_config_hash(GameConfig(c)));
    // Shows that the hand-built sites do reach the hash and are not skipped as a whole.
    EXPECT_NE(overlay_codegen_config_hash(c), overlay_codegen_config_hash(GameConfig{}));
}

// The generator package's twin over files: one hexadecimal value a line.
std::vector<std::string> twin_hashes(const std::filesystem::path &dir, const std::vector<std::string> &files)
{
    // With -c, Python's sys.argv[1] is the first argument after the script, so the generator
    // folder must stand before the files. The script puts that folder on the import path and takes
    // the rest as files. -B keeps Python from writing bytecode files next to the package's
    // sources. The %08X format must stay the same as the one the caller uses, since the values are
    // compared as text.
    std::vector<std::string> args = {
        "-B", "-c",
        "import sys\nsys.path.insert(0, sys.argv[1])\nfrom codegen.config_hash import config_hash_file\n"
        "for path in sys.argv[2:]:\n    print('%08X' % config_hash_file(path))\n",
        VELMORANT_GENERATOR_DIR};
    args.insert(args.end(), files.begin(), files.end());
    const test_process::Outcome run = test_process::run(VELMORANT_PYTHON, args, dir);
    // Does not stop the run: the error output is reported here, and the caller's check on the
    // number of lines keeps it from indexing a short result.
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(CodegenHashTest, TheGeneratorsTwinAgreesOverEverySegmentEmptyAndFilled)
{
    // The two extremes, nothing set and everything set, come before the texts of the other tests,
    // so whatever those compare is also checked against the twin.
    std::vector<std::string> texts = {"", every_segment()};
    // Pointers to the two static lists, so the pairs are not copied to be walked. Whether a pair
    // should hash equal or not plays no part here; each side is simply one more file.
    for (const auto *pairs : {&equal_pairs(), &different_pairs()})
        for (const Pair &p : *pairs) {
            texts.push_back(p.a);
            texts.push_back(p.b);
        }
    // Both calls return a reference to the same static vector, which is what makes begin and end a
    // valid range.
    texts.insert(texts.end(), outside_changes().begin(), outside_changes().end());

    std::vector<std::string> files, expected;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Must run before the copy below, because hashing is what writes texts[i], with the head
        // in front, to game.toml.
        expected.push_back(fmt::format("{:08X}", hash_of(texts[i])));
        const std::filesystem::path copy = dir / fmt::format("game{}.toml", i);
        // The next round overwrites game.toml, so each text is kept under its own number.
        // copy_file throws if the target exists, and the index in the name prevents that.
        std::filesystem::copy_file(file(), copy);
        files.push_back(copy.string());
    }
    // One Python process hashes the whole list and prints its results in the order of the files,
    // so line i belongs to texts[i].
    const std::vector<std::string> twin = twin_hashes(dir.path(), files);
    // Has to stop the test on a mismatch, since the loop below indexes twin by the size of texts.
    ASSERT_EQ(twin.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(twin[i], expected[i]) << texts[i];
}

} // namespace
