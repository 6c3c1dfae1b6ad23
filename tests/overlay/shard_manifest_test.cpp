// Shard range manifests: the text format's limits and rules, shard file
// names, folder segments and the delay-slot rule over live RAM.
#include "interp_fixture.h"
#include "scratch_files.h"

#include "overlay/shard/shard_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace mips;
using test_files::ScratchDir;

struct ManifestCase {
    const char *name;
    std::string text;
    int entries; // -1: refused
};

std::string padded_comment(size_t length)
{
    return "#" + std::string(length - 1, 'x') + "\n";
}

const std::string kEntry = "F 80100000 0\nR 80100000 100\n";

class ShardManifestTest : public test_support::InterpTest {
protected:
    ScratchDir dir;

    int parse(const std::string &text, uint32_t *segment = nullptr, int *provenance = nullptr,
              int *has_pair = nullptr)
    {
        const std::string path = (dir / "00100000_00000001.ranges").string();
        std::ofstream(path, std::ios::binary) << text;
        int count = 0, prov = 0, pair = 0;
        uint32_t seg = 0;
        uint64_t id = 0;
        PsxOverlayManifestEntry *e = parse_manifest(path.c_str(), &count, &id, &pair, &prov, &seg);
        const int result = e ? count : -1;
        std::free(e);
        if (segment)
            *segment = seg;
        if (provenance)
            *provenance = prov;
        if (has_pair)
            *has_pair = pair;
        return result;
    }
};

TEST_F(ShardManifestTest, TextRulesDecideWhetherAManifestIsAccepted)
{
    const ManifestCase cases[] = {
        {"one entry", kEntry, 1},
        {"128-character line", padded_comment(128) + kEntry, 1},
        {"129-character line", padded_comment(129) + kEntry, -1},
        {"CR before LF is dropped", "F 80100000 0\r\nR 80100000 100\r\n", 1},
        {"non-ASCII byte", "# caf\xc3\xa9\n" + kEntry, -1},
        {"zero byte", std::string("#\0\n", 3) + kEntry, -1},
        {"range start not written in KSEG0", "F 80100000 0\nR 100000 100\n", -1},
        {"no entry", "# nothing\n", -1},
        {"entry without range", "F 80100000 0\n", -1},
        {"two S lines", "S 80000000\nS 80000000\n" + kEntry, -1},
        {"S after F", kEntry + "S 80000000\n", -1},
        {"S 80000001", "S 80000001\n" + kEntry, -1},
        {"KUSEG entry under the default segment", "F 00100000 0\nR 80100000 100\n", -1},
        {"duplicate F", kEntry + kEntry, -1},
        {"ninth digit", "F 080100000 0\nR 80100000 100\n", -1},
        {"text after the last field", "F 80100000 0 x\nR 80100000 100\n", -1},
        {"zero length", "F 80100000 0\nR 80100000 0\n", -1},
        {"R before the first F is ignored", "R 80100000 100\n" + kEntry, 1},
        {"second P", "P 1\nP 2\n" + kEntry, -1},
        {"other lines are ignored", "Fx 1\nhello\n\n  \t\n" + kEntry, 1},
        {"entry outside its ranges", "F 80100000 0\nR 80100100 100\n", -1},
        {"overlapping ranges", "F 80100000 0\nR 80100000 100\nR 80100080 100\n", -1},
    };
    for (const ManifestCase &c : cases)
        EXPECT_EQ(parse(c.text), c.entries) << c.name;
}

