// CRC-32, SHA-1 and SHA-256 helpers: known vectors, streaming against
// one-shot, and the file digest.
#include "devices/checksum/crc32_internal.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/checksum/sha256_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Deterministic filler, independent of the standard library's engines.
std::vector<uint8_t> pseudo_random_bytes(size_t n, uint32_t seed) {
    // Equal seeds give equal bytes, and a longer buffer starts with the same bytes as a shorter
    // one, so a failing case can be repeated exactly.
    std::vector<uint8_t> v(n);
    uint32_t s = seed;
    for (auto &b : v) {
        // A linear congruential step that relies on uint32_t wrapping modulo 2^32. From state 0
        // the next state is 0x3C6EF35F, which yields the byte 0x3C.
        s = s * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: with an
        // odd multiplier and an odd increment the lowest bit just alternates.
        b = static_cast<uint8_t>(s >> 24);
    }
    return v;
}

// Bit-at-a-time CRC register update: an independent reference for the tables.
uint32_t crc_reference(uint32_t reg, const uint8_t *p, size_t n) {
    // Works on the raw register, with no inversion before or after. Callers pass 0xFFFFFFFF to
    // start and complement the result themselves when they want the finished CRC, so a result can
    // also be fed back in to continue over more bytes.
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

std::string hex_of(const uint8_t digest[32]) {
    // Two digits for each of 32 bytes plus the terminating NUL, which the conversion to
    // std::string needs to find the end.
    char text[65];
    psx_sha256_hex(digest, text);
    return text;
}

std::string sha_hex(const void *data, size_t n) {
    uint8_t d[32];
    psx_sha256_compute(data, n, d);
    return hex_of(d);
}

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

TEST(Crc32, KnownVectors) {
    struct Case {
        std::string data;
        uint32_t crc;
    };
    // The strings of 32 equal bytes use the count constructor, so the NUL bytes count towards
    // size() instead of ending the text.
    const std::vector<Case> cases = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(crc32_compute(c.data.data(), c.data.size()), c.crc) << "length " << c.data.size();
    }

    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(crc32_compute(all.data(), all.size()), 0x29058C73u);
}

// An empty update must hand back the register it was given, whatever its value, and must not touch
// the pointer, since null is passed too. The one-shot call on nothing gives 0 because the all-ones
// start value is inverted straight back.
TEST(Crc32, ZeroLengthLeavesRegisterUnchanged) {
    const uint8_t byte = 0x5A;
    for (uint32_t reg : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(crc32_update(reg, nullptr, 0), reg);
        EXPECT_EQ(crc32_update(reg, &byte, 0), reg);
    }
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
}

TEST(Crc32, PiecewiseUnalignedMatchesOneCallAndReference) {
    constexpr size_t kLen = 10 * 1024 + 5;
    // The 8 spare bytes keep the last start offset, 7, inside the storage: 7 + kLen is still below
    // kLen + 8. kLen itself is 5 past a multiple of 8, so a tail is left over after whole 8-byte
    // groups.
    const std::vector<uint8_t> storage = pseudo_random_bytes(kLen + 8, 0xC0FFEEu);

    for (size_t start = 0; start < 8; ++start) {  // every alignment of the first byte
        const uint8_t *data = storage.data() + start;
        const uint32_t whole = crc32_update(0xFFFFFFFFu, data, kLen);
        // Stops at the first mismatch, because the piecewise checks below compare with this value
        // and would only repeat the error.
        ASSERT_EQ(whole, crc_reference(0xFFFFFFFFu, data, kLen)) << "start " << start;

        for (size_t piece = 1; piece <= 17; ++piece) {
            uint32_t reg = 0xFFFFFFFFu;
            for (size_t off = 0; off < kLen; off += piece) {
                // The last piece is cut to what is left. With pieces of 17, 602 of them cover
                // 10234 bytes and the final call gets 11.
                reg = crc32_update(reg, data + off, std::min(piece, kLen - off));
            }
            EXPECT_EQ(reg, whole) << "start " << start << " piece " << piece;
        }

        // Varying piece sizes, so pieces start at every offset within a group.
        uint32_t reg = 0xFFFFFFFFu;
        size_t off = 0;
        for (size_t i = 0; off < kLen; ++i) {
            // Lengths run 1, 8, 15, 5, 12 and so on. As 7 and 17 share no factor, 17 calls in a
            // row use each length from 1 to 17 once, and the added 1 rules out an empty piece that
            // would stall the loop.
            const size_t piece = std::min<size_t>(1 + (i * 7) % 17, kLen - off);
            reg = crc32_update(reg, data + off, piece);
            off += piece;
        }
        EXPECT_EQ(reg, whole) << "start " << start << " mixed pieces";
        // Ties the two interfaces together: the one-shot value is the complement of the register
        // run from all ones.
        EXPECT_EQ(crc32_compute(data, kLen), ~whole);
    }
}

