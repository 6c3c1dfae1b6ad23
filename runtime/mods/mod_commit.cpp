// Mod commits: the disc check and measurement, media preparation, the
// resolution of the selections, and the installation of the resolved plan,
// whole or not at all.
#include "mod_commit.h"

#include "mod_commands.h"
#include "mod_derived_disc.h"
#include "mod_hooks.h"
#include "mod_disc_patch.h"
#include "mod_fingerprint.h"

#include "content/hd_textures.h"
#include "core/base/launch_timing.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cue_sheet.h"
#include "devices/disc/disc_content.h"
#include "devices/disc/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

// Turns the player's mod selections into the plan the game runs with. A commit checks the disc's
// content, measures its digest unless a launch can reuse it, prepares media, resolves the
// selections, and hands the result to install_plan. That function runs each check that can still
// refuse, saves the selections if asked, and only then lets commit_plan replace the live plan, so
// a refusal leaves the previous plan in force. The work shares the one RuntimeMods state, plus a
// per-thread progress callback through which a launcher can cancel.
constexpr const char *kTexturePlugin = "psx.hd-textures";
constexpr uint64_t kUserBytes = PS1::kSectorUserBytes;
constexpr uint64_t kRawBytes = PS1::kSectorRawBytes;
constexpr uint64_t kUserDataStart = 24; // a Mode-2 Form 1 sector's data in the raw sector

// The progress callback of the launcher preparation running on this thread.
thread_local const ModPrepareProgress *active_prepare_progress = nullptr;

// Leaves the reason in the session and in the caller's text; false.
bool refuse(RuntimeMods &m, std::string *error, const std::string &reason)
{
    // Both copies are written because the session's error outlives the call, while the caller's
    // pointer may be null.
    m.error = reason;
    if (error)
        *error = reason;
    return false;
}

std::string join_lines(const std::vector<std::string> &texts)
{
    std::string joined;
    // The line break goes before each text but the first, so the result has no trailing break and
    // an empty list gives an empty string.
    for (size_t i = 0; i < texts.size(); ++i)
        joined += (i ? "\n" : "") + texts[i];
    return joined;
}

