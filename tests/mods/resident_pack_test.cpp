// Resident asset packs over images the system's ISO maker builds, read
// through a committed session: preparation with its states and counters,
// the cache file's checks, the store and pruning, the queries, the event
// ring and the JSON listings, and the guest range digests.
#include "mods/mod_commands.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"

#include "bus_fixture.h"
#include "devices/checksum/psx_checksum.h"
#include "disc_fixtures.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VelmorantV4::state;

// Goes into struct_size of the specs that spec() builds; the invalid-spec test sends 71, one byte
// less, and expects a refusal.
constexpr uint32_t kSpecBytes = sizeof(PSXResidentSpec);
static_assert(sizeof(PSXResidentSpec) == 72, "PSXResidentSpec layout");

// Reads one named counter from a snapshot of at most 128 entries. A name that isn't in the
// snapshot reads as 0, so a misspelled name looks the same as a counter that never moved.
uint64_t counter(const char *name)
{
    const char *names[128] = {};
    uint64_t counts[128] = {};
    const int n = psx_mod_counters_snapshot(names, counts, nullptr, 128, nullptr);
    // Bounded by both n and 128, so the loop stays inside the arrays even if the snapshot reports
    // more counters than fit.
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0)
            return counts[i];
    return 0;
}

// The buffer holds 64 hex digits and the terminator. The digits come out in lower case, which the
// strict-mode test relies on when it makes an upper-case variant.
std::string sha_hex(const Bytes &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// Pads with zeros to whole 2048-byte sectors, the form in which a pack holds file data: 5000 bytes
// become (5000 + 2047) / 2048 = 3 sectors, or 6144 bytes. A length that is already a multiple
// stays as it is.
Bytes sectors_of(Bytes bytes)
{
    bytes.resize((bytes.size() + 2047) / 2048 * 2048, 0);
    return bytes;
}

std::string status_json()
{
    // The buffer starts zeroed, so a call that fails without writing yields an empty string here
    // and not stray memory.
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), static_cast<int>(buf.size())), 1);
    return buf.data();
}

// Takes max first because tests usually vary only that; the sequence bounds default to the whole
// range.
std::string events_json(uint32_t max, uint64_t lo = 0, uint64_t hi = ~uint64_t{0})
{
    // Two MiB leaves 256 bytes for each of the 8192 entries a full ring can list.
    std::vector<char> buf(1 << 21);
    EXPECT_EQ(psx_resident_events_json(buf.data(), static_cast<int>(buf.size()), lo, hi, max), 1);
    return buf.data();
}

// Moves on by one character after each hit, so overlapping matches would count too; the pieces
// searched for here can't overlap themselves.
size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Gives each test its own disc image, cache folder and committed plan. Preparation works on
// process-wide state, so the resets on both sides keep one test's records, events and counters out
// of the next.
class ResidentPack : public ::testing::Test {
protected:
    test_files::ScratchDir scratch;
    test_support::ScopedEnv env;
    // 5000 bytes is deliberately not a whole number of sectors, so size and padded length differ,
    // while C fills exactly one sector. The different seeds keep the two contents distinct.
    Bytes a = disc_fixtures::pseudo_random(5000, 1);
    Bytes c = disc_fixtures::pseudo_random(2048, 2);
    // The order fixes the file indexes used throughout: 0 is A, 1 is B, 2 is C.
    std::vector<PSXResidentFileSpec> files{{"DATA/A.BIN", 0, nullptr}, {"DATA/B.BIN", 0, nullptr},
                                           {"DATA/C.BIN", 0, nullptr}};
    std::vector<std::string> digests; // storage for expected digests

