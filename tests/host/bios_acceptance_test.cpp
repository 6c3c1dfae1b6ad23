// BIOS acceptance: a file matched against the registered backends by length
// and CRC-32, and the accepted images as the player reads them.
#include "core/bios/bios_module.h"
#include "devices/checksum/psx_checksum.h"
#include "host/media/bios_acceptance.h"

#include "bios_registry_scope.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using test_files::Bytes;

// Outputs are preset to these values, so a test can tell "left untouched" from "written as 0".
constexpr uint32_t kSentinelCrc = 0xDEADBEEFu;
constexpr uint64_t kSentinelLength = 0xFEEDull;

// Gives the same bytes on each run for a given size and seed, so a checksum can be computed in the
// test and compared with the one taken from the file.
Bytes filler(size_t n, uint8_t seed)
{
    Bytes b(n);
    // Without the last term the pattern would repeat every 256 bytes. With seed 3, byte 0 is 3 and
    // byte 512 is 4, so blocks read twice or in the wrong order change the checksum.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7 + (i >> 9));
    return b;
}

// The backend points at the caller's image and does not copy it, so the image must outlive the
// backend; a temporary would leave it dangling. The other fields stay zero, as matching here needs
// the image's size and CRC.
PsxBiosBackend backend_of(const PsxBiosImage &image)
{
    PsxBiosBackend b{};
    b.image = &image;
    return b;
}

// The id is kept as a pointer. The tests pass string literals, which last for the whole run.
PsxBiosImage user_image(const char *id, uint32_t size, uint32_t crc)
{
    PsxBiosImage image{};
    image.image_id = id;
    image.size = size;
    image.crc32 = crc;
    return image;
}

// Backends registered by a test are dropped again afterwards, so that every
// test sees only the built-in test BIOS.
class BiosAcceptance : public ::testing::Test {
protected:
    // The executable's folder is a global that one of the tests sets, and the registry scope does
    // not cover it.
    void TearDown() override { s_bios_exe_dir.clear(); }

    BiosRegistryScope registry_;
    test_files::ScratchDir dir_;
};

