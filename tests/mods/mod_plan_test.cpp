// Plan assembly, the conflict checks and the fingerprint over small
// package sets written into a scratch catalog: the writes the patch kinds
// and encodings make, which overlays, plugins and resources are taken, how
// colliding contributions are refused, what the fingerprint covers, and
// that the order packages are added in changes nothing.
#include "mod_package_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

using namespace VelmorantV4;
using namespace mod_fixture;
using test_files::write_bytes;
using test_files::write_text;

namespace {

// LUI $a0 then ORI $a0, $a0, little-endian; the immediates zero.
const std::string kLuiOriA0 = "0000043C00008434";
// A well-formed digest for keys that need one but whose content these tests do not verify.
const std::string kAnyDigest(64, 'a');

// A patch whose replacement is computed from an option. The address is 0x80010000 in decimal, the
// same one kWrite names, and spec is the text between the braces. The length of expected sets the
// length of the write.
std::string replace_from_patch(const std::string &expected, const std::string &spec, const std::string &extra = "")
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"" + expected +
           "\"\nreplace_from = { " + spec + " }\n" + extra;
}

// A patch that guards its whole window but owns just the parts its fields name. A field without an
// offset starts at 0. Two such patches can overlap and still agree, which the conflict rows depend
// on.
std::string sparse_patch(const std::string &expected, const std::string &fields, uint64_t address = 0x80010000,
                         const std::string &feature_id = "f")
{
    return "[[patch]]\nfeature = \"" + feature_id + "\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nfields = [" + fields + "]\n";
}