std::string final_hex(PsxSha256Ctx &ctx)
{
    // Finishing consumes the context, so nothing may be added to it afterwards. The text takes 64
    // hex digits for 32 bytes, plus the terminator.
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

uint64_t sector_bytes(ModPatchTarget target)
{
    // Any target other than disc_raw is measured in user-data sectors.
    return target == ModPatchTarget::disc_raw ? kRawBytes : kUserBytes;
}

// Hashes the stock bytes of a CHD in the overlay's range, sector by sector.
bool hash_chd_range(const fs::path &image, const ModResolution::Overlay &overlay, PsxSha256Ctx &ctx,
                    std::string &reason)
{
    PS1::ISOReader reader;
    if (!reader.Open(image)) {
        reason = "cannot open stock CHD range: " + image.string();
        return false;
    }
    const bool raw = overlay.target == ModPatchTarget::disc_raw;
    const uint64_t size = sector_bytes(overlay.target);
    // Sized for a raw sector, the larger of the two kinds, so either read below fits.
    uint8_t sector[PS1::kSectorRawBytes];
    uint64_t offset = overlay.offset;
    uint64_t left = overlay.payload.size();
    while (left) {
        const uint64_t number = offset / size;
        // Tested before the narrowing to 32 bits below, so a huge offset is refused here and
        // cannot wrap to a low sector number.
        if (number >= reader.GetSectorCount()) {
            reason = "overlay expected range exceeds stock CHD";
            return false;
        }
        const uint32_t lba = static_cast<uint32_t>(number);
        if (!(raw ? reader.ReadRawSector(lba, sector) : reader.ReadSector(lba, sector))) {
            reason = "cannot decode stock CHD overlay range";
            return false;
        }
        // Only the first sector can start part-way in. With user data at offset 5000, number is 2
        // and within is 904, so at most 1144 bytes come from that sector; the next round starts at
        // 6144, the beginning of sector 3.
        const uint64_t within = offset % size;
        const uint64_t take = std::min(size - within, left);
        psx_sha256_update(&ctx, sector + within, take);
        offset += take;
        left -= take;
    }
    return true;
}

// Hashes the stock bytes of a raw image file (a cue sheet's first file, an
// ISO or a BIN) in the overlay's range; user-data offsets on a raw image
// skip each sector's header and trailer.
bool hash_file_range(const fs::path &disc, const ModResolution::Overlay &overlay, PsxSha256Ctx &ctx,
                     std::string &reason)
{
    const fs::path image = raw_image_path(disc, &reason);
    if (image.empty())
        return false;
    std::ifstream in(image, std::ios::binary);
    if (!in) {
        reason = "cannot open stock image range: " + image.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0) {
        reason = "cannot size stock image: " + image.string();
        return false;
    }
    const uint64_t file_size = static_cast<uint64_t>(end);
    bool raw_sectors = false;
    const bool user = overlay.target == ModPatchTarget::disc_user;
    // Geometry matters only for user-data offsets; an overlay with a raw target addresses the
    // file's bytes directly. The question is put to the disc path as given, which may be the cue
    // sheet, not to the image file found from it.
    if (user && !PS1::ISOReader::FirstFileIsRaw(disc, &raw_sectors)) {
        reason = "cannot determine stock image sector geometry: " + disc.string();
        return false;
    }
    const bool spread = user && raw_sectors;
    char chunk[kUserBytes];
    uint64_t offset = overlay.offset;
    uint64_t left = overlay.payload.size();
    while (left) {
        // Reads stop at user-sector boundaries because in a raw image the next 2048 data bytes are
        // not adjacent. For a raw target the same steps merely limit the read to the chunk buffer.
        const uint64_t within = offset % kUserBytes;
        const uint64_t take = std::min(kUserBytes - within, left);
        // Every term stays far below 2^64 for offsets inside any file; a
        // larger offset fails the size test without wrapping.
        const uint64_t sector = offset / kUserBytes;
        const bool far = sector > file_size / kUserBytes + 1;
        // For user offset 5000 on a raw image, sector is 2 and within is 904, giving 904 + 2 *
        // 2352 + 24 = 5632 in the file. On an image of plain 2048-byte sectors the position
        // remains 5000.
        const uint64_t position = spread ? within + sector * kRawBytes + kUserDataStart : offset;
        // The order matters: once position is known not to pass the file size, the subtraction
        // cannot go below zero, and a range ending exactly at the end of the file is still
        // accepted.
        if (far || position > file_size || take > file_size - position) {
            reason = "overlay expected range exceeds stock image";
            return false;
        }
        in.seekg(static_cast<std::streamoff>(position));
        if (!in.read(chunk, static_cast<std::streamsize>(take))) {
            reason = "cannot read stock image overlay range";
            return false;
        }
        psx_sha256_update(&ctx, chunk, take);
        offset += take;
        left -= take;
    }
    return true;
}

// Whether the player's disc holds the bytes the overlay expects to cover.
bool overlay_matches_stock(const fs::path &disc, const ModResolution::Overlay &overlay, std::string &reason)
{
    // Rejects a range whose end would wrap past 64 bits, since the hashing loops advance offset by
    // the payload size in total.
    if (overlay.offset > UINT64_MAX - overlay.payload.size()) {
        reason = "overlay expected range exceeds stock image";
        return false;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const bool read = path_has_extension_ci(disc, ".chd") ? hash_chd_range(disc, overlay, ctx, reason)
                                                          : hash_file_range(disc, overlay, ctx, reason);
    // A read failure comes with a reason, but a plain digest mismatch leaves it empty;
    // verify_overlays relies on that to supply its own text naming the package and feature.
    return read && final_hex(ctx) == overlay.expected_sha256;
}

bool verify_overlays(const RuntimeMods &m, const ModResolution &plan, std::string &reason)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_VERIFY, nullptr, nullptr);
    for (const ModResolution::Overlay &overlay : plan.overlays) {
        // An overlay without an expected digest makes no claim about the stock bytes, so the disc
        // is not read for it.
        if (overlay.expected_sha256.empty())
            continue;
        if (!overlay_matches_stock(m.measured_disc_path, overlay, reason)) {
            if (reason.empty())
                reason = overlay.package_id + "/" + overlay.feature_id + ": stock overlay range checksum failed";
            return false;
        }
    }
    // Reached only when no overlay was refused; the early returns leave the timing scope without
    // its success mark.
    timing.set_ok();
    return true;
}