// Each way of computing the register: the public entry and both paths it
// chooses between (the folding ones only where the CPU has them).
struct CrcPath {
    const char *name;
    // Takes and returns the raw register. It is a plain function pointer, so only functions and
    // lambdas without captures fit.
    uint32_t (*update)(uint32_t reg, const uint8_t *p, uint64_t length);
};

// Tests loop over this list, so a path added here is checked by all of them. The name only serves
// failure messages.
std::vector<CrcPath> crc_paths() {
    std::vector<CrcPath> paths = {
        {"crc32_update", [](uint32_t reg, const uint8_t *p, uint64_t n) { return crc32_update(reg, p, n); }},
        {"tables", crc32_update_tables},
    };
    // The check has to come before the path is listed: running an instruction the CPU lacks would
    // kill the whole test program instead of failing one test.
    if (crc32_clmul_available()) paths.push_back({"clmul", crc32_update_clmul});
    if (crc32_clmul256_available()) paths.push_back({"clmul256", crc32_update_clmul256});
    return paths;
}

TEST(Crc32, EveryPathMatchesReferenceAtEveryLengthAndAlignment) {
    // The highest start, 15, plus the longest length, 300, ends at 315 of the 316 bytes.
    const std::vector<uint8_t> storage = pseudo_random_bytes(300 + 16, 0x5EEDu);
    for (const CrcPath &path : crc_paths()) {
        // Starting values other than all ones catch a path that ignores the register it is handed
        // or assumes a fresh start.
        for (uint32_t seed : {0xFFFFFFFFu, 0u, 0x89ABCDEFu}) {
            for (size_t start = 0; start < 16; ++start) {
                const uint8_t *data = storage.data() + start;
                uint32_t expected = seed;  // the reference grown one byte at a time
                for (size_t n = 0; n <= 300; ++n) {
                    // At this point expected covers exactly the first n bytes, so length 0 is
                    // compared with the untouched seed.
                    ASSERT_EQ(path.update(seed, data, n), expected)
                        << path.name << " seed " << seed << " start " << start << " length " << n;
                    // Adding one byte per pass costs 300 reference steps for a start offset, where
                    // recomputing each prefix would cost 45150. The last pass has no later length
                    // to prepare for.
                    if (n < 300) expected = crc_reference(expected, data + n, 1);
                }
            }
        }
    }
}