// Disc patches are placed by the offset key where main_exe patches use address.
std::string disc_patch(uint64_t offset, const std::string &expected, const std::string &replace)
{
    return "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

// One summary text per write: the replacement, or the sparse fields.
std::vector<std::string> summaries(const ModResolution &r)
{
    std::vector<std::string> out;
    // Kept in the order of the plan, so comparing two lists also compares the order of the writes.
    // A one-byte write of 05 by package a at 0x80010000 reads "a@2147549184:05".
    for (const ModResolution::Write &w : r.writes) {
        std::string s = w.package_id + "@" + std::to_string(w.address) + ":";
        // A full replacement has no fields and a sparse write has at least one, so an empty list
        // tells them apart. A sparse write reads like "0=0180,4=4523," with offsets counted from
        // the write's address.
        if (w.fields.empty())
            s += hex_bytes(w.bytes);
        for (const ModResolution::Write::Field &f : w.fields)
            s += std::to_string(f.offset) + "=" + hex_bytes(f.bytes) + ",";
        out.push_back(s);
    }
    return out;
}

// Adds overlay files and a checked resolve to the store. Tests put packages first, then scan, then
// change selections or the loaded packages, and resolve last.
class ModPlanTest : public Store {
public:
    // A payload file in the package folder and a disc_user overlay of it.
    std::string file_overlay(const std::string &id, const std::string &name, const std::string &content,
                             uint64_t offset, const std::string &extra = "")
    {
        // The file is written while the manifest text is being composed, so it exists by the time
        // put and scan run. The digest is taken from the same content, which is why a test that
        // later rewrites the file gets an error.
        write_text(folder(id) / name, content);
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
               "\nfile = \"" + name + "\"\nsha256 = \"" + fingerprint_text(content) + "\"\n" + extra;
    }
    ModResolution resolved(bool skip = false)
    {
        ModResolution r = resolve(kDisc, skip);
        // EXPECT and not ASSERT, because an ASSERT can only return from a function without a
        // result. The caller gets the plan even when it failed.
        EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
        return r;
    }
};

// The start of the summary of a write by package a at 0x80010000.
const std::string kWrite = "a@2147549184:";

// One package per row: its tables, the value chosen for v, and the writes and errors expected. The
// tweak, where set, changes the loaded package and not the manifest.
struct WriteRow {
    const char *name;
    std::string tables;
    std::string value; // stored for option v of feature f; empty: none
    std::function<void(ModPackage &)> tweak;
    std::vector<std::string> writes;
    std::vector<std::string> errors;
};

TEST_F(ModPlanTest, PatchKindsAndEncodings)
{
    const std::string f = feature("f");
    const std::string u8 = f + integer_option("f", "v", 0, 255, 3);
    const std::string u32 = f + integer_option("f", "v", 0, 4294967295, 0);
    // Widens the option's range once the package is loaded, so a value such as 256 passes as an
    // option value and fails later, in the encoder. The inner lambda copies min and max because it
    // outlives the call that made it.
    const auto widen = [](int64_t min, int64_t max) {
        return [=](ModPackage &p) {
            p.options[0].min = min;
            p.options[0].max = max;
        };
    };
    // A computed value equal to the guard makes no write, while omit_when_default goes by the
    // default instead: 3 is left out though the guard is 05, and 5 is written. The addend is
    // applied before encoding, 7 - 2 = 5. 4660 is 0x1234, stored as 3412 at offset 2. 2147558213
    // is 0x80012345, whose halves go into the two instructions as 0180 and 4523. A default of
    // "007" is not canonical, so its when_integer fails though 7 is above 2. Feature g keeps the
    // last package active while f is off.
    const std::vector<WriteRow> rows = {
        {"omit at default", u8 + replace_from_patch("05", "option = \"v\", encoding = \"u8\", omit_when_default = true"),
         "", nullptr, {}, {}},
        {"omit, other value equal to guard",
         u8 + replace_from_patch("05", "option = \"v\", encoding = \"u8\", omit_when_default = true"), "5", nullptr,
         {kWrite + "05"}, {}},
        {"no omit, equal to guard", u8 + replace_from_patch("05", "option = \"v\", encoding = \"u8\""), "5", nullptr,
         {}, {}},
        {"no omit, differing", u8 + replace_from_patch("05", "option = \"v\", encoding = \"u8\""), "7", nullptr,
         {kWrite + "07"}, {}},
        {"addend", f + integer_option("f", "v", 2, 255, 3) +
                       replace_from_patch("00", "option = \"v\", encoding = \"u8\", addend = -2"),
         "7", nullptr, {kWrite + "05"}, {}},
        {"u16le at an offset", f + integer_option("f", "v", 0, 65535, 0) +
                                   replace_from_patch("AAAAAAAA", "option = \"v\", encoding = \"u16le\", offset = 2"),
         "4660", nullptr, {kWrite + "aaaa3412"}, {}},
        {"u8 256", u8 + replace_from_patch("05", "option = \"v\", encoding = \"u8\""), "256", widen(0, 300), {},
         {"a/f: could not encode replace_from option v"}},
        {"u32le negative", u32 + replace_from_patch("00000000", "option = \"v\", encoding = \"u32le\""), "-1",
         widen(-5, 5), {}, {"a/f: could not encode replace_from option v"}},
        {"LUI/ORI pair", u32 + replace_from_patch(kLuiOriA0, "option = \"v\", encoding = \"mips_lui_ori_u32\""),
         "2147558213", nullptr, {kWrite + "0180043c45238434"}, {}},
        {"sparse equal to guard", f + sparse_patch("0000", "{ replace = \"00\" }, { offset = 1, replace = \"00\" }"), "",
         nullptr, {}, {}},
        {"sparse keeps the changed parts, by offset",
         u32 + sparse_patch(kLuiOriA0, "{ offset = 2, replace = \"04\" }, { option = \"v\", encoding = "
                                       "\"mips_lui_ori_u32\" }"),
         "2147549184", nullptr, {kWrite + "0=0180,"}, {}},
        {"sparse both halves", u32 + sparse_patch(kLuiOriA0, "{ option = \"v\", encoding = \"mips_lui_ori_u32\" }"),
         "2147558213", nullptr, {kWrite + "0=0180,4=4523,"}, {}},
        {"sparse value unusable", u8 + sparse_patch("0000", "{ option = \"v\", encoding = \"u8\" }"), "256",
         widen(0, 300), {}, {"a/f: could not encode sparse field option v"}},
        {"when_integer holds",
         u8 + patch("f", 0x80010000, "00", "01", "when_integer = { option = \"v\", op = \"ge\", value = 2 }\n"), "",
         nullptr, {kWrite + "01"}, {}},
        {"when_integer fails",
         u8 + patch("f", 0x80010000, "00", "01", "when_integer = { option = \"v\", op = \"lt\", value = 2 }\n"), "",
         nullptr, {}, {}},
        {"when_integer not canonical",
         u8 + patch("f", 0x80010000, "00", "01", "when_integer = { option = \"v\", op = \"ge\", value = 2 }\n"), "",
         [](ModPackage &p) { p.options[0].default_value = "007"; }, {}, {}},
        {"condition", u8 + patch("f", 0x80010000, "00", "01", "when = { v = \"4\" }\n"), "", nullptr, {}, {}},
        {"disabled feature", feature("f", false) + patch("f", 0x80010000, "00", "01") + feature("g"), "", nullptr, {},
         {}},
    };
    for (const WriteRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The store lives through the whole table, so the last row's package and chosen values
        // have to go before the next is written.
        fs::remove_all(dir / "mods");
        packages.selections.clear();
        put("a", row.tables);
        scan();
        // Has to follow the scan, which is what loads the package being changed.
        if (row.tweak)
            row.tweak(installed("a"));
        // An empty value stores nothing, which leaves the option at its default.
        if (!row.value.empty())
            packages.selections["a"].features["f"].values["v"] = row.value;
        const ModResolution r = resolve();
        // Both lists are compared on each row, so a row with an error also shows that no write is
        // left, and a row without a write that nothing was reported.
        EXPECT_EQ(r.errors, row.errors);
        EXPECT_EQ(summaries(r), row.writes);
    }
}

TEST_F(ModPlanTest, PatchesFollowTheirOrderThenTheManifest)
{
    // The two patches of order 0 come first and keep their manifest order, then the patch of order
    // 1, then the one without an order. The addresses play no part: address 0 comes third.
    put("a", feature("f") + patch("f", 0, "00", "01", "order = 1\n") + patch("f", 4, "00", "02", "order = 0\n") +
                 patch("f", 8, "00", "03", "order = 0\n") + patch("f", 12, "00", "04"));
    scan();
    const ModResolution r = resolved();
    EXPECT_EQ(summaries(r), (std::vector<std::string>{"a@4:02", "a@8:03", "a@0:01", "a@12:04"}))
        << "the fourth patch's order is its position, 3";
}

TEST_F(ModPlanTest, OverlaysFollowWhenFeatureOfAnotherPackage)
{
    // Two overlays with opposite conditions on a feature of package b, so exactly one of them
    // applies in either state.
    put("a",
        feature("f") + file_overlay("a", "off.bin", "OFF", 0, "when_feature = { package = \"b\", feature = \"x\", enabled = false }\n") +
            file_overlay("a", "on.bin", "ON", 100, "when_feature = { package = \"b\", feature = \"x\", enabled = true }\n"),
        "", kDiscTarget);
    put("b", feature("x"), "", kAnyTarget);
    put("c", feature("y"), "", kAnyTarget);
    scan();
    // The first value turns x off. It is b's sole feature, so b itself drops out of the plan, and
    // the condition asking for a disabled x still holds.
    packages.selections["b"].features["x"] = {false, true, {}, {}};
    ModResolution r = resolved();
    ASSERT_EQ(r.overlays.size(), 1u);
    EXPECT_EQ(r.overlays[0].payload, (std::vector<uint8_t>{'O', 'F', 'F'})) << "an inactive package counts as disabled";
    // With x on the choice flips: the overlay at 100 is taken and the one at 0 is not.
    packages.selections["b"].features["x"] = {true, true, {}, {}};
    r = resolved();
    ASSERT_EQ(r.overlays.size(), 1u);
    EXPECT_EQ(r.overlays[0].offset, 100u);
    EXPECT_EQ(r.overlays[0].sha256, fingerprint_text("ON"));
    EXPECT_EQ(r.overlays[0].package_id, "a");

    // Resolving reads the payload again and compares it with the manifest's digest. The new text
    // is as long as the old one, so the size alone could not tell them apart.
    write_text(folder("a") / "on.bin", "NO"); // changed since the manifest was read
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a/f: overlay payload changed after installation"});
    // A file that is gone is reported with its path, as a failure to open and not as a changed
    // payload.
    fs::remove(folder("a") / "on.bin");
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a/f: cannot open " + (folder("a") / "on.bin").string()});
}

// A verified file resource of 1 MiB, its slices taken by two overlays.
class ModPlanMediaTest : public ModPlanTest {
public:
    std::vector<uint8_t> media = std::vector<uint8_t>(1 << 20);

    // The digest covers the slice and not the whole resource, so media has to be filled before
    // this is called. The overlay names the resource by id, and the file behind it comes from the
    // selection.
    std::string slice(uint64_t offset, uint64_t size, uint64_t disc_offset)
    {
        const std::vector<uint8_t> part(media.begin() + offset, media.begin() + offset + size);
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(disc_offset) +
               "\nresource = \"donor\"\nresource_offset = " + std::to_string(offset) + "\nsize = " +
               std::to_string(size) + "\nsha256 = \"" + fingerprint_bytes(part.data(), part.size()) +
               "\"\nexpected_sha256 = \"" + kAnyDigest + "\"\n";
    }
    // The base SetUp registers the helper plugin the package uses. After that the order matters:
    // fill the bytes, write the file, take the digests, write the manifest, scan, and select the
    // file last.
    void SetUp() override
    {
        ModPlanTest::SetUp();
        // i * 7 alone repeats every 256 bytes, so the second term adds one for each 512 bytes
        // passed. Byte 0 is 0 and byte 512 is 1, which lets a slice taken from the wrong place
        // show.
        for (size_t i = 0; i < media.size(); ++i)
            media[i] = uint8_t(i * 7 + (i >> 9));
        write_bytes(dir / "donor.bin", media);
        // Overlays 0 and 1 are slices of the donor and overlay 2 is a file of the package. The
        // write and the plugin are there so a test can see what remains when prepared media are
        // skipped.
        put("a",
            feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nsize = " +
                std::to_string(media.size()) + "\nsha256 = \"" + fingerprint_bytes(media.data(), media.size()) +
                "\"\n" + slice(16, 32, 0) + slice(4096, 8, 4096) + file_overlay("a", "file.bin", "FILE", 8192) +
                patch("f", 0x80010000, "00", "01") + plugin("f", "helper"),
            "prepare = \"prep\"\n", kDiscTarget);
        scan();
        packages.selections["a"].features["f"].resources["donor"] = (dir / "donor.bin").string();
    }
};

// Bytes this process has read through the system so far.
uint64_t bytes_read()
{
    // On Linux the rchar counter adds up what read calls returned, including data served from the
    // page cache, so a repeated read counts again.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    // Where the counter cannot be read the result is 0, and the caller then skips its check on the
    // amount.
    return 0;
}

TEST_F(ModPlanMediaTest, AResourceIsReadOnceForItsOverlaysAndTheList)
{
    const uint64_t before = bytes_read();
    const ModResolution r = resolved();
    // Taken right after resolving, before the expectations below can read anything themselves.
    const uint64_t read = bytes_read() - before;
    ASSERT_EQ(r.overlays.size(), 3u);
    // The first slice, 32 bytes from offset 16.
    EXPECT_EQ(r.overlays[0].payload, std::vector<uint8_t>(media.begin() + 16, media.begin() + 48));
    ASSERT_EQ(r.resources.size(), 1u);
    ASSERT_TRUE(r.resources[0].bytes);
    EXPECT_EQ(*r.resources[0].bytes, media);
    EXPECT_EQ(r.resources[0].path, dir / "donor.bin");
    // The plan holds the last reference to the bytes, so they are freed together with it.
    EXPECT_EQ(r.resources[0].bytes.use_count(), 1) << "the package's cache is gone";
    if (before != 0) {
        // The lower bound shows that the counter sees the read at all. The upper one leaves nearly
        // 1 MiB for manifests and other small reads but has no room for a second pass over the
        // file.
        EXPECT_GE(read, media.size());
        EXPECT_LT(read, 2 * media.size()) << "read once for two slices and the list";
    }
}

TEST_F(ModPlanMediaTest, SkippingPreparedMediaKeepsFileOverlaysWritesAndPlugins)
{
    // The package names a prepare step, and skipping its media drops both donor slices and the
    // resource list. What comes from the package folder or the manifest stays: the overlay at
    // 8192, the write and the plugin.
    const ModResolution r = resolved(true);
    ASSERT_EQ(r.overlays.size(), 1u);
    EXPECT_EQ(r.overlays[0].offset, 8192u);
    EXPECT_TRUE(r.resources.empty());
    EXPECT_EQ(r.writes.size(), 1u);
    EXPECT_EQ(r.plugins.size(), 1u);
}

TEST_F(ModPlanMediaTest, ResourceFaultsAreErrors)
{
    // The manifest was valid when scanned; the loaded package is changed so that the fault appears
    // while resolving. The slice would end at 1048580 in a file of 1048576 bytes.
    installed("a").overlays[1].resource_offset = media.size() - 4; // 8 bytes from 4 before the end
    ModResolution r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a/f: overlay resource is unavailable or out of bounds"});
    installed("a").overlays[1].resource_offset = 4096;

    // The size is unchanged and the bytes are all zero, so the digests are what fails.
    write_bytes(dir / "donor.bin", std::vector<uint8_t>(media.size()));
    r = resolve();
    ASSERT_EQ(r.errors.size(), 3u) << "two overlays and the list";
    // rfind with position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(r.errors[0].rfind("a/f: ", 0), 0u);
    EXPECT_EQ(r.errors[2].rfind("a/f: donor: ", 0), 0u) << r.errors[2];
    // One error empties the whole plan, including the write, which had no fault of its own.
    EXPECT_TRUE(r.resources.empty() && r.overlays.empty() && r.writes.empty());

    packages.selections["a"].features["f"].resources.clear();
    installed("a").resources[0].required = true;
    // The two donor overlays are removed so that they add no errors of their own, leaving just the
    // one for the required resource.
    installed("a").overlays.erase(installed("a").overlays.begin(), installed("a").overlays.begin() + 2);
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a/f: required resource not selected: donor"});
}

TEST_F(ModPlanTest, UnregisteredPluginsAreErrors)
{
    // SetUp registers "helper" and "other-helper". A manifest naming another plugin still scans,
    // and the name is refused when the package is resolved.
    put("a", feature("f") + plugin("f", "unknown"));
    scan();
    EXPECT_EQ(resolve().errors, std::vector<std::string>{"a/f: trusted plugin is unavailable: unknown"});
}

// ---- Conflicts between contributions ----

struct ConflictRow {
    const char *name;
    // Writes the row's packages into an emptied store. It runs before the scan, so it cannot touch
    // loaded packages.
    std::function<void(ModPlanTest &)> setup;
    std::vector<std::string> errors;
    std::vector<std::string> titles; // of the conflict diagnostics
    size_t writes, overlays, plugins;
};

class ModConflictTest : public ModPlanTest {
public:
    // Neither package depends on the other, and a then comes first. Its contributions are the
    // accepted ones and errors name b as the package that collides.
    void a_b(const std::string &a, const std::string &b, const std::string &target = kAnyTarget,
             const std::string &a_extra = "")
    {
        put("a", a_extra + a, "", target);
        put("b", b, "", target);
    }
    std::string payload(const std::string &id, const std::string &content, uint64_t offset)
    {
        // The file name is fixed, so a package can have one such overlay; a second call for the
        // same id would overwrite the first payload.
        return file_overlay(id, "p.bin", content, offset);
    }
};

TEST_F(ModConflictTest, LaterContributionsThatDisagreeAreRefused)
{
    const std::string f = feature("f");
    const uint64_t x = 0x80010000;
    // Ranges in the messages are half open and name one byte. "SAME" and "SOME" at 64 differ first
    // at 65, hence 0x41-0x42. Equal overlays collapse into one, whereas an overlay that agrees
    // with a write is kept beside it. Two derived discs are refused even with the same digests,
    // and that refusal comes without a conflict diagnostic.
    const std::vector<ConflictRow> rows = {
        {"identical writes merge into the first in dependency order",
         [&](ModPlanTest &) {
             // The dependency puts b before a despite the names, so the merged write belongs to b.
             put("a", dependency("b") + f + patch("f", x, "0000", "0102"));
             put("b", f + patch("f", x, "0000", "0102"));
         },
         {}, {}, 1, 0, 0},
        {"one guard byte disagrees",
         [&](ModPlanTest &) {
             // The windows share x+2 and x+3. The guards agree on 00 at x+2 and differ at x+3, 00
             // against 11. The owned bytes, x and x+2, do not meet, so this is purely a guard
             // conflict.
             a_b(f + sparse_patch("00000000", "{ replace = \"01\" }"),
                 f + sparse_patch("0011", "{ replace = \"05\" }", x + 2));
         },
         {"b/f has an incompatible guard at main_exe:0x80010003-0x80010004 with a/f"},
         {"main_exe:0x80010003-0x80010004"}, 1, 0, 0},
        {"sparse fields apart",
         [&](ModPlanTest &) {
             // Both windows cover the same four bytes with the same guard, but the owned bytes are
             // x and x+2, so both writes stay.
             a_b(f + sparse_patch("00000000", "{ replace = \"01\" }"),
                 f + sparse_patch("00000000", "{ offset = 2, replace = \"02\" }"));
         },
         {}, {}, 2, 0, 0},
        {"owned bytes disagree",
         [&](ModPlanTest &) { a_b(f + patch("f", x, "0000", "0102"), f + patch("f", x + 1, "00", "03")); },
         {"b/f collides at main_exe:0x80010001-0x80010002 with a/f"}, {"main_exe:0x80010001-0x80010002"}, 1, 0, 0},
        {"owned bytes agree",
         [&](ModPlanTest &) { a_b(f + patch("f", x, "0000", "0102"), f + patch("f", x + 1, "00", "02")); }, {}, {}, 2,
         0, 0},
        {"overlay equal to a write",
         [&](ModPlanTest &) { a_b(f + disc_patch(0x9310, "00", "41"), f + payload("b", "A", 0x9310), kDiscTarget); }, {},
         {}, 1, 1, 0},
        {"overlay different from a write",
         [&](ModPlanTest &) { a_b(f + disc_patch(0x9310, "00", "41"), f + payload("b", "B", 0x9310), kDiscTarget); },
         {"b/f collides at disc_user:0x9310-0x9311 with a/f"}, {"disc_user:0x9310-0x9311"}, 1, 0, 0},
        {"overlay equal to an overlay",
         [&](ModPlanTest &) { a_b(f + payload("a", "SAME", 64), f + payload("b", "SAME", 64), kDiscTarget); }, {}, {},
         0, 1, 0},
        {"overlay different from an overlay",
         [&](ModPlanTest &) { a_b(f + payload("a", "SAME", 64), f + payload("b", "SOME", 64), kDiscTarget); },
         {"b/f collides at disc_user:0x41-0x42 with a/f"}, {"disc_user:0x41-0x42"}, 0, 1, 0},
        {"plugin listed twice by one feature",
         [&](ModPlanTest &) { put("a", f + plugin("f", "helper") + plugin("f", "helper")); }, {}, {}, 0, 0, 1},
        {"plugin from two packages",
         [&](ModPlanTest &) { a_b(f + plugin("f", "helper"), f + plugin("f", "helper")); },
         {"b/f collides at plugin:helper with a/f"}, {"plugin:helper"}, 0, 0, 1},
        {"two derived discs",
         [&](ModPlanTest &) {
             // These packages have no features, so the loop below turns them on through the
             // package's own switch.
             for (const char *id : {"a", "b"}) {
                 write_text(folder(id) / "delta.vcdiff", "delta");
                 put(id, "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + kAnyDigest +
                             "\"\noutput_size = 1000\noutput_sha256 = \"" + kAnyDigest + "\"\n");
             }
         },
         {"more than one derived-disc provider is active: a, b"}, {}, 0, 0, 0},
        {"every conflict reported",
         [&](ModPlanTest &) {
             // Checking goes on after the first conflict. The plugin collision is listed before
             // the one between writes.
             a_b(f + patch("f", x, "00", "01") + plugin("f", "helper"),
                 f + patch("f", x, "00", "02") + plugin("f", "helper"));
         },
         {"b/f collides at plugin:helper with a/f", "b/f collides at main_exe:0x80010000-0x80010001 with a/f"},
         {"plugin:helper", "main_exe:0x80010000-0x80010001"}, 1, 0, 1},
    };
    for (const ConflictRow &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "mods");
        packages.selections.clear();
        row.setup(*this);
        scan();
        // Legacy packages are switched on by the selection itself and not by a feature. Some rows
        // install just a, and installed throws for an id that is not in the catalog, hence the
        // count first.
        for (const char *id : {"a", "b"})
            if (packages.catalog.count(id) && package_is_legacy(installed(id)))
                packages.selections[id].enabled = true;
        const ModResolution r = resolve();
        EXPECT_EQ(r.errors, row.errors);
        std::vector<std::string> titles;
        // Each diagnostic names the later package first and the one it ran into second.
        for (const ModResolution::Diagnostic &d : r.diagnostics) {
            titles.push_back(d.title);
            EXPECT_EQ(d.package_id, "b");
            EXPECT_EQ(d.other_package_id, "a");
        }
        EXPECT_EQ(titles, row.titles) << "diagnostics stay when the plan is emptied";
        // A row without errors is checked by its counts. Any error must leave the plan empty,
        // fingerprint included, so no part of it can be used by mistake.
        if (row.errors.empty()) {
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.writes.size(), row.writes);
            EXPECT_EQ(r.overlays.size(), row.overlays);
            EXPECT_EQ(r.plugins.size(), row.plugins);
            if (!r.writes.empty()) {
                EXPECT_EQ(r.writes[0].package_id, r.packages.front()->id) << "the first in dependency order owns it";
            }
        } else {
            EXPECT_TRUE(r.packages.empty() && r.writes.empty() && r.overlays.empty() && r.plugins.empty() &&
                        r.derived_discs.empty() && r.fingerprint.empty());
        }
    }
}