    void SetUp() override
    {
        if (!disc_fixtures::have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        // Tests compare counters with exact values such as 1, so everything has to start from zero
        // before the session is set up.
        VelmorantV4::mod_runtime_reset_for_tests();
        psx_mod_commands_reset();
        psx_resident_reset_for_tests();
        // Has to match the folder packs_in_cache() lists.
        env.set("PSX_RESIDENT_CACHE", (scratch / "cache").c_str());
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
        // The image comes before the plan because commit_plan() carries the current disc path
        // across the install.
        make_disc("stock.iso", false);
        commit_plan(std::string(64, 'f'));
    }
    void TearDown() override
    {
        // Restored here and not at the end of the test that switches it off, so that an assertion
        // leaving that test early can't affect later ones.
        VelmorantV4::host_sha256_set_unavailable_for_tests(false);
        psx_resident_reset_for_tests();
        VelmorantV4::mod_runtime_reset_for_tests();
        psx_mod_commands_reset();
    }
    // A disc with A, an identical B and C; padded puts a file before them
    // so that their sectors move.
    void make_disc(const std::string &name, bool padded)
    {
        // Each image gets its own tree, so a second disc in the same test doesn't pick up files
        // from the first.
        const fs::path tree = scratch / (name + ".tree");
        test_files::write_bytes(tree / "DATA" / "A.BIN", a);
        test_files::write_bytes(tree / "DATA" / "B.BIN", a);
        test_files::write_bytes(tree / "DATA" / "C.BIN", c);
        if (padded)
            test_files::write_bytes(tree / "AAA" / "PAD.BIN", Bytes(20000, 7));
        ASSERT_FALSE(disc_fixtures::make_iso(tree, scratch / name, "DISC").empty());
        // Later preparations read this image. The plan and its fingerprint stay unchanged, which
        // lets a test move the files without renaming the cache file.
        state().measured_disc_path = scratch / name;
    }
    void commit_plan(const std::string &fingerprint)
    {
        VelmorantV4::ModResolution r;
        r.ok = true;
        r.fingerprint = fingerprint;
        std::string error;
        // The path is saved and put back around install_plan, so the session keeps its image
        // whatever the install does to that field.
        const fs::path disc = state().measured_disc_path;
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
        state().measured_disc_path = disc;
    }
    // Everything not set here is zero: no strict mode, no derive callback, no size limit. The spec
    // points into the fixture's files vector, so later edits to its entries show through, but the
    // vector must not grow while a spec is in use.
    PSXResidentSpec spec(const char *format = "demo", uint32_t keep = 0)
    {
        PSXResidentSpec s{};
        s.struct_size = kSpecBytes;
        s.title = "Demo Title";
        s.format = format;
        s.files = files.data();
        s.file_count = static_cast<uint32_t>(files.size());
        s.keep = keep;
        return s;
    }
    // Walks to the record with the given index by finding one "state" key per step. That record
    // must exist.
    std::string state_text(size_t record = 0)
    {
        const std::string json = status_json();
        size_t at = 0;
        // Nine is the length of the searched text, so the position ends up on the first character
        // of the value.
        for (size_t i = 0; i <= record; ++i)
            at = json.find("\"state\":\"", at) + 9;
        return json.substr(at, json.find('"', at) - at);
    }
    std::vector<fs::path> packs_in_cache()
    {
        std::vector<fs::path> out;
        // With the error code, a missing folder gives an empty list instead of an exception; the
        // test without a mod plan counts on that.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(scratch / "cache" / "Demo Title", ec))
            out.push_back(e.path());
        // Directory order is unspecified, so sorting keeps the result stable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ResidentPack, InvalidSpecsAreCountedAndTouchNoRecord)
{
    struct Row {
        const char *what;
        // Changes one thing in a spec that is otherwise valid, so a refusal can be put down to
        // that change.
        void (*spoil)(PSXResidentSpec &, std::vector<PSXResidentFileSpec> &);
    };
    static std::vector<PSXResidentFileSpec> none;
    const Row rows[] = {
        {"full stop in title", [](PSXResidentSpec &s, auto &) { s.title = "a.b"; }},
        {"slash in title", [](PSXResidentSpec &s, auto &) { s.title = "a/b"; }},
        {"colon in title", [](PSXResidentSpec &s, auto &) { s.title = "a:b"; }},
        {"backslash in title", [](PSXResidentSpec &s, auto &) { s.title = "a\\b"; }},
        {"empty title", [](PSXResidentSpec &s, auto &) { s.title = ""; }},
        {"blank in format", [](PSXResidentSpec &s, auto &) { s.format = "a b"; }},
        {"slash in format", [](PSXResidentSpec &s, auto &) { s.format = "a/b"; }},
        {"short record", [](PSXResidentSpec &s, auto &) { s.struct_size = 71; }},
        {"no files", [](PSXResidentSpec &s, auto &) { s.file_count = 0; }},
        {"mode 2", [](PSXResidentSpec &s, auto &) { s.mode = 2; }},
        {"empty name", [](PSXResidentSpec &, auto &f) { f[1].name = ""; }},
        {"short digest", [](PSXResidentSpec &, auto &f) { f[0].expected_sha256 = "abc"; }},
    };
    uint64_t expected = 0;
    for (const Row &row : rows) {
        // Rows that spoil a file entry work on a copy, so the fixture's list is intact for the
        // next row.
        auto copy = files;
        PSXResidentSpec s = spec();
        s.files = copy.data();
        row.spoil(s, copy);
        EXPECT_EQ(psx_resident_prepare(&s), nullptr) << row.what;
        EXPECT_EQ(counter("resident.invalid_spec"), ++expected) << row.what;
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    EXPECT_EQ(counter("resident.invalid_spec"), expected + 1);
    // Thirteen refusals, the null spec included, have left no status record behind.
    EXPECT_EQ(status_json(), "[]");
}

TEST_F(ResidentPack, IdenticalFilesShareOneBlob)
{
    const PSXResidentSpec s = spec();
    PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr) << status_json();
    EXPECT_EQ(state_text(), "prepared");
    ASSERT_EQ(psx_resident_file_count(pack), 3u);
    EXPECT_EQ(pack->blobs.size(), 2u); // B = F - 1
    uint32_t size = 0, data_len = 0;
    const uint8_t *first = psx_resident_file(pack, 0, &size, &data_len);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(data_len, 6144u);
    EXPECT_EQ(Bytes(first, first + data_len), sectors_of(a));
    // B returns the very same address as A, not merely equal bytes.
    EXPECT_EQ(psx_resident_file(pack, 1, nullptr, nullptr), first);
    // None of the files names an expected digest, so none can be recognised as stock and all three
    // count as modified.
    EXPECT_EQ(psx_resident_modified_files(pack), 3u);
    EXPECT_EQ(psx_resident_file(pack, 3, &size, nullptr), nullptr);
    const std::vector<fs::path> packs = packs_in_cache();
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].filename().string().substr(0, 5), "demo-");
    // The name is "demo-", 32 characters, then a five-character ending.
    EXPECT_EQ(packs[0].filename().string().size(), 5 + 32 + 5u);
    EXPECT_EQ(counter("resident.prepared"), 1u);
}

TEST_F(ResidentPack, ExpectedDigestsDecideStockAndStrictMode)
{
    // The expected digest covers the zero-padded sectors, while expected_size below is the true
    // length of 5000.
    digests = {sha_hex(sectors_of(a))};
    std::string upper = digests[0];
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Added before any c_str() is taken, since growing the vector may move the strings.
    digests.push_back(upper);
    files[0].expected_sha256 = digests[0].c_str();
    files[0].expected_size = 5000;
    PSXResidentSpec s = spec();
    PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 1u);
    EXPECT_EQ(psx_resident_modified_files(pack), 2u);

