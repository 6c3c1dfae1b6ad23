// The patch the player chose for a cartridge image: choosing it, preparing
// the patched image in the host's cache before PLAY, and the MSU-1 copy of
// the image that some games offer.
#include "launcher_model.h"
#include "lm_text.h"
#include "rom_patch.h"

#include "platform/atomic_file.h"
#include "core/base/text_compare.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Produces patched copies of the chosen cartridge image and records them in the model. For a
// player's own patch, the setters only note the path and discard earlier results;
// launcher_model_prepare_rom_patch later reads both files, applies the patch, checks the outcome
// and writes it to the cache folder. The MSU-1 path works separately: it writes its copy beside
// the image and then makes that copy the selected ROM. Both write through psx::atomic_write_file
// and hold their buffers in Bytes.
constexpr size_t kExtensionLimit = 13;
// Must equal the array size in lm_msu1_target_path's signature. That parameter is really a
// pointer, so the function cannot measure the buffer and trusts this constant.
constexpr size_t kMsu1PathLimit = 600;
constexpr const char *kDefaultExtension = ".rom";

// The buffers come from malloc, as in lm_read_whole_file, so they must go back through free and
// not delete.
struct FreeBytes {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeBytes>;

// A whole file, owned.
struct FileBytes {
    Bytes data;
    size_t size = 0;
};

bool read_whole(const char *path, FileBytes &file)
{
    uint8_t *data = nullptr;
    if (!lm_read_whole_file(path, &data, &file.size))
        return false;
    // Ownership passes to the FileBytes here; after a failed read there is nothing to release.
    file.data.reset(data);
    return true;
}

bool has_text(const char *text)
{
    return text && *text;
}

// Forty hex digits and the terminator make the 41 characters.
void sha1_text(const uint8_t *data, size_t size, char text[41])
{
    uint8_t digest[20];
    kestalui_sha1_compute(data, size, digest);
    kestalui_sha1_hex(digest, text);
}

void forget_prepared(LauncherModel *m)
{
    // Path and hash are emptied together, so a hash never remains without the file it describes.
    m->patched_path[0] = m->patched_sha1[0] = '\0';
}

// Always returns false, so a caller can record the message and leave in one statement; in
// functions returning int this becomes 0.
bool fail(LauncherModel *m, const char *message)
{
    lm_copy(m->patch_message, message);
    return false;
}

// cache folder + "/" + source SHA-1 + "-" + patch SHA-1 + extension.
bool cache_name(const LauncherModel *m, const char *patch_sha1, std::string &name)
{
    name = m->patch_cache_dir;
    // back() needs a non-empty string; launcher_model_prepare_rom_patch has already refused an
    // empty cache folder.
    if (name.back() != '/' && name.back() != '\\')
        name += '/';
    // Both hashes are in the name, so changing either the image or the patch leads to a different
    // file. With the folder "cache", 40-digit hashes and ".rom", the name has 91 characters.
    name += std::string(m->rom_sha1) + "-" + patch_sha1 + lm_path_extension(m->rom_path);
    // Strictly less, to leave room for the terminator.
    return name.size() < LM_PATH;
}

// Writes the image under a unique temporary name and renames it over the
// cache file, so that no reader or other launcher ever sees a part of it.
bool publish(LauncherModel *m, const std::string &name, const uint8_t *data, size_t size)
{
    std::string error;
    if (psx::atomic_write_file(name, data, size, &error))
        return true;
    // The prefix test tells a failed rename from a failed write. It depends on the wording of
    // atomic_write_file's error, so the two must change together.
    return fail(m, error.rfind("atomic replace failed", 0) == 0 ? "Could not publish the patched-ROM cache."
                                                    : "Could not write the patched-ROM cache.");
}

// Steps 4 to 9 of preparing: read, apply, check and publish.
bool prepare_patched(LauncherModel *m)
{
    FileBytes source, patch;
    if (!read_whole(m->rom_path, source) || !read_whole(m->settings.rom_patch_path, patch))
        return fail(m, "Could not read the source ROM or patch file.");
    uint8_t *patched_data = nullptr;
    size_t patched_size = 0;
    if (!rom_patch_apply(source.data.get(), source.size, patch.data.get(), patch.size, &patched_data, &patched_size))
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // Takes ownership at once, so each return below releases the patched image.
    const Bytes patched(patched_data);
    char patch_sha1[41], patched_sha1[41];
    sha1_text(patch.data.get(), patch.size, patch_sha1);
    sha1_text(patched.get(), patched_size, patched_sha1);
    // The expected hash is optional and its letter case does not matter. The check stands before
    // publish, so a mismatching image never reaches the cache.
    if (has_text(m->patch_expected_sha1) && !text_same_ci(m->patch_expected_sha1, patched_sha1))
        return fail(m, "This executable was built for a different patch release.");
    std::string name;
    if (!cache_name(m, patch_sha1, name))
        return fail(m, "The patched-ROM cache path is too long.");
    if (!publish(m, name, patched.get(), patched_size))
        return false;
    // From here on nothing can fail: the settings and the prepared path are written only once the
    // cache file is in place.
    KestalLauncherCSettings &s = m->settings;
    std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x",
                  kestalui_crc32_compute(patched.get(), patched_size));
    lm_copy(m->patched_path, name.c_str());
    lm_copy(m->patched_sha1, patched_sha1);
    lm_copy(s.rom_patch_sha1, patched_sha1);
    lm_copy(s.rom_patch_source, m->rom_path);
    lm_copy(m->patch_message, "Patch prepared and checksum-verified.");
    return true;
}

} // namespace

