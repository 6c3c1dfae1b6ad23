// Selecting, measuring and identifying the image, the texts that report on
// it, and the one-line sidecar files that remember it.
#include "launcher_model.h"
#include "lm_text.h"

#include "devices/checksum/psx_checksum.h"
#include "platform/atomic_file.h"
#include "core/base/text_compare.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr size_t kCopierHeader = 512;
constexpr size_t kNesHeader = 16;
// Longest sidecar path, in characters, that lm_write_sidecar_in_dir accepts.
constexpr size_t kSidecarPathMax = 1099;
constexpr int kHeadlineCut = 63;
constexpr const char *kDefaultSidecar = "rom.cfg";
constexpr const char *kDiscSidecar = "disc.cfg";

const char *noun(const LauncherModel *m)
{
    return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

bool disc_based(const LauncherModel *m)
{
    return m->profile && m->profile->disc_based;
}

// ---- Identification ----

size_t header_skip(const uint8_t *bytes, size_t count)
{
    // A copier header shows up as 512 bytes over a multiple of 1024: 524800 bytes is 512 * 1024 +
    // 512, so 512 are skipped. The digests then cover the game data alone and match whether or not
    // the dump carries the header.
    size_t skip = count % 1024 == kCopierHeader ? kCopierHeader : 0;
    // The NES signature overrides the size rule, so such a file loses just its 16-byte header. The
    // length test comes first and keeps memcmp inside the buffer.
    if (count > kNesHeader && std::memcmp(bytes, "NES\x1A", 4) == 0)
        skip = kNesHeader;
    return skip;
}

// The kind of archive the file is, or null.
const char *archive_kind(const uint8_t *b, size_t n)
{
    // Each signature is compared only after the length check, so very short files are handled. The
    // three ZIP forms are an ordinary archive, an empty one and a split one.
    if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
        ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
        return "ZIP";
    static const uint8_t kSevenZip[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= sizeof kSevenZip && std::memcmp(b, kSevenZip, sizeof kSevenZip) == 0)
        return "7-Zip";
    if (n >= 6 && std::memcmp(b, "Rar!\x1A\x07", 6) == 0)
        return "RAR";
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return "gzip";
    return nullptr;
}

bool given(const char *text)
{
    return text && *text;
}

// A row is a candidate when it gives at least one digest and every digest
// it gives equals the computed one.
bool dump_matches(const LauncherModel *m, const KestalLauncherCKnownDump &row)
{
    const char *mine[] = {m->rom_sha256, m->rom_sha1, m->rom_crc32};
    const char *theirs[] = {row.sha256, row.sha1, row.crc32};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        // A digest the row leaves out is neither a match nor a mismatch. A row with no digests at
        // all ends with any still false, so it can't match every file.
        if (!given(theirs[i]))
            continue;
        if (!text_same_ci(mine[i], theirs[i]))
            return false;
        any = true;
    }
    return any;
}

// Returns the first matching row, except that an accepted match replaces an earlier one that isn't
// accepted. If rows 0 and 2 both match and only row 2 is accepted, row 2 is chosen; once an
// accepted row is held, later matches don't displace it. Null means no row matched.
const KestalLauncherCKnownDump *choose_dump(const LauncherModel *m)
{
    const KestalLauncherCKnownDump *chosen = nullptr;
    for (int i = 0; m->known_dumps && i < m->known_dump_count; ++i) {
        const KestalLauncherCKnownDump &row = m->known_dumps[i];
        if (!dump_matches(m, row))
            continue;
        if (!chosen || (row.accepted && !chosen->accepted))
            chosen = &row;
    }
    return chosen;
}

bool any_accepted_dump(const LauncherModel *m)
{
    for (int i = 0; m->known_dumps && i < m->known_dump_count; ++i)
        if (m->known_dumps[i].accepted)
            return true;
    return false;
}

// Stores the three digest texts; returns the CRC-32.
uint32_t compute_digests(LauncherModel *m, const uint8_t *data, size_t n, uint8_t sha256[32])
{
    kestalui_sha256_compute(data, n, sha256);
    psx_sha256_hex(sha256, m->rom_sha256);
    const uint32_t crc = kestalui_crc32_compute(data, n);
    std::snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);
    uint8_t sha1[20];
    kestalui_sha1_compute(data, n, sha1);
    kestalui_sha1_hex(sha1, m->rom_sha1);
    return crc;
}

