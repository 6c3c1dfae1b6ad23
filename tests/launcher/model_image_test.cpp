// Selecting and identifying the image: the header rules, the fingerprint
// and known-dump verdicts with their messages, archives, unreadable files,
// the image lock, the disc profile's verifier, the report texts and the
// sidecar helpers.
#include "model_fixture.h"

#include "devices/checksum/psx_checksum.h"

#include <unistd.h>

#include <vector>

namespace {

using namespace launcher_test;

// Builds repeatable bytes without any file signature of their own. The i * 7 term repeats every
// 256 bytes, so i >> 9 is added to make successive 512-byte blocks differ: byte 0 is seed and byte
// 512 is seed + 1. A digest that starts at the wrong block therefore comes out different.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return b;
}

// Gives the SHA-1 as 40 hex digits, leaving out the first skip bytes. skip must not exceed the
// size of b, since the unsigned subtraction would wrap to a huge length.
std::string sha1_of(const Bytes &b, size_t skip = 0)
{
    uint8_t d[20];
    psx_sha1_compute(b.data() + skip, b.size() - skip, d);
    char text[41];
    psx_sha1_hex(d, text);
    return text;
}

// The same precondition on skip holds as for sha1_of().
uint32_t crc_of(const Bytes &b, size_t skip = 0)
{
    return crc32_compute(b.data() + skip, b.size() - skip);
}

class ModelImage : public ModelTest {
protected:
    // Runs before each test body, so a test that wants the disc profile calls psx_game() itself,
    // which overwrites what was set here.
    void SetUp() override { cartridge_game(); }

    // Starts the model, then selects the file holding bytes.
    LauncherModel &select(const Bytes &bytes, const char *name = "game.sfc")
    {
        // Initialises the model anew from info_ on each call. A test therefore changes info_ first
        // and calls select() afterwards, and nothing from an earlier selection is relied on. The
        // file name is the same by default, so each call overwrites the previous image.
        start();
        write_bytes(dir_ / name, bytes);
        launcher_model_set_rom(&m(), (dir_ / name).c_str());
        return m();
    }

    std::string headline()
    {
        char text[128];
        launcher_model_rom_headline(&m(), text, sizeof text);
        return text;
    }
};

TEST_F(ModelImage, CopierAndNesHeadersAreLeftOutOfTheDigests)
{
    // A size of 512 modulo 1024 marks a copier header: 1048576 + 512 leaves 512, so the digests
    // start at byte 512.
    const Bytes copier = pattern(1048576 + 512, 1);
    // 1536 is 1024 + 512, so by size alone 512 bytes would be skipped. The signature written next
    // has to win, and only 16 bytes are left out.
    Bytes nes = pattern(1536, 2); // also 512 modulo 1024
    std::memcpy(nes.data(), "NES\x1A", 4);
    const Bytes plain = pattern(4096, 3);
    struct Case {
        const Bytes *bytes;
        size_t skip;
    };
    for (const Case &c : {Case{&copier, 512}, Case{&nes, 16}, Case{&plain, 0}}) {
        // The expected CRC is taken over the bytes after the header, so the verdict is VERIFIED
        // only if the model skips exactly as many.
        info_.known_crc32 = crc_of(*c.bytes, c.skip);
        info_.has_crc32 = 1;
        select(*c.bytes);
        EXPECT_EQ(m().rom_status, LM_ROM_VERIFIED) << c.skip;
        EXPECT_EQ(std::string(m().rom_sha1), sha1_of(*c.bytes, c.skip)) << c.skip;
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08X", info_.known_crc32);
        EXPECT_STREQ(m().rom_crc32, crc);
    }
    // The last case, the plain 4096-byte file, is still selected here, and 4096 / 1048576 rounds
    // to 0.00.
    EXPECT_STREQ(m().rom_size, "0.00 MB (0 Mbit)");
    // The known CRC still belongs to the plain file. That does not matter, as only the size and
    // the name are looked at. The 512 header bytes vanish in the rounding either way.
    select(copier);
    EXPECT_STREQ(m().rom_size, "1.00 MB (8 Mbit)");
    EXPECT_STREQ(m().rom_name, "game.sfc");
}