void launcher_model_set_rom_patch(LauncherModel *m, const char *path)
{
    if (!m || !m->offers.rom_patch)
        return;
    lm_copy(m->settings.rom_patch_path, path);
    // Choosing a path also switches the patch on, and an empty path switches it off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    forget_prepared(m);
    m->patch_message[0] = '\0';
}

// Unlike the setter, this works even when the model does not offer patches, so leftover settings
// can still be removed.
void launcher_model_clear_rom_patch(LauncherModel *m)
{
    if (!m)
        return;
    KestalLauncherCSettings &s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    forget_prepared(m);
    m->patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel *m)
{
    if (!m || !m->offers.rom_patch)
        return;
    // Without a file the patch is forced off rather than flipped, so it cannot end up enabled with
    // an empty path.
    if (!m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = 0;
        lm_copy(m->patch_message, "Select a patch file first.");
        return;
    }
    lm_flip(m->settings.rom_patch_enabled);
    forget_prepared(m);
}

// Returns 1 when the launcher may go on, which includes having no patch to apply, and 0 when
// patch_message holds the reason it may not.
int launcher_model_prepare_rom_patch(LauncherModel *m)
{
    if (!m)
        return 1;
    KestalLauncherCSettings &s = m->settings;
    if (!m->offers.rom_patch || !s.rom_patch_enabled) {
        // With the patch off, results of an earlier preparation are dropped and the plain image is
        // recorded as the source.
        forget_prepared(m);
        lm_copy(s.rom_patch_source, m->rom_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
        return 1;
    }
    // The hash is needed as well as the verification, because it becomes part of the cache file's
    // name.
    if (!launcher_model_rom_verified(m) || !m->rom_sha1[0])
        return fail(m, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !has_text(m->patch_cache_dir))
        return fail(m, "Patch file or cache directory is unavailable.");
    return prepare_patched(m) ? 1 : 0;
}

// ---- MSU-1 ----

bool lm_msu1_target_path(const char *image_path, char out[600])
{
    if (!image_path || !out)
        return false;
    const char *final_component = lm_final_component(image_path);
    // The dot is looked for in the file name alone, so one in a folder name does not count:
    // "games.v2/a" becomes "games.v2/a.msu1", while "games/a.sfc" becomes "games/a.msu1.sfc".
    const char *dot = std::strrchr(final_component, '.');
    const size_t stem = dot ? static_cast<size_t>(dot - image_path) : std::strlen(image_path);
    const int n = std::snprintf(out, kMsu1PathLimit, "%.*s.msu1%s", static_cast<int>(stem), image_path,
                                dot ? dot : "");
    if (n < 0 || static_cast<size_t>(n) >= kMsu1PathLimit) {
        // A shortened path would name some other file, so it is emptied;
        // launcher_model_apply_msu1_patch also reads the empty string as a sign to report the
        // image path instead.
        out[0] = '\0';
        return false;
    }
    return true;
}

// Each failure returns before the model is changed, so the offer stays open and the selected image
// stays the same.
void launcher_model_apply_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_offer || !m->rom_selected)
        return;
    FileBytes image, patch;
    if (!read_whole(m->rom_path, image) || !read_whole(m->msu1_ips_path, patch))
        return;
    uint8_t *patched_data = nullptr;
    size_t patched_size = 0;
    if (!ips_apply(image.data.get(), image.size, patch.data.get(), patch.size, &patched_data, &patched_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_ips_path);
        return;
    }
    const Bytes patched(patched_data);
    char target[kMsu1PathLimit] = {};
    if (!lm_msu1_target_path(m->rom_path, target) || !psx::atomic_write_file(target, patched.get(), patched_size)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target[0] ? target : m->rom_path);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Set before the call below, so launcher_model_set_rom already runs with the flag raised.
    m->msu1_patched = 1;
    launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_offer)
        return;
    m->msu1_offer = 0;
    // Set although nothing was patched: the flag says that the question is settled, not that a
    // patched copy exists.
    m->msu1_patched = 1;
}

// ---- Files ----

bool lm_read_whole_file(const char *path, uint8_t **out_data, size_t *out_size)
{
    std::string bytes;
    if (!out_data || !out_size || !lm_read_file(path, bytes))
        return false;
    // An empty file still gets one byte, because malloc(0) may return null and would look like a
    // lack of memory.
    uint8_t *data = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data)
        return false;
    std::memcpy(data, bytes.data(), bytes.size());
    *out_data = data;
    *out_size = bytes.size();
    return true;
}

// Returns the last extension with its dot, so "a.tar.gz" gives ".gz". A missing extension, or one
// of 13 or more characters counting the dot, gives ".rom". The result may point into path and is
// then valid only as long as path is.
const char *lm_path_extension(const char *path)
{
    const char *dot = path ? std::strrchr(lm_final_component(path), '.') : nullptr;
    return dot && std::strlen(dot) < kExtensionLimit ? dot : kDefaultExtension;
}
