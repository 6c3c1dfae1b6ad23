// The player's patch for a verified cartridge image: choosing it, the
// prepared image in the cache with its name and checks, a cache that
// cannot be written, and the MSU-1 copy of the image.
#include "model_fixture.h"
#include "patch_files.h"
#include "rom_patch.h"

#include "devices/checksum/psx_checksum.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace launcher_test;
using patch_files::bps_diff;
using patch_files::ips_data;
using patch_files::ips_patch;

// Adding i >> 8 keeps the bytes from repeating every 256, as 13 * 256 is a multiple of 256. With
// seed 3, byte 0 is 3 and byte 256 is 4, so a copy from a wrong offset of 256 would show.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return b;
}

std::string sha1_of(const Bytes &b)
{
    uint8_t d[20];
    psx_sha1_compute(b.data(), b.size(), d);
    // Twenty bytes make 40 hex digits, and the last place is for the terminator.
    char text[41];
    psx_sha1_hex(d, text);
    return text;
}

// The folder's entries by name.
std::vector<std::string> entries(const fs::path &folder)
{
    std::vector<std::string> names;
    // Passing an error code makes a folder that cannot be read give an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a 4096-byte source image, the 5000-byte image a patch should make of it, and an
// empty cache folder. The digests and the cache path are members because info_ holds bare pointers
// into them.
class ModelPatch : public ModelTest {
protected:
    void SetUp() override
    {
        cartridge_game();
        source_ = pattern(4096, 3);
        // The target differs in two ways: bytes 100 to 139 are changed, and 904 bytes are added at
        // the end. A patch must therefore both alter the image and make it longer.
        target_ = source_;
        for (size_t i = 100; i < 140; ++i)
            target_[i] ^= 0x5A;
        target_.resize(5000, 0xEE);
        source_sha1_ = sha1_of(source_);
        target_sha1_ = sha1_of(target_);
        // Points into source_sha1_, so that string must not be assigned again while the list is in
        // use.
        sha1_list_[0] = source_sha1_.c_str();
        info_.expected_sha1 = sha1_list_;
        info_.expected_sha1_count = 1;
        info_.offers_rom_patch = 1;
        cache_ = (dir_ / "cache").string();
        fs::create_directories(cache_);
        info_.rom_patch_cache_dir = cache_.c_str();
        info_.rom_patch_sha1 = target_sha1_.c_str();
    }

    // Starts on the source image and chooses the patch holding bytes.
    void choose(const Bytes &patch, const char *image = "game.sfc")
    {
        // The image has to be on disk before start(), which verifies it, and a patch is accepted
        // for a verified image alone.
        write_bytes(dir_ / image, source_);
        start((dir_ / image).c_str());
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(m().rom_status, LM_ROM_VERIFIED);
        // The name ends in .bps even when the bytes are an IPS patch, so these tests also show
        // that the contents decide the format.
        write_bytes(dir_ / "fix.bps", patch);
        launcher_model_set_rom_patch(&m(), (dir_ / "fix.bps").c_str());
    }

    // Expects the source's digest, a dash, the digest of the patch file and the extension. It is
    // not the result's digest: two patches that make the same image get two names.
    std::string cache_name(const Bytes &patch, const char *extension = ".sfc") const
    {
        return (fs::path(cache_) / (source_sha1_ + "-" + sha1_of(patch) + extension)).string();
    }

    Bytes source_, target_;
    std::string source_sha1_, target_sha1_, cache_;
    const char *sha1_list_[1] = {};
};

// A successful preparation updates the model, the settings and the cache together, and the
// effective image becomes the cached one.
TEST_F(ModelPatch, APreparedImageIsPublishedUnderBothDigests)
{
    const Bytes patch = bps_diff(source_, target_);
    choose(patch);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1) << m().patch_message;
    const std::string name = cache_name(patch);
    EXPECT_STREQ(m().patched_path, name.c_str());
    EXPECT_EQ(read_bytes(name), target_);
    EXPECT_STREQ(m().patch_message, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(m().patched_sha1, target_sha1_.c_str());
    EXPECT_STREQ(m().settings.rom_patch_sha1, target_sha1_.c_str());
    // Eight hex digits and the terminator.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", crc32_compute(target_.data(), target_.size()));
    EXPECT_STREQ(m().settings.rom_patch_crc32, crc);
    EXPECT_STREQ(m().settings.rom_patch_source, m().rom_path);
    EXPECT_STREQ(launcher_model_effective_rom_path(&m()), name.c_str());

    // Again: the same name, the file written anew, nothing left beside it.
    write_text(name, "stale");
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
    EXPECT_STREQ(m().patched_path, name.c_str());
    EXPECT_EQ(read_bytes(name), target_);
    EXPECT_EQ(entries(cache_), std::vector<std::string>{fs::path(name).filename().string()});
}

TEST_F(ModelPatch, TheCacheNameTakesTheSourcesExtension)
{
    // Two records: one for the 40 changed bytes, and one that starts at 4096, the end of the
    // source, and so makes the image longer.
    const Bytes patch = ips_patch({ips_data(100, Bytes(target_.begin() + 100, target_.begin() + 140)),
                                   ips_data(4096, Bytes(target_.begin() + 4096, target_.end()))});
    const struct {
        const char *image, *extension;
    } cases[] = {{"game", ".rom"}, {"game.smc", ".smc"}, {"game.a-very-long-ext", ".rom"}, {"dir.x/game", ".rom"}};
    // The extension is kept if it is short enough. Without one, or with one that is too long, the
    // name ends in .rom, and the dot in the folder name "dir.x" does not count.
    for (const auto &c : cases) {
        fs::create_directories(dir_ / "dir.x");
        choose(patch, c.image);
        ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1) << c.image << ": " << m().patch_message;
        EXPECT_EQ(std::string(m().patched_path), cache_name(patch, c.extension)) << c.image;
    }
}

