// Slot files: their names and folders, the one-time migration of files from
// before the per-BIOS folders, the thumbnail, and writes that keep the old
// slot when they fail.
#include "machine_fixture.h"

#include "scratch_files.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"
#include "core/bus/psx_memory.h"
#include "savestate/boot_state.h"
#include "savestate/savestate.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace savestate_test;
namespace fs = std::filesystem;

// Drives the slot functions through a fixture whose root folder lies in a scratch directory, then
// looks at the files and paths that result. SetUp configures the root, BIOS checksum, entry PC and
// folder token; path_of turns a slot number into a path under whatever configuration is current.
// Root, scopes and title belong to the process and not to the fixture object, so a change made in
// a test lasts until another call replaces it. Older files are moved as part of configuring, so
// the migration tests lay their files out first and call savestate_configure afterwards.
const std::string kHash(64, 'a');

class SlotTest : public MachineTest {
protected:
    test_files::ScratchDir dir;
    fs::path root;

    void SetUp() override
    {
        MachineTest::SetUp();
        root = dir / "saves";
        // Disc 0 and a null content hash add no token to the names, so a test that sets no scope
        // sees plain paths such as state_80010000_slot03.pst.
        savestate_set_disc_scope(0);
        savestate_set_content_scope(nullptr);
        savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x0BADF00Du);
    }

    void TearDown() override
    {
        savestate_set_disc_scope(0);
        savestate_set_content_scope(nullptr);
        // The empty root detaches the process from this test's scratch folder before the next test
        // configures its own.
        savestate_configure("", 0, 0, nullptr, 0);
        MachineTest::TearDown();
    }

    // A refused slot or scope comes back as an empty string, so tests compare paths without
    // looking at the return code. The text is copied into the returned string before buf goes
    // away.
    static std::string path_of(int slot, const char *ext = "pst")
    {
        char buf[600];
        return savestate_slot_file(slot, ext, buf, sizeof buf) ? buf : "";
    }

    // A legacy file whose header names a BIOS.
    void legacy(const std::string &name, uint32_t bios_word)
    {
        // Only the first twelve of the 36 bytes are filled: the magic at offset 0, the 9 at offset
        // 4 and the BIOS word at offset 8, in host byte order. The rest stays zero.
        Bytes b(36, 0);
        const uint32_t words[3] = {BOOT_STATE_MAGIC, 9, bios_word};
        std::memcpy(b.data(), words, sizeof words);
        test_files::write_bytes(root / name, b);
    }
};

TEST_F(SlotTest, NamesCarryTheEntryPcAndTheTokensInOrder)
{
    EXPECT_EQ(path_of(3), (root / "openbios/state_80010000_slot03.pst").string());
    // Slot 12 is named "quick" instead of by its number, and the extension replaces pst without
    // changing the rest.
    EXPECT_EQ(path_of(12, "thumb"), (root / "openbios/state_80010000_quick.thumb").string());
    // Both scopes take effect on the next path without another savestate_configure. The disc token
    // comes before the mods token, and the slot token stays last.
    savestate_set_disc_scope(2);
    ASSERT_EQ(savestate_set_content_scope(kHash.c_str()), 1);
    EXPECT_EQ(path_of(0), (root / ("openbios/state_80010000_disc2_mods_" + kHash + "_slot00.pst")).string());
    EXPECT_EQ(path_of(13), "") << "slot 13 is out of range";
}