void compute_matches(LauncherModel *m, uint32_t crc, const uint8_t sha256[32])
{
    m->crc_match = m->has_crc32 && crc == m->known_crc32;
    m->sha256_match = 0;
    // expected_sha256 is one flat block of 32-byte digests, so digest i starts at byte 32 * i. The
    // SHA-1 list below is an array of hex texts, compared without regard to case.
    for (int i = 0; m->expected_sha256 && i < m->sha256_count; ++i)
        if (std::memcmp(m->expected_sha256 + 32 * i, sha256, 32) == 0)
            m->sha256_match = 1;
    m->sha1_match = 0;
    for (int i = 0; m->expected_sha1 && i < m->sha1_count; ++i)
        if (text_same_ci(m->expected_sha1[i], m->rom_sha1))
            m->sha1_match = 1;
}

// The game has a fingerprint and every kind it has matches.
bool fingerprint_passes(const LauncherModel *m)
{
    const bool has_sha256 = m->expected_sha256 && m->sha256_count > 0;
    const bool has_sha1 = m->expected_sha1 && m->sha1_count > 0;
    if (!m->has_crc32 && !has_sha256 && !has_sha1)
        return false;
    // A kind the game doesn't give can't fail. With a CRC-32 and a SHA-1 list but no SHA-256, both
    // of those must match, and a CRC-32 match alone is not enough.
    return (!m->has_crc32 || m->crc_match) && (!has_sha256 || m->sha256_match) && (!has_sha1 || m->sha1_match);
}

// Runs only after lm_identify_rom has ruled out a verified file, so a chosen row here is a known
// dump that is not accepted. That gives LM_ROM_WRONG with the dump's name; no row gives
// LM_ROM_UNRECOGNIZED.
void report_mismatch(LauncherModel *m, const KestalLauncherCKnownDump *chosen, const uint8_t *data, size_t n)
{
    const char *title = given(m->title) ? m->title : "This game";
    char requirement[LM_REQUIREMENT];
    lm_rom_requirement(m, requirement);
    char *msg = m->rom_message;
    msg[0] = '\0';
    if (!chosen) {
        m->rom_status = LM_ROM_UNRECOGNIZED;
        char described[256] = {};
        // The host may describe the file in its own words. The description counts only if the
        // callback reports success and wrote some text, and the last byte is then forced to zero
        // in case the callback filled the buffer.
        if (m->describe_file && m->describe_file(m->describe_file_user, data, n, described, sizeof described) &&
            described[0]) {
            described[sizeof described - 1] = '\0';
            lm_appendf(msg, LM_MESSAGE, "This file matches no known dump. %s %s needs %s.", described, title,
                       requirement);
        } else {
            lm_appendf(msg, LM_MESSAGE,
                       "This file matches no known dump: it may be another revision or region, a hack, a "
                       "translation or a bad dump. %s needs %s.",
                       title, requirement);
        }
    } else {
        m->rom_status = LM_ROM_WRONG;
        lm_appendf(msg, LM_MESSAGE, "This is %s. %s needs %s.", given(chosen->name) ? chosen->name : "a different ROM",
                   title, requirement);
        if (given(chosen->note))
            lm_appendf(msg, LM_MESSAGE, " %s", chosen->note);
    }
    if (given(m->image_note))
        lm_appendf(msg, LM_MESSAGE, " %s", m->image_note);
}

// ---- Selection ----

void reset_image_state(LauncherModel *m)
{
    m->rom_sha1[0] = m->patched_path[0] = m->patched_sha1[0] = '\0';
    m->rom_name[0] = m->rom_size[0] = m->rom_sha256[0] = m->rom_crc32[0] = '\0';
    m->rom_ident[0] = m->rom_message[0] = '\0';
    m->crc_match = m->sha256_match = m->sha1_match = 0;
    m->rom_status = LM_ROM_UNKNOWN;
}

void fail_unreadable(LauncherModel *m, const char *message)
{
    m->rom_status = LM_ROM_UNREADABLE;
    lm_copy(m->rom_message, message);
}

