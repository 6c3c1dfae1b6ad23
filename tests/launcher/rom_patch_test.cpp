// The IPS, IPS32 and BPS appliers on patches the tests write themselves:
// growing past the source, the end markers, the checksums, the target
// limit, and every truncation and random bytes ending cleanly (run in the
// sanitizer build too).
#include "patch_files.h"
#include "rom_patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace patch_files;

// An applier's result, owning its output.
struct Applied {
    // On a refusal ok stays false and out stays empty, so a test must look at ok before it
    // compares bytes.
    bool ok = false;
    Bytes out;
};

using ApplyFn = bool (*)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *);

// Applies, checking that a refusal leaves the outputs untouched.
Applied apply(ApplyFn fn, const Bytes &source, const Bytes &patch)
{
    // The output pointer starts at a local byte and the size at an arbitrary number. Any write by
    // a refusing applier changes one of them and fails the checks below.
    uint8_t sentinel = 0;
    uint8_t *data = &sentinel;
    size_t size = 12345;
    Applied a;
    a.ok = fn(source.data(), source.size(), patch.data(), patch.size(), &data, &size);
    if (!a.ok) {
        EXPECT_EQ(data, &sentinel) << "a refusal writes no output";
        EXPECT_EQ(size, 12345u);
        return a;
    }
    // The applier hands over a malloc'ed buffer that the caller must free. It is copied first, so
    // the result can be passed around as a value.
    a.out.assign(data, data + size);
    std::free(data);
    return a;
}

// Bytes that step by 7 modulo 256: counting(4) is 0, 7, 14, 21. As 7 is odd, no value repeats
// within 256 bytes, so data copied from the wrong place is noticed.
Bytes counting(size_t size, uint8_t first = 0)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(first + i * 7);
    return b;
}

TEST(RomPatch, TheFormatFromTheHeader)
{
    const struct {
        const char *bytes;
        size_t size;
        int format;
    } cases[] = {
        {"PATCH", 5, ROM_PATCH_IPS}, {"IPS32", 5, ROM_PATCH_IPS32}, {"BPS1", 4, ROM_PATCH_BPS},
        {"PATC", 4, ROM_PATCH_UNKNOWN}, {"BPS", 3, ROM_PATCH_UNKNOWN}, {"UPS1xx", 6, ROM_PATCH_UNKNOWN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t *>(c.bytes), c.size), c.format) << c.bytes;
    // A null pointer with a size of 8 must be answered without reading a byte.
    EXPECT_EQ(ips_detect_format(nullptr, 8), ROM_PATCH_UNKNOWN);
}

TEST(RomPatch, IpsRecordsRunsAndGrowth)
{
    const Bytes source = counting(32);
    // A record 16 bytes past the end: the gap is zeros.
    Applied a = apply(ips_apply, source, ips_patch({ips_data(48, {1, 2, 3, 4})}));
    ASSERT_TRUE(a.ok);
    // The record ends at 48 + 4 = 52, which becomes the new size. Bytes 32 to 47 belong neither to
    // the source nor to the record.
    ASSERT_EQ(a.out.size(), 52u);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), a.out.begin()));
    EXPECT_EQ(Bytes(a.out.begin() + 32, a.out.begin() + 48), Bytes(16, 0));
    EXPECT_EQ(Bytes(a.out.begin() + 48, a.out.end()), (Bytes{1, 2, 3, 4}));

    // Without the end marker, and with a run.
    a = apply(rom_patch_apply, source, ips_patch({ips_data(2, {9, 9}), ips_run(30, 4, 0xAB)}, false, false));
    ASSERT_TRUE(a.ok);
    Bytes expected = source;
    expected[2] = expected[3] = 9;
    // The run covers bytes 30 to 33, two of them past the 32-byte source, so the target grows to
    // 34.
    expected.resize(34);
    std::fill(expected.begin() + 30, expected.end(), 0xAB);
    EXPECT_EQ(a.out, expected);

    // An offset that reads "EOF" ends the patch there.
    a = apply(ips_apply, source, ips_patch({ips_data(0, {7}), ips_data(0x454F46, {1, 2})}, false, false));
    ASSERT_TRUE(a.ok);
    // 0x454F46 is "EOF" in ASCII, so a three-byte offset of that value cannot be told from the end
    // marker. The record is not applied and the size stays 32.
    expected = source;
    expected[0] = 7;
    EXPECT_EQ(a.out, expected);

    // An empty source, and a patch with nothing but the marker.
    a = apply(ips_apply, {}, ips_patch({ips_data(3, {5})}));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, (Bytes{0, 0, 0, 5}));
    a = apply(ips_apply, source, ips_patch({}));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, source);
}