TEST(Crc32, EveryPathMatchesReferenceOnLargeBuffers) {
    // 4 MiB plus 13 bytes, so the long main loops run many times and still leave an odd tail.
    constexpr size_t kLen = (size_t{4} << 20) + 13;
    struct Buffer {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Buffer> buffers = {
        {"random", pseudo_random_bytes(kLen + 3, 0xB16u)},
        {"zeros", std::vector<uint8_t>(kLen + 3, 0x00)},
        {"ones", std::vector<uint8_t>(kLen + 3, 0xFF)},
    };
    for (const Buffer &b : buffers) {
        const uint8_t *data = b.bytes.data() + 3;  // odd alignment
        // Computed once per buffer, outside the path loop, because the bitwise reference is slow
        // on this much data.
        const uint32_t expected = crc_reference(0xFFFFFFFFu, data, kLen);
        for (const CrcPath &path : crc_paths()) {
            // EXPECT rather than ASSERT, so one broken path does not hide the results of the
            // others.
            EXPECT_EQ(path.update(0xFFFFFFFFu, data, kLen), expected) << path.name << " on " << b.name;
        }
        EXPECT_EQ(crc32_compute(data, kLen), ~expected) << b.name;
    }
}

TEST(Crc32, EveryPathContinuesFromAnySplit) {
    constexpr size_t kLen = 1000;
    const std::vector<uint8_t> bytes = pseudo_random_bytes(kLen, 0x7u);
    const uint32_t whole = crc_reference(0xFFFFFFFFu, bytes.data(), kLen);
    for (const CrcPath &path : crc_paths()) {
        // Both ends are included: split 0 gives an empty head and split 1000 an empty tail, so an
        // empty call must also pass the register through.
        for (size_t split = 0; split <= kLen; ++split) {
            // The head is the raw register, not a finished CRC. An inverted value could not be
            // continued from.
            const uint32_t head = path.update(0xFFFFFFFFu, bytes.data(), split);
            ASSERT_EQ(path.update(head, bytes.data() + split, kLen - split), whole) << path.name << " split " << split;
        }
    }
}

// ---------------------------------------------------------------------------
// SHA-256
// ---------------------------------------------------------------------------

struct ShaCase {
    std::string data;
    // Lower-case digits, as the comparison is by exact text. The SHA-1 test uses the same struct
    // with 40 digits in place of 64.
    const char *hex;
};

const std::vector<ShaCase> &sha_cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ShaCase> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 bytes: one final compression; 56: two; 63 and 64 around the block edge.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    return cases;
}

TEST(Sha256, KnownVectorsOneShotAndStreaming) {
    for (const auto &c : sha_cases()) {
        EXPECT_EQ(sha_hex(c.data.data(), c.data.size()), c.hex) << "length " << c.data.size();

        // Whole message in one update, then byte by byte.
        for (size_t piece : {c.data.size(), size_t{1}}) {
            PsxSha256Ctx ctx;
            psx_sha256_init(&ctx);
            // Only the empty message gives 0 here. Its loop makes no update call, so final is
            // tested directly after init.
            if (piece == 0) piece = 1;
            for (size_t off = 0; off < c.data.size(); off += piece) {
                psx_sha256_update(&ctx, c.data.data() + off, std::min(piece, c.data.size() - off));
            }
            uint8_t d[32];
            psx_sha256_final(&ctx, d);
            EXPECT_EQ(hex_of(d), c.hex) << "length " << c.data.size() << " piece " << piece;
        }
    }
}

TEST(Sha256, OneMillionA) {
    const std::string chunk(1000, 'a');
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // 1000 is 15 blocks and 40 bytes, so the part-filled block differs from call to call: 40, 16,
    // 56, 32, 8, 48, 24, 0 bytes held, then round again.
    for (int i = 0; i < 1000; ++i) psx_sha256_update(&ctx, chunk.data(), chunk.size());
    // The running count is in bytes, not in bits or blocks.
    EXPECT_EQ(ctx.count, 1000000u);
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    const char *expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(hex_of(d), expected);

    const std::string whole(1000000, 'a');
    EXPECT_EQ(sha_hex(whole.data(), whole.size()), expected);
}