TEST_F(ModelImage, FingerprintVerdictsAndTheirMessages)
{
    const Bytes rom = pattern(8192, 4);
    const Bytes other = pattern(8192, 5);
    const std::string rom_sha1 = sha1_of(rom);
    // The model writes its digests in lower case, so an upper-case list entry shows that the
    // comparison ignores letter case.
    const std::string upper_sha1 = [&] {
        std::string s = rom_sha1;
        for (char &ch : s)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }();
    // The matching digest stands second, so the search has to go past an entry that does not
    // match.
    const char *listed[] = {"0000000000000000000000000000000000000000", upper_sha1.c_str()};
    const char *wrong[] = {"1111111111111111111111111111111111111111"};
    // Differs from other in its first four bytes only. Neither file matches the list, yet this one
    // must be reported as an archive: the signature is judged ahead of the mismatch.
    Bytes zip = other;
    std::memcpy(zip.data(), "PK\x03\x04", 4);

    struct Case {
        const char *what;
        const char *const *sha1;
        int sha1_count;
        const Bytes *bytes;
        int status;
        std::string message;
    };
    // The last two rows separate having no list from having a list of length 0: the count decides,
    // and a pointer alone asks for nothing. Unchecked files carry no message, because there is no
    // requirement to quote.
    const Case cases[] = {
        {"listed SHA-1, any letter case", listed, 2, &rom, LM_ROM_VERIFIED, ""},
        {"SHA-1 mismatch", wrong, 1, &other, LM_ROM_UNRECOGNIZED,
         "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
         "dump. Test Game needs the ROM it was built from (SHA-1 1111111111111111111111111111111111111111)."},
        {"a ZIP archive", wrong, 1, &zip, LM_ROM_ARCHIVE,
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"no fingerprint", nullptr, 0, &other, LM_ROM_UNCHECKED, ""},
        {"a list pointer with no count", listed, 0, &other, LM_ROM_UNCHECKED, ""},
    };
    for (const Case &c : cases) {
        info_.expected_sha1 = c.sha1;
        info_.expected_sha1_count = c.sha1_count;
        select(*c.bytes);
        EXPECT_EQ(m().rom_status, c.status) << c.what;
        EXPECT_EQ(std::string(m().rom_message), c.message) << c.what;
    }
    // The last case left the status at UNCHECKED, which does not count as verified.
    EXPECT_FALSE(launcher_model_rom_verified(&m()));
}

