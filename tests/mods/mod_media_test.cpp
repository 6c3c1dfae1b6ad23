// Donor media: the loader over images the tests make (a cooked ISO from
// the system's ISO maker, the same as a raw Mode 2 track with Form 1 and
// Form 2 sectors behind one- and two-track cue sheets, a CHD of it from the
// system's CHD tool), cartridge images in their three byte orders, and
// ISO9660 lookups and reads inside a Mode-2 buffer, whole and damaged.
#include "mods/mod_media.h"

#include "devices/checksum/psx_checksum.h"
#include "devices/disc/iso_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace disc_fixtures;
using VelmorantV4::load_mod_media;
using VelmorantV4::ModMediaBytes;
using VelmorantV4::ModMode2Disc;

// Each kept sector is 2,336 bytes: the 2,352 raw bytes less the 16 of sync and header. A position
// in the buffer is therefore lba * kMode2, plus 8 to pass the subheader of a Form 1 sector.
constexpr uint32_t kMode2 = VelmorantV4::kModMode2SectorBytes;
const char *const kCookedRefusal =
    "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media";

// Returns the lower-case hex digest that the loader expects. The text buffer holds 64 digits and
// the terminating zero, on which the conversion to a string relies.
std::string sha_of(const Bytes &bytes)
{
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

// A Mode 2 Form 2 sector: 2,324 data bytes and their EDC, no parity.
Bytes form2_sector(uint32_t lba, uint32_t seed)
{
    Bytes s(kRaw);
    const Bytes none(kUser, 0);
    // The Form 1 writer supplies sync, header and subheader. Its EDC and parity areas need no
    // clearing, because the 2,324 data bytes from offset 24 and the four EDC bytes from 2,348
    // overwrite the sector up to its end at 2,352.
    PS1::cd_write_mode2_form1(s.data(), lba, none.data(), PS1::kCdSubmodeForm2 | 0x04);
    const Bytes data = pseudo_random(2324, seed);
    std::copy(data.begin(), data.end(), s.begin() + 24);
    // The sum covers the 8 subheader bytes and the data, 2,332 bytes from offset 16, so it must be
    // taken after the data is in place. It is stored low byte first.
    const uint32_t edc = PS1::cd_edc(&s[16], 8 + data.size());
    for (int i = 0; i < 4; ++i)
        s[2348 + size_t(i)] = uint8_t(edc >> (8 * i));
    return s;
}

// What the loader keeps of each raw sector: bytes [from, from + count).
Bytes slices(const Bytes &raw, size_t from, size_t count)
{
    Bytes out;
    // The input must be a whole number of raw sectors, and from + count may not exceed 2,352;
    // otherwise the last copy would run past the end. With 24 and 2,048, sector 1 gives raw bytes
    // 2,376 to 4,423.
    for (size_t at = 0; at < raw.size(); at += kRaw)
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at + from), raw.begin() + std::ptrdiff_t(at + from + count));
    return out;
}

// The outcome of one load, kept together so that a test can check the result, the published buffer
// and the message of the same call.
struct Load {
    bool ok = false;
    ModMediaBytes out;
    std::string error;
};

// Passes a non-null buffer in, so a refusal that left the caller's old media in place would be
// seen as a non-null result.
Load load(const fs::path &path, const std::string &format, int64_t size, const std::string &sha)
{
    Load l;
    l.out = std::make_shared<const Bytes>(Bytes{1, 2, 3}); // must be dropped
    l.ok = load_mod_media(path, format, size, sha, l.out, &l.error);
    return l;
}