TEST(RomPatch, Ips32HasFourByteOffsetsAndItsOwnMarker)
{
    const Bytes source = counting(16);
    // With four bytes the same offset reads 00 45 4F 46 and is an ordinary place, so one byte
    // there makes a target of 0x454F47 bytes. The second record goes back to offset 4: records
    // need not be in ascending order.
    Applied a = apply(ips_apply, source, ips_patch({ips_data(0x454F46, {1}), ips_data(4, {2})}, true));
    ASSERT_TRUE(a.ok) << "\"EOF\" means nothing to IPS32";
    ASSERT_EQ(a.out.size(), 0x454F47u);
    EXPECT_EQ(a.out[4], 2);
    EXPECT_EQ(a.out[0x454F46], 1);
    EXPECT_EQ(a.out[0x454F45], 0);
    Bytes eeof = ips_patch({ips_data(1, {3})}, true, false);
    // After the marker come offset 0x900 and size 0x106 with no data. Read as a record, they would
    // be cut short and the patch refused.
    const Bytes tail = {'E', 'E', 'O', 'F', 0, 0, 9, 0, 1, 6};
    eeof.insert(eeof.end(), tail.begin(), tail.end());
    a = apply(ips_apply, source, eeof);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out.size(), 16u) << "nothing after \"EEOF\" is read";
    EXPECT_EQ(a.out[1], 3);
}

TEST(RomPatch, MalformedIpsPatchesAreRefused)
{
    const Bytes source = counting(16);
    // The record announces four data bytes and only three are left.
    Bytes cut_data = ips_patch({ips_data(0, {1, 2, 3, 4})}, false, false);
    cut_data.pop_back();
    const Bytes cases[] = {
        {'P', 'A', 'T', 'C', 'H'},          // no room for an offset
        {'P', 'A', 'T', 'C', 'H', 0, 0, 1}, // an offset without its size
        cut_data,
        {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 0, 0, 2}, // a run without its value
        {'I', 'P', 'S', '3', '3', 0, 0, 0, 0, 0, 0},
    };
    // A bare header is refused, although a patch may end without a marker once a whole record has
    // been read.
    for (const Bytes &patch : cases)
        EXPECT_FALSE(apply(rom_patch_apply, source, patch).ok) << patch.size();
    uint8_t *out = nullptr;
    size_t size = 0;
    const Bytes patch = ips_patch({});
    // These calls bypass apply(), which has no way to pass a null output pointer. A null source is
    // refused here because its size is 4, not 0.
    EXPECT_FALSE(ips_apply(nullptr, 4, patch.data(), patch.size(), &out, &size)) << "a missing source";
    EXPECT_FALSE(ips_apply(source.data(), source.size(), patch.data(), patch.size(), nullptr, &size));
}

TEST(RomPatch, OutputsAboveTheLimitAreRefusedWithoutAllocating)
{
    const Bytes source = counting(64);
    EXPECT_FALSE(apply(ips_apply, source, ips_patch({ips_data(0xFFFFFF00, {1})}, true)).ok);
    // 0xFFFFFFFF + 0xFFFF wraps to 0xFFFE in 32 bits and would look like a small target, so the
    // end of a record has to be computed in a wider type.
    EXPECT_FALSE(apply(ips_apply, source, ips_patch({ips_run(0xFFFFFFFF, 0xFFFF, 1)}, true)).ok);
    // One byte at this offset makes a target of exactly one byte more than the limit.
    const uint32_t past = static_cast<uint32_t>(ROM_PATCH_TARGET_LIMIT);
    EXPECT_FALSE(apply(ips_apply, source, ips_patch({ips_data(past, {1})}, true)).ok);
    // A BPS patch states its target size in the header, so it can claim any size however little
    // its actions write. The claim has to be checked before memory is requested.
    for (const uint64_t target : {UINT64_MAX, uint64_t{1} << 63, uint64_t{ROM_PATCH_TARGET_LIMIT} + 1}) {
        const Bytes patch = BpsPatch(source.size(), target).source_read(64).finish(source, source);
        EXPECT_FALSE(apply(bps_apply, source, patch).ok) << target;
    }
}