// Sizes the file and, for cartridges, reads and identifies it whole.
void measure_image(LauncherModel *m)
{
    std::FILE *f = lm_file_opens(m->rom_path) ? std::fopen(m->rom_path, "rb") : nullptr;
    long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // The shift by 17 divides by 131072, the bytes in a megabit, so a file of 1048576 bytes reads
    // "1.00 MB (8 Mbit)". Without a positive size the field stays empty and launcher_model_set_rom
    // puts "--" there.
    if (size > 0)
        std::snprintf(m->rom_size, sizeof m->rom_size, "%.2f MB (%ld Mbit)", static_cast<double>(size) / 1048576.0,
                      (size >> 17) & 0xFFF);
    // Disc images are sized but not read, so they never reach lm_identify_rom from here.
    if (f && size > 0 && !disc_based(m)) {
        std::string bytes;
        // The sizing left the position at the end of the file, so it must go back to the start
        // before reading.
        bool whole = std::fseek(f, 0, SEEK_SET) == 0;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc &) {
            whole = false;
        }
        // A file that shrank since it was sized comes up short here.
        whole = whole && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (whole)
            lm_identify_rom(m, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        else
            fail_unreadable(m, "This file could not be read.");
    }
    // Still unknown at this point means the read above never ran, because reading always ends in a
    // verdict. The open handle tells an empty file from one that couldn't be opened.
    if (!disc_based(m) && m->rom_status == LM_ROM_UNKNOWN)
        fail_unreadable(m, f ? "This file is empty."
                             : "This file could not be opened. It may have been moved or deleted.");
    if (f)
        std::fclose(f);
}

void clear_disc_identity(LauncherModel *m)
{
    m->disc_serial[0] = m->disc_region[0] = m->disc_sha256[0] = m->disc_message[0] = '\0';
    m->disc_identified = 0;
    m->disc_verdict = m->disc_verdict_extra = m->disc_content_ok = 0;
}

void store_disc_identity(LauncherModel *m, const KestalLauncherCDiscVerify &v)
{
    // The verifier's text fields may fill their arrays with no terminating zero, so strnlen bounds
    // each one before it is copied.
    lm_copy(m->disc_serial, std::string(v.serial, strnlen(v.serial, sizeof v.serial)).c_str());
    lm_copy(m->disc_region, std::string(v.region, strnlen(v.region, sizeof v.region)).c_str());
    m->disc_identified = v.identified ? 1 : 0;
    m->disc_verdict = v.verdict;
    m->disc_verdict_extra = v.reserved0;
    m->disc_content_ok = v.content_ok;
    lm_copy(m->disc_sha256, std::string(v.sha256, strnlen(v.sha256, sizeof v.sha256)).c_str());
    lm_copy(m->disc_message, std::string(v.message, strnlen(v.message, sizeof v.message)).c_str());
}

// Disc profiles: the host's verifier judges the disc.
void identify_disc(LauncherModel *m)
{
    // The old disc's identity goes first, so a failed check or an empty selection doesn't leave
    // its serial and verdict on show.
    clear_disc_identity(m);
    if (m->disc_verify && m->rom_selected) {
        KestalLauncherCDiscVerify v;
        // Zeroing the result means that fields the verifier leaves alone read as empty or 0.
        std::memset(&v, 0, sizeof v);
        if (m->disc_verify(m->rom_path, &v)) {
            store_disc_identity(m, v);
            // A handoff request also closes the launcher. The identity is stored before that, so
            // it is in the model when the close is acted on.
            if (v.handoff) {
                m->handoff_request = 1;
                m->pending_action = LM_ACTION_CLOSE;
            }
            return;
        }
    }
    if (!m->rom_selected)
        return;
    // A profile with its own serial lookup has the last word: if the lookup fails, the disc stays
    // unidentified.
    if (m->profile && m->profile->serial_fallback) {
        KestalLauncherCDiscVerify v;
        std::memset(&v, 0, sizeof v);
        if (m->profile->serial_fallback(m->rom_path, &v))
            store_disc_identity(m, v);
        return;
    }
    lm_copy(m->disc_serial, "SCUS-93107");
    lm_copy(m->disc_region, given(m->region) ? m->region : "NTSC-U");
    m->disc_identified = 1;
    m->disc_verdict = 1;
}