TEST_F(ShardManifestTest, SegmentPairAndProvenanceAreReported)
{
    uint32_t segment = 1;
    int provenance = 9, has_pair = 0;
    EXPECT_EQ(parse("S 0\nF 00100000 0\nR 80100000 100\n", &segment), 1);
    EXPECT_EQ(segment, 0u);
    struct {
        const char *header;
        int provenance;
    } headers[] = {{"", 0},
                   {"# velmorant overlay provenance hosted-v1\n", 1},
                   {"# velmorant overlay provenance orphan-v1\n", 2},
                   {"# velmorant overlay provenance other-v1\n", -1},
                   {"# velmorant overlay provenance hosted-v1\n# velmorant overlay provenance hosted-v1\n", -1}};
    for (const auto &h : headers) {
        EXPECT_EQ(parse(std::string(h.header) + "P 123456789abcdef0\n" + kEntry, nullptr, &provenance, &has_pair), 1);
        EXPECT_EQ(provenance, h.provenance) << h.header;
        EXPECT_EQ(has_pair, 1);
    }
}

TEST_F(ShardManifestTest, FileNamesFollowTheShardForm)
{
    const struct {
        const char *name;
        int ok;
    } names[] = {{"00100000_DEADbeef.so", 1},   {"00100000_deadbeef_00000001.so", 1},
                 {"00100000_DEADBEEF.SO", 0},   {"00100000-DEADBEEF.so", 0},
                 {"0010000_DEADBEEF0.so", 0},   {"00100000_DEADBEEF.dll", 0},
                 {"00100000_DEADBEEX.so", 0},   {"00100000_deadbeef_0000000.so", 0}};
    for (const auto &n : names)
        EXPECT_EQ(psx_overlay_cache_name_parse(n.name, nullptr, nullptr), n.ok) << n.name;
    uint32_t region = 0, identity = 0;
    ASSERT_TRUE(psx_overlay_cache_name_parse("00100000_DEADbeef.so", &region, &identity));
    EXPECT_EQ(region, 0x00100000u);
    EXPECT_EQ(identity, 0xDEADBEEFu);
}

TEST_F(ShardManifestTest, FolderNamesGiveTheSegment)
{
    EXPECT_EQ(shard_folder_segment("/c/gcc/tag/a.so"), 0x80000000u);
    EXPECT_EQ(shard_folder_segment("/c/gcc/tag/SEG-KUSEG/a.so"), 0x00000000u);
    EXPECT_EQ(shard_folder_segment("/c/gcc/tag/seg-kseg1/a.so"), 0xA0000000u);
    EXPECT_EQ(shard_folder_segment("/c/gcc/tag/seg-kseg0/a.so"), 0x80000000u);
    char path[64];
    shard_companion_path("/c/a.so", ".ranges", path, sizeof path);
    EXPECT_STREQ(path, "/c/a.ranges");
}

TEST_F(ShardManifestTest, ABranchEndingARangeNeedsTheNextRange)
{
    put(kCode, {addiu(v0, zero, 1), beq(zero, zero, 2), addiu(v0, v0, 1), jr(ra), nop()});
    const uint32_t starts[2] = {kCode, kCode + 8};
    const uint32_t whole[1] = {20};
    const uint32_t cut[2] = {8, 12};
    EXPECT_TRUE(ranges_delay_slots_hashed(starts, whole, 1));
    const uint32_t first_only[1] = {8};
    EXPECT_FALSE(ranges_delay_slots_hashed(starts, first_only, 1));
    EXPECT_TRUE(ranges_delay_slots_hashed(starts, cut, 2));
    put(kCode + 8, {jr(ra)}); // a jump in a delay slot
    EXPECT_FALSE(ranges_delay_slots_hashed(starts, whole, 1));
}

TEST_F(ShardManifestTest, AnEntryMatchesRamByItsCrc)
{
    put(kCode, {addiu(v0, zero, 7), jr(ra), nop()});
    PsxOverlayManifestEntry e{};
    e.entry = kCode;
    e.flag = 1;
    e.count = 1;
    e.starts[0] = kCode;
    e.lengths[0] = 12;
    e.crc = shard_ranges_crc(e.starts, e.lengths, 1);
    EXPECT_TRUE(man_structurally_valid(&e));
    EXPECT_TRUE(shard_entry_matches_ram(&e));
    put(kCode, {addiu(v0, zero, 8)});
    EXPECT_FALSE(shard_entry_matches_ram(&e));
}

} // namespace