    // The spec still points at this entry, so the edit reaches the next preparation. The digits
    // are the same but in upper case and no longer match: the comparison is case-sensitive.
    files[0].expected_sha256 = digests[1].c_str();
    pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 0u);

    // The mismatch that was only reported before now makes preparation fail, with the file named
    // in the error.
    s.mode = PSX_RESIDENT_STRICT;
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "failed");
    EXPECT_NE(status_json().find("\"error\":\"DATA/A.BIN: differs from the original disc\""), std::string::npos);
    EXPECT_EQ(counter("resident.prepare_failed"), 1u);
}

TEST_F(ResidentPack, WithoutACacheFolderThePackStaysInMemory)
{
    // All three variables have to go, or a folder could still be found through one of them.
    env.set("PSX_RESIDENT_CACHE", nullptr).set("XDG_CACHE_HOME", nullptr).set("HOME", nullptr);
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "prepared (memory only: no cache directory)");
    // The missing folder counts as a failed cache write, yet the pack itself still counts as
    // prepared.
    EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
    EXPECT_EQ(counter("resident.prepared"), 1u);
}

TEST_F(ResidentPack, TheUserCacheFolderStandsInWhenNoneIsNamed)
{
    env.set("PSX_RESIDENT_CACHE", nullptr).set("XDG_CACHE_HOME", (scratch / "xdg").c_str());
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "prepared");
    // Here the packs go into a "seamless" folder below the title; with PSX_RESIDENT_CACHE they sit
    // directly in the title's folder.
    EXPECT_TRUE(fs::is_directory(scratch / "xdg" / "Demo Title" / "seamless"));
}