TEST(ModPlanNames, ByteResourcesAndHexBytes)
{
    // A byte is named by its half-open range in lower-case hex without padding, so address 0 reads
    // 0x0-0x1.
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_user, 0x9310), "disc_user:0x9310-0x9311");
    EXPECT_EQ(byte_resource(ModPatchTarget::main_exe, 0), "main_exe:0x0-0x1");
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0xABCDEF), "disc_raw:0xabcdef-0xabcdf0");
    // Two lower-case digits per byte, with the leading zero kept. No bytes give an empty string.
    EXPECT_EQ(hex_bytes({0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
    EXPECT_EQ(hex_bytes({}), "");
}

// ---- The fingerprint ----

TEST_F(ModPlanTest, TheFingerprintIsTheDigestOfThePlansText)
{
    // A plan without packages still has the line for the source disc, so its fingerprint is not
    // empty.
    EXPECT_EQ(resolved().fingerprint, fingerprint_text("source_disc=" + kDisc + "\n"));

    put("a", feature("f") + integer_option("f", "o", 0, 9, 3) + feature("g", false) +
                 integer_option("g", "p", 0, 9, 1) + patch("f", 0x80010000, "00", "01") +
                 sparse_patch("0000", "{ offset = 1, replace = \"AB\" }", 0x10) + plugin("f", "helper") +
                 file_overlay("a", "p.bin", "PAY", 0x930) + "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n",
        "", kDiscTarget);
    scan();
    // Feature g is off by default and stays off, yet its line and its chosen value 4 belong to the
    // text.
    packages.selections["a"].features["g"].values["p"] = "4";
    packages.selections["a"].features["f"].resources["art"] = "/art/pack";
    // Each feature line is followed by its options, with the value in effect: o was never chosen
    // and shows its default 3. Addresses are bare hex, so 0x10 reads 10, and bytes are lower case,
    // so AB becomes ab. A sparse write lists its guard and then what it owns. The resource has no
    // digest and is written with its path.
    const std::string text = "source_disc=" + kDisc +
                             "\n"
                             "a@1.0.0\n"
                             "feature:f=enabled\n"
                             "feature:f:o=3\n"
                             "feature:g=disabled\n"
                             "feature:g:p=4\n"
                             "main_exe@80010000:00>01:a:f\n"
                             "sparse_main_exe@10:guard=0000:owned=1=ab,:a:f\n"
                             "disc_user_overlay@930:" +
                             fingerprint_text("PAY") +
                             "::a:f\n"
                             "plugin:helper:a:f\n"
                             "resource:a:f:art=/art/pack\n";
    const ModResolution r = resolved();
    EXPECT_EQ(r.fingerprint, fingerprint_text(text));
    EXPECT_EQ(r.selections.count("a"), 1u);
}

// Lines longer than the digest's buffer: a write of 3,000 bytes and a path
// of 10,000 characters.
TEST_F(ModPlanTest, LongLinesAreFingerprintedAsTheyStand)
{
    // 3,000 bytes make 6,000 hex digits for the guard and as many for the replacement, all on one
    // line.
    std::vector<uint8_t> guard(3000), replace(3000);
    for (size_t i = 0; i < guard.size(); ++i) {
        // The two patterns differ at each index, since 13i and 7i + 1 are never equal modulo 256.
        // No replaced byte matches its guard, and a piece lost or repeated would change the
        // digest.
        guard[i] = uint8_t(i * 13);
        replace[i] = uint8_t(i * 7 + 1);
    }
    // The manifest carries a one-byte patch at the right place, and its bytes are exchanged once
    // it is loaded.
    put("a", feature("f") + disc_patch(0x9300, "00", "01") +
                 "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n",
        "", kDiscTarget);
    scan();
    installed("a").patches[0].expected = guard; // longer than a manifest line may be
    installed("a").patches[0].replace = replace;
    const std::string path = "/art/" + std::string(10000, 'x');
    packages.selections["a"].features["f"].resources["art"] = path;
    const std::string text = "source_disc=" + kDisc + "\na@1.0.0\nfeature:f=enabled\ndisc_user@9300:" +
                             hex_bytes(guard) + ">" + hex_bytes(replace) + ":a:f\nresource:a:f:art=" + path + "\n";
    EXPECT_EQ(resolved().fingerprint, fingerprint_text(text));
}

TEST_F(ModPlanTest, WhatTheFingerprintCovers)
{
    // Two paths with the same content, to tell naming by content from naming by path.
    write_text(dir / "one.bin", "SAME");
    write_text(dir / "two.bin", "SAME");
    const std::string verified = "[[resource]]\nfeature = \"f\"\nid = \"v\"\nlabel = \"V\"\nsize = 4\nsha256 = \"" +
                                 fingerprint_text("SAME") + "\"\n";
    put("a", feature("f") + feature("g", false) + integer_option("g", "p", 0, 9, 1) + patch("f", 0x80010000, "00", "01") +
                 "[[resource]]\nfeature = \"f\"\nid = \"u\"\nlabel = \"U\"\n" + verified);
    // The package's feature is off by default, so the base fingerprint below is taken without it.
    // Its plugin is marked host_only.
    put("host", feature("f", false) + plugin("f", "other-helper", "netplay = \"host_only\"\n") +
                    "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n");
    scan();
    ModFeatureSelection &chosen = packages.selections["a"].features["f"];
    chosen.resources = {{"u", "/user/one"}, {"v", (dir / "one.bin").string()}};
    packages.selections["host"].features["f"].resources["r"] = "/host/file";
    const std::string base = resolved().fingerprint;

    // Turning the feature on brings the package and its plugin into the plan, and still neither
    // they nor its resource show in the fingerprint.
    packages.selections["host"].features["f"] = {true, true, {}, {{"r", "/host/file"}}};
    ModResolution with_host = resolved();
    EXPECT_EQ(with_host.packages.size(), 2u);
    EXPECT_EQ(with_host.plugins.size(), 1u);
    EXPECT_EQ(with_host.fingerprint, base) << "a host-only package adds no line";

    chosen.resources["v"] = (dir / "two.bin").string();
    EXPECT_EQ(resolved().fingerprint, base) << "a verified resource is named by its content";
    chosen.resources["u"] = "/user/two";
    const std::string other_path = resolved().fingerprint;
    EXPECT_NE(other_path, base) << "an unverified resource is named by its path";
    // Compared with the fingerprint just before and not with base, which already differs by the
    // path of u.
    packages.selections["a"].features["g"].values["p"] = "5";
    EXPECT_NE(resolved().fingerprint, other_path) << "a disabled feature's options count";
    // The packages target any disc, so both plans resolve and differ by the digest of the disc.
    EXPECT_NE(resolve(kOtherDisc).fingerprint, resolve(kDisc).fingerprint);
}

// A plan of ten packages and every kind of line, pinned by its digest: the
// fingerprint text must stay byte for byte what it is, whatever the code
// that writes it.
TEST_F(ModPlanTest, TheFingerprintOfAPlanOfManyPackagesStaysAsItIs)
{
    // Replaces the first occurrence only, in a copy. The text has to contain it: string::replace
    // throws out_of_range when find returned npos.
    const auto swapped = [](std::string text, const std::string &from, const std::string &to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string donor = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?";
    for (int p = 0; p < 10; ++p) {
        const std::string id = "pkg-" + std::to_string(p);
        // Each package depends on the one at half its number, so 9 leads through 4, 2 and 1 to 0.
        // Feature g is off for 0, 3, 6 and 9.
        std::string tables = (p > 0 ? dependency("pkg-" + std::to_string(p / 2)) : "") + feature("f") +
                             feature("g", p % 3 != 0) + integer_option("f", "o", 0, 99999, 11 * p) +
                             integer_option("g", "q", -5, 5, p % 5) +
                             integer_option("f", "b", 0, 255, 0x33);
        // Twelve patches 8 bytes apart take less than 0x100, so neighbouring packages do not
        // overlap. For p = 0 and i = 0 the replacement equals the guard, and a plain patch like
        // this still counts as a write.
        for (int i = 0; i < 12; ++i)
            tables += patch("f", 0x80010000 + 0x100 * uint64_t(p) + 8 * uint64_t(i), "0000043C",
                            hex_bytes({uint8_t(p), uint8_t(i), 0x04, 0x3C}));
        // Where b keeps its default 0x33, the field at offset 3 equals the guard and is dropped.
        // The field at offset 1 always differs from 11, so the write itself stays.
        for (int i = 0; i < 4; ++i)
            tables += sparse_patch("00112233", "{ offset = 1, replace = \"A" + std::to_string(i) +
                                                   "\" }, { offset = 3, option = \"b\", encoding = \"u8\" }",
                                   0x80100000 + 0x40 * uint64_t(p) + 8 * uint64_t(i));
        tables += swapped(replace_from_patch(kLuiOriA0, "option = \"o\", encoding = \"mips_lui_ori_u32\""),
                          "2147549184", std::to_string(0x80200000 + 0x10 * p));
        tables += disc_patch(0x9300 + 0x10 * uint64_t(p), "AABB", "CCDD");
        // The offset needs more than 32 bits. The inner swap changes the target and the outer one
        // moves the patch to feature g, so packages with g off lack this write.
        tables += swapped(swapped(disc_patch(0x1FFFFFFFF0ull + 4 * uint64_t(p), "00", "0" + std::to_string(p % 10)),
                                  "disc_user", "disc_raw"),
                          "\"f\"", "\"g\"");
        tables += file_overlay(id, "u.bin", "USER-" + id, 0x10000 * uint64_t(p + 1));
        tables += swapped(file_overlay(id, "r.bin", "RAW-" + id, 0x20000 * uint64_t(p + 1)), "disc_user", "disc_raw");
        tables += "[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n";
        tables += "[[resource]]\nfeature = \"g\"\nid = \"data\"\nlabel = \"Data\"\nsize = " +
                  std::to_string(donor.size()) + "\nsha256 = \"" + fingerprint_text(donor) + "\"\n";
        if (p == 0)
            tables += plugin("f", "helper");
        // The host_only plugin gets a feature of its own, so it is in the plan without changing
        // what f and g contribute.
        if (p == 3)
            tables += feature("h") + plugin("h", "other-helper", "netplay = \"host_only\"\n");
        put(id, tables, "", kDiscTarget);
    }
    // Depending on pkg-9 places this package after pkg-0 in the chain. Its two patches repeat
    // pkg-0's first two, so they merge into those and add no writes.
    put("same", feature("f") + dependency("pkg-9") + patch("f", 0x80010000, "0000043C", "0000043C") +
                    patch("f", 0x80010008, "0000043C", "0001043C"));
    write_text(folder("old", "2.1.0") / "delta" / "game.vcdiff", "delta");
    // Written by hand because put fixes format_version at 11. This package has another format,
    // another version number and no features.
    write_text(folder("old", "2.1.0") / "manifest.toml",
                           "format_version = 1\nid = \"old\"\nversion = \"2.1.0\"\nname = \"Old\"\n" + kAnyTarget +
                               "[[derived_disc]]\npatch = \"delta/game.vcdiff\"\npatch_sha256 = \"" +
                               std::string(64, '1') + "\"\noutput_size = 123456\noutput_sha256 = \"" +
                               std::string(64, '2') + "\"\n");
    scan();
    write_text(dir / "donor.bin", donor);
    for (int p = 0; p < 10; ++p) {
        const std::string id = "pkg-" + std::to_string(p);
        packages.selections[id].features["f"].values["o"] = std::to_string(4321 * p + 7);
        // The odd packages choose 25 to 225, all within the range of b and none equal to the guard
        // 0x33, so their sparse writes keep both fields.
        if (p % 2)
            packages.selections[id].features["f"].values["b"] = std::to_string(25 * p);
        packages.selections[id].features["f"].resources["art"] = "/art/" + id;
        packages.selections[id].features["g"].resources["data"] = (dir / "donor.bin").string();
        // Holds for 1, 5 and 9, each choosing -2. Feature g is off in package 9, so a value of a
        // disabled feature is covered too.
        if (p % 4 == 1)
            packages.selections[id].features["g"].values["q"] = "-" + std::to_string(1 + p % 4);
    }
    packages.selections["old"].enabled = true;
    const ModResolution r = resolved();
    EXPECT_EQ(r.packages.size(), 12u);
    // Each package has 12 plain, 4 sparse, 1 computed, 1 disc_user and 1 disc_raw write, which
    // makes 19.
    EXPECT_EQ(r.writes.size(), 10u * 19u - 4u) << "the last package's writes repeat the first's; g is off in four";
    EXPECT_EQ(r.overlays.size(), 20u);
    EXPECT_EQ(r.derived_discs.size(), 1u);
    EXPECT_EQ(r.plugins.size(), 2u);
    // Ten art resources, and data from the six packages where g is on.
    EXPECT_EQ(r.resources.size(), 16u);
    EXPECT_EQ(r.fingerprint, "2eafc93040c4deee02b5b147656cb7b1dc792cde8d057584b0914240006a2616");
}

// ---- Insertion order ----

TEST_F(ModPlanTest, ShufflingTheCatalogChangesNothing)
{
    const int kPackages = 12;
    std::vector<std::pair<std::string, ModPackage>> read;
    for (int p = 0; p < kPackages; ++p) {
        const std::string id = "pack-" + std::to_string(p);
        // The dependencies form a binary tree under pack-0. Overlays repeat at five offsets with
        // the same content, so packages 0, 5 and 10 compete for offset 0 and the one kept would
        // change if insertion order mattered. The packages with g on write to different addresses,
        // so nothing collides.
        std::string tables = (p > 0 ? dependency("pack-" + std::to_string((p - 1) / 2)) : "") + feature("f") +
                             feature("g", p % 3 == 0) + integer_option("f", "o", 0, 9, p % 10) +
                             patch("f", 0x80010000 + 4 * p, "00", "01") + patch("g", 0x80020000 + 4 * (p % 4), "00", "07") +
                             file_overlay(id, "o.bin", "OVERLAY", 2048 * (p % 5));
        put(id, tables, "", kDiscTarget);
        ModPackage package;
        std::string error;
        ASSERT_TRUE(ModPackageManager::read_manifest(folder(id) / "manifest.toml", package, &error)) << error;
        read.emplace_back(id, std::move(package));
    }
    const auto resolve_in = [&](const std::vector<int> &order) {
        // A fresh manager that is not scanned: its catalog is filled by hand, in exactly the order
        // given.
        ModPackageManager shuffled{dir / "mods"};
        for (int i : order) {
            shuffled.catalog[read[i].first]["1.0.0"] = read[i].second;
            // The value follows the package's number and not its place in the shuffle, so each
            // round describes the same selection.
            shuffled.selections[read[i].first].features["f"].values["o"] = std::to_string((i * 3) % 10);
        }
        ModResolution r = shuffled.resolve("GAME-1", "", kDisc, false);
        // The fingerprint goes first and any errors last, which the check on the first result
        // relies on.
        std::vector<std::string> facts{r.fingerprint};
        for (const ModPackage *p : r.packages)
            facts.push_back(p->id);
        for (const std::string &w : summaries(r))
            facts.push_back(w);
        for (const ModResolution::Overlay &o : r.overlays)
            facts.push_back(o.package_id + "@" + std::to_string(o.offset));
        for (const std::string &e : r.errors)
            facts.push_back(e);
        return facts;
    };
    std::vector<int> order(kPackages);
    for (int i = 0; i < kPackages; ++i)
        order[i] = i;
    const std::vector<std::string> first = resolve_in(order);
    // 64 characters mean the plan resolved, since a refused one has an empty fingerprint. If it
    // failed, the last fact is an error and is printed. Without this check, rounds that all failed
    // alike would pass.
    ASSERT_EQ(first.front().size(), 64u) << (first.size() > 1 ? first.back() : "");
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 random(142);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        EXPECT_EQ(resolve_in(order), first) << "round " << round;
    }
}

} // namespace

namespace {

// Package a's count writes of "0000" -> "0102", four bytes apart from x.
std::string spaced_patches(uint64_t x, int count)
{
    std::string text;
    // Each write covers two bytes and leaves the next two free, so neighbours do not touch and a
    // one-byte patch at x + 4i + 1 meets exactly one of them.
    for (int i = 0; i < count; ++i)
        text += patch("f", x + 4 * uint64_t(i), "0000", "0102");
    return text;
}

} // namespace

// The checks scan many accepted windows at once: a write is still compared
// with every accepted one in acceptance order, wherever in the list the one
// it meets lies, and windows reaching past 2^63 compare as unsigned.
TEST_F(ModConflictTest, ManyAcceptedWritesAreEachComparedInOrder)
{
    const std::string f = feature("f");
    // The second byte of a's 38th write, near the end of the list of 40.
    const uint64_t x = 0x80010000, late = x + 4 * 37 + 1;
    // The first patch equals a's write at index 5. The second lies just past the last of a's
    // windows.
    a_b(f + spaced_patches(x, 40), f + patch("f", x + 4 * 5, "0000", "0102") + patch("f", x + 4 * 40, "00", "09"));
    scan();
    ModResolution r = resolve();
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.writes.size(), 41u) << "the repeat of a's sixth write merges, the fresh one is taken";

    fs::remove_all(dir / "mods");
    // a writes 02 at both places. The higher address is listed first, so the errors must follow
    // b's own order and not the addresses.
    a_b(f + spaced_patches(x, 40), f + patch("f", late, "00", "03") + patch("f", late - 16, "00", "05"));
    scan();
    r = resolve();
    const std::vector<std::string> expected = {
        "b/f collides at " + byte_resource(ModPatchTarget::main_exe, late) + " with a/f",
        "b/f collides at " + byte_resource(ModPatchTarget::main_exe, late - 16) + " with a/f"};
    EXPECT_EQ(r.errors, expected);

    // Across 2^63, where a signed compare would turn: no manifest names
    // addresses that high, so the packages are moved there once read.
    fs::remove_all(dir / "mods");
    a_b(f + spaced_patches(x, 20), f + patch("f", x + 1, "00", "07"));
    scan();
    // The first of a's writes ends just below 2^63 and the following ones lie above it.
    const uint64_t top = (uint64_t(1) << 63) - 2;
    for (const char *id : {"a", "b"})
        for (ModPatch &p : installed(id).patches)
            p.offset = p.offset - x + top;
    r = resolve();
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "b/f collides at " + byte_resource(ModPatchTarget::main_exe, top + 1) + " with a/f");
}