TEST_F(SlotTest, AMalformedContentHashRefusesEverySlotUntilAValidOne)
{
    std::string stray = kHash;
    // 'g' is the first letter past the hex digits. The length stays 64, so only a check of the
    // characters can refuse this hash.
    stray[10] = 'g';
    // In order: 63 digits, upper-case digits, 65 digits, and one character that is no hex digit.
    const std::vector<std::string> bad = {kHash.substr(1), std::string(64, 'A'), kHash + "a", stray};
    for (const std::string &hash : bad) {
        SCOPED_TRACE(hash);
        EXPECT_EQ(savestate_set_content_scope(hash.c_str()), 0);
        // The buffer starts as "x", so finding it empty afterwards shows that a refused path
        // clears it.
        char buf[600] = "x";
        EXPECT_EQ(savestate_slot_path(0, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "");
        // Capturing and writing are refused as well. If they fell back to an earlier scope, a
        // state made with other content would land in a slot that does not belong to it.
        EXPECT_EQ(savestate_capture_thumb(0), 0);
        EXPECT_EQ(savestate_write_slot(0, reinterpret_cast<const uint8_t *>("x"), 1), 0);
    }
    EXPECT_EQ(savestate_set_content_scope(kHash.c_str()), 1);
    EXPECT_NE(path_of(0), "");
    // An empty hash is accepted and means the same as the null one in SetUp: the mods token
    // disappears from the path.
    EXPECT_EQ(savestate_set_content_scope(""), 1);
    EXPECT_EQ(path_of(0), (root / "openbios/state_80010000_slot00.pst").string());
}

TEST_F(SlotTest, AnEmptyFileIsNoSlot)
{
    test_files::write_bytes(path_of(4), {});
    EXPECT_EQ(savestate_slot_exists(4), 0);
    // Starting from 123 shows that the failed call sets the time to 0 instead of leaving it alone.
    time_t t = 123;
    EXPECT_EQ(savestate_slot_mtime(4, &t), 0);
    EXPECT_EQ(t, 0);
    // A single byte is enough for the slot to exist, so this check does not ask for a valid
    // header.
    test_files::write_bytes(path_of(4), {1});
    EXPECT_EQ(savestate_slot_exists(4), 1);
    EXPECT_EQ(savestate_slot_mtime(4, &t), 1);
    EXPECT_GT(t, 0);
}

// A program of 512 words as a title's EXE text holds it: words that differ
// from another seed's everywhere.
Bytes program_text(uint32_t seed)
{
    Bytes text(2048);
    for (size_t w = 0; w < text.size() / 4; ++w) {
        // Arithmetic wraps at 32 bits. At equal indexes the second term cancels out, so seeds 1
        // and 2 differ by 0x9E3779B1 in each word: word 0 is 0x9E3779B1 for seed 1 and 0x3C6EF362
        // for seed 2.
        const uint32_t word = seed * 0x9E3779B1u + static_cast<uint32_t>(w) * 0x85EBCA77u;
        std::memcpy(text.data() + 4 * w, &word, 4);
    }
    return text;
}

// Two titles in one program folder: each lists and loads only its own
// slots. A slot saved before titles had folders (no title inside, in the
// BIOS's folder) is taken in by the title whose program its RAM holds, and
// by no other; a slot of one title is refused by the other before anything
// is applied.
TEST_F(SlotTest, EachTitleKeepsItsOwnSlots)
{
    const Bytes demo = program_text(1), other = program_text(2);
    // The mask turns the entry address into an offset within the 2 MiB of RAM, 0x80010000 becoming
    // 0x10000. It must be filled before save_raw, since the saved RAM is what ties the older slot
    // to its title.
    std::memcpy(memory_get_ram_ptr() + (kEntry & 0x1FFFFF), demo.data(), demo.size());
    const Bytes older = save_raw(); // no title: saved before titles had folders
    test_files::write_bytes(root / "openbios/state_80010000_slot01.pst", older);

    // The title is set before savestate_configure, so the configuration is made with this title's
    // name and program text known. Its text differs from the program in the older slot.
    savestate_set_title("VLMT_000.02", other.data(), other.size(), kEntry);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x0BADF00Du);
    EXPECT_EQ(path_of(1), (root / "openbios/VLMT_000.02/state_80010000_slot01.pst").string());
    EXPECT_EQ(savestate_slot_exists(1), 0) << "another title's older slot is not listed";
    EXPECT_TRUE(fs::exists(root / "openbios/state_80010000_slot01.pst")) << "and stays for its own title";
    const Bytes second = save_raw(); // written for VLMT_000.02

    savestate_set_title("VLMT_000.01", demo.data(), demo.size(), kEntry);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x0BADF00Du);
    EXPECT_EQ(savestate_slot_exists(1), 1) << "the title whose program the slot holds takes it in";
    EXPECT_TRUE(fs::exists(root / "openbios/VLMT_000.01/state_80010000_slot01.pst"));
    EXPECT_FALSE(fs::exists(root / "openbios/state_80010000_slot01.pst"));
    const uint64_t before = machine_hash();
    // The test has not rewritten RAM since the start, so this state holds the demo program too.
    // The refusal therefore rests on the title stored in it, not on the program in its RAM.
    EXPECT_EQ(boot_state_load_buffer(second.data(), second.size(), kBios, kEntry, &cpu), 0);
    EXPECT_STREQ(boot_state_last_error(), "saved by another title (VLMT_000.02)");
    EXPECT_EQ(machine_hash(), before) << "refused before anything is applied";
    EXPECT_EQ(boot_state_load_buffer(older.data(), older.size(), kBios, kEntry, &cpu), 1)
        << "a slot without a title still loads";
}