TEST_F(BiosAcceptance, EmptyFileReportsLengthOnly)
{
    test_files::write_bytes(dir_ / "empty.bin", {});
    uint32_t crc = kSentinelCrc;
    uint64_t length = kSentinelLength;
    // For an empty file the length is reported as 0 while the checksum output keeps its preset
    // value, so a caller must not read the checksum without looking at the length.
    EXPECT_EQ(bios_backend_for_file(dir_ / "empty.bin", &crc, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(crc, kSentinelCrc);
}

TEST_F(BiosAcceptance, UnopenableFileReportsNothing)
{
    fs::create_directories(dir_ / "folder.bin");
    // Three ways to fail: no such file, a folder in place of a file, and an empty path. None of
    // them may touch the outputs, unlike the empty file above.
    for (const fs::path &p : {dir_ / "missing.bin", dir_ / "folder.bin", fs::path()}) {
        uint32_t crc = kSentinelCrc;
        uint64_t length = kSentinelLength;
        EXPECT_EQ(bios_backend_for_file(p, &crc, &length), nullptr) << p;
        EXPECT_EQ(crc, kSentinelCrc) << p;
        EXPECT_EQ(length, kSentinelLength) << p;
    }
    EXPECT_EQ(bios_backend_for_file(dir_ / "missing.bin", nullptr, nullptr), nullptr);
}

TEST_F(BiosAcceptance, ExactLengthAndCrcSelectTheBackend)
{
    // 307217 bytes, an odd size on purpose of the length check: a reader that works in blocks of a
    // power of two ends on a partial one.
    const Bytes data = filler(300 * 1024 + 17, 3);
    const uint32_t data_crc = crc32_compute(data.data(), data.size());
    const PsxBiosImage image = user_image("Test Retail", uint32_t(data.size()), data_crc);
    const PsxBiosBackend backend = backend_of(image);
    ASSERT_TRUE(psx_bios_register(&backend));

    Bytes flipped = data;
    // One changed bit at the same length leaves the checksum as the sole difference; the extra
    // byte below changes the length too.
    flipped[200000] ^= 1;
    Bytes longer = data;
    longer.push_back(0);
    const struct {
        const char *name;
        const Bytes &bytes;
        const PsxBiosBackend *expected;
    } cases[] = {
        {"same.bin", data, &backend},
        {"flipped.bin", flipped, nullptr},
        {"longer.bin", longer, nullptr},
    };
    for (const auto &c : cases) {
        test_files::write_bytes(dir_ / c.name, c.bytes);
        uint32_t crc = kSentinelCrc;
        uint64_t length = kSentinelLength;
        EXPECT_EQ(bios_backend_for_file(dir_ / c.name, &crc, &length), c.expected) << c.name;
        // Length and checksum are reported even when no backend matches.
        EXPECT_EQ(crc, crc32_compute(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(length, c.bytes.size()) << c.name;
    }
    EXPECT_EQ(bios_backend_for_file(dir_ / "same.bin", nullptr, nullptr), &backend) << "outputs are optional";
}

TEST_F(BiosAcceptance, FirstRegisteredMatchWins)
{
    const Bytes data = filler(4096, 11);
    const uint32_t crc = crc32_compute(data.data(), data.size());
    // Both images have the same size and checksum, so nothing but the order of registration can
    // decide.
    const PsxBiosImage first = user_image("First", 4096, crc), second = user_image("Second", 4096, crc);
    const PsxBiosBackend a = backend_of(first), b = backend_of(second);
    ASSERT_TRUE(psx_bios_register(&a));
    ASSERT_TRUE(psx_bios_register(&b));
    test_files::write_bytes(dir_ / "dup.bin", data);
    EXPECT_EQ(bios_backend_for_file(dir_ / "dup.bin", nullptr, nullptr), &a);
}

TEST_F(BiosAcceptance, BuiltInImageTakesPart)
{
    // The bundled backend is dereferenced below, so the test stops here if there is none.
    ASSERT_NE(psx_bios_bundled(), nullptr);
    uint64_t length = 0;
    EXPECT_EQ(bios_backend_for_file(VELMORANT_TEST_BIOS_IMAGE, nullptr, &length), psx_bios_bundled());
    EXPECT_EQ(length, psx_bios_bundled()->image->size);
}

// --- accepted images --------------------------------------------------------

const std::string kAllModels = "SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), "
                               "SCPH-5501 (512 KB, built on first use), SCPH-5552 (512 KB, built on first use)";

TEST_F(BiosAcceptance, OnlyTheBuiltInImage)
{
    // The argument says whether modules can be built on first use. With false, the known models
    // are not listed, and a line about the built-in BIOS takes the place of an empty list.
    EXPECT_EQ(bios_accepted_images_text(false), "(this build ships its own BIOS)");
    EXPECT_EQ(bios_accepted_images_text(true), kAllModels);
    s_bios_exe_dir = dir_.path().string();
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)") << "this build cannot build modules";
}

TEST_F(BiosAcceptance, UserImagesAndModules)
{
    // The images probe how a known model is recognised. The first starts with the text SCPH-5501,
    // so that model is not offered a second time; the second lacks the hyphen, so SCPH-5500 still
    // appears in the list.
    const PsxBiosImage images[] = {
        user_image("SCPH-5501 (custom dump)", 524288, 1),
        user_image("SCPH5500", 524288, 2), // no hyphen: not the known model's text
        user_image("Odd", 1023, 3),
    };
    const PsxBiosBackend backends[] = {backend_of(images[0]), backend_of(images[1]), backend_of(images[2])};
    // The loop variable must be a reference: its address is what gets registered, and a copy would
    // be gone after each pass.
    for (const PsxBiosBackend &b : backends)
        ASSERT_TRUE(psx_bios_register(&b));
    // Sizes are whole kilobytes rounded down: 524288 / 1024 is 512, and 1023 / 1024 is 0. The
    // order is that of registration.
    EXPECT_EQ(bios_accepted_images_text(false), "SCPH-5501 (custom dump) (512 KB), SCPH5500 (512 KB), Odd (0 KB)");
    EXPECT_EQ(bios_accepted_images_text(true),
              "SCPH-5501 (custom dump) (512 KB), SCPH5500 (512 KB), Odd (0 KB), "
              "SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), "
              "SCPH-5552 (512 KB, built on first use)");
}

} // namespace