TEST(RomPatch, BpsActionsRebuildTheTarget)
{
    const Bytes source = counting(40, 3);
    Bytes target(source.begin(), source.begin() + 10); // source read
    target.insert(target.end(), {0xAA, 0xBB});          // target read
    // The copy starts at 10, where only two bytes exist, and runs for six. It must go byte by byte
    // and read what it has just written, which repeats AA BB three times.
    for (int i = 0; i < 6; ++i)                          // target copy repeating itself
        target.push_back(i % 2 ? 0xBB : 0xAA);
    target.insert(target.end(), source.begin() + 30, source.begin() + 36); // source copy from 30
    target.insert(target.end(), source.begin(), source.begin() + 4);       // source copy back to 0
    // Copy offsets are relative to where the last copy of the same kind ended. The source copy
    // from 30 ends at 36, so -36 leads back to 0.
    const Bytes patch = BpsPatch(source.size(), target.size(), "meta: ignored")
                            .source_read(10)
                            .target_read({0xAA, 0xBB})
                            .target_copy(10, 6)
                            .source_copy(30, 6)
                            .source_copy(-36, 4)
                            .finish(source, target);
    Applied a = apply(rom_patch_apply, source, patch);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, target);

    const Bytes grown = counting(300, 9);
    a = apply(bps_apply, source, bps_diff(source, grown));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.out, grown);
    a = apply(bps_apply, {}, bps_diff({}, {}));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.out.empty());
}

TEST(RomPatch, BpsChecksumsAndBoundsRefuseBeforeAnyOutput)
{
    const Bytes source = counting(64);
    Bytes target = source;
    target[5] ^= 0xFF;
    const Bytes good = bps_diff(source, target);
    ASSERT_TRUE(apply(bps_apply, source, good).ok);
    // The places hit the magic, the source size, the middle, the last byte of the target's
    // checksum and the last byte of the patch's own checksum.
    for (size_t at : {size_t{0}, size_t{4}, good.size() / 2, good.size() - 5, good.size() - 1}) {
        Bytes flipped = good;
        flipped[at] ^= 0x01;
        EXPECT_FALSE(apply(bps_apply, source, flipped).ok) << "flipped byte " << at;
    }
    // The size is unchanged, so only the source's checksum can tell the two sources apart.
    Bytes other = source;
    other[0] ^= 1;
    EXPECT_FALSE(apply(bps_apply, other, good).ok) << "made for another source";

    // Patches whose checksums hold but whose actions reach outside.
    const struct {
        // Each case has one reach too far. "Source copy past the end" reads 2 to 5 of a four-byte
        // source. 0xA5 encodes 37, which is action 1 (target read) of 37 / 4 + 1 = 10 bytes, with
        // only two following. Two offsets of INT64_MAX would overflow a signed 64-bit position if
        // added unchecked.
        const char *what;
        BpsPatch patch;
    } cases[] = {
        {"source read past the source", BpsPatch(4, 8).source_read(8)},
        {"source copy before the start", BpsPatch(4, 2).source_copy(-1, 2)},
        {"source copy past the end", BpsPatch(4, 4).source_copy(2, 4)},
        {"target copy of nothing written", BpsPatch(4, 4).target_copy(0, 4)},
        {"target copy ahead of the output", BpsPatch(4, 6).source_read(2).target_copy(3, 4)},
        {"action longer than the target", BpsPatch(4, 2).source_read(4)},
        {"target read into the checksums", BpsPatch(4, 10).raw({0xA5, 1, 2})},
        {"actions ending before the target", BpsPatch(4, 2).target_read({1})},
        {"copy offset far past the source", BpsPatch(4, 4).source_read(2).source_copy(INT64_MAX, 1).source_copy(INT64_MAX, 1)},
        {"source size not the source's", BpsPatch(5, 4).source_read(4)},
        {"actions left over", BpsPatch(4, 2).source_read(2).source_read(2)},
    };
    const Bytes four = {1, 2, 3, 4};
    for (const auto &c : cases)
        EXPECT_FALSE(apply(bps_apply, four, c.patch.finish(four, four)).ok) << c.what;
}

TEST(RomPatch, BpsNumbers)
{
    // The values sit where the encoded length changes: one byte reaches 127, two bytes reach 128 +
    // 16383 = 16511, and 16512 is the first to need three.
    for (const uint64_t value : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{16511}, uint64_t{16512},
                                 uint64_t{1} << 63, UINT64_MAX - 1, UINT64_MAX}) {
        Bytes encoded;
        bps_number(encoded, value);
        size_t at = 0;
        uint64_t read = 0;
        ASSERT_TRUE(bps_read_number(encoded.data(), &at, encoded.size(), &read)) << value;
        EXPECT_EQ(read, value);
        EXPECT_EQ(at, encoded.size());
        // The high bit marks a number's last byte, so without that byte the number has no end and
        // the read must stop at the limit.
        at = 0;
        EXPECT_FALSE(bps_read_number(encoded.data(), &at, encoded.size() - 1, &read)) << "cut " << value;
    }
    // Nine bytes of 0x7F add up to 2^63 - 1, and the amounts added for each further byte include
    // another 2^63, so the sum passes 64 bits although the last byte adds nothing.
    Bytes ten(9, 0x7F);
    ten.push_back(0x80);
    size_t at = 0;
    uint64_t value = 0;
    EXPECT_FALSE(bps_read_number(ten.data(), &at, ten.size(), &value)) << "beyond 64 bits";
    Bytes eleven(10, 0x00);
    eleven.push_back(0x80);
    at = 0;
    EXPECT_FALSE(bps_read_number(eleven.data(), &at, eleven.size(), &value)) << "more than 10 bytes";
    ten.back() = 0x81;
    at = 0;
    EXPECT_FALSE(bps_read_number(ten.data(), &at, ten.size(), &value)) << "a 10th byte other than 0x80";
    // A refused number leaves the read position where it was.
    EXPECT_EQ(at, 0u);
}

