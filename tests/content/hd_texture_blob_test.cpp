// The numeric-PNG pack's tracking state "HDT1": its exact bytes, every rule
// a blob must keep (a blob that breaks one is refused by the check and by
// the load, which then leaves the pack as it was), and a save, load and
// save again giving the same bytes.
#include "hd_texture_pack_files.h"
#include "hd_texture_tracking_check.h"

#include "content/hd_texture_pack_internal.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The pack's state as saved.
Bytes saved(const HdTexturePack *pack)
{
    uint8_t *data = nullptr;
    uint64_t size = 0;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void. If
    // the save fails and leaves both variables alone, the result is an empty vector, which no
    // valid state equals.
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &size), 1);
    Bytes bytes(data, data + size);
    // The save hands over a buffer that the caller must release with free, so it is copied into
    // the vector first.
    std::free(data);
    return bytes;
}

// A blob written field by field.
struct Blob {
    Bytes bytes;
    // The writers take wide values and keep only the low bytes that fit the field, so u16 of
    // 0x12345 would write 0x2345. They return the blob itself so that records can be chained in
    // file order.
    Blob &u16(uint32_t v) { return put(v, 2); }
    Blob &u32(uint32_t v) { return put(v, 4); }
    Blob &u64(uint64_t v) { return put(v, 8); }
    Blob &put(uint64_t v, int n)
    {
        // Low byte first, whatever the byte order of the machine running the test: u16 of 0x0102
        // appends 02, then 01.
        for (int i = 0; i < n; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Blob &header(uint64_t next_serial, uint32_t count, uint32_t reserved = 0)
    {
        // The magic written low byte first gives 48 44 54 31, which reads "HDT1". The header takes
        // 4 + 4 + 8 + 4 + 4 = 24 bytes, so the count sits at offset 16 and the reserved word at
        // offset 20.
        return u32(0x31544448u).u32(1).u64(next_serial).u32(count).u32(reserved);
    }
    Blob &upload(uint64_t serial, uint32_t hash, uint32_t w, uint32_t h, uint32_t fragments)
    {
        // An upload head takes 8 + 4 + 2 + 2 + 4 = 20 bytes, and its fragments, 12 bytes each,
        // must follow it directly, as many as the last field says.
        return u64(serial).u32(hash).u16(w).u16(h).u32(fragments);
    }
    Blob &fragment(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t src_x, uint32_t src_y)
    {
        return u16(x).u16(y).u16(w).u16(h).u16(src_x).u16(src_y);
    }
};

class HdTextureBlob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No test here decodes an image, so an empty file is enough to give the pack an entry.
        hd_pack_files::write_empty(dir_ / "1-2.png");
        pack_ = std::make_unique<hd_pack_files::OpenPack>(dir_.path());
        // A fatal failure in SetUp skips the test body, so the tests can use pack() without a null
        // check.
        ASSERT_NE(pack(), nullptr) << pack_->error();
    }

    HdTexturePack *pack() const { return pack_->get(); }

    void upload(int32_t x, int32_t y, uint32_t w, uint32_t h)
    {
        // The fill depends on the position, so uploads at different places usually get different
        // hashes: (5, 5) fills with 160 and (20, 10) with 630.
        const std::vector<uint16_t> words(size_t(w) * h, uint16_t(x * 31 + y));
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(hd_texture_pack_track_upload(pack(), x, y, w, h, words.data(), words.size(), nullptr), 1);
    }

    test_files::ScratchDir dir_;
    // Declared after dir_ and so destroyed before it: the pack is closed while its directory
    // object still exists.
    std::unique_ptr<hd_pack_files::OpenPack> pack_;
};

TEST_F(HdTextureBlob, TheEmptyStateAndOneUploadHaveTheirExactBytes)
{
    // A null pack saves as the empty state: a bare header with next serial 1 and no uploads.
    const Bytes empty = saved(nullptr);
    EXPECT_EQ(empty, Blob().header(1, 0).bytes);
    EXPECT_EQ(empty.size(), 24u);

    upload(0, 0, 16, 16);
    // The hash is taken from the pack, so this test fixes the layout of the bytes and not the hash
    // function.
    const uint32_t hash = pack()->uploads[0].hash;
    const Bytes one = saved(pack());
    // 24 bytes of header, 20 of upload head and 12 for the one fragment.
    EXPECT_EQ(one.size(), 56u);
    EXPECT_EQ(one, Blob().header(2, 1).upload(1, hash, 16, 16, 1).fragment(0, 0, 16, 16, 0, 0).bytes);

    // The empty state loaded empties the record and restarts the serials.
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), empty.data(), empty.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack()), 0u);
    EXPECT_EQ(pack()->next_serial, 1u);
    hd_texture_check::expect_consistent(*pack());

    uint8_t *data = reinterpret_cast<uint8_t *>(1);
    uint64_t size = 9;
    // Save needs both out pointers and returns 0 when either is null.
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack(), &data, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack(), nullptr, &size), 0);
}