TEST_F(ModelPatch, RefusalsSayWhyAndKeepThePreparedImage)
{
    const Bytes patch = bps_diff(source_, target_);
    choose(patch);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
    // Copied, because choose() starts a new model in each round below.
    const std::string prepared = m().patched_path;
    // Has the length of a SHA-1 in hex but matches neither image, so a good patch fails on its
    // release alone.
    const std::string wrong_release(40, 'a');

    struct Case {
        const char *what;
        Bytes patch;
        const char *expected_sha1; // null: the target's
        const char *message;
    };
    // One changed bit is enough: a BPS patch carries a CRC-32 of the source it was made for.
    Bytes other_source = source_;
    other_source[7] ^= 1;
    // The claimed target size is so near the top of 64 bits that adding a small number would wrap.
    // It must be refused without an attempt to allocate it.
    Bytes huge = patch_files::BpsPatch(source_.size(), UINT64_MAX - 5).source_read(4096).finish(source_, target_);
    const Case cases[] = {
        {"another release", patch, wrong_release.c_str(), "This executable was built for a different patch release."},
        {"made for another source", bps_diff(other_source, target_), nullptr,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"a huge BPS target", huge, nullptr, "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"an IPS32 offset near 4 GiB", ips_patch({ips_data(0xFFFFFFF0u, {1})}, true), nullptr,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"not a patch", Bytes{'h', 'e', 'l', 'l', 'o', '!'}, nullptr,
         "Patch rejected: wrong source, invalid data, or checksum failure."},
    };
    for (const Case &c : cases) {
        info_.rom_patch_sha1 = c.expected_sha1 ? c.expected_sha1 : target_sha1_.c_str();
        choose(c.patch);
        // Choosing a patch forgets the prepared image, so the path is put back by hand to see that
        // a refusal leaves it alone.
        std::snprintf(m().patched_path, sizeof m().patched_path, "%s", prepared.c_str());
        EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0) << c.what;
        EXPECT_STREQ(m().patch_message, c.message) << c.what;
        EXPECT_EQ(std::string(m().patched_path), prepared) << c.what;
    }
    EXPECT_EQ(entries(cache_).size(), 1u) << "only the image prepared first";

    info_.rom_patch_sha1 = nullptr; // the host names no release: any result is taken
    // Sizes may differ greatly as well: this patch turns the 4096-byte source into 10 bytes.
    choose(bps_diff(source_, pattern(10, 1)));
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
}

