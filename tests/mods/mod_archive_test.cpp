// Installing packages from ZIP archives and removing installed versions.
#include "archive/zip_reader.h"
#include "devices/checksum/psx_checksum.h"
#include "mod_package_fixture.h"
#include "program_run.h"
#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using mod_fixture::feature;
using test_files::read_text;
using test_files::write_bytes;
using test_files::write_text;

std::string manifest_text(const std::string &version = "1.0.0", const std::string &extra = "")
{
    return "format_version = 11\nid = \"test.pkg\"\nversion = \"" + version + "\"\nname = \"Test\"\n" +
           mod_fixture::kAnyTarget + feature("main", false) + extra;
}

std::string long_text()
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the package data\n";
    return text;
}

void put16(std::vector<uint8_t> &bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t get32(const std::vector<uint8_t> &bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Where the first central directory record begins.
size_t central_offset(const std::vector<uint8_t> &zip)
{
    return get32(zip, zip.size() - 22 + 16);
}

test_zip::Entry manifest_entry(const std::string &version = "1.0.0")
{
    return {"manifest.toml", manifest_text(version)};
}

class ModArchive : public mod_fixture::Store {
public:
    fs::path archive = dir / "package.zip";

    // "" on success, else the error text; the catalog must not change then.
    std::string install(const fs::path &path)
    {
        const auto before = packages.catalog.size();
        std::string id = "unset", version = "unset", error;
        if (packages.install_archive(path, &id, &version, &error)) {
            EXPECT_EQ(id, "test.pkg");
            return "";
        }
        EXPECT_EQ(id + version, "unsetunset") << "written only on success";
        EXPECT_EQ(packages.catalog.size(), before);
        return error;
    }
    std::string install(const std::vector<uint8_t> &bytes)
    {
        write_bytes(archive, bytes);
        return install(archive);
    }
    std::string install(const std::vector<test_zip::Entry> &entries) { return install(test_zip::build(entries)); }

    fs::path staging_of(const std::vector<uint8_t> &zip) const
    {
        return dir / "mods" / ".staging" / ("install-" + std::to_string(crc32_compute(zip.data(), zip.size())));
    }
    fs::path published(const std::string &version = "1.0.0") const
    {
        return dir / "mods" / "installed" / "test.pkg" / version;
    }
    // Nothing half-installed: no version folder, no staging folder.
    void expect_nothing_left() const
    {
        EXPECT_FALSE(fs::exists(dir / "mods" / "installed" / "test.pkg" / "1.0.0"));
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(dir / "mods" / ".staging", ec) || !fs::exists(dir / "mods" / ".staging"));
    }
    // Runs Debian's zip in folder with the arguments.
    void run_zip(const fs::path &folder, const std::string &arguments)
    {
        const test_process::Outcome end = test_process::run("/bin/sh", {"-c", "zip -q " + arguments}, folder);
        ASSERT_EQ(end.code, 0) << end.err;
    }
};

struct IndexCase {
    const char *name;
    std::vector<uint8_t> zip;
    std::string error; // "" installs
};

std::vector<uint8_t> with_count(std::vector<uint8_t> zip, uint16_t count)
{
    put16(zip, zip.size() - 22 + 10, count);
    return zip;
}

// An index the count allows, whose extraction stops at its first entry
// (so that the test does not wait for the folders).
std::vector<test_zip::Entry> folders_and_manifest(int folders)
{
    std::vector<test_zip::Entry> entries{{"first.txt", "ab", 0, false, 0, 1}};
    --folders;
    for (int i = 0; i < folders; ++i)
        entries.push_back({"d" + std::to_string(i) + "/", ""});
    entries.push_back(manifest_entry());
    return entries;
}

std::vector<uint8_t> with_method(std::vector<uint8_t> zip, uint16_t method)
{
    put16(zip, central_offset(zip) + 10, method);
    return zip;
}

std::vector<uint8_t> flipped(std::vector<uint8_t> zip, size_t at)
{
    zip[at] ^= 0x20;
    return zip;
}

std::vector<IndexCase> index_cases()
{
    const int64_t limit = 268435456;
    const int64_t manifest_size = static_cast<int64_t>(manifest_text().size());
    const std::vector<uint8_t> plain = test_zip::build({manifest_entry()});
    std::vector<uint8_t> junk = plain;
    junk.insert(junk.end(), 65536, 'j');
    return {
        {"21 bytes", std::vector<uint8_t>(21, 0), "not a ZIP archive"},
        {"only an end record", test_zip::build({}), "archive root does not contain manifest.toml"},
        {"longest comment", test_zip::with_comment(plain, std::string(65535, 'c')), ""},
        {"junk past the longest comment", junk, "ZIP end record is missing"},
        {"4,096 entries read", test_zip::build(folders_and_manifest(4095)), "stored ZIP entry has inconsistent size"},
        {"4,097 entries", with_count(plain, 4097), "ZIP central directory is invalid"},
        {"parent reference with backslashes", test_zip::build({manifest_entry(), {"..\\x", "x"}}),
         "unsafe ZIP path: ../x"},
        {"leading slash", test_zip::build({manifest_entry(), {"/x", "x"}}), "unsafe ZIP path: /x"},
        {"drive letter", test_zip::build({manifest_entry(), {"C:x", "x"}}), "unsafe ZIP path: C:x"},
        {"lone slash", test_zip::build({manifest_entry(), {"/", ""}}), "unsafe ZIP path: /"},
        {"empty name", test_zip::build({manifest_entry(), {"", "x"}}), "unsafe ZIP path: "},
        {"parent reference in a folder name", test_zip::build({manifest_entry(), {"a/../../b/", ""}}),
         "unsafe ZIP path: a/../../b/"},
        {"link", test_zip::build({manifest_entry(), {"data/link", "/etc/passwd", 0120777}}),
         "unsafe ZIP path: data/link"},
        {"256 MiB", test_zip::build({manifest_entry(), {"big/", "", 0, false, 0, limit - manifest_size}}), ""},
        {"256 MiB and a byte",
         test_zip::build({manifest_entry(), {"big/", "", 0, false, 0, limit - manifest_size + 1}}),
         "expanded archive exceeds the size limit"},
        {"capital manifest", test_zip::build({{"Manifest.toml", manifest_text()}}),
         "archive root does not contain manifest.toml"},
        {"nested manifest", test_zip::build({{"sub/manifest.toml", manifest_text()}}),
         "archive root does not contain manifest.toml"},
        {"manifest folder", test_zip::build({{"manifest.toml/", ""}}), "archive root does not contain manifest.toml"},
        {"data descriptor", test_zip::build({{"manifest.toml", manifest_text(), 0, true, 8}}), ""},
        {"encrypted", test_zip::build({{"manifest.toml", manifest_text(), 0, false, 1}}),
         "encrypted ZIP entries are not supported"},
        {"ZIP64", test_zip::build({manifest_entry()}, true), "ZIP central directory is invalid"},
        {"size of all ones", test_zip::build({{"manifest.toml", manifest_text(), 0, true, 0, 0xFFFFFFFF}}),
         "expanded archive exceeds the size limit"},
        {"bzip2", with_method(plain, 12), "ZIP compression method is not supported"},
        {"stored sizes differ", test_zip::build({{"manifest.toml", manifest_text(), 0, false, 0, manifest_size - 1}}),
         "stored ZIP entry has inconsistent size"},
        {"stored byte flipped", flipped(plain, 30 + 13 + 20), "ZIP entry checksum failed: manifest.toml"},
        {"local header damaged", flipped(plain, 0), "ZIP local entry is invalid"},
        {"manifest refused", test_zip::build({{"manifest.toml", "format_version = 11\n"}}), "manifest.toml: "},
    };
}

TEST_F(ModArchive, IndexAndExtractionTable)
{
    for (const IndexCase &row : index_cases()) {
        SCOPED_TRACE(row.name);
        const std::string error = install(row.zip);
        if (row.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_text(published() / "manifest.toml"), manifest_text());
            EXPECT_EQ(packages.catalog.at("test.pkg").at("1.0.0").directory, published());
            std::string why;
            ASSERT_TRUE(packages.remove_version("test.pkg", "1.0.0", &why)) << why;
        } else {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
        expect_nothing_left();
    }
}

// Deflated data that no longer decodes, or decodes to other bytes.
TEST_F(ModArchive, DamagedDeflateDataFails)
{
    const std::vector<uint8_t> zip = test_zip::build({{"data.txt", long_text(), 0, true}, manifest_entry()});
    for (size_t at : {size_t{40}, size_t{100}, size_t{300}}) {
        const std::string error = install(flipped(zip, at));
        EXPECT_TRUE(error == "cannot inflate ZIP entry: data.txt" || error == "ZIP entry checksum failed: data.txt")
            << error;
        expect_nothing_left();
    }
}

TEST_F(ModArchive, BackslashNamesExtractLikeSlashes)
{
    ASSERT_EQ(install({manifest_entry(), {"data\\sub\\a.txt", "A", 0, true}, {"data\\b\\", ""}}), "");
    EXPECT_EQ(read_text(published() / "data" / "sub" / "a.txt"), "A");
    EXPECT_TRUE(fs::is_directory(published() / "data" / "b"));
    ASSERT_EQ(install({manifest_entry("2.0.0"), {"data/sub/a.txt", "A", 0, true}, {"data/b/", ""}}), "");
    EXPECT_EQ(read_text(published("2.0.0") / "data" / "sub" / "a.txt"), "A");
    EXPECT_TRUE(fs::is_directory(published("2.0.0") / "data" / "b"));
}

// Archives made by Debian's zip: deflated, stored, and written to a pipe
// (sizes and CRC in data descriptors after the data).
TEST_F(ModArchive, DebianZipArchivesInstall)
{
    const fs::path source = dir / "source";
    write_text(source / "manifest.toml", manifest_text());
    write_text(source / "data" / "text.txt", long_text());
    write_text(source / "data" / "empty.bin", "");
    for (const char *arguments : {"-r ../deflated.zip .", "-0 -r ../stored.zip .", "-r - . | cat > ../piped.zip"}) {
        SCOPED_TRACE(arguments);
        run_zip(source, arguments);
    }
    for (const char *name : {"deflated.zip", "stored.zip", "piped.zip"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(install(dir / name), "");
        EXPECT_EQ(read_text(published() / "data" / "text.txt"), long_text());
        EXPECT_EQ(fs::file_size(published() / "data" / "empty.bin"), 0u);
        ASSERT_TRUE(packages.remove_version("test.pkg", "1.0.0"));
    }
}

TEST_F(ModArchive, SecondInstallOfAVersionIsRefused)
{
    const std::vector<uint8_t> zip = test_zip::build({manifest_entry(), {"a.txt", "first"}});
    ASSERT_EQ(install(zip), "");
    write_text(published() / "a.txt", "player's");
    EXPECT_EQ(install(zip), "package version is already installed");
    EXPECT_EQ(read_text(published() / "a.txt"), "player's");
    EXPECT_TRUE(fs::is_empty(dir / "mods" / ".staging"));
}

// Both open: the toolchain packs' reader takes ZIP64, the installer not.
TEST_F(ModArchive, Zip64StillOpensForToolchainPacks)
{
    write_bytes(archive, test_zip::build({manifest_entry()}, true));
    psx::ZipArchive pack;
    std::string error;
    EXPECT_TRUE(psx::zip_open(archive, pack, &error)) << error;
    EXPECT_EQ(install(archive), "ZIP central directory is invalid");
}

TEST_F(ModArchive, LeftOverStagingFolderIsNamed)
{
    const std::vector<uint8_t> zip = test_zip::build({manifest_entry()});
    write_bytes(archive, zip);
    const fs::path staging = staging_of(zip);
    write_text(staging / "half.txt", "x");
    EXPECT_EQ(install(archive), "install staging path already exists; remove " + staging.string());
    EXPECT_TRUE(fs::exists(staging / "half.txt")) << "left untouched";
    EXPECT_FALSE(fs::exists(published()));
}

// An installation killed while it extracts leaves its staging folder, which
// the next attempt names, and no version folder.
TEST_F(ModArchive, KilledInstallationLeavesNoVersion)
{
    std::vector<test_zip::Entry> entries{manifest_entry()};
    const std::string block(256 * 1024, 'z');
    for (int i = 0; i < 400; ++i)
        entries.push_back({"data/" + std::to_string(i) + ".bin", block, 0, true});
    const std::vector<uint8_t> zip = test_zip::build(entries);
    write_bytes(archive, zip);
    const fs::path staging = staging_of(zip);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        packages.install_archive(archive);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(staging / "data" / "3.bin") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_TRUE(test_process::wait_child(child, "the installation", &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed before it ended";
    EXPECT_FALSE(fs::exists(published()));
    EXPECT_TRUE(fs::exists(staging));
    EXPECT_EQ(install(archive), "install staging path already exists; remove " + staging.string());
    EXPECT_FALSE(fs::exists(published()));
}

TEST_F(ModArchive, DeveloperOnlyPackagesNeedDeveloperFeatures)
{
    const std::string developer = "format_version = 11\nid = \"test.pkg\"\nversion = \"1.0.0\"\nname = \"Test\"\n" +
                                  mod_fixture::kAnyTarget + feature("main", false, "channel = \"developer\"\n");
    const std::vector<uint8_t> zip = test_zip::build({{"manifest.toml", developer}});
    packages.developer_features = false;
    EXPECT_EQ(install(zip),
              "this package contains only developer-channel features, which are not available in this build");
    expect_nothing_left();
    packages.developer_features = true;
    EXPECT_EQ(install(zip), "");
}

// The catalog entry names the published files, not the staging folder's.
TEST_F(ModArchive, OverlayFilesPointIntoThePublishedFolder)
{
    const std::string payload = "PAYLOAD";
    const std::string overlay = "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 0\n"
                                "file = \"data/p.bin\"\nsha256 = \"" +
                                VelmorantV4::fingerprint_text(payload) + "\"\n";
    const std::string manifest = "format_version = 11\nid = \"test.pkg\"\nversion = \"1.0.0\"\nname = \"Test\"\n" +
                                 mod_fixture::kDiscTarget + feature("main", false) + overlay;
    ASSERT_EQ(install({{"manifest.toml", manifest}, {"data/p.bin", payload}}), "");
    const VelmorantV4::ModPackage &package = packages.catalog.at("test.pkg").at("1.0.0");
    ASSERT_EQ(package.overlays.size(), 1u);
    EXPECT_EQ(package.overlays[0].file, published() / "data" / "p.bin");
    EXPECT_EQ(read_text(package.overlays[0].file), payload);
}

struct RemovalCase {
    const char *name;
    std::function<void(ModArchive &)> setup;
    const char *version;
    std::string error;
};

void bundled(ModArchive &t, const std::string &id, const std::string &tables)
{
    write_text(t.dir / "mods" / "bundled" / id / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" +
                   mod_fixture::kAnyTarget + tables);
}

TEST_F(ModArchive, RemovalTable)
{
    const std::string requires_f = "[[requirement]]\nfeature = \"g\"\npackage = \"a\"\nrequires_feature = \"f\"\n";
    const std::vector<RemovalCase> rows{
        {"active", [](ModArchive &t) { t.put("a", feature("f")); }, "1.0.0", "cannot remove an active package version"},
        {"another version",
         [](ModArchive &t) {
             t.put("a", feature("f"));
             t.put("a", feature("f"), "", mod_fixture::kAnyTarget, "2.0.0");
         },
         "1.0.0", ""},
        {"needed by a dependant",
         [](ModArchive &t) {
             t.put("a", feature("f"));
             t.put("a", feature("f"), "", mod_fixture::kAnyTarget, "2.0.0");
             t.put("b", mod_fixture::dependency("a", ">=1.0.0") + feature("g"));
         },
         "1.0.0", "cannot remove a version required by b"},
        {"dependant off",
         [](ModArchive &t) {
             t.put("a", feature("f"));
             t.put("a", feature("f"), "", mod_fixture::kAnyTarget, "2.0.0");
             t.put("b", mod_fixture::dependency("a", ">=1.0.0") + feature("g", false));
         },
         "1.0.0", ""},
        {"range not met",
         [](ModArchive &t) {
             t.put("a", feature("f"));
             t.put("a", feature("f"), "", mod_fixture::kAnyTarget, "2.0.0");
             t.put("b", mod_fixture::dependency("a", ">=2.0.0") + feature("g"));
         },
         "1.0.0", ""},
        {"feature required",
         [requires_f](ModArchive &t) {
             t.put("a", feature("f", false));
             t.put("b", feature("g") + requires_f);
         },
         "1.0.0", "cannot remove a version required by b/g"},
        {"bundled", [](ModArchive &t) { bundled(t, "a", feature("f", false)); }, "1.0.0",
         "cannot remove a bundled package; it ships with the game"},
        {"not installed", [](ModArchive &t) { t.put("a", feature("f", false)); }, "3.0.0",
         "package version is not installed"},
    };
    for (const RemovalCase &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "mods");
        packages.selections.clear();
        row.setup(*this);
        scan();
        const auto listed = [&] { return packages.catalog.count("a") && packages.catalog.at("a").count(row.version); };
        const bool installed = fs::exists(folder("a", row.version)), was_listed = listed();
        std::string error;
        const bool removed = packages.remove_version("a", row.version, &error);
        EXPECT_EQ(removed ? "" : error, row.error);
        EXPECT_EQ(listed(), was_listed && !removed);
        if (installed) {
            EXPECT_EQ(fs::exists(folder("a", row.version)), !removed);
        }
    }
}

TEST_F(ModArchive, RemovingAnInstalledCopyBringsTheBundledOneBack)
{
    bundled(*this, "a", feature("f", false));
    put("a", feature("f", false));
    scan();
    ASSERT_EQ(installed("a").origin, VelmorantV4::ModPackageOrigin::installed);
    std::string error;
    ASSERT_TRUE(packages.remove_version("a", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(folder("a")));
    scan();
    EXPECT_EQ(installed("a").origin, VelmorantV4::ModPackageOrigin::bundled);
}

} // namespace