TEST_F(HdTextureBlob, ABlobBreakingAnyRuleIsRefusedAndLeavesThePack)
{
    // Serials 3 and 5, the second cut in two, below next_serial 9.
    const auto valid = [](const std::function<void(Blob &, int)> &edit = nullptr) {
        Blob b;
        // Calls the edit after the header (step 0), after the first upload (step 1) and after the
        // second (step 2), so a caller can insert records at a known place.
        const auto at = [&](int step) {
            if (edit)
                edit(b, step);
        };
        b.header(9, 2);
        at(0);
        b.upload(3, 0xAAAA, 32, 16, 1).fragment(100, 100, 32, 16, 0, 0);
        at(1);
        b.upload(5, 0xBBBB, 16, 16, 2).fragment(0, 0, 16, 8, 0, 0).fragment(0, 8, 16, 8, 0, 8);
        at(2);
        return b.bytes;
    };
    const Bytes good = valid();
    ASSERT_EQ(hd_texture_pack_tracking_state_check(good.data(), good.size()), 1);

    // Overwrites n bytes of the good blob, low byte first. The length stays the same, so a case
    // differs from a valid blob in one field alone.
    const auto patched = [&](size_t offset, uint64_t value, int n) {
        Bytes b = good;
        for (int i = 0; i < n; ++i)
            b[offset + i] = uint8_t(value >> (8 * i));
        return b;
    };
    // The good blob with a third record added and counted.
    const auto third = [&](const std::function<void(Blob &)> &add) {
        Bytes b = valid([&](Blob &blob, int step) {
            if (step == 2)
                add(blob);
        });
        // Offset 16 is the low byte of the count. Its other three bytes are already 0, so one
        // write turns 2 into 3.
        b[16] = 3;
        return b;
    };
    // The control for the cases built by third: a well-formed third record passes, so adding a
    // record and raising the count is not in itself what gets a blob refused.
    const Bytes three = third([](Blob &b) { b.upload(6, 1, 1, 1, 1).fragment(0, 0, 1, 1, 0, 0); });
    ASSERT_EQ(hd_texture_pack_tracking_state_check(three.data(), three.size()), 1);
    // These are 24, 56 and 76. The last is the first fragment of the second upload, so adding 12
    // reaches that upload's other fragment at 88. Within an upload, w is at +12, h at +14, the
    // fragment count at +16, and its first fragment at +20 with src_x at +28.
    constexpr size_t kFirst = 24, kSecond = 24 + 20 + 12, kSecondFragment = kSecond + 20;
    // Several cases sit just past a limit. A fragment at y 500 with 16 rows ends at 516, past 512.
    // Source x 1 plus width 32 exceeds the upload's 32, and source row 9 plus 8 exceeds 16. A
    // second fragment moved up to y 7 shares row 7 with the first. The large fragment count brings
    // the total to 1 + 2 + 0x3FFFE = 0x40001.
    struct Case {
        const char *what;
        Bytes blob;
    } cases[] = {
        {"a trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }()},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"the magic", patched(0, 0x32544448u, 4)},
        {"version 2", patched(4, 2, 4)},
        {"next serial 0", patched(8, 0, 8)},
        {"reserved 1", patched(20, 1, 4)},
        {"a count of 8,193", patched(16, 8193, 4)},
        {"a count of 3", patched(16, 3, 4)},
        {"a repeated serial", patched(kSecond, 3, 8)},
        {"serial 0", patched(kFirst, 0, 8)},
        {"a serial equal to next serial", patched(kSecond, 9, 8)},
        {"upload w 0", patched(kFirst + 12, 0, 2)},
        {"upload w 1025", patched(kFirst + 12, 1025, 2)},
        {"upload h 513", patched(kFirst + 14, 513, 2)},
        {"no fragments", patched(kFirst + 16, 0, 4)},
        {"a fragment at x 1024", patched(kFirst + 20, 1024, 2)},
        {"a fragment past row 511", patched(kFirst + 22, 500, 2)},
        {"a fragment of width 0", patched(kFirst + 24, 0, 2)},
        {"a source area past the upload", patched(kFirst + 28, 1, 2)},
        {"a source row past the upload", patched(kSecondFragment + 12 + 10, 9, 2)},
        {"two overlapping fragments in one upload", patched(kSecondFragment + 12 + 2, 7, 2)},
        {"a fragment count past the limit", third([](Blob &b) { b.upload(6, 1, 1, 1, 0x40000 - 2).fragment(0, 0, 1, 1, 0, 0); })},
        {"an upload head cut short", third([](Blob &b) { b.u64(6); })},
        {"23 bytes", Bytes(good.begin(), good.begin() + 23)},
        {"8,388,609 bytes", [&] { Bytes b = good; b.resize((8u << 20) + 1); return b; }()},
    };
    // The second upload lies wholly inside the first, so the state that must survive the refused
    // loads has more in it than two plain rectangles.
    upload(5, 5, 40, 20);
    upload(20, 10, 8, 8);
    const Bytes before = saved(pack());
    for (const Case &c : cases) {
        EXPECT_EQ(hd_texture_pack_tracking_state_check(c.blob.data(), c.blob.size()), 0) << c.what;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(pack(), c.blob.data(), c.blob.size()), 0) << c.what;
        // Comparing all the saved bytes would also catch a load that changed part of the record
        // before it refused the blob.
        EXPECT_EQ(saved(pack()), before) << c.what;
    }
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(pack(), nullptr, 24), 0);
    hd_texture_check::expect_consistent(*pack());

    // Only the blob is checked: a null pack takes a good one and stays null.
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, good.data(), good.size()), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), good.data(), good.size()), 1);
    EXPECT_EQ(saved(pack()), good);
    EXPECT_EQ(pack()->bounds.x, 0u);
    // The uploads cover x 0 to 15 and 100 to 131, so the bounds run from 0 to 132. The uploads
    // tracked before the load no longer count.
    EXPECT_EQ(pack()->bounds.w, 132u) << "the pack bounds are the loaded uploads'";
}

