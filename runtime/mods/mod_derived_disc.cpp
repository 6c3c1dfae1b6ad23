// Building, checking and caching derived discs.
#include "mod_derived_disc.h"

#include "mod_commit.h"
#include "mod_runtime.h"

#include "core/base/launch_timing.h"
#include "devices/disc/disc_content.h"
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a missing file or a failed removal from throwing, and the outcome
// is dropped on purpose.
void remove_quietly(const fs::path &path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// An empty path or a failed hash counts as a mismatch. The digests are compared as text, so
// expected must use the same letter case as disc_content_sha256.
bool content_digest_is(const fs::path &path, const std::string &expected)
{
    std::string digest;
    return !path.empty() && disc_content_sha256(path, digest, nullptr) && digest == expected;
}

// Decodes into the temporary file, checks it and publishes it as the cache
// file; the temporary file never outlives a failure.
bool build_cache_file(const ModResolution::DerivedDisc &entry, const fs::path &folder, const std::string &fingerprint,
                      const fs::path &cache, std::string &reason)
{
    const fs::path decoder = derived_disc_decoder();
    std::error_code ec;
    if (!fs::is_regular_file(decoder, ec)) {
        reason = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return false;
    }
    // The decoder needs the raw sectors themselves, so a cue sheet is resolved to its data file
    // first; on failure the reason is already filled in.
    const fs::path source = raw_image_path(state().measured_disc_path, &reason);
    if (source.empty())
        return false;
    // The process ID keeps two processes that build the same fingerprint from writing one file,
    // and sharing the cache's folder lets the rename below publish it in one step.
    const fs::path temp = folder / (fingerprint + ".tmp." + std::to_string(::getpid()));
    remove_quietly(temp);
    std::printf("velmorant: building derived disc for %s...\n", entry.package_id.c_str());
    // Flushed so that the line shows before the decoder runs, not after it.
    std::fflush(stdout);
    const auto fail = [&](const std::string &why) {
        remove_quietly(temp);
        reason = why;
        return false;
    };
    std::string decode_error;
    if (!run_xdelta_decode(decoder, source, entry.patch, temp, &decode_error))
        return fail(decode_error);
    // The size test is cheap and comes before the hash, which has to read the whole output.
    if (!valid_cached_disc(temp, entry))
        return fail(entry.package_id + ": derived disc has the wrong output size");
    if (!content_digest_is(temp, entry.output_sha256))
        return fail(entry.package_id + ": derived disc checksum failed");
    // Publishing comes last, so the cache name is given to a file only after its size and digest
    // matched.
    fs::rename(temp, cache, ec);
    if (ec)
        return fail("cannot publish derived-disc cache: " + ec.message());
    std::printf("velmorant: cached derived disc %s\n", cache.string().c_str());
    return true;
}

// Takes the front entry, so the caller must have checked that the plan has one. The patch digest
// is checked even when the cache file exists.
bool derived_disc_path(const ModResolution &plan, fs::path &path, std::string &reason)
{
    const ModResolution::DerivedDisc &entry = plan.derived_discs.front();
    if (!content_digest_is(entry.patch, entry.patch_sha256)) {
        reason = entry.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path folder = mod_runtime_root() / "cache";
    const fs::path cache = folder / (plan.fingerprint + ".bin");
    // A cache file is accepted by its size; its digest was compared in build_cache_file before it
    // got this name.
    if (valid_cached_disc(cache, entry)) {
        path = cache;
        return true;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        reason = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    if (!build_cache_file(entry, folder, plan.fingerprint, cache, reason))
        return false;
    path = cache;
    return true;
}

} // namespace

fs::path derived_disc_decoder()
{
    const char *named = std::getenv("VELMORANT_XDELTA3");
    if (named && *named)
        return named;
    return mod_runtime_root().parent_path() / "xdelta3";
}

bool valid_cached_disc(const fs::path &path, const ModResolution::DerivedDisc &entry)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || ec)
        return false;
    const uintmax_t size = fs::file_size(path, ec);
    // A negative output_size is refused before the cast, which would turn -1 into the largest
    // uintmax_t.
    return !ec && entry.output_size >= 0 && size == uintmax_t(entry.output_size);
}

bool run_xdelta_decode(const fs::path &decoder, const fs::path &source, const fs::path &patch, const fs::path &output,
                       std::string *error)
{
    // -d decodes, -s names the source, -f overwrites the output and -n turns off xdelta3's own
    // checksums, so the caller's size and SHA-256 tests decide whether the output is right.
    const std::vector<std::string> argv = {decoder.string(), "-f", "-n", "-d", "-s", source.string(),
                                           patch.string(), output.string()};
    const pid_t pid = psx::process_start(argv);
    if (pid < 0) {
        if (error)
            *error = std::string("cannot start trusted xdelta3 decoder: ") + std::strerror(errno);
        return false;
    }
    // Starts as a failure, and a failed wait sets it back to 1, so an unknown exit status is not
    // taken for success.
    int code = 1;
    if (!psx::process_wait(pid, 0, &code))
        code = 1;
    if (code != 0) {
        if (error)
            *error = "trusted xdelta3 decoder failed with exit code " + std::to_string(code);
        return false;
    }
    return true;
}

// A plan without derived discs succeeds with an empty path. The timing scope is marked ok on
// success alone.
bool prepare_derived_disc(const ModResolution &plan, fs::path &path, std::string &reason)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_DERIVED_DISC, nullptr, nullptr);
    path.clear();
    if (!plan.derived_discs.empty() && !derived_disc_path(plan, path, reason)) {
        path.clear();
        return false;
    }
    timing.set_ok();
    return true;
}

} // namespace VelmorantV4