// Each block breaks one condition and expects its own message. choose() comes first in each, as it
// restores a verified image and a chosen patch.
TEST_F(ModelPatch, ConditionsBeforeReadingAnything)
{
    const Bytes patch = bps_diff(source_, target_);
    choose(patch);
    m().settings.rom_patch_enabled = 0;
    // An old path is planted. With the patch off it must go, or the effective path would still
    // lead to a patched image.
    std::strcpy(m().patched_path, "/old/prepared.sfc");
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 1) << "no patch: the image is ready as it is";
    EXPECT_STREQ(m().patched_path, "");
    EXPECT_STREQ(m().settings.rom_patch_source, m().rom_path);
    EXPECT_STREQ(launcher_model_effective_rom_path(&m()), m().rom_path);

    choose(patch);
    write_bytes(dir_ / "other.sfc", pattern(4096, 99));
    // Changing the image after the patch was chosen leaves the patch selected but the source
    // unverified.
    launcher_model_set_rom(&m(), (dir_ / "other.sfc").c_str());
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0);
    EXPECT_STREQ(m().patch_message, "The source ROM must verify before applying a patch.");

    info_.rom_patch_cache_dir = nullptr;
    choose(patch);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0);
    EXPECT_STREQ(m().patch_message, "Patch file or cache directory is unavailable.");

    info_.rom_patch_cache_dir = cache_.c_str();
    choose(patch);
    // Deleted after it was chosen: the failure shows when the patch is read, not when it is
    // selected.
    fs::remove(dir_ / "fix.bps");
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0);
    EXPECT_STREQ(m().patch_message, "Could not read the source ROM or patch file.");

    // The folder adds 480 characters, and the file name 85: two digests of 40, a dash and ".sfc".
    // With the slash between them that is 566, before the cache's own path.
    const std::string deep = cache_ + "/" + std::string(480, 'd');
    info_.rom_patch_cache_dir = deep.c_str();
    choose(patch);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0);
    EXPECT_STREQ(m().patch_message, "The patched-ROM cache path is too long.");
    // A null model has no patch to apply, so it counts as ready.
    EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

// A write error must not cost the player the image that was prepared before, nor create the
// missing folder.
TEST_F(ModelPatch, ACacheThatCannotBeWrittenKeepsThePreviousImage)
{
    const Bytes patch = bps_diff(source_, target_);
    choose(patch);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
    const std::string prepared = m().patched_path;

    const std::string missing = (dir_ / "no-such-folder").string();
    const std::string not_a_folder = (dir_ / "a-file").string();
    write_text(not_a_folder, "x");
    for (const std::string &folder : {missing, not_a_folder}) {
        info_.rom_patch_cache_dir = folder.c_str();
        choose(patch);
        // Put back by hand, since choosing a patch clears it.
        std::snprintf(m().patched_path, sizeof m().patched_path, "%s", prepared.c_str());
        EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0) << folder;
        EXPECT_STREQ(m().patch_message, "Could not write the patched-ROM cache.") << folder;
        EXPECT_EQ(std::string(m().patched_path), prepared);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(read_text(not_a_folder), "x");

    if (::geteuid() != 0) { // a read-only folder stops everyone but root
        const fs::path locked = dir_ / "locked";
        fs::create_directories(locked);
        // Reading and entering stay allowed, so the folder is found and the failure comes from
        // creating a file in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string folder = locked.string();
        info_.rom_patch_cache_dir = folder.c_str();
        choose(patch);
        EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 0);
        EXPECT_STREQ(m().patch_message, "Could not write the patched-ROM cache.");
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_TRUE(entries(locked).empty());
    }
}

// Another launcher's temporary file is never written or taken over.
TEST_F(ModelPatch, TwoLaunchersDoNotShareATemporaryFile)
{
    const Bytes patch = bps_diff(source_, target_);
    const std::string name = cache_name(patch);
    // The plain .tmp name beside the image is already taken, so preparing must work under some
    // other name and leave this file unchanged.
    write_text(name + ".tmp", "another launcher's half-written image");
    choose(patch);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
    EXPECT_EQ(read_bytes(name), target_);
    EXPECT_EQ(read_text(name + ".tmp"), "another launcher's half-written image");
    // The finished image and the other launcher's file; the launcher's own temporary file is gone.
    EXPECT_EQ(entries(cache_).size(), 2u);
}

