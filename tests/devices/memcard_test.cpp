// Memory-card image files in a scratch folder: the formatted card, the
// trailer kept, files of the wrong size refused and never written, the
// atomic write-back (a failed rename leaves the old file), moving cards to
// another folder, the extension codec, import, export and reload.
#include "sio_test_support.h"
#include "core/exec/host_hooks.h"

#include <filesystem>
#include <set>

using namespace sio_test;

namespace fs = std::filesystem;

namespace {

// Collects bare file names, without descending into subfolders. Compared against an exact set, so
// a leftover temporary file makes the comparison fail just as a missing card does.
std::set<std::string> entries(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Frame n covers bytes n * 128 up to (n + 1) * 128, so frame 63 is bytes 8064 to 8191. There is no
// bounds check: the image must reach the end of the frame asked for.
Bytes frame_of(const Bytes &image, uint32_t frame)
{
    return Bytes(image.begin() + frame * 128, image.begin() + (frame + 1) * 128);
}

// The reference image, built in memory without touching a file or a port. Tests alter single bytes
// of it or compare a written card with it.
Bytes formatted()
{
    Bytes image(MEMCARD_IMAGE_BYTES);
    memcard_format(image.data());
    return image;
}

class Memcard : public SioTest {
protected:
    fs::path folder() const { return scratch_.path(); }

    // Loads port 1 from `bytes` written to card1.mcd.
    void bind_file(const Bytes &bytes)
    {
        // The file has to exist before memcard_init runs, since init creates a formatted card
        // where it finds none. Port 2 gets such a card here unless its file is already in the
        // folder.
        test_files::write_bytes(card_file(0), bytes);
        memcard_init(folder().c_str());
    }

    static Bytes sector(int port, uint32_t n)
    {
        Bytes out(128);
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function returning void. After a failed read the caller still gets 128 bytes.
        EXPECT_EQ(memcard_read_sector(port, n, out.data()), 0);
        return out;
    }
};

TEST_F(Memcard, AnEmptyFolderGetsTwoFormattedCards)
{
    insert_cards();
    EXPECT_EQ(entries(folder()), (std::set<std::string>{"card1.mcd", "card2.mcd"}));
    // Ports count from 0 in the calls but from 1 in the file names: port 0 is card1.mcd.
    for (int port = 0; port < 2; ++port) {
        const Bytes image = file_bytes(card_file(port));
        // Fatal on purpose: the frame checks below index into the image and would run past the end
        // of a shorter file.
        ASSERT_EQ(image.size(), MEMCARD_IMAGE_BYTES);
        EXPECT_EQ(memcard_is_present(port), 1);

        Bytes header(128, 0);
        header[0] = 'M';
        header[1] = 'C';
        // The last byte of a frame is the XOR of the 127 before it: 0x4D ('M') ^ 0x43 ('C') =
        // 0x0E.
        header[127] = 0x0E;
        EXPECT_EQ(frame_of(image, 0), header);
        EXPECT_EQ(frame_of(image, 63), header) << "the write-test frame";
        for (uint32_t f = 1; f <= 15; ++f) {
            Bytes dir(128, 0);
            dir[0] = 0xA0;
            dir[8] = dir[9] = 0xFF;
            // The two 0xFF bytes cancel out in the XOR, which leaves 0xA0, the mark of a free
            // block.
            dir[127] = 0xA0;
            EXPECT_EQ(frame_of(image, f), dir) << f;
        }
        for (uint32_t f = 16; f <= 35; ++f) {
            Bytes broken(128, 0);
            // Six 0xFF bytes in total, an even number, so the checksum in byte 127 comes out as 0
            // and needs no line of its own.
            broken[0] = broken[1] = broken[2] = broken[3] = 0xFF;
            broken[8] = broken[9] = 0xFF;
            EXPECT_EQ(frame_of(image, f), broken) << f;
        }
        for (uint32_t f = 36; f <= 62; ++f)
            EXPECT_EQ(frame_of(image, f), Bytes(128, 0)) << f;
        EXPECT_EQ(Bytes(image.begin() + 64 * 128, image.end()), Bytes(MEMCARD_IMAGE_BYTES - 64 * 128, 0xFF));
    }
    memcard_summary s{};
    ASSERT_EQ(memcard_summary_path(card_file(0).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.valid, 1u);
    EXPECT_EQ(s.used_blocks, 0u);
    EXPECT_EQ(s.block_count, 15u);
    EXPECT_EQ(s.size, MEMCARD_IMAGE_BYTES);
    EXPECT_GT(s.mtime, 0);
    // The path is a good one here, so the refusal can only come from the null result pointer.
    EXPECT_EQ(memcard_summary_path(card_file(0).c_str(), nullptr), -1);
}

TEST_F(Memcard, SummaryCountsUsedBlocks)
{
    Bytes image = formatted();
    // Directory frame n describes block n, which is used[n - 1] in the summary. 0x51 in frame 1
    // and 0x52 in frame 3 count as used, while 0xA1 in frame 4 does not, which gives 2.
    image[1 * 128] = 0x51;
    image[3 * 128] = 0x52;
    image[4 * 128] = 0xA1;
    test_files::write_bytes(folder() / "x.mcd", image);
    memcard_summary s{};
    ASSERT_EQ(memcard_summary_path((folder() / "x.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.used_blocks, 2u);
    EXPECT_EQ(s.used[0], 1u);
    EXPECT_EQ(s.used[1], 0u);
    EXPECT_EQ(s.used[2], 1u);
    // A missing file is an answer, not an error: the call returns 0 and reports the absence in
    // exists. The struct still holds the previous card's values, so this also checks that exists
    // and valid are overwritten.
    ASSERT_EQ(memcard_summary_path((folder() / "missing.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0u);
    EXPECT_EQ(s.valid, 0u);
    EXPECT_EQ(s.block_count, 15u);
}

TEST_F(Memcard, TrailerIsKeptThroughAWrite)
{
    Bytes file = formatted();
    const Bytes trailer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    file.insert(file.end(), trailer.begin(), trailer.end());
    bind_file(file);
    ASSERT_EQ(memcard_is_present(0), 1);
    const Bytes data = sector_pattern(0x10);
    // Sector 100 is bytes 12800 to 12927, well ahead of the trailer. The write alone is not relied
    // on to reach the file; the flush below stores it.
    ASSERT_EQ(memcard_write_sector(0, 100, data.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_OK);
    const Bytes after = file_bytes(card_file(0));
    ASSERT_EQ(after.size(), MEMCARD_IMAGE_BYTES + 10);
    EXPECT_EQ(Bytes(after.end() - 10, after.end()), trailer);
    EXPECT_EQ(frame_of(after, 100), data);
}

TEST_F(Memcard, FilesOfTheWrongSizeAreRefusedAndNeverWritten)
{
    // Sizes just outside the accepted range, which runs from the bare image to the image plus
    // MEMCARD_TRAILER_MAX, both ends included, together with an empty and a very short file.
    struct Case {
        const char *what;
        size_t size;
    } cases[] = {
        {"empty", 0},
        {"short", 1000},
        {"one byte short", MEMCARD_IMAGE_BYTES - 1},
        {"trailer too long", MEMCARD_IMAGE_BYTES + MEMCARD_TRAILER_MAX + 1},
    };
    for (const Case &c : cases) {
        Bytes file(c.size, 0x5A);
        // Capturing starts before the bind because the message is printed while the card loads.
        // gtest allows one stderr capture at a time, so it is ended again in the same pass.
        testing::internal::CaptureStderr();
        bind_file(file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("is left as it is"), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(memcard_is_present(0), 0) << c.what;
        EXPECT_EQ(memcard_is_present(1), 1) << c.what;
        Bytes data(128, 1);
        EXPECT_EQ(memcard_write_sector(0, 1, data.data()), -1) << c.what;
        EXPECT_EQ(exchange(0, {0x81, 0x52}).acks[0], false) << c.what << ": the guest sees no card";
        // The file is compared only after a rejected write and a flush, the two steps that could
        // have replaced its contents.
        memcard_flush_all();
        EXPECT_EQ(file_bytes(card_file(0)), file) << c.what;
    }
}

TEST_F(Memcard, LargestTrailerStillLoads)
{
    Bytes file = formatted();
    // The upper end of the accepted range; one byte more is the "trailer too long" case of the
    // previous test.
    file.resize(MEMCARD_IMAGE_BYTES + MEMCARD_TRAILER_MAX, 0x33);
    bind_file(file);
    EXPECT_EQ(memcard_is_present(0), 1);
}

TEST_F(Memcard, APathThatCannotBeReadIsNotReplaced)
{
    // A directory in the card's place exists but cannot be read as a file. Were that taken for a
    // missing card, init would try to put a formatted one there.
    fs::create_directories(card_file(0));
    testing::internal::CaptureStderr();
    memcard_init(folder().c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_TRUE(fs::is_directory(card_file(0)));
    EXPECT_EQ(memcard_is_present(1), 1);
}

TEST_F(Memcard, FailedRenameLeavesTheOldFileAndIsRetried)
{
    insert_cards();
    const Bytes before = file_bytes(card_file(0));
    const Bytes data = sector_pattern(0x20);
    // The old contents are read before this write, so they are what the file must still hold after
    // the failed flush.
    ASSERT_EQ(memcard_write_sector(0, 70, data.data()), 0);
    fail_renames(true);
    testing::internal::CaptureStderr();
    memcard_flush(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(renames_attempted(), 1);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_FAILED);
    EXPECT_NE(err.find("keeps its previous contents"), std::string::npos) << err;
    EXPECT_EQ(file_bytes(card_file(0)), before);
    EXPECT_EQ(entries(folder()), (std::set<std::string>{"card1.mcd", "card2.mcd"})) << "no temporary file left";
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    // The card stays dirty after the failure. That is what lets the second flush store the sector
    // without another write.
    EXPECT_EQ(dirty, 1);

    fail_renames(false);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_OK);
    EXPECT_EQ(frame_of(file_bytes(card_file(0)), 70), data);
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(entries(folder()), (std::set<std::string>{"card1.mcd", "card2.mcd"}));
}

TEST_F(Memcard, FlushOfACleanCardWritesNothing)
{
    insert_cards();
    fail_renames(false);
    // Both cards are bound and present but have no unsaved change, so neither may get as far as a
    // rename.
    memcard_flush_all();
    EXPECT_EQ(renames_attempted(), 0);
}

TEST_F(Memcard, MovingTheCardsTakesOnlyThoseThatArePresent)
{
    test_files::write_bytes(card_file(1), Bytes(50, 0x77)); // refused: port 2 bound without a card
    testing::internal::CaptureStderr();
    insert_cards();
    // Ends the capture and drops the text; only the resulting state matters in this test.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(memcard_is_present(1), 0);
    const Bytes data = sector_pattern(0x44);
    ASSERT_EQ(memcard_write_sector(0, 80, data.data()), 0);

    const fs::path moved = folder() / "moved";
    // Sector 80 has not been flushed at this point, so the copy in the new folder must come from
    // the card in memory, not from the old file. The target folder does not exist yet and is made
    // by the call.
    EXPECT_EQ(memcard_rebind_dir(moved.c_str()), 0);
    EXPECT_EQ(frame_of(file_bytes((moved / "card1.mcd").string()), 80), data);
    EXPECT_FALSE(fs::exists(moved / "card2.mcd")) << "no file made from a card that is not there";
    EXPECT_EQ(file_bytes(card_file(1)), Bytes(50, 0x77));
    const char *path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    // Port 2 has no card, yet its path follows the move. Only the creation of a file is skipped.
    EXPECT_EQ(std::string(path), (moved / "card2.mcd").string());
    EXPECT_EQ(memcard_rebind_dir(""), -1);
}

TEST_F(Memcard, BindingRecordPicksPathsAndPorts)
{
    const std::string own = (folder() / "sub" / "mine.mcd").string();
    fs::create_directories(folder() / "sub");
    // A path and an inserted flag for port 1, then the same for port 2. The record holds a bare
    // pointer into `own`, so that string must outlive it.
    const memcard_binding binding = {own.c_str(), 1, nullptr, 0};
    memcard_init_slots(folder().c_str(), &binding);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 0);
    EXPECT_TRUE(fs::exists(own));
    // Port 1 uses its own path instead of the folder's default name, and port 2 is not inserted,
    // so neither default file may appear.
    EXPECT_FALSE(fs::exists(card_file(0)));
    EXPECT_FALSE(fs::exists(card_file(1)));
}

TEST_F(Memcard, SectorAccessRefusals)
{
    insert_cards();
    uint8_t buffer[128] = {};
    EXPECT_EQ(memcard_read_sector(2, 0, buffer), -1);
    // Valid sectors are 0 to 1023, as 1024 * 128 bytes make up the whole image. The read of 1023
    // below checks that the last one is still allowed.
    EXPECT_EQ(memcard_read_sector(0, 1024, buffer), -1);
    EXPECT_EQ(memcard_write_sector(-1, 0, buffer), -1);
    EXPECT_EQ(memcard_write_sector(1, 1024, buffer), -1);
    EXPECT_EQ(memcard_read_sector(0, 1023, buffer), 0);
    EXPECT_EQ(memcard_last_flush_result(2), -1);
    // For a port that does not exist this query answers 0, "no card", where the others return -1.
    EXPECT_EQ(memcard_is_present(5), 0);
    EXPECT_EQ(memcard_debug_info(2, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(Memcard, ImportExportAndDebugViews)
{
    Bytes image(MEMCARD_IMAGE_BYTES);
    // Byte i is the low byte of i * 13, so the image begins 0, 13, 26. It is not a formatted card,
    // which shows that import takes raw contents without looking for a header.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13);
    // Has to come before insert_cards, while port 0 has no file to import into.
    EXPECT_EQ(memcard_import_raw(0, image.data()), -1) << "unbound";
    insert_cards();
    EXPECT_EQ(memcard_import_raw(2, image.data()), -1);
    EXPECT_EQ(memcard_import_raw(0, nullptr), -1);
    // Import stores the image at once and returns the result of that write, so the file matches
    // without a separate flush.
    EXPECT_EQ(memcard_import_raw(0, image.data()), MEMCARD_FLUSH_OK);
    EXPECT_EQ(file_bytes(card_file(0)), image);
    Bytes out(MEMCARD_IMAGE_BYTES);
    ASSERT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, image);

    uint8_t first[2] = {};
    int present = 0;
    ASSERT_EQ(memcard_debug_info(0, nullptr, first, &present, nullptr), 0);
    EXPECT_EQ(first[1], 13u);
    EXPECT_EQ(present, 1);
    uint8_t tail[8] = {};
    // Eight bytes are asked for from four before the end: the read is cut to 4, and tail[3] is the
    // image's last byte. Starting exactly at the end yields 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES - 4, 8, tail), 4u);
    EXPECT_EQ(tail[3], image.back());
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES, 8, tail), 0u);
}

TEST_F(Memcard, ReloadFollowsTheFiles)
{
    insert_cards();
    Bytes other = formatted();
    other[5 * 128] = 0xEE;
    test_files::write_bytes(card_file(0), other);
    // Unlike init, which makes a formatted card for a missing file, a reload must leave the port
    // without one.
    fs::remove(card_file(1));
    memcard_reload_bound();
    EXPECT_EQ(sector(0, 5)[0], 0xEEu);
    EXPECT_EQ(memcard_is_present(1), 0);
    EXPECT_FALSE(fs::exists(card_file(1))) << "a reload creates nothing";
}

TEST_F(Memcard, RebindPathUnbindsOrMovesOnePort)
{
    insert_cards();
    EXPECT_EQ(memcard_rebind_path(2, "x"), -1);
    // An empty path is a valid request that unbinds the port and returns 0, whereas
    // memcard_rebind_dir refuses an empty folder with -1.
    EXPECT_EQ(memcard_rebind_path(1, ""), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    const std::string other = (folder() / "new" / "other.mcd").string();
    EXPECT_EQ(memcard_rebind_path(0, other.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(folder() / "new"));
    const Bytes data = sector_pattern(1);
    ASSERT_EQ(memcard_write_sector(0, 9, data.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(frame_of(file_bytes(other), 9), data);
    // Covers both ports in one call: port 1 is unbound, and port 2, unbound above, gets a path
    // again.
    memcard_rebind_paths("", (folder() / "b.mcd").c_str());
    const char *path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), (folder() / "b.mcd").string());
}

// A codec that keeps a four-byte trailer and refuses images whose first
// save frame starts with 0x66.
int codec_loads;
// Indexed by port. The trailer is copied here during the load call, and stays empty for a card
// file that ends with its image.
Bytes codec_seen_trailer[2];

int codec_load(int port, const uint8_t *image, const uint8_t *trailer, uint32_t length)
{
    ++codec_loads;
    codec_seen_trailer[port].assign(trailer, trailer + length);
    return image[64 * 128] == 0x66 ? -1 : 0;
}

// Returns the number of trailer bytes written to `out`. A result larger than `capacity` reports
// failure, hence capacity + 1.
uint32_t codec_save(int, const uint8_t *, uint8_t *out, uint32_t capacity)
{
    if (capacity < 4)
        return capacity + 1;
    const uint8_t mark[4] = {'M', 'O', 'D', 'X'};
    std::copy(mark, mark + 4, out);
    return 4;
}

uint32_t codec_fails(int, const uint8_t *, uint8_t *, uint32_t capacity)
{
    return capacity + 1;
}

TEST_F(Memcard, ExtensionCodecOwnsTheTrailer)
{
    insert_cards();
    EXPECT_EQ(memcard_extension_codec_active(), 0);
    memcard_set_extension_codec(codec_load, codec_save);
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    const Bytes data = sector_pattern(2);
    ASSERT_EQ(memcard_write_sector(0, 10, data.data()), 0);
    memcard_flush(0);
    // Installing a codec does not pass the cards already in memory through it. Until a reload has
    // done so, a flush is refused.
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED) << "loaded without the codec: never written";

    codec_loads = 0;
    memcard_reload_bound();
    // One call for each port. The counter is a global, so it is reset just before the reload.
    EXPECT_EQ(codec_loads, 2);
    // Written again so that the flush has an unsaved change to store, this time with the codec's
    // trailer.
    ASSERT_EQ(memcard_write_sector(0, 10, data.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_OK);
    const Bytes file = file_bytes(card_file(0));
    ASSERT_EQ(file.size(), MEMCARD_IMAGE_BYTES + 4);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{'M', 'O', 'D', 'X'}));
    memcard_reload_bound();
    EXPECT_EQ(codec_seen_trailer[0], (Bytes{'M', 'O', 'D', 'X'}));
    // Only port 1 was flushed with the codec, so port 2's file still has no trailer to hand over.
    EXPECT_EQ(codec_seen_trailer[1], Bytes{});

    Bytes refused = formatted();
    refused[64 * 128] = 0x66;
    EXPECT_EQ(memcard_import_raw(1, refused.data()), MEMCARD_FLUSH_REFUSED) << "the codec refuses it";

    memcard_set_extension_codec(codec_load, codec_fails);
    ASSERT_EQ(memcard_write_sector(0, 11, data.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_REFUSED) << "freshly installed: the cards were loaded before";
    // The write to sector 11 is still pending. With the codec gone the next flush stores it, along
    // with the four trailer bytes the card already had.
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_EQ(memcard_extension_codec_active(), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_OK) << "clearing lifts the refusal";
    EXPECT_EQ(file_bytes(card_file(0)).size(), MEMCARD_IMAGE_BYTES + 4) << "the stored trailer is kept";
}

TEST_F(Memcard, FormatFileWritesAFreshCard)
{
    const std::string path = (folder() / "fresh.mcd").string();
    EXPECT_EQ(memcard_format_file(path.c_str()), 0);
    EXPECT_EQ(file_bytes(path), formatted());
    EXPECT_EQ(memcard_format_file(""), -1);
    testing::internal::CaptureStderr();
    // The parent folder is not created here, unlike in memcard_rebind_path, so the write fails.
    EXPECT_EQ(memcard_format_file((folder() / "missing" / "x.mcd").c_str()), -1);
    testing::internal::GetCapturedStderr();
}

// A card that cannot be written is handed to the host with the system's
// reason, for the player to see.
std::vector<std::string> s_not_saved;

TEST_F(Memcard, AWriteThatFailsIsHandedToTheHost)
{
    s_not_saved.clear();
    // Starts from the current hooks so that only file_not_saved changes. The lambda captures
    // nothing and reaches the list because it is a global.
    PsxHostHooks hooks = g_psx_host;
    hooks.file_not_saved = [](const char *file, const char *why) {
        s_not_saved.push_back(std::string(file) + ": " + why);
    };
    psx_host_hooks_install(&hooks);
    const std::string path = (folder() / "missing" / "x.mcd").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_format_file(path.c_str()), -1);
    testing::internal::GetCapturedStderr();
    // Done before the first ASSERT, which leaves the function when it fails and would otherwise
    // keep this test's hook installed.
    psx_host_hooks_install(nullptr);
    ASSERT_EQ(s_not_saved.size(), 1u);
    // rfind with position 0 can only match at the very start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(s_not_saved[0].rfind(path + ": ", 0), 0u) << s_not_saved[0];
    EXPECT_GT(s_not_saved[0].size(), path.size() + 2) << "with a reason";
}

} // namespace