bool cue_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The file a cue sheet line names when its first word is FILE (any case):
// a quoted name without its quotes (a line whose quote does not close
// names none), else the text up to the next blank.
bool cue_file_line_name(const std::string &line, std::string &name)
{
    size_t at = 0;
    while (at < line.size() && cue_blank(line[at]))
        ++at;
    // Something must follow the four letters. The index never passes the end of the line, so the
    // unsigned subtraction cannot wrap even for an empty or blank line.
    if (line.size() - at <= 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(line[at + i])) != "FILE"[i])
            return false;
    at += 4;
    while (at < line.size() && cue_blank(line[at]))
        ++at;
    // Quotes let a name contain blanks: FILE "GAME 1.BIN" BINARY gives GAME 1.BIN, while the
    // unquoted FILE GAME.BIN BINARY gives GAME.BIN.
    if (at < line.size() && line[at] == '"') {
        const size_t close = line.find('"', at + 1);
        if (close == std::string::npos)
            return false;
        name = line.substr(at + 1, close - at - 1);
    } else {
        size_t end = at;
        // Stopping at a carriage return keeps it out of the name when a sheet with CRLF line ends
        // is read on a platform that does not translate them.
        while (end < line.size() && !cue_blank(line[end]) && line[end] != '\r')
            ++end;
        name = line.substr(at, end - at);
    }
    return !name.empty();
}

bool textures_installed(const RuntimeMods &m, const ModResolution &plan, std::string &reason)
{
    for (const ModResolution::Plugin &plugin : plan.plugins) {
        if (plugin.id != kTexturePlugin)
            continue;
        const ModPackage *package = m.catalog.selected_package(plugin.package_id);
        // The last argument forces a new validation, because a folder may have changed since its
        // cached result was stored.
        if (package && !texture_install_check(*package, plugin.feature_id, &reason, true))
            return false;
    }
    return true;
}

// The refusals that need no disc: the resolver's errors, the texture packs
// and the netplay checks.
bool plan_acceptable(const RuntimeMods &m, const ModResolution &plan, bool verify_session, std::string &reason)
{
    // The resolver's errors come first: a plan that is not ok is reported with all its messages at
    // once, and no texture folder is validated for it.
    if (!plan.ok) {
        reason = join_lines(plan.errors);
        return false;
    }
    if (!textures_installed(m, plan, reason))
        return false;
    return !verify_session ||
           (netplay_resources_verified(plan.resources, &reason) && mod_runtime_verify_session_plan_fp(&reason));
}

// The last step, which cannot fail: the plan replaces the previous one with
// everything plugins registered for it.
void commit_plan(RuntimeMods &m, ModResolution &&plan, fs::path &&derived)
{
    // The request provider and entry hooks belong to the outgoing plan, so they go before that
    // plan is overwritten.
    mod_runtime_clear_disc_request_provider();
    clear_function_entry_hooks();
    // These tables describe the previous plan's disc. They are emptied here so that the index
    // built below starts from nothing and cannot mix old extents with new ones.
    m.disc_extents.clear();
    m.derived_disc_patches.clear();
    m.extent_payloads.clear();
    m.audio_tracks.clear();
    m.extent_start_sector = 0;
    m.plan = std::move(plan);
    m.committed = true;
    reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_BUILD_DISC_INDEX, nullptr, nullptr);
        // Receives the whole state, so the new plan must already be stored in it and the old
        // tables cleared.
        build_disc_index(m);
        timing.set_ok();
    }
    m.effective_disc_path = std::move(derived);
    // A new plan starts with its writes not yet applied, whatever was done for the previous one.
    m.writes_applied = false;
    m.error.clear();
}