namespace {

// Package a's count disc_user writes of "0000" -> "0102", four bytes apart
// from x.
std::string spaced_disc_patches(uint64_t x, int count)
{
    std::string text;
    // The same spacing as the main_exe helper above, two bytes written and two left free, on the
    // disc_user target.
    for (int i = 0; i < count; ++i)
        text += disc_patch(x + 4 * uint64_t(i), "0000", "0102");
    return text;
}

} // namespace

// Windows within 32 bits are scanned in 32 bits: across 2^31, where a
// signed compare would turn; up to 2^32, where a window reaching the top
// is scanned in 64 bits; and after a window beyond 2^32 is accepted.
TEST_F(ModConflictTest, WindowsNearTheTopOf32BitsAreComparedInOrder)
{
    const std::string f = feature("f");
    const uint64_t half = 0x80000000u, top = 0x100000000u;
    // In the first row a's write at index 20 ends at 2^31 and b disagrees on its second byte. In
    // the second, the last window ends exactly at 2^32; both bytes differ there, yet only the
    // first is reported. In the third, 0102 and 0103 agree on the first byte, so the collision is
    // one byte further on, and it must still be found with the window past 2^32 in the list.
    const struct {
        const char *name;
        std::string a, b;
        uint64_t at;
    } rows[] = {
        {"across 2^31", spaced_disc_patches(half - 2 - 4 * 20, 40), disc_patch(half - 1, "00", "07"), half - 1},
        {"a write reaching 2^32", spaced_disc_patches(top - 2 - 4 * 39, 40), disc_patch(top - 2, "0000", "0909"), top - 2},
        {"after a window past 2^32", spaced_disc_patches(0x9000, 40) + disc_patch(top + 8, "00", "01"),
         disc_patch(0x9000 + 4 * 3, "0000", "0103"), 0x9000 + 4 * 3 + 1},
    };
    for (const auto &row : rows) {
        fs::remove_all(dir / "mods");
        a_b(f + row.a, f + row.b);
        scan();
        const ModResolution r = resolve();
        // Exactly one error is expected, so a missed collision and a spurious second one would
        // both fail the row.
        EXPECT_EQ(r.errors, std::vector<std::string>{"b/f collides at " +
                                                     byte_resource(ModPatchTarget::disc_user, row.at) + " with a/f"})
            << row.name;
    }
}