TEST_F(ResidentPack, WithoutAModPlanNothingIsCached)
{
    // An empty fingerprint stands for no plan. Skipping the cache is then a choice and not a
    // failure, so the write-failure counter stays at 0.
    commit_plan("");
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "prepared (uncached: no mod plan)");
    EXPECT_TRUE(packs_in_cache().empty());
    EXPECT_EQ(counter("resident.cache_write_failed"), 0u);
}

TEST_F(ResidentPack, SecondRunLoadsTheVerifiedCache)
{
    const PSXResidentSpec s = spec();
    PSXResidentPack *built = psx_resident_prepare(&s);
    ASSERT_NE(built, nullptr);
    // Copied out because the next preparation with the same title and format may replace the pack
    // that built points to.
    const Bytes first(psx_resident_file(built, 2, nullptr, nullptr), psx_resident_file(built, 2, nullptr, nullptr) + 2048);
    PSXResidentPack *loaded = psx_resident_prepare(&s);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(state_text(), "verified");
    EXPECT_EQ(counter("resident.verified"), 1u);
    EXPECT_EQ(Bytes(psx_resident_file(loaded, 2, nullptr, nullptr), psx_resident_file(loaded, 2, nullptr, nullptr) + 2048),
              first);
    // The sharing of identical files survives the trip through the cache file.
    EXPECT_EQ(psx_resident_file(loaded, 0, nullptr, nullptr), psx_resident_file(loaded, 1, nullptr, nullptr));
    // Counting titles counts records: the same title and format reuse one, and another format adds
    // a second.
    EXPECT_EQ(count_of(status_json(), "\"title\""), 1u);
    const PSXResidentSpec other = spec("other");
    ASSERT_NE(psx_resident_prepare(&other), nullptr);
    EXPECT_EQ(count_of(status_json(), "\"title\""), 2u);
}

TEST_F(ResidentPack, ADamagedCacheFileIsRejectedAndRebuilt)
{
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const fs::path file = packs_in_cache().at(0);
    const Bytes good = test_files::read_bytes(file);
    struct Row {
        const char *what;
        size_t at;
    };
    // One offset for each part of the file that is checked: the last byte, the table, a count in
    // the header and the very start.
    const Row rows[] = {{"payload byte", good.size() - 1}, {"table byte", 64}, {"count byte", 20}, {"magic", 0}};
    uint64_t rejected = 0;
    for (const Row &row : rows) {
        Bytes bad = good;
        // XOR with a nonzero value is sure to change the byte, whatever it held.
        bad[row.at] ^= 0x5A;
        test_files::write_bytes(file, bad);
        ASSERT_NE(psx_resident_prepare(&s), nullptr) << row.what;
        EXPECT_EQ(state_text(), "prepared") << row.what;
        EXPECT_EQ(counter("resident.cache_rejected"), ++rejected) << row.what;
        // The rebuilt file is byte for byte the old one, so building is repeatable and the next
        // row starts from a good file.
        EXPECT_EQ(test_files::read_bytes(file), good) << row.what;
    }
    // Nothing altered, just one byte short: the length is checked as well.
    test_files::write_bytes(file, Bytes(good.begin(), good.end() - 1));
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(counter("resident.cache_rejected"), ++rejected);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "verified");
}