bool commit_inner(RuntimeMods &m, const fs::path &disc, std::string *error, bool launch)
{
    // Runs even when mods are not initialized, so a game that requires particular disc content is
    // held to it with or without mods. Without mods the commit then succeeds without installing a
    // plan.
    if (!required_disc_content_matches(disc, required_disc_sha256(), error, required_disc_fps()))
        return false;
    m.own_view = false;
    if (!m.initialized)
        return true;
    if (!preparation_continues(-1.0f, "Checking selected content", error))
        return false;
    // A launch of the disc measured last reuses its digest; any other commit hashes the disc
    // again, even if the path is the same.
    if (!(launch && disc == m.measured_disc_path)) {
        std::string digest, ignored;
        // A failed measurement is not reported here. It leaves an empty digest, which makes
        // prepare_resources measure a named disc once more and return the error from there.
        if (!measured_disc_digest(disc, digest, &ignored))
            digest.clear();
        m.measured_disc_path = disc;
        m.measured_digest = digest;
    }
    if (!prepare_resources(disc, error, true))
        return false;
    ModResolution resolution;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_RESOLVE, nullptr, nullptr);
        resolution = m.catalog.resolve(m.game_id, m.disc_sha256, m.measured_digest, false);
        if (resolution.ok)
            timing.set_ok();
    }
    // A launch saves the selections and skips the netplay checks; any other commit does the
    // reverse.
    return install_plan(std::move(resolution), launch, !launch, error);
}

} // namespace

bool preparation_continues(float fraction, const std::string &message, std::string *error)
{
    // With no callback set on this thread, or an empty one, there is nobody to cancel and the work
    // goes on. The error text is written only when the callback asks to stop.
    const ModPrepareProgress *progress = active_prepare_progress;
    if (!progress || !*progress)
        return true;
    const bool go_on = (*progress)(fraction, message);
    if (!go_on && error)
        *error = "Preparation canceled.";
    return go_on;
}

bool texture_install_check(const ModPackage &package, const std::string &feature, std::string *error, bool recheck)
{
    const RuntimeMods &m = state();
    // With replacements switched off the textures are not used, so a missing or broken folder must
    // not block the commit.
    if (m.catalog.feature_option_value(package.id, feature, "replacements") == "false")
        return true;
    for (const ModResource &resource : package.resources) {
        if (resource.feature != feature || resource.texture_game_id.empty())
            continue;
        const std::string folder = m.catalog.feature_resource_path(package.id, feature, resource.id).string();
        // The result depends on both the game id and the folder, so a newly bound folder gets its
        // own entry instead of the old folder's result. The line break keeps the two parts apart.
        const std::string key = resource.texture_game_id + "\n" + folder;
        auto &cache = texture_install_status();
        auto found = cache.find(key);
        if (found == cache.end() || recheck) {
            char detail[4096] = {};
            char message[1024] = {};
            const int ok = gpu_hd_textures_validate_install(folder.c_str(), resource.texture_game_id.c_str(), detail,
                                                            sizeof detail, message, sizeof message);
            // Failures are cached too, so calls without recheck repeat the same message without
            // validating the folder again.
            found = cache.insert_or_assign(key, TextureInstallStatus{ok != 0, message}).first;
        }
        if (!found->second.ok) {
            if (error)
                *error = found->second.message;
            return false;
        }
    }
    return true;
}

bool measured_disc_digest(const fs::path &disc, std::string &digest, std::string *error)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_DISC_HASH, nullptr, nullptr);
    // Counts actual attempts on a named disc. The counter keeps the name's pointer, which a string
    // literal satisfies by lasting for the whole run.
    if (!disc.empty())
        psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = disc_content_sha256(disc, digest, error);
    if (ok)
        timing.set_ok();
    return ok;
}