TEST_F(HdTextureBlob, FragmentsOfTwoUploadsMayOverlap)
{
    // The two share the square from (8, 8) to (15, 15). The overlap rule holds within one upload,
    // not between two.
    const Bytes blob = Blob()
                           .header(3, 2)
                           .upload(1, 1, 16, 16, 1)
                           .fragment(0, 0, 16, 16, 0, 0)
                           .upload(2, 2, 16, 16, 1)
                           .fragment(8, 8, 16, 16, 0, 0)
                           .bytes;
    EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), blob.size()), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), blob.data(), blob.size()), 1);
    // Both uploads touch cell 0, so the rebuilt index must list both there.
    EXPECT_EQ(pack()->cells[0].size(), 2u);
}

// Uploads loaded out of serial order are found by serial through the map,
// also after new uploads move the vector, until erasing the one out of
// order leaves them in serial order again.
TEST_F(HdTextureBlob, UploadsLoadedOutOfSerialOrderAreFoundByTheirSerials)
{
    const Bytes blob = Blob()
                           .header(9, 3)
                           .upload(5, 0x55, 16, 16, 1)
                           .fragment(0, 0, 16, 16, 0, 0)
                           .upload(2, 0x22, 16, 16, 1)
                           .fragment(64, 0, 16, 16, 0, 0)
                           .upload(7, 0x77, 16, 16, 1)
                           .fragment(128, 0, 16, 16, 0, 0)
                           .bytes;
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), blob.data(), blob.size()), 1);
    EXPECT_FALSE(pack()->uploads_in_serial_order);
    const uint64_t serials[] = {5, 2, 7};
    // Compares addresses, so each serial must lead to its own element and not to a copy or a
    // neighbour.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(hdtex::find_upload(*pack(), serials[i]), &pack()->uploads[i]) << serials[i];
    EXPECT_EQ(hdtex::find_upload(*pack(), 3), nullptr);

    // Serial 2 covers x 64 to 79 and y 0 to 15. A 2 by 2 hole at (70, 4) touches none of its
    // edges, so what is left is cut into four rectangles.
    hd_texture_pack_invalidate(pack(), 70, 4, 2, 2);
    EXPECT_EQ(pack()->uploads[0].fragments.size(), 1u);
    EXPECT_EQ(pack()->uploads[1].fragments.size(), 4u) << "the write found serial 2";
    EXPECT_EQ(pack()->uploads[2].fragments.size(), 1u);
    // A grid of 16 columns from (256, 64), clear of the loaded uploads and of each other, so
    // nothing is cut or erased. The new uploads take serials 9 to 48.
    for (int32_t i = 0; i < 40; ++i)
        upload(256 + i % 16 * 16, 64 + i / 16 * 16, 16, 16);
    // Serial 5 still stands before serial 2, and appending higher serials cannot change that.
    EXPECT_FALSE(pack()->uploads_in_serial_order);
    hd_texture_check::expect_consistent(*pack());

    hd_texture_pack_invalidate(pack(), 0, 0, 16, 16); // erases serial 5
    EXPECT_TRUE(pack()->uploads_in_serial_order);
    EXPECT_TRUE(pack()->upload_by_serial.empty());
    // Three loaded and 40 new uploads, less the erased one. What remains is 2, 7 and 9 to 48,
    // which is ascending, so the map is no longer needed.
    ASSERT_EQ(pack()->uploads.size(), 42u);
    EXPECT_EQ(pack()->uploads[0].serial, 2u);
    EXPECT_EQ(hdtex::find_upload(*pack(), 48), &pack()->uploads.back());
    EXPECT_EQ(hdtex::find_upload(*pack(), 5), nullptr);
    hd_texture_check::expect_consistent(*pack());
}