TEST_F(ResidentPack, AnotherFingerprintNamesAnotherFile)
{
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    commit_plan(std::string(64, 'e'));
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_text(), "prepared");
    // The fingerprint is part of what names the file. With keep at 0 the older pack isn't pruned,
    // so both remain.
    EXPECT_EQ(packs_in_cache().size(), 2u);
}

// The plan is unchanged, so the cache file is found under its old name, but the files now start at
// other sectors. It has to be rejected even though their contents are the same.
TEST_F(ResidentPack, AMovedExtentRebuildsThePack)
{
    const PSXResidentSpec s = spec();
    PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    const uint32_t before = psx_resident_file_lba(pack, 0);
    make_disc("padded.iso", true);
    pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state_text(), "prepared");
    EXPECT_EQ(counter("resident.cache_rejected"), 1u);
    EXPECT_NE(psx_resident_file_lba(pack, 0), before);
}

// Changing max_file_bytes gives each round its own cache file; the limits used don't exclude a
// 5000-byte file.
TEST_F(ResidentPack, KeepOneLeavesTheNewestOlderPack)
{
    std::vector<fs::path> made;
    for (uint32_t limit : {0u, 100000u, 200000u}) {
        PSXResidentSpec s = spec("demo", 1);
        s.max_file_bytes = limit;
        ASSERT_NE(psx_resident_prepare(&s), nullptr);
        // Collects new paths in the order they were made, which the sorted listing alone wouldn't
        // show.
        for (const fs::path &p : packs_in_cache())
            if (std::find(made.begin(), made.end(), p) == made.end())
                made.push_back(p);
        std::error_code ec; // pruned ones are gone
        // Files written in quick succession could share a timestamp, so their ages are set apart.
        // Before the third round the first pack is 200 seconds old and the second 100, so keeping
        // one older pack drops the first.
        for (size_t i = 0; i < made.size(); ++i)
            fs::last_write_time(made[i], fs::file_time_type::clock::now() - std::chrono::seconds(100 * (made.size() - i)),
                                ec);
    }
    ASSERT_EQ(made.size(), 3u);
    EXPECT_FALSE(fs::exists(made[0]));
    EXPECT_TRUE(fs::exists(made[1]));
    EXPECT_TRUE(fs::exists(made[2]));
}

// Passed through the spec's user pointer: result is what the callback returns for C, and
// other_file makes it emit under file 0 instead.
struct DeriveCase {
    int result;
    bool other_file;
};

// Emits one 16-byte blob with tag 77 for C and accepts the other files without emitting. A refused
// emit is passed on as failure.
int derive_rows(PSXResidentSink *sink, uint32_t file, const uint8_t *data, uint32_t, uint32_t, void *user)
{
    const DeriveCase &c = *static_cast<const DeriveCase *>(user);
    const uint8_t ident[16] = {9, 8, 7};
    if (file == 2 && !psx_resident_emit(sink, c.other_file ? 0 : file, 77, ident, data, 16))
        return 0;
    return file == 2 ? c.result : 1;
}