// ---- Truncations and random bytes ----

// Every prefix of a patch: a BPS prefix is always refused; an IPS prefix
// is taken exactly when it stops short of an offset after a whole record
// (its records so far applied), or at the end marker.
TEST(RomPatch, EveryTruncationEndsCleanly)
{
    const Bytes source = counting(48);
    const std::vector<IpsRecord> records = {ips_data(4, {1, 2, 3}), ips_run(40, 12, 0x55), ips_data(70, {8})};
    for (const bool ips32 : {false, true}) {
        const size_t width = ips32 ? 4 : 3;
        const Bytes patch = ips_patch(records, ips32);
        // Where each record ends: header, offset, size and data for the first; a run has a zero
        // size, a length and a value, five bytes after its offset. For IPS the ends are 13, 21 and
        // 27, for IPS32 14, 23 and 30.
        std::vector<size_t> record_ends = {5 + width + 2 + 3};
        record_ends.push_back(record_ends.back() + width + 5);
        record_ends.push_back(record_ends.back() + width + 2 + 1);
        for (size_t length = 0; length < patch.size(); ++length) {
            const Bytes prefix(patch.begin(), patch.begin() + static_cast<long>(length));
            // After a whole record, fewer left-over bytes than an offset needs count as the end.
            // For IPS, lengths 13 to 15 are taken, but 16 holds an offset without a size and is
            // refused.
            bool taken = false;
            for (size_t end : record_ends)
                taken = taken || (length >= end && length - end < width);
            EXPECT_EQ(apply(rom_patch_apply, source, prefix).ok, taken) << (ips32 ? "IPS32 " : "IPS ") << length;
        }
    }
    const Bytes bps = bps_diff(source, counting(80, 1));
    for (size_t length = 0; length < bps.size(); ++length)
        EXPECT_FALSE(apply(rom_patch_apply, source, Bytes(bps.begin(), bps.begin() + static_cast<long>(length))).ok)
            << "BPS " << length;
}

// Random bytes after each header, random IPS32 records cut anywhere, and
// random BPS actions under valid checksums: refused or applied, never a
// read or write outside the buffers.
TEST(RomPatch, RandomPatchBytesNeverReachOutside)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const Bytes source = counting(256);
    // Three bytes in four are below 8 and the rest are arbitrary, which mixes small offsets and
    // lengths with wild ones.
    const auto byte = [&random] { return static_cast<uint8_t>(random() % 4 ? random() % 8 : random()); };
    for (int round = 0; round < 1000; ++round) {
        const char *header = round % 2 ? "PATCH" : "BPS1";
        Bytes patch(header, header + std::strlen(header));
        for (size_t i = 0, size = random() % 64; i < size; ++i)
            patch.push_back(byte());
        // The result is not looked at, since either answer is fine; apply() itself still checks
        // that a refusal left the outputs alone.
        apply(rom_patch_apply, source, patch);
    }
    for (int round = 0; round < 1000; ++round) {
        std::vector<IpsRecord> records;
        for (size_t i = 0, count = random() % 4; i < count; ++i) {
            const uint32_t offset = random() % 1024;
            records.push_back(random() % 3 ? ips_data(offset, Bytes(1 + random() % 40, byte()))
                                           : ips_run(offset, static_cast<uint16_t>(random() % 600), byte()));
        }
        Bytes patch = ips_patch(records, true, random() % 2);
        // The + 1 lets the full length occur as well as every shorter one, down to an empty patch.
        patch.resize(random() % (patch.size() + 1));
        // The XOR value is 1 to 7, so the chosen byte does change. The size check keeps the modulo
        // from dividing by zero.
        if (!patch.empty() && random() % 2)
            patch[random() % patch.size()] ^= static_cast<uint8_t>(1 + random() % 7);
        apply(rom_patch_apply, source, patch);
    }
    for (int round = 0; round < 1000; ++round) {
        Bytes actions;
        for (size_t i = 0, size = random() % 40; i < size; ++i)
            actions.push_back(byte());
        // finish() adds checksums that match these bytes, so the random actions are really decoded
        // and not turned away at the checksum.
        const Bytes patch = BpsPatch(source.size(), random() % 300).raw(actions).finish(source, source);
        apply(bps_apply, source, patch);
    }
}

} // namespace