// Images shared by the suite, made once in one scratch folder.
class DonorMedia : public ::testing::Test {
protected:
    // Mode2Tree inherits this, so the images are built once for each of the two suites. An early
    // return leaves dir_ null or xa_lba_ zero, and SetUp turns either into a skip.
    static void SetUpTestSuite()
    {
        if (!have_tool("genisoimage"))
            return;
        dir_ = new ScratchDir();
        const ScratchDir &d = *dir_;
        make_game_tree(d / "tree");
        write_text(d / "tree" / "FILE.TXT", "version suffix\n");
        write_bytes(d / "tree" / "XA.STR", pseudo_random(3 * kUser, 9));
        iso_ = new Bytes(make_iso(d / "tree", d / "game.iso", "DONOR"));
        raw_ = new Bytes(iso_to_raw(*iso_));
        // The XA stream's sectors are Form 2, as a movie's are.
        PS1::ISOReader cooked;
        PS1::ISOFileEntry xa;
        if (!cooked.Open(d / "game.iso") || !cooked.FindFile("XA.STR", &xa))
            return;
        xa_lba_ = xa.lba;
        // XA.STR is 3 * 2,048 bytes long and so fills three sectors. They are replaced in the raw
        // track alone: game.iso keeps its cooked data, which is why its bytes differ from
        // user_bytes() in these sectors.
        for (uint32_t s = 0; s < 3; ++s) {
            const Bytes sector = form2_sector(xa.lba + s, s);
            std::copy(sector.begin(), sector.end(), raw_->begin() + std::ptrdiff_t(size_t(xa.lba + s) * kRaw));
        }
        write_bytes(d / "game.bin", *raw_);
        write_bytes(d / "music.bin", pseudo_random(size_t(kRaw) * 30, 5));
        write_text(d / "one.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        // The second track lies in a file of its own and its pregap is not stored, so a loader
        // that ran on past track 1 would return audio or a wrong length.
        write_text(d / "two.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                  "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                  "    INDEX 01 00:00:00\n");
        // Track 2 begins at sector 16: a data track of 16 sectors.
        write_text(d / "short.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                    "  TRACK 02 MODE2/2352\n    INDEX 01 00:00:16\n");
        // The CHD tool is optional. Without it have_chd_ stays false and the CHD cases are left
        // out, while the other images are still tested.
        if (have_tool("chdman"))
            have_chd_ = run_quiet("chdman createcd -f -i " + quoted(d / "one.cue") + " -o " + quoted(d / "game.chd"));
    }

    static void TearDownTestSuite()
    {
        delete iso_;
        delete raw_;
        delete dir_;
        // The pointers are cleared as well as freed, because the next suite runs the same set-up
        // and tests dir_ to learn whether it succeeded.
        iso_ = raw_ = nullptr;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        if (!dir_ || !xa_lba_)
            GTEST_SKIP() << "genisoimage is not installed";
        ASSERT_FALSE(iso_->empty());
    }

    static fs::path at(const std::string &name) { return *dir_ / name; }
    static uint32_t sectors() { return uint32_t(raw_->size() / kRaw); }
    // The buffers the two disc formats must give for the raw track.
    static Bytes user_bytes() { return slices(*raw_, 24, kUser); }
    // Starts at the subheader, so both of its copies, the data and whatever follows the data are
    // kept for either form.
    static Bytes mode2_bytes() { return slices(*raw_, 16, kMode2); }

    // Owned by the suite and shared between its tests, which must not change the images in place;
    // each damaged variant is made on a copy and written under another name.
    static ScratchDir *dir_;
    static Bytes *iso_, *raw_;
    static uint32_t xa_lba_;
    static bool have_chd_;
};

ScratchDir *DonorMedia::dir_ = nullptr;
Bytes *DonorMedia::iso_ = nullptr;
Bytes *DonorMedia::raw_ = nullptr;
uint32_t DonorMedia::xa_lba_ = 0;
bool DonorMedia::have_chd_ = false;

// Each image carries one kind of damage, or one argument is wrong, so that the expected message
// names a single check. Most cases pass a digest that does not fit the image, which shows that the
// size and structure checks come before the digest.
TEST_F(DonorMedia, RefusalsSayWhyAndPublishNothing)
{
    const std::string good = sha_of(*iso_);
    std::string upper = good;
    // The character goes through unsigned char because toupper is undefined for negative values
    // other than EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const Bytes longer = pseudo_random(101, 3);
    write_bytes(at("longer.dat"), longer);
    Bytes not_volume = *iso_;
    // The block size is stored twice, low byte first at 128 and high byte first at 130. The value
    // 2,048 is 00 08 in the first copy; a 02 at offset 129 makes it 0x0200, which is 512.
    not_volume[16 * kUser + 129] = 0x02; // 512-byte logical blocks
    write_bytes(at("blocks.iso"), not_volume);
    Bytes short_volume = *iso_;
    // Offset 84 is the top byte of the big-endian copy, so the flip changes that copy by
    // 16,777,216 blocks while the little-endian one at 80 and the file length stay the same.
    short_volume[16 * kUser + 84] ^= 0x01; // the big-endian copy of the volume size
    write_bytes(at("space.iso"), short_volume);
    Bytes bad_pvd = *raw_;
    // In a raw sector the user data begins at offset 24, after 16 bytes of sync and header and 8
    // of subheader. The first byte of a volume descriptor is its type, and a primary one has type
    // 1.
    bad_pvd[16 * kRaw + 24] = 2; // a supplementary descriptor
    write_bytes(at("pvd.bin"), bad_pvd);
    Bytes form1_mode1 = *raw_;
    // Byte 15 of a raw sector is its mode. Sector 3 lies before the volume descriptor at 16, so
    // the refusal shows that sectors outside the file system are checked too.
    form1_mode1[3 * kRaw + 15] = 1;
    write_bytes(at("mode1.bin"), form1_mode1);
    Bytes split_subheader = *raw_;
    // The four subheader bytes at 16 are repeated at 20. Offset 22 is the second copy of the
    // submode, so the flip makes the copies disagree about the form of the sector.
    split_subheader[5 * kRaw + 22] ^= 0x20;
    write_bytes(at("subheader.bin"), split_subheader);
    Bytes blank_pvd = *raw_;
    blank_pvd[16 * kRaw + 15] = 0; // an empty sector where the descriptor belongs
    write_bytes(at("blank.bin"), blank_pvd);
    // Ten sectors end before sector 16, so the declared size is right but there is no descriptor
    // to read.
    write_bytes(at("tiny.iso"), Bytes(iso_->begin(), iso_->begin() + 10 * kUser));

    // The sector count gives the right declared size for both disc formats: 2,048 bytes a sector
    // for one and 2,336 for the other.
    const uint32_t n = sectors();
    const int64_t user = int64_t(n) * kUser, mode2 = int64_t(n) * kMode2;
    // The Mode-2 limit of 1,051,200,000 bytes is 450,000 sectors of 2,336, and 536,870,912 is 512
    // MiB. At a limit the refusal comes from the real size, and one byte above it from the
    // argument check. The track of short.cue covers sectors 0 to 15 and so lacks the volume
    // descriptor, although its declared size fits.
    const struct {
        std::string image, format;
        int64_t size;
        std::string sha, error;
    } cases[] = {
        {"game.iso", "psx-disc", user, upper, "invalid donor size or SHA-256"},
        {"game.iso", "psx-disc", user, good.substr(1), "invalid donor size or SHA-256"},
        {"game.iso", "psx-disc", 0, good, "invalid donor size or SHA-256"},
        {"game.iso", "psx-disc", -2048, good, "invalid donor size or SHA-256"},
        {"game.iso", "psx-mode2", mode2, good, kCookedRefusal},
        {"short.cue", "psx-disc", 16 * kUser, good, "donor data-track size does not match"},
        {"short.cue", "psx-mode2", 16 * kMode2, good, "Mode-2 donor data-track size does not match"},
        {"game.bin", "psx-disc", user + kUser, good, "donor data-track size does not match"},
        {"game.bin", "psx-mode2", mode2 - kMode2, good, "Mode-2 donor data-track size does not match"},
        {"longer.dat", "file", 100, good, "donor file size does not match"},
        {"longer.dat", "n64-rom", 100, good, "donor file size does not match"},
        {"longer.dat", "zip", 101, good, "unsupported donor media format"},
        {"longer.dat", "", 101, good, "unsupported donor media format"},
        // The Mode-2 limit is the larger; declared sizes only.
        {"game.bin", "psx-mode2", 1051200000, good, "Mode-2 donor data-track size does not match"},
        {"game.bin", "psx-mode2", 1051200001, good, "invalid donor size or SHA-256"},
        {"game.bin", "psx-disc", 1051200000, good, "invalid donor size or SHA-256"},
        {"longer.dat", "file", 536870912, good, "donor file size does not match"},
        {"longer.dat", "file", 536870913, good, "invalid donor size or SHA-256"},
        {"longer.dat", "n64-rom", 536870913, good, "invalid donor size or SHA-256"},
        {"missing.bin", "psx-disc", user, good, "cannot open donor disc"},
        {"missing.bin", "psx-mode2", mode2, good, "cannot open Mode-2 donor disc"},
        {"blocks.iso", "psx-disc", user, good, "donor disc is not a 2048-byte ISO9660 volume"},
        {"space.iso", "psx-disc", user, good, "donor data-track size does not match"},
        {"pvd.bin", "psx-mode2", mode2, good, "Mode-2 donor has an invalid ISO9660 volume"},
        {"mode1.bin", "psx-mode2", mode2, good, kCookedRefusal},
        {"subheader.bin", "psx-mode2", mode2, good, kCookedRefusal},
        {"blank.bin", "psx-disc", user, good, "donor volume contains a non-data sector"},
        {"tiny.iso", "psx-disc", 10 * kUser, good, "cannot read donor volume sector"},
        {"game.iso", "psx-disc", user, sha_of(user_bytes()), "donor SHA-256 does not match"},
        {"game.bin", "psx-mode2", mode2, good, "donor SHA-256 does not match"},
    };
    for (const auto &c : cases) {
        // The buffer must come back null as well as the call failing, so a caller that looks at
        // the buffer alone cannot take refused media for good.
        const Load l = load(at(c.image), c.format, c.size, c.sha);
        EXPECT_FALSE(l.ok) << c.image << " " << c.format;
        EXPECT_EQ(l.error, c.error) << c.image << " " << c.format << " " << c.size;
        EXPECT_EQ(l.out, nullptr) << c.image << " " << c.format;
    }
    // A file that cannot be examined fails with the file system's message.
    const Load missing = load(at("missing.dat"), "file", 10, good);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("missing.dat"), std::string::npos) << missing.error;
    EXPECT_EQ(missing.out, nullptr);
}

// The raw image, the cue sheets and the CHD describe the same data track, so they must give
// identical buffers. The cooked image is compared with its own bytes because its XA sectors were
// not replaced.
TEST_F(DonorMedia, DiscsGiveTheirDataTrack)
{
    const Bytes user = user_bytes(), mode2 = mode2_bytes();
    ASSERT_EQ(mode2.size(), size_t(sectors()) * kMode2);
    struct Case {
        std::string image, format;
        const Bytes *expected;
    };
    std::vector<Case> cases = {
        {"game.iso", "psx-disc", iso_},      {"game.bin", "psx-disc", &user},  {"one.cue", "psx-disc", &user},
        {"two.cue", "psx-disc", &user},      {"game.bin", "psx-mode2", &mode2}, {"one.cue", "psx-mode2", &mode2},
        {"two.cue", "psx-mode2", &mode2},
    };
    if (have_chd_) {
        cases.push_back({"game.chd", "psx-disc", &user});
        cases.push_back({"game.chd", "psx-mode2", &mode2});
    }
    for (const Case &c : cases) {
        // Size and digest are taken from the expected buffer, not from the image file: for
        // game.bin as psx-disc they describe 2,048 bytes of each 2,352-byte sector.
        const Load l = load(at(c.image), c.format, int64_t(c.expected->size()), sha_of(*c.expected));
        ASSERT_TRUE(l.ok) << c.image << " " << c.format << ": " << l.error;
        EXPECT_EQ(l.error, "");
        ASSERT_NE(l.out, nullptr);
        EXPECT_TRUE(*l.out == *c.expected) << c.image << " " << c.format;
    }
    // The Form 2 sectors are kept whole, subheader and EDC with them.
    EXPECT_EQ(mode2[size_t(xa_lba_) * kMode2 + 2], PS1::kCdSubmodeForm2 | 0x04);
}

TEST(DonorMediaFiles, FilesAndCartridgeImages)
{
    ScratchDir dir;
    // The length is a multiple of four, which keeps both reordering loops in range. The head 80 37
    // 12 40 becomes 37 80 40 12 in the swapped image and 40 12 37 80 in the little-endian one.
    Bytes big = pseudo_random(4096, 11);
    const uint8_t head[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(head, head + 4, big.begin());
    Bytes swapped = big, little = big;
    for (size_t i = 0; i < big.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < big.size(); i += 4)
        std::reverse(little.begin() + std::ptrdiff_t(i), little.begin() + std::ptrdiff_t(i + 4));
    ASSERT_EQ(swapped[0], 0x37);
    ASSERT_EQ(little[0], 0x40);
    write_bytes(dir / "rom.z64", big);
    write_bytes(dir / "rom.v64", swapped);
    write_bytes(dir / "rom.n64", little);
    for (const char *name : {"rom.z64", "rom.v64", "rom.n64"}) {
        // The declared digest is that of the big-endian image for all three files, so the loader
        // must reorder the bytes before it compares.
        const Load l = load(dir / name, "n64-rom", int64_t(big.size()), sha_of(big));
        ASSERT_TRUE(l.ok) << name << ": " << l.error;
        EXPECT_TRUE(*l.out == big) << name;
    }
    // As a plain file the bytes stay as stored.
    const Load plain = load(dir / "rom.n64", "file", int64_t(little.size()), sha_of(little));
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_TRUE(*plain.out == little);

    Bytes unknown = big;
    // The head becomes 12 37 12 40, which is none of the three known orders; the size is still
    // good, so the order is what gets refused.
    unknown[0] = 0x12;
    write_bytes(dir / "unknown.z64", unknown);
    // Sixty bytes is a multiple of four with a good head, so it is refused for being too short.
    // The next file, at 4,094 bytes, is two over a multiple of four.
    write_bytes(dir / "small.z64", Bytes(big.begin(), big.begin() + 60));
    write_bytes(dir / "odd.z64", Bytes(big.begin(), big.begin() + 4094));
    write_bytes(dir / "huge.z64", {});
    // This is 64 MiB and four bytes, still a multiple of four, so just the upper limit can refuse
    // it. The empty file is written first because resize_file needs one that exists.
    fs::resize_file(dir / "huge.z64", 67108868); // sparse: nothing is read
    const struct {
        std::string name;
        int64_t size;
        std::string error;
    } cases[] = {
        {"unknown.z64", 4096, "unrecognized N64 ROM byte order"},
        {"small.z64", 60, "invalid N64 ROM size"},
        {"odd.z64", 4094, "invalid N64 ROM size"},
        {"huge.z64", 67108868, "invalid N64 ROM size"},
    };
    for (const auto &c : cases) {
        const Load l = load(dir / c.name, "n64-rom", c.size, sha_of(big));
        EXPECT_EQ(l.error, c.error) << c.name;
        EXPECT_EQ(l.out, nullptr) << c.name;
    }
}

// What is at the path must be a regular file: a folder and a pipe are
// refused with the file system's reason, the pipe without waiting on a
// writer; a file that cannot be opened is refused as unread.
TEST(DonorMediaFiles, OnlyRegularFilesAreRead)
{
    ScratchDir dir;
    const Bytes bytes = pseudo_random(64, 5);
    fs::create_directories(dir / "folder.bin");
    // No process holds the write end, so an ordinary blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    write_bytes(dir / "closed.bin", bytes);
    // Taking the permissions away stops the file from being opened but not from being examined, so
    // its size can still be compared.
    fs::permissions(dir / "closed.bin", fs::perms::none);
    for (const char *name : {"folder.bin", "pipe.bin"}) {
        const Load l = load(dir / name, "file", 64, sha_of(bytes));
        EXPECT_FALSE(l.ok) << name;
        EXPECT_NE(l.error.find(name), std::string::npos) << l.error;
        EXPECT_EQ(l.out, nullptr) << name;
    }
    const Load closed = load(dir / "closed.bin", "file", 64, sha_of(bytes));
    if (::geteuid() != 0) { // the superuser opens it all the same
        EXPECT_EQ(closed.error, "cannot read complete donor file");
        EXPECT_EQ(closed.out, nullptr);
    } else {
        EXPECT_TRUE(closed.ok) << closed.error;
    }
    // The size error appears even for a file that cannot be opened, so the size is compared before
    // any reading.
    EXPECT_EQ(load(dir / "closed.bin", "file", 65, sha_of(bytes)).error, "donor file size does not match");
}

// ---- ISO9660 inside a Mode-2 buffer ----

class Mode2Tree : public DonorMedia {
protected:
    void SetUp() override
    {
        DonorMedia::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this test the code
        // below would go on to use images that were not made.
        if (IsSkipped())
            return;
        // Each test gets its own copy, so the damage one test does cannot reach the next.
        buffer_ = mode2_bytes();
        // The sector numbers come from the cooked image through a different reader. They hold for
        // the Mode-2 buffer as well, since the raw track has the same sectors in the same order.
        PS1::ISOReader cooked;
        ASSERT_TRUE(cooked.Open(at("game.iso")));
        root_ = cooked.GetRootDirectory();
        PS1::ISOFileEntry many;
        ASSERT_TRUE(cooked.FindFile("MANY", &many));
        many_ = many.lba;
    }

    bool found(const std::string &path) const
    {
        // Both outputs start at 1, so a failed lookup must clear them and not merely leave them
        // alone.
        uint32_t start = 1, size = 1;
        const bool ok = ModMode2Disc(buffer_.data(), buffer_.size()).find(path, start, size);
        if (!ok) {
            EXPECT_TRUE(start == 0 && size == 0) << path;
        }
        return ok;
    }

    // Byte offset in the buffer of the directory record named `name` in a
    // directory sector.
    size_t record(uint32_t lba, const std::string &name) const
    {
        // Skips the 8 subheader bytes and searches the 2,048 user bytes of this one sector; a name
        // in a later sector of the directory is not found.
        const auto user = buffer_.begin() + std::ptrdiff_t(size_t(lba) * kMode2 + 8);
        const auto hit = std::search(user, user + kUser, name.begin(), name.end());
        EXPECT_NE(hit, user + kUser) << name;
        // In an ISO9660 directory record the name begins at offset 33, so stepping back 33 gives
        // the record's length byte. After a miss the offset means nothing, and the failed
        // expectation above has already marked the test.
        return size_t(hit - buffer_.begin()) - 33;
    }

    // The Mode-2 track that the test may damage, followed by the first sectors of the root
    // directory and of MANY.
    Bytes buffer_;
    uint32_t root_ = 0, many_ = 0;
};

// Letter case is ignored, both slashes separate, and leading or repeated separators are skipped. A
// version suffix, dot names, folders and an empty path find nothing. Entry 39 of MANY lies beyond
// the directory's first sector, so the lookup has to go on into the next one.
TEST_F(Mode2Tree, PathsFindFilesOnly)
{
    const struct {
        std::string path;
        bool found;
    } cases[] = {
        {"SYSTEM.CNF", true},
        {"system.cnf", true},
        {"/DATA/FILE.BIN", true},
        {"data//sub\\deep.txt", true},
        {"\\\\DATA\\SUB//DEEP.TXT", true},
        {"FILE.TXT", true},
        {"FILE.TXT;1", false},
        {"DATA/../FILE.TXT", false},
        {"./FILE.TXT", false},
        {"..", false},
        {"DATA", false},
        {"DATA/", false},
        {"/", false},
        {"", false},
        {"FILE.TXT/X", false},
        {"DATA/NONE.BIN", false},
        {"MANY/ENTRY_NUMBER_00.DAT", true},
        {"MANY/ENTRY_NUMBER_39.DAT", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(c.path), c.found) << c.path;
}

TEST_F(Mode2Tree, ReadsExactlyTheFilesBytes)
{
    const ModMode2Disc disc(buffer_.data(), buffer_.size());
    uint32_t start = 0, size = 0;
    ASSERT_TRUE(disc.find("DATA/FILE.BIN", start, size));
    // The 5,000 bytes take three sectors, 2,048 + 2,048 + 904, so the read must step over the
    // subheaders and cut the last sector short.
    EXPECT_EQ(size, 5000u);
    Bytes bytes{9};
    ASSERT_TRUE(disc.read("data/file.bin", bytes));
    EXPECT_TRUE(bytes == pseudo_random(5000, 2));
    ASSERT_TRUE(disc.read("MANY/ENTRY_NUMBER_02.DAT", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ccc");
    // A Form 2 file is found but not read.
    ASSERT_TRUE(disc.find("XA.STR", start, size));
    EXPECT_EQ(start, xa_lba_);
    EXPECT_FALSE(disc.read("XA.STR", bytes));
    EXPECT_TRUE(bytes.empty());
    // Filled again so that the next refusal has something to clear.
    bytes = {9};
    EXPECT_FALSE(disc.read("DATA", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(Mode2Tree, DamagedDirectoriesFailTheLookup)
{
    // Proves the lookup works on the undamaged buffer, so the failures below come from the damage.
    ASSERT_TRUE(found("FILE.TXT"));
    const Bytes whole = buffer_;
    const size_t file_txt = record(root_, "FILE.TXT;1");
    const size_t last_of_sector = record(many_, "ENTRY_NUMBER_35.DAT;1");
    const size_t pvd = 16 * kMode2 + 8;
    // A length that ends the sector's last record 2 bytes past the sector.
    const int past = int(kUser - (last_of_sector - size_t(many_) * kMode2 - 8) + 2);
    // A record's length is a single byte; a larger value would be cut down when stored and the
    // case would test something else.
    ASSERT_LE(past, 255);
    // In a record the extent is at 2 and 6 and the length at 10 and 14, so 9 and 17 are the low
    // bytes of the big-endian copies. FILE.TXT;1 needs 33 + 10 = 43 bytes, more than 40. In the
    // descriptor the root record begins at 156; its changed bytes add 0x100000 sectors to the
    // extent or 16 MiB to the length.
    const struct {
        const char *what;
        size_t at;
        int value; // -1: flip the low bit
        const char *path;
    } cases[] = {
        {"Form 2 directory sector", size_t(root_) * kMode2 + 2, PS1::kCdSubmodeForm2, "FILE.TXT"},
        {"big-endian extent differs", file_txt + 9, -1, "FILE.TXT"},
        {"big-endian length differs", file_txt + 17, -1, "FILE.TXT"},
        {"record shorter than 34", file_txt, 32, "FILE.TXT"},
        {"record shorter than its name", file_txt, 40, "FILE.TXT"},
        {"record past the sector's scanned part", last_of_sector, past, "MANY/ENTRY_NUMBER_39.DAT"},
        {"root beyond the buffer", pvd + 158 + 2, 0x10, "FILE.TXT"},
        {"root over 16 MiB", pvd + 166 + 3, 0x01, "FILE.TXT"},
        {"not a primary descriptor", pvd + 6, 2, "FILE.TXT"},
    };
    for (const auto &c : cases) {
        // The damage of the case before is undone first, so each failure has one cause.
        buffer_ = whole;
        uint8_t &b = buffer_[c.at];
        b = c.value < 0 ? uint8_t(b ^ 1) : uint8_t(c.value);
        EXPECT_FALSE(found(c.path)) << c.what;
    }
    // Records before the damaged one are still found; only the matching
    // record's copies are compared.
    buffer_ = whole;
    buffer_[last_of_sector] = uint8_t(past);
    EXPECT_TRUE(found("MANY/ENTRY_NUMBER_00.DAT"));
    buffer_ = whole;
    buffer_[file_txt + 9] ^= 1;
    // SYSTEM.CNF sorts after FILE.TXT, so the lookup passes over the damaged record and must not
    // stop there.
    EXPECT_TRUE(found("SYSTEM.CNF"));
}

TEST_F(Mode2Tree, UnusableViewsFindNothing)
{
    const uint8_t *data = buffer_.data();
    // Seventeen sectors, 0 to 16, are the least that can hold the volume descriptor. The views are
    // a null pointer with a good size, one sector too few, a size that is no whole number of
    // sectors, and an empty one.
    const size_t least = 17 * kMode2;
    ASSERT_GT(buffer_.size(), least);
    const struct {
        const uint8_t *data;
        uint64_t size;
    } views[] = {{nullptr, buffer_.size()}, {data, least - kMode2}, {data, buffer_.size() - 1}, {data, 0}};
    for (const auto &v : views) {
        uint32_t start = 1, size = 1;
        EXPECT_FALSE(ModMode2Disc(v.data, v.size).find("SYSTEM.CNF", start, size)) << v.size;
        EXPECT_EQ(start + size, 0u);
        Bytes bytes{1};
        EXPECT_FALSE(ModMode2Disc(v.data, v.size).read("SYSTEM.CNF", bytes));
        EXPECT_TRUE(bytes.empty());
    }
}

} // namespace