bool prepare_resources(const fs::path &disc, std::string *error, bool measure)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_PREPARE_RESOURCES, nullptr, nullptr);
    RuntimeMods &m = state();
    if (!m.initialized) {
        timing.set_ok();
        return true;
    }
    // Hashes only when the disc differs from the one measured or has no digest yet, so right after
    // a successful measurement in commit_inner this costs nothing. An empty path is not measured.
    if (measure && !disc.empty() && (disc != m.measured_disc_path || m.measured_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, digest, &m.error)) {
            if (error)
                *error = m.error;
            return false;
        }
        // Path and digest are stored together and only after success, so a failed measurement here
        // leaves the earlier pair matching.
        m.measured_disc_path = disc;
        m.measured_digest = digest;
    }
    // Outside a launcher preparation this is an empty callback, and the catalog's preparers get no
    // progress function to call.
    const ModPrepareProgress progress = active_prepare_progress ? *active_prepare_progress : ModPrepareProgress();
    if (!m.catalog.prepare_resources(m.game_id, disc, mod_imports_folder(), &m.error, false, progress)) {
        if (error)
            *error = m.error;
        return false;
    }
    timing.set_ok();
    return true;
}

fs::path raw_image_path(const fs::path &disc, std::string *error)
{
    // Anything but a cue sheet is taken to be the image itself and returned without being opened.
    if (!path_has_extension_ci(disc, ".cue"))
        return disc;
    std::ifstream sheet(disc);
    if (!sheet) {
        if (error)
            *error = "cannot open disc CUE: " + disc.string();
        return {};
    }
    std::string line, name;
    while (std::getline(sheet, line))
        if (cue_file_line_name(line, name))
            return (disc.parent_path() / name).lexically_normal();
    if (error)
        *error = "disc CUE has no source file: " + disc.string();
    return {};
}

bool install_plan(ModResolution resolution, bool persist, bool verify_session, std::string *error)
{
    RuntimeMods &m = state();
    // Copied before any check, so the latest resolution and its errors can be inspected even when
    // the plan is refused and the active one stays.
    m.last_resolution = resolution;
    for (const ModResolution::ImplicitFeature &f : resolution.implicit_features)
        std::printf("velmorant: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    std::string reason;
    // The cheaper checks that need no disc go first; the overlay check, which reads the disc, runs
    // only for a plan that passed them.
    if (!plan_acceptable(m, resolution, verify_session, reason) || !verify_overlays(m, resolution, reason))
        return refuse(m, error, reason);
    fs::path derived;
    // This is the last chance to cancel: after it only the saving of the state can still refuse
    // the plan.
    if (!prepare_derived_disc(resolution, derived, reason) || !preparation_continues(1.0f, "Content ready", &reason))
        return refuse(m, error, reason);
    if (persist) {
        HostLaunchTimingScope timing(HOST_LAUNCH_SAVE_STATE, nullptr, nullptr);
        // Saved after every other refusal and before the plan is replaced. A rejected selection is
        // therefore not written by this call, and a failed save leaves the running plan untouched.
        if (!m.catalog.save_state(&reason))
            return refuse(m, error, reason);
        timing.set_ok();
    }
    commit_plan(m, std::move(resolution), std::move(derived));
    return true;
}

bool mod_runtime_commit(const fs::path &disc, std::string *error, bool launch)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_COMMIT, nullptr, nullptr);
    const bool ok = commit_inner(state(), disc, error, launch);
    if (ok)
        timing.set_ok();
    return ok;
}

bool mod_runtime_prepare_for_launcher(const fs::path &disc, std::string *error, const ModPrepareProgress &progress)
{
    // Restores the previous callback on every way out, exceptions included, so a nested
    // preparation gives the outer one its callback back and no pointer to progress outlives this
    // call.
    struct Restore {
        const ModPrepareProgress *previous;
        ~Restore() { active_prepare_progress = previous; }
    } restore{active_prepare_progress};
    // Set only after the previous pointer was saved above. The variable is per thread, so commits
    // running on other threads do not report to this launcher.
    active_prepare_progress = &progress;
    return mod_runtime_commit(disc, error, true);
}

bool mod_runtime_try_prepare_cached(const fs::path &)
{
    return false;
}

bool mod_runtime_prepare_resources(const fs::path &disc, std::string *error)
{
    return prepare_resources(disc, error, true);
}

} // namespace VelmorantV4