TEST(Sha256, PiecewiseUpdateMatchesCompute) {
    const std::vector<uint8_t> msg = pseudo_random_bytes(5003, 0x5EEDu);
    const std::string expected = sha_hex(msg.data(), msg.size());

    for (size_t piece : {1, 63, 64, 65, 1000}) {
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        for (size_t off = 0; off < msg.size(); off += piece) {
            psx_sha256_update(&ctx, msg.data() + off, std::min(piece, msg.size() - off));
            // A block is compressed as soon as it is full, so no update may return with 64 bytes
            // waiting.
            ASSERT_LT(ctx.held, 64u);
        }
        EXPECT_EQ(ctx.count, msg.size());
        // 5003 is 78 blocks and 11 bytes, so 11 bytes must be held however the message was cut.
        EXPECT_EQ(ctx.held, msg.size() % 64);

        // Final neither resets the context nor disturbs its buffer.
        const PsxSha256Ctx before = ctx;
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(hex_of(d), expected) << "piece " << piece;
        EXPECT_EQ(ctx.count, before.count);
        EXPECT_EQ(ctx.held, before.held);
        EXPECT_EQ(std::memcmp(ctx.buf, before.buf, sizeof ctx.buf), 0);
        uint8_t h_bytes[32];
        // The chaining words do change: after final they are the digest itself, most significant
        // byte first. For "abc" the first word would be 0xba7816bf, giving the bytes ba 78 16 bf.
        // A context that has been finalised therefore cannot take more data; it needs a new init.
        for (int i = 0; i < 8; ++i) {
            h_bytes[4 * i] = static_cast<uint8_t>(ctx.h[i] >> 24);
            h_bytes[4 * i + 1] = static_cast<uint8_t>(ctx.h[i] >> 16);
            h_bytes[4 * i + 2] = static_cast<uint8_t>(ctx.h[i] >> 8);
            h_bytes[4 * i + 3] = static_cast<uint8_t>(ctx.h[i]);
        }
        EXPECT_EQ(hex_of(h_bytes), expected);
    }

    // Mixed piece sizes including empty updates, from an unaligned start.
    std::vector<uint8_t> shifted(msg.size() + 3);
    std::memcpy(shifted.data() + 3, msg.data(), msg.size());
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    size_t off = 0;
    for (size_t i = 0; off < msg.size(); ++i) {
        // Lengths go 0, 37, 74, 111, 17 and so on. A zero comes up only when i is a multiple of
        // 131, so the loop always moves on after an empty update.
        const size_t piece = std::min<size_t>((i * 37) % 131, msg.size() - off);
        psx_sha256_update(&ctx, shifted.data() + 3 + off, piece);
        off += piece;
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    EXPECT_EQ(hex_of(d), expected);
}

// The CPU's rounds against the portable ones: from chaining values that are
// not the initial one, over runs of 1 to 9 blocks at every start offset
// inside a word, so a lane or byte-order slip in either shows.
TEST(Sha256, EveryPathGivesThePortableChainingValue) {
    if (!sha256_shani_available()) GTEST_SKIP() << "this CPU has no SHA extensions";
    // Room for nine blocks from the highest start offset, 3.
    const std::vector<uint8_t> data = pseudo_random_bytes(64 * 9 + 3, 0xC0FFEEu);
    for (uint64_t blocks = 1; blocks <= 9; ++blocks) {
        for (size_t start = 0; start < 4; ++start) {
            uint32_t portable[8], shani[8];
            // Both arrays get the same eight words, all different, since multiples of an odd
            // constant do not repeat modulo 2^32 for such small factors. With one block at offset
            // 0 they begin 0x9E3779B9, 0x3C6EF372.
            for (int i = 0; i < 8; ++i) portable[i] = shani[i] = 0x9E3779B9u * static_cast<uint32_t>(i + blocks + start);
            // The length is given in blocks, not bytes. The words are updated in place and no
            // padding is added, so this compares the bare compression rounds.
            sha256_blocks_portable(portable, data.data() + start, blocks);
            sha256_blocks_shani(shani, data.data() + start, blocks);
            EXPECT_EQ(std::memcmp(portable, shani, sizeof portable), 0) << blocks << " blocks from " << start;
        }
    }
}

// ---------------------------------------------------------------------------
// SHA-1
// ---------------------------------------------------------------------------

std::string sha1_hex_of(const uint8_t digest[20]) {
    // Two digits for each of 20 bytes, plus the NUL.
    char text[41];
    psx_sha1_hex(digest, text);
    return text;
}

TEST(Sha1, KnownVectorsOneShotAndInPieces) {
    const std::vector<ShaCase> cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // Around the block edge: one final compression up to 55 bytes, two from 56.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto &c : cases) {
        uint8_t d[20];
        psx_sha1_compute(c.data.data(), c.data.size(), d);
        EXPECT_EQ(sha1_hex_of(d), c.hex) << "length " << c.data.size();
        // 63 leaves a block one byte short, so the next update has to finish it. 65 fills a block
        // and carries one byte over.
        for (size_t piece : {size_t{1}, size_t{63}, size_t{65}}) {
            PsxSha1Ctx ctx;
            psx_sha1_init(&ctx);
            for (size_t off = 0; off < c.data.size(); off += piece)
                psx_sha1_update(&ctx, c.data.data() + off, std::min(piece, c.data.size() - off));
            psx_sha1_final(&ctx, d);
            EXPECT_EQ(sha1_hex_of(d), c.hex) << "length " << c.data.size() << " piece " << piece;
        }
    }
}