TEST_F(SlotTest, LegacyFilesMoveIntoTheirBiosFolderOnce)
{
    // SetUp has already configured the fixture's own root, so a first migration needs a root that
    // has not been configured yet.
    test_files::ScratchDir other;
    root = other / "saves";
    // A BIOS word equal to the last argument of savestate_configure sends the file to the
    // configured folder; the different word in the next file sends it to scph1001.
    legacy("state_1234_slot07.pst", 0x0BADF00Du);
    legacy("state_ABCD_slot01.pst", 0x11111111u);
    legacy("state_1234_quick.pst", 0x0BADF00Du);
    legacy("state_1234_disc2_slot01.pst", 0x0BADF00Du);
    // Three bytes are too few for the BIOS word at offset 8, so nothing in the file can name its
    // folder.
    test_files::write_bytes(root / "state_5678_slot02.pst", {1, 2, 3});
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x0BADF00Du);
    EXPECT_TRUE(fs::exists(root / "openbios/state_1234_slot07.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001/state_ABCD_slot01.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001/state_5678_slot02.pst")) << "an unreadable header";
    EXPECT_TRUE(fs::exists(root / "state_1234_quick.pst"));
    EXPECT_TRUE(fs::exists(root / "state_1234_disc2_slot01.pst"));
    const Bytes marker = test_files::read_bytes(root / ".pst_bios_isolated");
    // The three moved files are the two numbered slots with a header and the unreadable one. The
    // quick and disc files stay in the root and are not counted as skipped.
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "velmorant-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");

    legacy("state_1234_slot08.pst", 0x0BADF00Du);
    savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x0BADF00Du);
    EXPECT_TRUE(fs::exists(root / "state_1234_slot08.pst")) << "the marker stops a second migration";
}

TEST_F(SlotTest, AFileAlreadyInTheFolderIsSkipped)
{
    test_files::ScratchDir other;
    root = other / "saves";
    legacy("state_1234_slot07.pst", 0x11111111u);
    // One byte of 9 cannot be confused with the 36-byte legacy file, so the later comparison would
    // show an overwrite.
    test_files::write_bytes(root / "scph1001/state_1234_slot07.pst", {9});
    savestate_configure(root.c_str(), kBios, kEntry, "scph1001", 0x0BADF00Du);
    EXPECT_TRUE(fs::exists(root / "state_1234_slot07.pst"));
    EXPECT_EQ(test_files::read_bytes(root / "scph1001/state_1234_slot07.pst"), Bytes{9});
    EXPECT_EQ(savestate_dir(), (root / "scph1001").string());
}