TEST_F(ResidentPack, DerivedBlobsAreStoredAndChecked)
{
    DeriveCase ok{1, false};
    PSXResidentSpec s = spec();
    s.derive = derive_rows;
    s.user = &ok;
    PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(psx_resident_derived_count(pack), 1u);
    uint32_t file = 0, tag = 0, size = 0;
    uint8_t ident[16] = {};
    const uint8_t *data = psx_resident_derived(pack, 0, &file, &tag, ident, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(file, 2u);
    EXPECT_EQ(tag, 77u);
    EXPECT_EQ(ident[0], 9);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(Bytes(data, data + 16), Bytes(c.begin(), c.begin() + 16));
    EXPECT_EQ(psx_resident_derived(pack, 1, &file, nullptr, nullptr, nullptr), nullptr);
    // The derived blob comes back from the cache file along with the file data.
    pack = psx_resident_prepare(&s); // from the cache
    ASSERT_EQ(state_text(), "verified");
    EXPECT_EQ(psx_resident_derived_count(pack), 1u);

    DeriveCase refused{0, false};
    s.user = &refused;
    // A new format names another cache file, so the callback has to run instead of the stored pack
    // answering.
    s.format = "demo2";
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status_json().find("DATA/C.BIN: derive failed"), std::string::npos);
    DeriveCase stray{1, true};
    s.user = &stray;
    // The failed run left no pack to load, so the same format serves again. The error gives the
    // specific cause, not the general "derive failed".
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_NE(status_json().find("DATA/C.BIN: derived blob names another file"), std::string::npos);
    EXPECT_EQ(psx_resident_emit(nullptr, 0, 0, nullptr, nullptr, 0), 0);
}

TEST_F(ResidentPack, FindLbaAnswersWithinFilesOnly)
{
    const PSXResidentSpec s = spec();
    PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    // The ISO maker lays A (3 sectors), B (3) and C (1) out one after another.
    const uint32_t at = psx_resident_file_lba(pack, 0);
    // Asserted first because the sector numbers below depend on this layout.
    ASSERT_EQ(psx_resident_file_lba(pack, 1), at + 3);
    ASSERT_EQ(psx_resident_file_lba(pack, 2), at + 6);
    const uint8_t *a_bytes = psx_resident_file(pack, 0, nullptr, nullptr);
    uint32_t file = 99;
    EXPECT_EQ(psx_resident_find_lba(pack, at, 2048, &file), a_bytes);
    EXPECT_EQ(file, 0u);
    // Two sectors in is byte 4096, and 2048 more just reach the end at 6144. Asking for 4096 would
    // run past it, and is refused although B follows directly on the disc.
    EXPECT_EQ(psx_resident_find_lba(pack, at + 2, 2048, &file), a_bytes + 4096);
    EXPECT_EQ(psx_resident_find_lba(pack, at + 2, 4096, &file), nullptr);
    // The address equals A's because the blob is shared, so only the file index tells that B was
    // found.
    EXPECT_EQ(psx_resident_find_lba(pack, at + 3, 2048, &file), psx_resident_file(pack, 1, nullptr, nullptr));
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(psx_resident_find_lba(pack, at + 7, 2048, &file), nullptr); // after C, where no file starts
    EXPECT_EQ(psx_resident_find_lba(pack, at - 1, 1, &file), nullptr);
    // Still 1 from the last hit: a miss leaves the output untouched.
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(psx_resident_find_lba(nullptr, at, 1, nullptr), nullptr);
}

TEST_F(ResidentPack, EventRingKeepsTheNewest8192)
{
    // With 8200 events in 8192 slots, numbers 0 to 7 are overwritten and the oldest left is 8.
    // Recording returns its served argument.
    for (int i = 0; i < 8200; ++i)
        EXPECT_EQ(psx_resident_record("read", i, 100 + i, 2048, i % 2), i % 2);
    const std::string all = events_json(10000);
    EXPECT_EQ(all.rfind("{\"total\":8200,\"capacity\":8192,\"entries\":[{\"seq\":8,", 0), 0u) << all.substr(0, 80);
    EXPECT_EQ(count_of(all, "\"seq\":"), 8192u);
    // A smaller maximum selects the newest entries, 8195 to 8199, but still lists them oldest
    // first.
    const std::string five = events_json(5);
    EXPECT_EQ(count_of(five, "\"seq\":"), 5u);
    EXPECT_NE(five.find("\"seq\":8195,"), std::string::npos);
    EXPECT_LT(five.find("\"seq\":8195,"), five.find("\"seq\":8199,"));
    EXPECT_NE(five.find("\"op\":\"read\",\"file\":8199,\"lba\":8299,\"bytes\":2048,\"served\":1}]}"),
              std::string::npos);
    char tiny[16] = "unchanged";
    // Output that doesn't fit is refused whole, with the caller's buffer left as it was.
    EXPECT_EQ(psx_resident_events_json(tiny, sizeof tiny, 0, ~0ull, 1), 0);
    EXPECT_STREQ(tiny, "unchanged");
}