TEST_F(HdTextureBlob, AStateSavedLoadsIntoAReopenedPackAndSavesTheSame)
{
    // The fixed seed lets a failure be repeated with the same build.
    std::mt19937 random(7);
    for (int i = 0; i < 60; ++i) {
        // The corner can be anywhere in the 1024 by 512 area, so some uploads run past its right
        // or bottom edge, and tracking must still accept them.
        upload(int32_t(random() % 1024), int32_t(random() % 512), 1 + random() % 200, 1 + random() % 100);
        hd_texture_pack_invalidate(pack(), random() % 1024, random() % 512, 1 + random() % 50, 1 + random() % 50);
    }
    const Bytes first = saved(pack());
    hd_pack_files::OpenPack reopened(dir_.path());
    ASSERT_EQ(hd_texture_pack_tracking_state_load(reopened.get(), first.data(), first.size()), 1);
    EXPECT_EQ(saved(reopened.get()), first);
    hd_texture_check::expect_consistent(*reopened.get());
    ASSERT_EQ(reopened.get()->uploads.size(), pack()->uploads.size());
    // The cells are not part of the blob; the load has to work them out from the fragments.
    for (size_t i = 0; i < pack()->uploads.size(); ++i)
        EXPECT_EQ(reopened.get()->uploads[i].cells, pack()->uploads[i].cells) << "the index is rebuilt the same";

    // New uploads go on above the loaded serials.
    const uint16_t word = 0;
    ASSERT_EQ(hd_texture_pack_track_upload(reopened.get(), 0, 0, 1, 1, &word, 1, nullptr), 1);
    // The first pack was not touched after the save, so its next_serial is still the one the blob
    // carried.
    EXPECT_EQ(reopened.get()->uploads.back().serial, pack()->next_serial);
}

} // namespace

// A loaded counter at its last value has no serial left to give: the next
// upload forgets the tracked texture it overwrote and is not recorded, so
// the counter never wraps to 0 and the state still saves as it loaded.
TEST_F(HdTextureBlob, ACounterAtItsLastValueRecordsNoMoreUploads)
{
    // The stored serial 5 is below the counter, so the blob keeps the rules even with the counter
    // at its maximum.
    const Bytes blob = Blob().header(UINT64_MAX, 1).upload(5, 1, 16, 16, 1).fragment(0, 0, 16, 16, 0, 0).bytes;
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack(), blob.data(), blob.size()), 1);
    const std::vector<uint16_t> words(16 * 16, 0x1234);
    // Returns 0 because nothing was recorded, yet the write still has its effect on the older
    // upload it covers.
    EXPECT_EQ(hd_texture_pack_track_upload(pack(), 0, 0, 16, 16, words.data(), words.size(), nullptr), 0);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack()), 0u) << "the write still consumed the upload under it";
    EXPECT_EQ(pack()->next_serial, UINT64_MAX);
    EXPECT_EQ(saved(pack()), Blob().header(UINT64_MAX, 0).bytes);
    hd_texture_check::expect_consistent(*pack());
}