TEST_F(SlotTest, NoBiosTokenKeepsSlotsInTheRootAndNoRootLeavesNamesBare)
{
    // Trailing slashes on the root are dropped, so the joined path has a single separator.
    savestate_configure((dir / "flat//").c_str(), kBios, kEntry, nullptr, 0);
    EXPECT_EQ(path_of(1), (dir / "flat/state_80010000_slot01.pst").string());
    // With an empty root the BIOS token is left out too, although one is passed here.
    savestate_configure("", kBios, kEntry, "openbios", 0);
    EXPECT_EQ(path_of(1), "state_80010000_slot01.pst");
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    EXPECT_EQ(bios, kBios);
    EXPECT_EQ(entry, kEntry);
    savestate_get_integrity(nullptr, nullptr);
}

TEST_F(SlotTest, SlotFilesRoundTripAndAFailedWriteKeepsTheOldOne)
{
    const Bytes first = {1, 2, 3, 4};
    ASSERT_EQ(savestate_write_slot(5, first.data(), first.size()), 1);
    uint8_t *data = nullptr;
    size_t len = 0;
    // The buffer comes from the C heap and belongs to the caller, who releases it with std::free.
    ASSERT_EQ(savestate_read_slot(5, &data, &len), 1);
    EXPECT_EQ(Bytes(data, data + len), first);
    std::free(data);
    // The file beside the slot cannot be made: the write fails, the slot stays.
    fs::create_directories(path_of(5) + ".tmp");
    // The directory occupies the temporary file's name. Different bytes and a different length
    // would reveal even a partial overwrite of the slot.
    const Bytes second = {9, 9};
    EXPECT_EQ(savestate_write_slot(5, second.data(), second.size()), 0);
    EXPECT_EQ(test_files::read_bytes(path_of(5)), first);
}

TEST_F(SlotTest, CompatibilityGivesTheHeaderReasons)
{
    char reason[256];
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    const Bytes saved = save_compressed();
    ASSERT_EQ(savestate_write_slot(2, saved.data(), saved.size()), 1);
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 1);
    // Root and folder token stay the same, so the same file is found and only the checksum
    // disagrees. The reason gives the value in the file first, then the one now configured.
    savestate_configure(root.c_str(), kBios + 1, kEntry, "openbios", 0);
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "bios=1234ABCD(want 1234ABCE)");
}

TEST_F(SlotTest, ThumbnailsOfADisabledDisplayAreOpaqueBlack)
{
    gpu_write_gp1(0x03000001u); // display off
    ASSERT_EQ(savestate_capture_thumb(12), 1);
    // The pixels start fully transparent, so the opaque black must come from the thumbnail.
    std::vector<uint32_t> px(128 * 96, 0);
    ASSERT_EQ(savestate_read_thumb(12, px.data(), 128, 96), 1);
    for (uint32_t p : px)
        ASSERT_EQ(p, 0xFF000000u);
    // 128 x 96 pixels at 4 bytes make 49152 bytes, and 12 more bytes complete the file.
    EXPECT_EQ(fs::file_size(path_of(12, "thumb")), 49164u);
    std::vector<uint32_t> big(160 * 120, 7);
    EXPECT_EQ(savestate_read_thumb(12, big.data(), 160, 120), 0);
    EXPECT_EQ(big[0], 7u) << "refused without touching the pixels";
}

TEST_F(SlotTest, ThumbnailsSampleTheDisplayAndAreAlwaysOpaque)
{
    fill(21);
    gpu_write_gp1(0x03000000u); // display on
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    std::vector<uint32_t> px(128 * 96, 0);
    ASSERT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 1);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A zero width or height falls back to 320 x 240. With those, thumbnail pixel (127, 95)
    // samples display pixel (317, 237), both divisions rounding down.
    const uint32_t w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (uint32_t y : {0u, 50u, 95u})
        for (uint32_t x : {0u, 77u, 127u})
            EXPECT_EQ(px[y * 128 + x], gpu_display_pixel_argb(&info, (x * w) >> 7, (h * y) / 96) | 0xFF000000u);
}

} // namespace