// Every truncation of a patch is refused with nothing left in the cache,
// except an IPS patch cut only in its end marker, which the format allows
// and which gives the release's image whole.
TEST_F(ModelPatch, TruncatedPatchesLeaveNoCacheFile)
{
    const Bytes bps = bps_diff(source_, target_);
    const Bytes ips = ips_patch({ips_data(100, Bytes(target_.begin() + 100, target_.begin() + 140)),
                                 ips_data(4096, Bytes(target_.begin() + 4096, target_.end()))});
    for (const Bytes *patch : {&bps, &ips}) {
        for (size_t length = 0; length < patch->size(); ++length) {
            const Bytes prefix(patch->begin(), patch->begin() + static_cast<long>(length));
            // An IPS patch ends in the three letters EOF. From size - 3 on, the records are
            // complete and just the marker is cut, so the last three lengths tried are accepted.
            const bool whole = patch == &ips && length >= ips.size() - 3;
            choose(prefix);
            EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), whole ? 1 : 0) << length;
            const std::vector<std::string> cached = entries(cache_);
            if (whole) {
                // The name contains the digest of the shortened patch, so each accepted length
                // makes a different file.
                EXPECT_EQ(cached, std::vector<std::string>{fs::path(cache_name(prefix)).filename().string()});
                EXPECT_EQ(read_bytes(cache_name(prefix)), target_);
                // Removed so that the next length starts with an empty cache; otherwise its check
                // would count this file.
                fs::remove(cache_name(prefix));
            } else {
                EXPECT_TRUE(cached.empty()) << length;
            }
        }
    }
}

// ---- Choosing the patch ----

TEST_F(ModelPatch, ChoosingTogglingAndClearingThePatch)
{
    start();
    // No patch has been chosen, so the toggle explains itself and leaves the option off.
    launcher_model_toggle_rom_patch(&m());
    EXPECT_STREQ(m().patch_message, "Select a patch file first.");
    EXPECT_EQ(m().settings.rom_patch_enabled, 0);
    // Cut to 511 characters and still terminated. Choosing a path also turns the patch on and
    // clears the earlier message.
    launcher_model_set_rom_patch(&m(), std::string(600, 'p').c_str());
    EXPECT_EQ(std::strlen(m().settings.rom_patch_path), 511u);
    EXPECT_EQ(m().settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m().patch_message, "");
    std::strcpy(m().patched_path, "/prepared.sfc");
    launcher_model_toggle_rom_patch(&m());
    EXPECT_EQ(m().settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m().patched_path, "") << "a change forgets the prepared image";
    // Null counts as no patch, so the option stays off.
    launcher_model_set_rom_patch(&m(), nullptr);
    EXPECT_EQ(m().settings.rom_patch_enabled, 0);
    launcher_model_set_rom_patch(&m(), "fix.ips");
    // Planted to show that clearing drops the recorded digest together with the path.
    std::strcpy(m().settings.rom_patch_sha1, "abc");
    launcher_model_clear_rom_patch(&m());
    EXPECT_STREQ(m().settings.rom_patch_path, "");
    EXPECT_STREQ(m().settings.rom_patch_sha1, "");
    EXPECT_EQ(m().settings.rom_patch_enabled, 0);

    info_.offers_rom_patch = 0;
    start();
    launcher_model_set_rom_patch(&m(), "fix.ips");
    EXPECT_STREQ(m().settings.rom_patch_path, "") << "not offered";
    // With patches not offered, there is nothing to prepare and the image counts as ready.
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m()), 1);
}

// ---- MSU-1 ----