TEST_F(ResidentPack, NullOrEmptyOpIsListedAsQuestionMark)
{
    psx_resident_record(nullptr, -1, 0, 0, 0);
    psx_resident_record("", 0, 0, 0, 0);
    // A quote inside the name has to be escaped, or it would end the JSON string early.
    psx_resident_record("a\"b", 0, 0, 0, 0);
    const std::string json = events_json(10);
    EXPECT_EQ(count_of(json, "\"op\":\"?\""), 2u);
    EXPECT_NE(json.find("\"op\":\"a\\\"b\",\"file\":0"), std::string::npos);
    EXPECT_NE(json.find("\"file\":-1"), std::string::npos);
}

TEST_F(ResidentPack, StatusListsEveryFieldInOrder)
{
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string json = status_json();
    const std::string path = packs_in_cache().at(0).string();
    // The total of 8192 bytes is 6144 for the blob A and B share plus 2048 for C. The text stops
    // at "ms" because the time taken varies between runs.
    const std::string head = "[{\"title\":\"Demo Title\",\"format\":\"demo\",\"state\":\"prepared\",\"error\":\"\","
                             "\"path\":\"" + path + "\",\"files\":3,\"modified\":3,\"derived\":0,\"blobs\":2,"
                             "\"bytes\":8192,\"ms\":";
    EXPECT_EQ(json.rfind(head, 0), 0u) << json;
    EXPECT_EQ(json.substr(json.size() - 2), "}]");
}

TEST_F(ResidentPack, DigestsAgreeWithoutTheHostService)
{
    const PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const Bytes with_service = test_files::read_bytes(packs_in_cache().at(0));
    VelmorantV4::host_sha256_set_unavailable_for_tests(true);
    uint8_t out[32];
    // Confirms that the service really is off, so the comparison below doesn't pass by using it
    // after all.
    EXPECT_FALSE(VelmorantV4::host_sha256_bytes("x", 1, out));
    // Without this the second preparation could load the stored pack and compute nothing afresh.
    fs::remove_all(scratch / "cache");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(test_files::read_bytes(packs_in_cache().at(0)), with_service);
}

// Works on emulated memory alone, so it needs neither a disc image nor genisoimage.
class ResidentGuestRanges : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        VelmorantV4::mod_runtime_reset_for_tests();
    }
    void TearDown() override
    {
        VelmorantV4::mod_runtime_reset_for_tests();
        BusTest::TearDown();
    }
};

TEST_F(ResidentGuestRanges, DigestOfTheRangesInOrder)
{
    Bytes bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        psx_host_write_byte(0x80010000u + static_cast<uint32_t>(i), bytes[i]);
    }
    const std::string whole = sha_hex(bytes);
    const std::string empty = sha_hex({});
    // Lengths 256, 0 and 344 add up to the 600 bytes written; the empty range in the middle adds
    // nothing to the digest.
    const PSXResidentRange split[] = {{0x80010000u, 0x80010100u}, {0x80010100u, 0x80010100u},
                                      {0x80010100u, 0x80010258u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 3, whole.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 1, whole.c_str()), 0);
    const PSXResidentRange nothing[] = {{0x80010000u, 0x80010000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 1, empty.c_str()), 1);
    // An end below the start is refused, not taken as an empty range, even against the digest of
    // no data.
    const PSXResidentRange backwards[] = {{0x80010001u, 0x80010000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, empty.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, empty.c_str()), 0);
    // No ranges at all is refused too, although a single empty range matches the same digest.
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 0, empty.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 1, nullptr), 0);
}

} // namespace