// The offer needs an exact CRC-32 match, so this must run after the image has been measured. An
// image that is already patched isn't offered the patch again.
void compute_msu1_offer(LauncherModel *m)
{
    m->msu1_offer = m->offers.msu1 && given(m->msu1_ips_path) && m->rom_selected && m->crc_match && !m->msu1_patched;
}

// ---- Sidecars ----

// Reads a sidecar's first line: a remembered path, relative ones taken
// from the sidecar's own folder. Accepted when that file opens.
bool read_remembered(const std::string &folder, const char *name, char out[LM_CACHED_PATH])
{
    char sidecar[LM_CACHED_PATH];
    if (!lm_cache_candidate_path(folder.empty() ? nullptr : folder.c_str(), name, sidecar, sizeof sidecar))
        return false;
    std::FILE *f = lm_file_opens(sidecar) ? std::fopen(sidecar, "rb") : nullptr;
    if (!f)
        return false;
    char line[LM_CACHED_PATH] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!line[0])
        return false;
    std::string path = line;
    // A relative path is taken from the sidecar's folder: "games/a.bin" in "/opt/x" becomes
    // "/opt/x/games/a.bin". With no folder known it stays relative to the working directory.
    if (path[0] != '/' && !folder.empty())
        path = folder + "/" + path;
    // A path too long for the output is refused, since a shortened one would name a different
    // file.
    if (path.size() >= LM_CACHED_PATH || !lm_file_opens(path.c_str()))
        return false;
    lm_copy(out, LM_CACHED_PATH, path.c_str());
    return true;
}

} // namespace