TEST_F(ModelPatch, TheMsu1CopyIsWrittenBesideTheImageAndSelected)
{
    const Bytes msu1 = ips_patch({ips_data(0, {'M', 'S', 'U'})});
    write_bytes(dir_ / "msu1.ips", msu1);
    const std::string msu1_path = (dir_ / "msu1.ips").string();
    info_.offers_msu1 = 1;
    info_.msu1_ips_path = msu1_path.c_str();
    // The image is identified by its CRC-32 here, in place of the fixture's SHA-1 list.
    info_.known_crc32 = crc32_compute(source_.data(), source_.size());
    info_.has_crc32 = 1;
    info_.expected_sha1 = nullptr;
    write_bytes(dir_ / "game.sfc", source_);
    start((dir_ / "game.sfc").c_str());
    ASSERT_EQ(m().msu1_offer, 1);
    // The line on stderr is part of what is tested, so it is captured around this one call.
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m());
    const std::string err = testing::internal::GetCapturedStderr();
    const fs::path written = dir_ / "game.msu1.sfc";
    EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + written.string() + "\n");
    Bytes expected = source_;
    std::copy_n("MSU", 3, expected.begin());
    EXPECT_EQ(read_bytes(written), expected);
    // The patched copy becomes the selected image at once.
    EXPECT_STREQ(m().rom_path, written.c_str());
    EXPECT_EQ(m().msu1_patched, 1);
    EXPECT_EQ(m().msu1_offer, 0) << "offered once a run";

    start((dir_ / "game.sfc").c_str());
    launcher_model_skip_msu1_patch(&m());
    EXPECT_EQ(m().msu1_offer, 0);
    // Selecting the same image again would otherwise raise the offer anew.
    launcher_model_set_rom(&m(), (dir_ / "game.sfc").c_str());
    EXPECT_EQ(m().msu1_offer, 0) << "declined for this run";

    // A valid heading followed by one byte of a three-byte offset, so the patch breaks off inside
    // its first record. The model must stay on the unpatched image.
    write_text(dir_ / "msu1.ips", "PATCH\x01");
    start((dir_ / "game.sfc").c_str());
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + msu1_path + ")\n");
    EXPECT_STREQ(m().rom_path, (dir_ / "game.sfc").c_str());
}

// These helpers need no model, so this is a plain test without the fixture.
TEST(ModelPatchPaths, Msu1TargetsExtensionsAndWholeFiles)
{
    // The ".msu1" goes before the last extension, or at the end if there is none. A dot in a
    // folder name does not count, and a backslash separates folders as a slash does.
    const struct {
        const char *image, *target;
    } targets[] = {{"/g/game.sfc", "/g/game.msu1.sfc"},
                   {"/g.d/game", "/g.d/game.msu1"},
                   {"game.v1.smc", "game.v1.msu1.smc"},
                   {"C:\\roms\\game.sfc", "C:\\roms\\game.msu1.sfc"}};
    for (const auto &t : targets) {
        char out[600];
        ASSERT_TRUE(lm_msu1_target_path(t.image, out)) << t.image;
        EXPECT_STREQ(out, t.target);
    }
    char out[600];
    // 599 characters plus 5 for ".msu1" do not fit in 600 bytes. The result is an empty string,
    // not a shortened path that might name another file.
    EXPECT_FALSE(lm_msu1_target_path(std::string(595, 'x').append(".sfc").c_str(), out));
    EXPECT_STREQ(out, "");

    // An extension may have 12 characters with its dot; at 13 it becomes ".rom". A name that ends
    // in a dot keeps the bare dot.
    const struct {
        const char *path, *extension;
    } extensions[] = {{"a/b.sfc", ".sfc"}, {"a.b/c", ".rom"}, {"x.12345678901", ".12345678901"},
                      {"x.123456789012", ".rom"}, {"", ".rom"}, {"name.", "."}};
    for (const auto &e : extensions)
        EXPECT_STREQ(lm_path_extension(e.path), e.extension) << e.path;
    EXPECT_STREQ(lm_path_extension(nullptr), ".rom");

    ScratchDir dir;
    write_text(dir / "empty", "");
    uint8_t *data = nullptr;
    // Starts at 7 so that the 0 below must have been written by the call.
    size_t size = 7;
    ASSERT_TRUE(lm_read_whole_file((dir / "empty").c_str(), &data, &size));
    // An empty file still gives a buffer, so a caller can tell it from a failure. The caller owns
    // the buffer and releases it with free.
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(data);
    EXPECT_FALSE(lm_read_whole_file((dir / "none").c_str(), &data, &size));
    // A folder does exist, so refusing it takes more than a test for presence.
    EXPECT_FALSE(lm_read_whole_file(dir.path().c_str(), &data, &size)) << "a folder";
}

} // namespace