TEST_F(ModelImage, ArchivesAreRecognisedByTheirSignatures)
{
    struct Case {
        Bytes head;
        const char *kind;
    };
    const Case cases[] = {
        {{'P', 'K', 5, 6}, "ZIP"}, {{'P', 'K', 7, 8}, "ZIP"}, {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
        {{'R', 'a', 'r', '!', 0x1A, 0x07}, "RAR"}, {{0x1F, 0x8B}, "gzip"},
    };
    info_.has_crc32 = 1;
    // The noun replaces "ROM" in the message and in the headline, which is why both are compared
    // in full.
    info_.media_noun = "Cartridge";
    for (const Case &c : cases) {
        Bytes file = pattern(600, 6);
        // Only the first bytes are overwritten and the rest stays pattern data, so the file is no
        // usable archive and the signature alone decides. For gzip that is two bytes.
        std::copy(c.head.begin(), c.head.end(), file.begin());
        select(file);
        EXPECT_EQ(m().rom_status, LM_ROM_ARCHIVE) << c.kind;
        EXPECT_EQ(std::string(m().rom_message), std::string("This is a ") + c.kind +
                                                    " archive, not a Cartridge. Extract it first, then select the "
                                                    "Cartridge file that was inside.");
        EXPECT_EQ(headline(), "Archive, not a Cartridge");
    }
}

TEST_F(ModelImage, KnownDumpsNameTheFileAndSayWhatTheGameNeeds)
{
    const Bytes good = pattern(2048, 7), bad = pattern(2048, 8), odd = pattern(2048, 9);
    const std::string good_sha1 = sha1_of(good), bad_sha1 = sha1_of(bad);
    char bad_crc[9];
    std::snprintf(bad_crc, sizeof bad_crc, "%08x", crc_of(bad));
    // The bad file matches two rows: the beta by SHA-1, with its accepted flag 0, and Europe by
    // CRC32, with the flag 1. The USA row is accepted by SHA-1. The rows borrow their digest
    // strings from the locals above, which live to the end of the test.
    const KestalLauncherCKnownDump dumps[] = {
        {"Game (Beta)", nullptr, bad_sha1.c_str(), nullptr, 0, "Betas crash in level 2."},
        {"Game (Europe)", nullptr, nullptr, bad_crc, 1, nullptr},
        {"Game (USA)", nullptr, good_sha1.c_str(), nullptr, 1, nullptr},
    };
    info_.known_dumps = dumps;
    info_.known_dump_count = 3;
    info_.image_note = "See the manual.";

    select(good);
    EXPECT_EQ(m().rom_status, LM_ROM_VERIFIED);
    EXPECT_STREQ(m().rom_ident, "Game (USA)");

    select(bad);
    EXPECT_EQ(m().rom_status, LM_ROM_VERIFIED) << "a later accepted row wins over a rejected one";
    EXPECT_STREQ(m().rom_ident, "Game (Europe)");

    // Shortening the count hides the two accepted rows without touching the table. The beta row
    // still recognises the file but states nothing that the game would accept.
    info_.known_dump_count = 1; // only the beta row
    select(bad);
    EXPECT_EQ(m().rom_status, LM_ROM_UNCHECKED) << "a rejected row alone is no fingerprint";

    // The SHA-256 is given as 32 raw bytes, unlike the SHA-1 list, which is text. The bytes not
    // listed are zero, and the message below prints them all as hex digits.
    const uint8_t digest[32] = {0xAB, 0xCD};
    info_.expected_sha256 = digest;
    info_.expected_sha256_count = 1;
    select(bad);
    // Now there is a requirement and the file fails it. Since the beta row names the file, the
    // status is WRONG and not UNRECOGNIZED.
    EXPECT_EQ(m().rom_status, LM_ROM_WRONG);
    EXPECT_EQ(headline(), "Wrong ROM");
    // The order is fixed: the dump's name, the requirement, the dump's own note, then the game's
    // image_note.
    EXPECT_EQ(std::string(m().rom_message),
              "This is Game (Beta). Test Game needs the ROM it was built from (SHA-256 "
              "abcd000000000000000000000000000000000000000000000000000000000000). Betas crash in level 2. See the "
              "manual.");

    info_.known_dump_count = 3;
    select(odd);
    char requirement[LM_REQUIREMENT];
    lm_rom_requirement(&m(), requirement);
    // With accepted rows in the table, the requirement lists those and no longer quotes
    // expected_sha256, which is still set. The rejected beta is left out, and each row shows the
    // digest it carries.
    EXPECT_EQ(std::string(requirement), std::string("Game (Europe) (CRC32 ") + bad_crc + ") or Game (USA) (SHA-1 " +
                                            good_sha1 + ")");
    EXPECT_EQ(m().rom_status, LM_ROM_UNRECOGNIZED);
}

TEST_F(ModelImage, TheHostMayDescribeAFileThatMatchesNothing)
{
    // A static member function can be passed as a plain function pointer. State comes back through
    // the user pointer, here the byte count stored in seen.
    struct Describe {
        static int call(void *user, const uint8_t *bytes, size_t count, char *out, size_t size)
        {
            *static_cast<size_t *>(user) = count;
            // Printing the first two bytes proves where the buffer starts: they are "SV" only if
            // the callback receives the data from offset 512 on.
            std::snprintf(out, size, "It looks like a %c%c save file.", bytes[0], bytes[1]);
            return 1;
        }
    };
    size_t seen = 0;
    info_.describe_unknown_file = Describe::call;
    info_.describe_unknown_file_user = &seen;
    // An empty title makes the message say "This game" in place of a name.
    info_.title = "";
    info_.known_crc32 = 1;
    info_.has_crc32 = 1;
    // 1536 bytes are 512 modulo 1024, so 512 are taken as a header and 1024 remain for the
    // callback.
    Bytes file = pattern(1536, 10);
    file[512] = 'S';
    file[513] = 'V';
    select(file);
    EXPECT_EQ(seen, 1024u) << "the bytes after the copier header";
    // The host's sentence goes between the verdict and the requirement. The CRC of 1 is padded to
    // eight digits.
    EXPECT_EQ(std::string(m().rom_message),
              "This file matches no known dump. It looks like a SV save file. This game needs the ROM it was built "
              "from (CRC32 00000001).");
}

TEST_F(ModelImage, UnreadableMissingAndEmptyFiles)
{
    select(Bytes{});
    EXPECT_EQ(m().rom_status, LM_ROM_UNREADABLE);
    EXPECT_STREQ(m().rom_message, "This file is empty.");
    EXPECT_STREQ(m().rom_size, "--");

    // The model from the select() above is kept, so this also checks that the verdict and message
    // of the empty file are replaced.
    launcher_model_set_rom(&m(), (dir_ / "gone.sfc").c_str());
    EXPECT_EQ(m().rom_status, LM_ROM_UNREADABLE);
    EXPECT_STREQ(m().rom_message, "This file could not be opened. It may have been moved or deleted.");
    EXPECT_EQ(headline(), "ROM unreadable");

    // A folder can exist and even be opened for reading on some systems, so existence alone must
    // not pass for an image.
    fs::create_directories(dir_ / "folder.sfc");
    launcher_model_set_rom(&m(), (dir_ / "folder.sfc").c_str());
    EXPECT_EQ(m().rom_status, LM_ROM_UNREADABLE) << "a folder is no image";

    // Null clears the selection: the status returns to UNKNOWN rather than UNREADABLE, since no
    // file was tried.
    launcher_model_set_rom(&m(), nullptr);
    EXPECT_EQ(m().rom_selected, 0);
    EXPECT_EQ(m().rom_status, LM_ROM_UNKNOWN);
    EXPECT_STREQ(m().rom_name, "(none)");
    EXPECT_EQ(headline(), "No ROM loaded");
}

TEST_F(ModelImage, AFileThatShrinksAfterItWasSizedIsUnreadable)
{
    // A kernel attribute file claims a page but reads as a few bytes.
    const char *attribute = "/sys/devices/system/cpu/online";
    // GTEST_SKIP returns from the test, so nothing below runs on a system without this file.
    if (!lm_file_opens(attribute))
        GTEST_SKIP() << attribute << " is not available here";
    start();
    launcher_model_set_rom(&m(), attribute);
    EXPECT_EQ(m().rom_status, LM_ROM_UNREADABLE);
    // The file did open, so the message differs from the one for a missing file. Digests of the
    // few bytes read would describe a partial image.
    EXPECT_STREQ(m().rom_message, "This file could not be read.");
}

TEST_F(ModelImage, ALockedImageStaysAsItWas)
{
    const Bytes rom = pattern(4096, 11);
    write_bytes(dir_ / "locked.sfc", rom);
    write_bytes(dir_ / "other.sfc", pattern(4096, 12));
    info_.image_locked = 1;
    info_.known_crc32 = crc_of(rom);
    info_.has_crc32 = 1;
    // The lock does not stop the image given at start: it is selected and measured, and only later
    // changes are refused.
    start((dir_ / "locked.sfc").c_str());
    ASSERT_EQ(m().rom_status, LM_ROM_VERIFIED);
    // Copies are taken because the model's text fields could be overwritten by the calls below.
    const std::string sha256 = m().rom_sha256, size = m().rom_size;
    // Neither another existing file nor null may replace or clear the locked image, and every
    // field must still describe the first file.
    launcher_model_set_rom(&m(), (dir_ / "other.sfc").c_str());
    launcher_model_set_rom(&m(), nullptr);
    EXPECT_EQ(m().rom_status, LM_ROM_VERIFIED);
    EXPECT_EQ(fs::path(m().rom_path), dir_ / "locked.sfc");
    EXPECT_STREQ(m().rom_name, "locked.sfc");
    EXPECT_EQ(m().rom_sha256, sha256);
    EXPECT_EQ(m().rom_size, size);
    EXPECT_EQ(m().rom_sha1, sha1_of(rom));
    launcher_model_set_rom(&m(), (dir_ / "locked.sfc").c_str());
    EXPECT_EQ(m().rom_status, LM_ROM_VERIFIED) << "the same path is measured again";
}

TEST_F(ModelImage, TheDiscProfileAsksTheHostsVerifierInstead)
{
    struct Verifier {
        static int call(const char *path, KestalLauncherCDiscVerify *out)
        {
            std::strcpy(out->serial, "SLUS-00001");
            // Seven bytes are the six characters of "NTSC-U" and the terminator.
            std::memcpy(out->region, "NTSC-U", 7);
            // A value other than 0 or 1 on purpose: the model must store it as 1, as checked
            // below, while the verdict 2 passes through unchanged.
            out->identified = 7;
            out->verdict = 2;
            out->content_ok = 1;
            std::snprintf(out->message, sizeof out->message, "checked %s", lm_final_component(path));
            // Lets the path choose the outcome: other.cue asks for a handoff and game.cue does
            // not.
            out->handoff = std::strstr(path, "other") != nullptr;
            return 1;
        }
    };
    // Replaces the cartridge profile that SetUp() chose.
    psx_game();
    info_.region = "PAL";
    start();
    // The file does not exist, yet the status is UNKNOWN, where the cartridge profile would report
    // UNREADABLE.
    launcher_model_set_rom(&m(), (dir_ / "missing.cue").c_str());
    EXPECT_EQ(m().rom_status, LM_ROM_UNKNOWN) << "discs are never hashed";
    EXPECT_STREQ(m().rom_size, "--");
    EXPECT_STREQ(m().disc_serial, "SCUS-93107") << "no verifier: the stand-in identity";
    EXPECT_STREQ(m().disc_region, "PAL");
    EXPECT_EQ(headline(), "Disc not recognized");

    // The callback is set before start(), so that the model is initialised with it.
    info_.disc_verify = Verifier::call;
    start();
    write_text(dir_ / "game.cue", "FILE");
    launcher_model_set_rom(&m(), (dir_ / "game.cue").c_str());
    EXPECT_STREQ(m().disc_serial, "SLUS-00001");
    EXPECT_EQ(m().disc_identified, 1);
    EXPECT_EQ(m().disc_verdict, 2);
    EXPECT_STREQ(m().disc_message, "checked game.cue");
    EXPECT_EQ(m().pending_action, LM_ACTION_NONE);
    EXPECT_STREQ(m().rom_size, "0.00 MB (0 Mbit)");

    // A handoff also asks the launcher to close, so one selection sets both the request and the
    // pending action. The game.cue above set no action.
    launcher_model_set_rom(&m(), (dir_ / "other.cue").c_str());
    EXPECT_EQ(m().handoff_request, 1) << "another regional build runs this disc";
    EXPECT_EQ(m().pending_action, LM_ACTION_CLOSE);

    launcher_model_set_rom(&m(), "");
    EXPECT_STREQ(m().disc_serial, "") << "nothing selected: no identity";
}

TEST_F(ModelImage, TheReportListsWhatIsKnown)
{
    // 3000 is 952 modulo 1024, so no header is assumed and the digest covers the whole file.
    const Bytes rom = pattern(3000, 13);
    const std::string sha1 = sha1_of(rom);
    const char *listed[] = {sha1.c_str()};
    info_.expected_sha1 = listed;
    info_.expected_sha1_count = 1;
    select(rom);
    char report[2048];
    // The return value is the length of the text without its terminator, as the comparison with
    // expected.size() shows.
    const int length = launcher_model_rom_report(&m(), report, sizeof report);
    const std::string expected = "Test Game: ROM verified\nFile: " + (dir_ / "game.sfc").string() + "\nSHA-256: " +
                                 m().rom_sha256 + "\nSHA-1: " + sha1 + "\nCRC32: " + m().rom_crc32 +
                                 "\nRequired: the ROM it was built from (SHA-1 " + sha1 + ")\n";
    EXPECT_EQ(std::string(report), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    char small[24];
    // 24 bytes hold 23 characters and the terminator, and the length returned is that of the cut
    // text. A null buffer or a size of 0 gives 0.
    EXPECT_EQ(launcher_model_rom_report(&m(), small, sizeof small), 23) << "cut, never overflowed";
    EXPECT_EQ(launcher_model_rom_report(&m(), nullptr, 10), 0);
    EXPECT_EQ(launcher_model_rom_report(&m(), report, 0), 0);
}

TEST(LauncherTexts, AppendingNeverOverflows)
{
    // Twelve bytes hold 11 characters. "abc" and "de-42" use 8, so only "fgh" of "fghijk" still
    // fits.
    char buffer[12] = "abc";
    lm_appendf(buffer, sizeof buffer, "%s-%d", "de", 42);
    EXPECT_STREQ(buffer, "abcde-42");
    lm_appendf(buffer, sizeof buffer, "%s", "fghijk");
    EXPECT_STREQ(buffer, "abcde-42fgh");
    lm_appendf(buffer, sizeof buffer, "x");
    EXPECT_STREQ(buffer, "abcde-42fgh") << "a full buffer takes nothing more";
    // No byte here is a terminator, so a search for the end must stop at the given size. The last
    // byte is then given up to terminate the text.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    lm_appendf(unterminated, sizeof unterminated, "e");
    EXPECT_EQ(unterminated[3], '\0');
}

TEST(LauncherDigests, TheLauncherNamesGiveTheStandardDigests)
{
    // 0xCBF43926 is the usual check value of CRC-32 for these nine digits, and the two digests of
    // "abc" are the published SHA examples.
    EXPECT_EQ(kestalui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(kestalui_crc32_compute(nullptr, 0), 0u);
    uint8_t sha1[20];
    kestalui_sha1_compute("abc", 3, sha1);
    char text[41];
    kestalui_sha1_hex(sha1, text);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");
    uint8_t sha256[32];
    kestalui_sha256_compute("abc", 3, sha256);
    // The first and last bytes are enough to catch a wrong byte order or a short result.
    EXPECT_EQ(sha256[0], 0xBA);
    EXPECT_EQ(sha256[31], 0xAD);
}

// ---- Sidecars ----

TEST(LauncherSidecars, CandidatePaths)
{
    struct Case {
        const char *folder;
        const char *name;
        size_t size;
        int ok;
        const char *path;
    };
    // The folder is put in front only when the name is bare: a slash, a backslash or a drive colon
    // makes the name stand as it is. "/games/rom.cfg" has 14 characters, so a size of 14 fails for
    // want of the terminator and 15 just fits.
    const Case cases[] = {
        {"/games", "rom.cfg", 64, 1, "/games/rom.cfg"}, {nullptr, "rom.cfg", 64, 1, "rom.cfg"},
        {"", "rom.cfg", 64, 1, "rom.cfg"},               {"/games", "cfg/rom.cfg", 64, 1, "cfg/rom.cfg"},
        {"/games", "cfg\\rom.cfg", 64, 1, "cfg\\rom.cfg"}, {"/games", "C:rom.cfg", 64, 1, "C:rom.cfg"},
        {"/games", "", 64, 0, ""},                       {"/games", "rom.cfg", 14, 0, ""},
        {"/games", "rom.cfg", 15, 1, "/games/rom.cfg"},
    };
    for (const Case &c : cases) {
        // Filled beforehand, so that a call which reports success without writing is noticed.
        // After a failure the contents are not checked.
        char out[64] = "stale";
        EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, c.size), c.ok) << c.name << " " << c.size;
        if (c.ok) {
            EXPECT_STREQ(out, c.path);
        }
    }
}

TEST(LauncherSidecars, WrittenThroughARenameAndRemovedWhenEmpty)
{
    ScratchDir dir;
    ASSERT_TRUE(lm_write_sidecar_in_dir(dir.path().c_str(), "rom.cfg", "/games/a.sfc"));
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/a.sfc\n");
    // A trailing slash on the folder leads to the same file, whose contents are replaced and not
    // appended to.
    ASSERT_TRUE(lm_write_sidecar_in_dir((dir.path().string() + "/").c_str(), "rom.cfg", "/games/b.sfc"));
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/b.sfc\n");
    // An empty path means nothing to remember, so the sidecar is removed rather than written as a
    // blank line.
    ASSERT_TRUE(lm_write_sidecar_in_dir(dir.path().c_str(), "rom.cfg", ""));
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
    EXPECT_FALSE(lm_write_sidecar_in_dir((dir / "missing").c_str(), "rom.cfg", "x"));
    EXPECT_FALSE(lm_write_sidecar_in_dir(std::string(1100, 'a').c_str(), "rom.cfg", "x")) << "too long a path";
    // Counts the entries left in the folder. Zero covers both the removed rom.cfg and anything
    // left behind by the writes or the failed calls.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0)
        << "no temporary file is left";
}

// The working folder is the test's own while it runs.
class WorkingFolder {
public:
    // The initialiser reads the current folder before the body changes it. The setting belongs to
    // the whole process, so the destructor has to put it back for the tests that follow.
    explicit WorkingFolder(const fs::path &folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

TEST(LauncherSidecars, ARememberedImageReplacesAMissingOne)
{
    ScratchDir dir;
    // Declared after dir and so destroyed before it, which means the process has left the scratch
    // folder by the time dir is destroyed. The sidecars below are looked for in this working
    // folder.
    WorkingFolder in(dir.path());
    write_text(dir / "images" / "game.sfc", "rom");
    write_text(dir / "images" / "disc.cue", "cue");
    char out[LM_CACHED_PATH] = {};

    EXPECT_EQ(lm_load_cached_rom_path(nullptr, (dir / "images" / "game.sfc").c_str(), out), 0)
        << "a given image that opens stays";
    // The carriage return must be stripped along with the newline, or the remembered name would
    // not open.
    write_text(dir / "disc.cfg", "images/disc.cue\r\n");
    EXPECT_EQ(lm_load_cached_rom_path(nullptr, "missing.sfc", out), 1);
    EXPECT_EQ(fs::path(out), dir.path() / "images/disc.cue") << "a relative path is the sidecar folder's";

    // disc.cfg is still there, so both sidecars name an image that opens and only their order
    // decides.
    write_text(dir / "rom.cfg", (dir / "images" / "game.sfc").string() + "\n");
    EXPECT_EQ(lm_load_cached_rom_path(nullptr, "", out), 1);
    EXPECT_EQ(std::string(out), (dir / "images" / "game.sfc").string()) << "rom.cfg before disc.cfg";

    KestalLauncherCGameInfo info{};
    // The same two files now give the other answer: a sidecar named by the game is tried ahead of
    // rom.cfg.
    info.image_sidecar_name = "disc.cfg";
    EXPECT_EQ(lm_load_cached_rom_path(&info, "", out), 1);
    EXPECT_EQ(fs::path(out), dir.path() / "images/disc.cue") << "the game's own sidecar first";

    // From here on no sidecar may yield an image: rom.cfg names a file that was never made, and
    // disc.cfg goes away.
    write_text(dir / "rom.cfg", (dir / "images" / "gone.sfc").string() + "\n");
    fs::remove(dir / "disc.cfg");
    info.image_sidecar_name = "mine.cfg";
    write_text(dir / "mine.cfg", "\n");
    EXPECT_EQ(lm_try_cached_rom_name("mine.cfg", out), 0) << "an empty line names nothing";
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0) << "a remembered image that is gone";
    // A folder under the sidecar's name exists but has no line to read, and must count as no
    // remembered image instead of an error.
    fs::create_directories(dir / "unreadable.cfg");
    EXPECT_EQ(lm_try_cached_rom_name("unreadable.cfg", out), 0) << "an unreadable sidecar is ignored";
}

} // namespace