// ---------------------------------------------------------------------------
// File digest
// ---------------------------------------------------------------------------

class Sha256File : public ::testing::Test {
protected:
    // A failure here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        std::random_device rd;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() /
                ("velmorant_checksum_" + std::to_string(now) + "_" + std::to_string(rd()));
            std::error_code ec;
            // False without an error means the name already exists. The loop then tries another
            // random suffix, so two runs at once never share a directory.
            if (fs::create_directory(candidate, ec)) {
                // Set only once the directory has been created by this test, so TearDown cannot
                // remove one it does not own.
                dir_ = candidate;
                return;
            }
        }
        FAIL() << "could not create a temporary directory";
    }

    void TearDown() override {
        if (!dir_.empty()) {
            std::error_code ec;
            // The overload with an error code does not throw, so a failed cleanup does not fail
            // the test.
            fs::remove_all(dir_, ec);
        }
    }

    // The stream closes when the function returns, so the data is on file before the caller opens
    // the path. An empty vector still creates the file, which EmptyFile needs.
    fs::path write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
        const fs::path p = dir_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return p;
    }

    fs::path dir_;
};

TEST_F(Sha256File, EmptyFile) {
    const fs::path p = write_file("empty.bin", {});
    uint8_t d[32];
    // A fill pattern, so that a call that reports success without writing the digest shows up.
    std::memset(d, 0xA5, sizeof d);
    ASSERT_EQ(psx_sha256_file(p, d), 0);
    EXPECT_EQ(hex_of(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Sha256File, MissingFileLeavesOutputUntouched) {
    uint8_t d[32];
    std::memset(d, 0xA5, sizeof d);
    // Status 1 means the file could not be opened, as opposed to 2 for a failed read.
    EXPECT_EQ(psx_sha256_file(dir_ / "does_not_exist.bin", d), 1);
    for (uint8_t b : d) ASSERT_EQ(b, 0xA5);
}

#ifdef __linux__
// A directory opens as a stream here but every read fails.
TEST_F(Sha256File, ReadErrorLeavesOutputUntouched) {
    uint8_t d[32];
    std::memset(d, 0xA5, sizeof d);
    // The open succeeds and the failure comes later, so the digest may be stored only after the
    // whole file has been read.
    EXPECT_EQ(psx_sha256_file(dir_, d), 2);
    for (uint8_t b : d) ASSERT_EQ(b, 0xA5);
}
#endif

TEST_F(Sha256File, LargeFileMatchesCompute) {
    // Three whole read blocks plus a tail that is not a multiple of 64.
    const std::vector<uint8_t> bytes = pseudo_random_bytes(3 * 1024 * 1024 + 777, 0xF11Eu);
    const fs::path p = write_file("large.bin", bytes);
    uint8_t d[32];
    ASSERT_EQ(psx_sha256_file(p, d), 0);
    // No literal digest is needed: the in-memory hash is already pinned by the known vectors. The
    // 777 odd bytes are 12 blocks and 9 bytes, which leaves a partial block for the padding.
    EXPECT_EQ(hex_of(d), sha_hex(bytes.data(), bytes.size()));
}

}  // namespace