// Judges the file in a fixed order: verified, archive, unchecked, then mismatch. A match on the
// game's own fingerprint or on an accepted known dump is enough to verify. Null bytes are allowed
// only with a count of 0. rom_ident is written only when a row matches, and launcher_model_set_rom
// clears it before each new image.
void lm_identify_rom(LauncherModel *m, const uint8_t *bytes, size_t count)
{
    if (!m || (!bytes && count))
        return;
    const size_t skip = bytes ? header_skip(bytes, count) : 0;
    const uint8_t *data = bytes ? bytes + skip : bytes;
    const size_t n = count - skip;
    uint8_t sha256[32];
    const uint32_t crc = compute_digests(m, data, n, sha256);
    compute_matches(m, crc, sha256);
    const KestalLauncherCKnownDump *chosen = choose_dump(m);
    if (chosen)
        lm_copy(m->rom_ident, chosen->name);
    m->rom_message[0] = '\0';
    if (fingerprint_passes(m) || (chosen && chosen->accepted)) {
        m->rom_status = LM_ROM_VERIFIED;
        return;
    }
    // Uses the whole file, not the data after the skipped header: an archive whose size happens to
    // leave 512 over a multiple of 1024 would otherwise lose its signature. A file that matches a
    // known dump is never reported as an archive.
    if (const char *kind = !chosen && bytes ? archive_kind(bytes, count) : nullptr) {
        m->rom_status = LM_ROM_ARCHIVE;
        std::snprintf(m->rom_message, sizeof m->rom_message,
                      "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                      kind, noun(m), noun(m));
        return;
    }
    // With nothing to compare against, the file is left unchecked rather than called wrong.
    if (!launcher_model_rom_has_fingerprint(m)) {
        m->rom_status = LM_ROM_UNCHECKED;
        return;
    }
    report_mismatch(m, chosen, data, n);
}

void launcher_model_set_rom(LauncherModel *m, const char *path)
{
    if (!m)
        return;
    // A locked image can't be swapped or cleared, but setting the same path again is let through
    // and measures the file afresh.
    if (m->image_locked && (!path || std::strcmp(path, m->rom_path) != 0))
        return;
    m->rom_selected = path && *path ? 1 : 0;
    lm_copy(m->rom_path, path);
    // The reset must come before the name and size are filled in, as it empties both, and before
    // measure_image, which depends on the unknown status.
    reset_image_state(m);
    lm_copy(m->rom_name, m->rom_selected ? lm_final_component(m->rom_path) : "(none)");
    if (m->rom_selected)
        measure_image(m);
    if (!m->rom_size[0])
        lm_copy(m->rom_size, "--");
    if (m->disc_count >= 1)
        lm_sync_disc_selection(m);
    if (disc_based(m))
        identify_disc(m);
    compute_msu1_offer(m);
    if (m->offers.bios_choice && m->bios_verify_with_user)
        launcher_model_refresh_bios_status(m);
}

int launcher_model_rom_headline(const LauncherModel *m, char *out, size_t size)
{
    if (!m || !out || size == 0)
        return 0;
    // Indexed by rom_status, so the order must follow the LM_ROM_ values. The clamp to 0 to 6
    // keeps any status inside the seven entries, and each entry takes exactly one noun.
    static const char *const kFormats[] = {
        "%s not recognized", "%s verified", "%s not verified", "Wrong %s", "%s not recognized",
        "Archive, not a %s", "%s unreadable",
    };
    int n;
    if (m->rom_status == LM_ROM_UNKNOWN && !m->rom_selected)
        n = std::snprintf(out, size, "No %s loaded", noun(m));
    else
        n = std::snprintf(out, size, kFormats[lm_clamp(m->rom_status, 0, 6)], noun(m));
    // This is the length of the full headline, which can exceed what fitted in out.
    return n < 0 ? 0 : n;
}

int launcher_model_rom_report(const LauncherModel *m, char *out, size_t size)
{
    if (!m || !out || size == 0)
        return 0;
    out[0] = '\0';
    char headline[128];
    launcher_model_rom_headline(m, headline, sizeof headline);
    // Cuts the headline to 63 characters in the report, however long the media noun is.
    headline[kHeadlineCut] = '\0';
    lm_appendf(out, size, "%s: %s\n", m->title ? m->title : "", headline);
    lm_appendf(out, size, "File: %s\n", m->rom_selected ? m->rom_path : "(none)");
    if (m->rom_sha256[0]) {
        lm_appendf(out, size, "SHA-256: %s\n", m->rom_sha256);
        lm_appendf(out, size, "SHA-1: %s\n", m->rom_sha1);
        lm_appendf(out, size, "CRC32: %s\n", m->rom_crc32);
    }
    if (m->rom_ident[0])
        lm_appendf(out, size, "Identified as: %s\n", m->rom_ident);
    char requirement[LM_REQUIREMENT];
    lm_rom_requirement(m, requirement);
    if (requirement[0])
        lm_appendf(out, size, "Required: %s\n", requirement);
    if (m->rom_message[0])
        lm_appendf(out, size, "%s\n", m->rom_message);
    return static_cast<int>(std::strlen(out));
}

// Lists the accepted known dumps joined by " or ", each with its strongest digest, as in "Name A
// (SHA-1 ...) or Name B (CRC32 ...)". If no row is accepted, it falls back to the game's own
// fingerprint and shows only the first expected digest. The text stays empty when there is
// neither, and launcher_model_rom_report then leaves out its "Required" line.
void lm_rom_requirement(const LauncherModel *m, char out[LM_REQUIREMENT])
{
    if (!out)
        return;
    out[0] = '\0';
    if (!m)
        return;
    bool any = false;
    for (int i = 0; m->known_dumps && i < m->known_dump_count; ++i) {
        const KestalLauncherCKnownDump &row = m->known_dumps[i];
        if (!row.accepted)
            continue;
        lm_appendf(out, LM_REQUIREMENT, "%s%s", any ? " or " : "", given(row.name) ? row.name : "the supported ROM");
        if (given(row.sha256))
            lm_appendf(out, LM_REQUIREMENT, " (SHA-256 %s)", row.sha256);
        else if (given(row.sha1))
            lm_appendf(out, LM_REQUIREMENT, " (SHA-1 %s)", row.sha1);
        else if (given(row.crc32))
            lm_appendf(out, LM_REQUIREMENT, " (CRC32 %s)", row.crc32);
        any = true;
    }
    if (any)
        return;
    if (m->expected_sha256 && m->sha256_count > 0) {
        char hex[65];
        psx_sha256_hex(m->expected_sha256, hex);
        lm_appendf(out, LM_REQUIREMENT, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (m->expected_sha1 && m->sha1_count > 0 && m->expected_sha1[0]) {
        lm_appendf(out, LM_REQUIREMENT, "the ROM it was built from (SHA-1 %s)", m->expected_sha1[0]);
    } else if (m->has_crc32) {
        lm_appendf(out, LM_REQUIREMENT, "the ROM it was built from (CRC32 %08X)", m->known_crc32);
    }
}

const char *launcher_model_rom_path(const LauncherModel *m)
{
    return m ? m->rom_path : "";
}

const char *launcher_model_effective_rom_path(const LauncherModel *m)
{
    if (!m)
        return "";
    return m->patched_path[0] ? m->patched_path : m->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel *m)
{
    return m && m->rom_selected && m->rom_status == LM_ROM_VERIFIED;
}

// Broader than fingerprint_passes: an accepted known dump also counts as something to check
// against. lm_identify_rom uses this to choose between an unchecked file and a mismatch.
bool launcher_model_rom_has_fingerprint(const LauncherModel *m)
{
    if (!m)
        return false;
    return m->has_crc32 || (m->expected_sha256 && m->sha256_count > 0) || (m->expected_sha1 && m->sha1_count > 0) ||
           any_accepted_dump(m);
}

int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t size)
{
    if (!name || !*name || !out || size == 0)
        return 0;
    const size_t length = std::strlen(name);
    // A name holding a slash or backslash, or starting like a drive path such as "C:x", is already
    // a path and is used without the folder. A plain "rom.cfg" with folder "/opt/x" becomes
    // "/opt/x/rom.cfg".
    const bool as_is = std::strchr(name, '/') || std::strchr(name, '\\') || (length > 2 && name[1] == ':') ||
                       !folder || !*folder;
    const int n = as_is ? std::snprintf(out, size, "%s", name) : std::snprintf(out, size, "%s/%s", folder, name);
    // snprintf returns the length it needed, so a result of size or more was cut. The partial path
    // is emptied so it can't be opened by mistake.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int lm_try_cached_rom_name(const char *name, char out[LM_CACHED_PATH])
{
    if (!name || !*name || !out)
        return 0;
    // The working folder wins; the program's folder is tried only when the first holds no usable
    // path.
    return read_remembered(lm_working_folder(), name, out) || read_remembered(lm_program_folder(), name, out) ? 1 : 0;
}

int lm_load_cached_rom_path(const KestalLauncherCGameInfo *info, const char *given_path, char out[LM_CACHED_PATH])
{
    if (!out)
        return 0;
    // A given path that opens needs no remembered one, so this returns 0 with out untouched.
    if (lm_file_opens(given_path))
        return 0;
    const char *own = info && given(info->image_sidecar_name) ? info->image_sidecar_name : kDefaultSidecar;
    const char *names[] = {own, kDefaultSidecar, kDiscSidecar};
    for (int i = 0; i < 3; ++i) {
        // Skips a default name that the game's own sidecar already covered. With no name of its
        // own, own is "rom.cfg", so the files tried are "rom.cfg" and then "disc.cfg".
        if (i > 0 && text_same_ci(lm_final_component(own), names[i]))
            continue;
        if (lm_try_cached_rom_name(names[i], out))
            return 1;
    }
    return 0;
}

bool lm_sidecar_can_hold(const char *name, const char *path)
{
    // read_remembered stops at the first carriage return or line feed, so a path holding one would
    // come back shortened. A null path has nothing to lose and passes.
    if (!path || !std::strpbrk(path, "\r\n"))
        return true;
    std::fprintf(stderr, "launcher: not remembered in %s: the path holds a line break, which the file cannot hold\n",
                 name ? name : "");
    return false;
}

bool lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value)
{
    if (!name || !*name)
        return false;
    std::string path;
    if (folder && *folder) {
        path = folder;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
    }
    path += name;
    if (path.size() > kSidecarPathMax)
        return false;
    // An empty value means forget: the sidecar is deleted. Removing a file that isn't there sets
    // no error, so that also returns true.
    if (!value || !*value) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return !ec;
    }
    return psx::atomic_write_file(path, std::string(value) + "\n");
}
