// Save-state slots and their files: the per-BIOS folders with the one-time
// migration of older files, a folder per title inside them (slots saved
// before it are taken in by the title whose program they hold), the slot
// names with disc and mod tokens, and the container, thumbnail and
// residency files. Every file is written beside its
// final name and renamed over it, so a failed write keeps the old slot.
#include "savestate.h"

#include "boot_state.h"
#include "boot_state_internal.h"
#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Caps the root, the BIOS folder and the title folder. With a 511-byte folder,
// "/state_80010000_slot00.hdres" adds 28 bytes and fits kNameBuffer at 539; a mod token adds 70
// more, and at 609 savestate_slot_file refuses the name instead of cutting it.
constexpr size_t kPathMax = 511;
constexpr size_t kNameBuffer = 600;
constexpr uint32_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
// Its presence in the root means migrate_legacy has already run there; deleting it makes the next
// configure scan the root again.
constexpr const char *kMarker = ".pst_bios_isolated";

// One set per process, filled by the setters below. File names are built from it at each use, so a
// changed field redirects later reads and writes at once. The title has to be set before
// savestate_configure, since only that call turns title_token into a folder.
struct SlotState {
    bool configured = false;
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    std::string root;
    std::string bios_token;
    // Zero turns off the recognition of OpenBIOS files in legacy_kind.
    uint32_t openbios_wordsum = 0;
    // Where slot files lie now: the root, the BIOS folder or the title folder. When empty, names
    // are relative to the working directory.
    std::string dir;
    std::string disc_token;
    std::string content_token;
    // Starts true because having no mods is a valid scope; false blocks the naming of every slot.
    bool scope_valid = true;
    std::string title_token;           // the title's folder, empty without a title
    std::vector<uint8_t> title_text;   // the title's program, to recognise older slots by
    uint32_t title_load = 0;           // where that program loads
};

SlotState s;

void make_dir(const std::string &path)
{
    // The error is dropped here; a folder that could not be made shows up later, when
    // savestate_ensure_dir or an fopen fails.
    std::error_code ec;
    if (!path.empty())
        fs::create_directories(path, ec);
}

std::string strip_trailing(std::string path)
{
    // The size test keeps a lone "/" from becoming an empty path; "saves//" becomes "saves".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

bool slot_usable(int slot)
{
    // A rejected mod hash disables the slots altogether, so a state taken with mods is never filed
    // under a name without its mod token.
    return slot >= 0 && slot < SAVESTATE_SLOTS && s.configured && s.scope_valid;
}

// ---- Migration of files from before the per-BIOS folders ----

// The BIOS kind a legacy file was saved under, from its header.
const char *legacy_kind(const fs::path &file)
{
    // Zeroed so that the words below are defined even when the file is short or cannot be opened;
    // the test for 12 bytes read then rejects them.
    uint8_t h[12] = {};
    FILE *f = std::fopen(file.c_str(), "rb");
    size_t got = 0;
    if (f) {
        got = std::fread(h, 1, sizeof h, f);
        std::fclose(f);
    }
    uint32_t w[3];
    std::memcpy(w, h, sizeof w);
    // The header must be complete, of a known version, and carry the configured OpenBIOS word sum.
    // An unreadable file or any other mismatch falls to the second folder.
    const bool openbios = got == 12 && w[0] == BOOT_STATE_MAGIC && w[1] >= BOOT_STATE_MIN_VERSION &&
                          w[1] <= BOOT_STATE_VERSION_MOD_STATE && s.openbios_wordsum != 0 &&
                          w[2] == s.openbios_wordsum;
    // The text is a folder name under the root, so a migrated slot is found again only when the
    // configured BIOS token is the same word.
    return openbios ? "openbios" : "scph1001";
}

void migrate_legacy(const std::string &root)
{
    const std::string marker = root + "/" + kMarker;
    std::error_code ec;
    // One pass per root: files skipped in that pass stay in the root and are not tried again while
    // the marker exists.
    if (fs::exists(marker, ec))
        return;
    make_dir(root);
    // Matches names with neither a disc nor a mod token, and .pst files alone.
    static const std::regex kLegacy("state_[0-9A-Fa-f]{1,8}_slot[0-9]{2}\\.pst");
    int moved = 0, skipped = 0;
    // The list is complete before the first move, because renaming entries and adding folders
    // while iterating could change what the iterator returns.
    std::vector<fs::path> files;
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec))
        if (!e.is_directory(ec) && std::regex_match(e.path().filename().string(), kLegacy))
            files.push_back(e.path());
    for (const fs::path &file : files) {
        const std::string dir = root + "/" + legacy_kind(file);
        make_dir(dir);
        const fs::path to = fs::path(dir) / file.filename();
        std::error_code move_ec;
        // A file already in the BIOS folder wins; without this test the rename would replace it.
        if (fs::exists(to, move_ec)) {
            ++skipped;
            continue;
        }
        fs::rename(file, to, move_ec);
        // The error code converts to true on failure, so a failed rename counts as skipped and its
        // file stays in the root.
        move_ec ? ++skipped : ++moved;
    }
    // If the marker cannot be written, the next configure scans again, which is harmless for files
    // already moved because they are no longer in the root.
    if (FILE *f = std::fopen(marker.c_str(), "wb")) {
        std::fprintf(f, "velmorant-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
        std::fclose(f);
    }
    if (moved > 0 || skipped > 0) {
        std::printf("velmorant: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root.c_str());
        std::fflush(stdout);
    }
}

// Slot files named before disc tokens existed cannot be told apart by disc.
void report_undiscd_files()
{
    static const std::regex kDisc("state_[0-9A-Fa-f]+_disc[0-9]+.*\\.pst");
    static const std::regex kAny("state_.*\\.pst");
    int count = 0;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(s.dir, ec)) {
        const std::string name = e.path().filename().string();
        // A name such as state_80010000_slot01.pst counts, while state_80010000_disc2_slot01.pst
        // does not. Mod tokens after the disc token are accepted by the ".*" in kDisc.
        if (std::regex_match(name, kAny) && !std::regex_match(name, kDisc))
            ++count;
    }
    if (count > 0) {
        std::printf("velmorant: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them "
                    "says which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s.dir.c_str());
        std::fflush(stdout);
    }
}

// ---- Files ----

bool read_whole(const std::string &path, uint64_t max, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Stays -1 when the seek fails, which the range test below rejects.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // An empty file is a failure, so callers never get zero bytes with success. The lower bound is
    // tested first, so a negative size is never cast to a huge unsigned one.
    bool ok = size >= 1 && static_cast<uint64_t>(size) <= max && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    return ok;
}

// Turns every refusal of savestate_slot_file into an empty string, which callers test before
// touching the disk.
std::string slot_name(int slot, const char *ext)
{
    char buf[kNameBuffer];
    return savestate_slot_file(slot, ext, buf, sizeof buf) ? std::string(buf) : std::string();
}

// Makes a rename into path's folder durable. The new name is already what
// every reader sees, so a failure here changes nothing and is not reported.
void sync_folder(const std::string &path)
{
    const fs::path folder = fs::path(path).parent_path();
    // A path without a folder part has an empty parent, and "." then stands for the working
    // directory.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

// ---- Shared with the request module ----

namespace savestate_files {

// The temporary file shares the final file's folder, so the rename stays within one file system.
// Its .tmp ending also keeps a leftover out of the .pst patterns above.
std::string temp_name(const std::string &path)
{
    return path + ".tmp";
}

// Truncates path at once, so callers that replace an existing file pass a temp_name and follow
// with commit.
bool write_file(const std::string &path, const uint8_t *data, size_t len)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = len == 0 || std::fwrite(data, 1, len, f) == len;
    // Closed whether or not the write succeeded, so the handle is not leaked; both results must be
    // good for the file to stay.
    const bool closed = boot_state::close_synced(f);
    if (written && closed)
        return true;
    std::remove(path.c_str());
    return false;
}

// Expects temp to be complete and closed. The rename replaces an old file in one step; the folder
// is synced afterwards because the rename is what has to last. On failure temp is removed and path
// is left as it was.
bool commit(const std::string &temp, const std::string &path)
{
    if (std::rename(temp.c_str(), path.c_str()) == 0) {
        sync_folder(path);
        return true;
    }
    std::remove(temp.c_str());
    return false;
}

// pixels must have room for kThumbPixels words.
void fill_thumb(uint32_t *pixels, uint32_t disabled_argb)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // A display that reports no size is sampled as 320 by 240.
    const uint32_t w = info.width ? static_cast<uint32_t>(info.width) : 320;
    const uint32_t h = info.height ? static_cast<uint32_t>(info.height) : 240;
    // Nearest-pixel sampling. The shift divides by 128 and so spans the full width only while
    // SAVESTATE_THUMB_W is 128: column 127 of a 320-pixel display reads source column 317. The
    // alpha bits are forced on for sampled pixels, whereas disabled_argb is stored exactly as
    // passed.
    for (uint32_t y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (uint32_t x = 0; x < SAVESTATE_THUMB_W; ++x)
            *pixels++ = info.disabled ? disabled_argb
                                      : gpu_display_pixel_argb(&info, (x * w) >> 7, (h * y) / SAVESTATE_THUMB_H) |
                                            0xFF000000u;
}

bool write_thumb(const std::string &path)
{
    // The layout is the header followed by the raw pixel words, and savestate_read_thumb accepts
    // exactly this size.
    std::vector<uint8_t> file(sizeof(savestate_thumb_header) + 4 * kThumbPixels);
    const savestate_thumb_header header = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(file.data(), &header, sizeof header);
    std::vector<uint32_t> pixels(kThumbPixels);
    fill_thumb(pixels.data(), 0xFF000000u);
    std::memcpy(file.data() + sizeof header, pixels.data(), 4 * kThumbPixels);
    return write_file(path, file.data(), file.size());
}

// Writes the residency beside path, or notes that there is none: *has is
// false and any old file is to be removed.
bool write_residency(const std::string &path, bool *has)
{
    uint8_t *blob = nullptr;
    uint64_t len = 0;
    *has = g_savestate_host.hd_residency_save(&blob, &len) != 0;
    // No residency is a success without a file; the caller sees *has and deletes the older one.
    if (!*has)
        return true;
    // A host that claims a residency but gives no bytes is a failure, not an empty file.
    const bool ok = blob && len && write_file(path, blob, static_cast<size_t>(len));
    // The host's buffer passes to this function and must come from malloc; freeing null is
    // allowed.
    std::free(blob);
    return ok;
}

} // namespace savestate_files

namespace {

// ---- The title's folder ----

constexpr size_t kTitleTextMax = 64 * 1024; // the part of the program compared
// For a full 64 KiB of program, 16384 words are compared and at least 14746 must be equal.
constexpr double kSameProgram = 0.9;        // the share of its words a title's own slot holds

// A title id as a folder name: letters, digits, '.', '-' and '_' kept, the
// rest '_'.
std::string title_folder_name(const char *id)
{
    std::string name;
    // A null id gives an empty name, meaning no title. Other ids are cut at 31 characters, and
    // "AB/1 2" becomes "AB_1_2", so an id cannot add a folder level.
    for (const char *p = id; p && *p && name.size() < 31; ++p) {
        const char c = *p;
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name += keep ? c : '_';
    }
    // These two names would lead back to the shared folder or to its parent.
    return name == "." || name == ".." ? std::string() : name;
}

// The whole file, or nothing for one larger than any state.
std::vector<uint8_t> read_whole(const fs::path &file)
{
    std::vector<uint8_t> bytes;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // The size is checked before opening, so an oversized file is not read; a failed size query
    // also yields no bytes.
    FILE *f = !ec && size <= BOOT_STATE_MAX_BYTES ? std::fopen(file.c_str(), "rb") : nullptr;
    if (!f)
        return bytes;
    uint8_t chunk[65536];
    // The second test bounds the buffer even if the file grows after its size was taken.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= BOOT_STATE_MAX_BYTES;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Whether a slot saved before titles had folders belongs to this title: its
// RAM holds this title's program where the program loads (the words of code
// stay as loaded; a share of data words may have changed).
bool holds_this_title(const fs::path &file)
{
    // Less than one word of program leaves nothing to compare.
    if (s.title_text.size() < 4)
        return false;
    const std::vector<uint8_t> state = read_whole(file);
    uint8_t *title = nullptr, *ram = nullptr;
    size_t title_len = 0, ram_len = 0;
    // A title section settles the question by itself, either way; the RAM comparison is for states
    // that have none.
    if (boot_state_section_payload(state.data(), state.size(), BOOT_STATE_SEC_TITLE, &title, &title_len)) {
        const bool same = title_len == s.title_token.size() && std::memcmp(title, s.title_token.data(), title_len) == 0;
        std::free(title);
        return same;
    }
    if (!boot_state_section_payload(state.data(), state.size(), BOOT_STATE_SEC_RAM, &ram, &ram_len))
        return false;
    // Drops the segment bits and keeps the offset within 2 MiB: 0x80010000 becomes 0x10000.
    const size_t at = s.title_load & 0x1FFFFFu;
    // Only the part of the program that lies inside the saved RAM is compared; a load offset past
    // its end leaves zero words.
    const size_t words = at < ram_len ? std::min(s.title_text.size(), ram_len - at) / 4 : 0;
    size_t same = 0;
    for (size_t w = 0; w < words; ++w)
        same += std::memcmp(ram + at + 4 * w, s.title_text.data() + 4 * w, 4) == 0;
    std::free(ram);
    // Without the words > 0 test an empty comparison would pass, since zero matches out of zero
    // meets the share.
    return words > 0 && static_cast<double>(same) >= kSameProgram * static_cast<double>(words);
}

// Moves a slot's files (its state, thumbnail and residency) into the title's
// folder together, or none of them when any has a file of its name there
// already: a slot is never paired with another's picture or residency.
bool take_in(const fs::path &file)
{
    const std::string stem = file.stem().string();
    std::vector<std::pair<fs::path, fs::path>> moves;
    std::error_code ec;
    for (const char *ext : {".pst", ".thumb", ".hdres"}) {
        const fs::path from = file.parent_path() / (stem + ext), to = fs::path(s.dir) / (stem + ext);
        // symlink_status does not follow links, so even a dangling link counts as a taken name.
        // Nothing has moved yet when this returns.
        if (fs::exists(fs::symlink_status(to, ec)))
            return false;
        // A slot may lack a thumbnail or residency; only the files found are moved.
        if (fs::exists(fs::symlink_status(from, ec)))
            moves.emplace_back(from, to);
    }
    for (const auto &[from, to] : moves) {
        fs::rename(from, to, ec);
        if (ec)
            return false;
    }
    return true;
}

// Moves the slots of this title's entry point that lie in the shared folder
// (saved before titles had folders) into the title's folder, each with its
// thumbnail and residency files; another title's stay where they are, for
// that title to take in.
void adopt_older_slots(const std::string &shared)
{
    char prefix[32];
    // Upper-case, eight digits, as savestate_slot_file prints it; a different format would find no
    // slots.
    std::snprintf(prefix, sizeof prefix, "state_%08X", s.entry_pc);
    // Covers the names savestate_slot_file can build for a state, with or without disc and mod
    // tokens, and leaves foreign .pst files alone.
    static const std::regex kSlot("state_[0-9A-F]{8}(_disc[0-9]+)?(_mods_[0-9a-f]{64})?_(slot[0-9]{2}|quick)\\.pst");
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(shared, ec)) {
        const std::string name = e.path().filename().string();
        // rfind from position 0 is a starts-with test.
        if (!e.is_directory(ec) && name.rfind(prefix, 0) == 0 && std::regex_match(name, kSlot))
            found.push_back(e.path());
    }
    int moved = 0;
    // The content test reads the whole state, so it runs only for names that already match the
    // entry point; the files move only after it succeeds.
    for (const fs::path &file : found)
        if (holds_this_title(file) && take_in(file))
            ++moved;
    if (moved > 0)
        std::printf("velmorant: %d save state(s) of %s taken into %s\n", moved, s.title_token.c_str(), s.dir.c_str());
}

// The slots' folder becomes the title's own inside the BIOS's folder.
void scope_to_title()
{
    if (s.title_token.empty() || s.dir.empty())
        return;
    const std::string shared = s.dir, own = shared + "/" + s.title_token;
    // A path over the limit leaves the slots in the shared folder.
    if (own.size() > kPathMax)
        return;
    // Must change before adopt_older_slots runs, because take_in builds its destinations from
    // s.dir; shared keeps the old folder for the scan.
    s.dir = own;
    make_dir(s.dir);
    adopt_older_slots(shared);
}

} // namespace

extern "C" {

// Only stores the title; the folder changes at the next savestate_configure with a root.
void savestate_set_title(const char *id, const uint8_t *text, size_t text_len, uint32_t load_address)
{
    s.title_token = title_folder_name(id);
    // Passes the cleaned name, not the raw id, because holds_this_title compares a state's title
    // section with title_token.
    boot_state_set_title(s.title_token.c_str());
    // A null text adds zero to a null pointer and gives an empty program; a longer one is cut to
    // the compared part.
    s.title_text.assign(text, text + (text ? std::min(text_len, kTitleTextMax) : 0));
    s.title_load = load_address;
}

void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum)
{
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    // Set before the root is looked at: slots stay usable without a root, named relative to the
    // working directory.
    s.configured = true;
    s.root.clear();
    s.bios_token.clear();
    s.dir.clear();
    if (!root || !*root) {
        // Without a root there is no title folder either, so a title set earlier is dropped.
        savestate_set_title(nullptr, nullptr, 0, 0);
        return;
    }
    // Without a BIOS token the root itself holds the slots and no migration runs.
    if (!bios_token || !*bios_token) {
        s.root = strip_trailing(std::string(root).substr(0, kPathMax));
        s.dir = s.root;
        make_dir(s.dir);
        scope_to_title();
        return;
    }
    s.root = strip_trailing(std::string(root).substr(0, kPathMax));
    s.bios_token = std::string(bios_token).substr(0, 31);
    // Has to be in place before migrate_legacy, whose legacy_kind reads it.
    s.openbios_wordsum = openbios_wordsum;
    migrate_legacy(s.root);
    const std::string dir = s.root + "/" + s.bios_token;
    // Falls back to the root when the BIOS folder's path would be too long.
    s.dir = dir.size() <= kPathMax ? dir : s.root;
    make_dir(s.dir);
    scope_to_title();
    // Without a disc token the names lacking one are the current ones, so there is nothing to
    // report. The disc scope must therefore be set before this call for the notice to appear.
    if (!s.disc_token.empty())
        report_undiscd_files();
}

void savestate_set_disc_scope(int disc)
{
    // Disc 2 gives "_disc2"; zero or less means no token.
    s.disc_token = disc > 0 ? "_disc" + std::to_string(disc) : std::string();
}

int savestate_set_content_scope(const char *hash)
{
    bool valid = true;
    std::string token;
    if (hash && *hash) {
        // Exactly 64 lower-case hex digits, the form kSlot in adopt_older_slots expects. Otherwise
        // the token stays empty and scope_valid turns false.
        valid = std::strlen(hash) == 64 && std::strspn(hash, "0123456789abcdef") == 64;
        if (valid)
            token = std::string("_mods_") + hash;
    }
    const bool changed = valid != s.scope_valid || token != s.content_token;
    s.scope_valid = valid;
    s.content_token = token;
    // A pending request holds its slot under the old scope, and the same number now names a
    // different file. Setting the same scope again cancels nothing.
    if (changed)
        savestate_cancel_pending();
    return valid ? 1 : 0;
}

int savestate_slot_file(int slot, const char *extension, char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    // Every refusal from here on leaves an empty string behind.
    buffer[0] = 0;
    if (!slot_usable(slot) || !extension)
        return 0;
    char name[kNameBuffer];
    // With no folder a leading slash would point at the file system's root.
    const char *sep = s.dir.empty() ? "" : "/";
    int n = 0;
    if (slot == SAVESTATE_QUICK_SLOT)
        n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_quick.%s", s.dir.c_str(), sep, s.entry_pc,
                          s.disc_token.c_str(), s.content_token.c_str(), extension);
    else
        n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02d.%s", s.dir.c_str(), sep, s.entry_pc,
                          s.disc_token.c_str(), s.content_token.c_str(), slot, extension);
    // A name that does not fit is refused, since a shortened one could name some other file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof name || static_cast<size_t>(n) >= size)
        return 0;
    std::memcpy(buffer, name, static_cast<size_t>(n) + 1);
    return 1;
}

int savestate_slot_path(int slot, char *buffer, size_t size)
{
    return savestate_slot_file(slot, "pst", buffer, size);
}

int savestate_slot_number(int slot)
{
    // Indexes and file names count from 0, the shown number from 1: index 3 is "_slot03" on disk
    // and "slot 4" in messages.
    return slot + 1;
}

savestate_slot_label savestate_slot_name(int slot)
{
    savestate_slot_label label;
    if (slot == SAVESTATE_QUICK_SLOT)
        std::snprintf(label.text, sizeof label.text, "quick slot");
    else
        std::snprintf(label.text, sizeof label.text, "slot %d", savestate_slot_number(slot));
    return label;
}

int savestate_slot_exists(int slot)
{
    time_t t;
    return savestate_slot_mtime(slot, &t);
}

int savestate_slot_mtime(int slot, time_t *out)
{
    if (out)
        *out = 0;
    const std::string path = slot_name(slot, "pst");
    struct stat st;
    // Only a regular file with content counts as a slot; whether its content can be loaded is for
    // savestate_slot_compatible.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    if (out)
        *out = st.st_mtime;
    return 1;
}

int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len)
{
    if (!out_data || !out_len)
        return 0;
    *out_data = nullptr;
    *out_len = 0;
    std::vector<uint8_t> bytes;
    const std::string path = slot_name(slot, "pst");
    // Larger files are refused: the limit is 16777216 bytes.
    if (path.empty() || !read_whole(path, 16u << 20, bytes))
        return 0;
    // Allocated with malloc because the caller owns the copy and frees it with free. The size is
    // at least 1, since read_whole fails on an empty file.
    auto *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
    if (!copy)
        return 0;
    std::memcpy(copy, bytes.data(), bytes.size());
    *out_data = copy;
    *out_len = bytes.size();
    return 1;
}

int savestate_ensure_dir(char *reason, size_t size)
{
    if (reason && size)
        reason[0] = 0;
    std::error_code ec;
    // An empty folder means the working directory, which needs no creating.
    if (s.dir.empty() || fs::is_directory(s.dir, ec))
        return 1;
    fs::create_directories(s.dir, ec);
    if (!ec)
        return 1;
    if (reason && size)
        std::snprintf(reason, size, "cannot make the folder %s: %s", s.dir.c_str(), ec.message().c_str());
    return 0;
}

int savestate_write_slot(int slot, const uint8_t *data, size_t len)
{
    const std::string path = slot_name(slot, "pst");
    if (path.empty()) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
                     slot, s.dir.c_str(), s.configured ? 1 : 0);
        return 0;
    }
    char why[640];
    // Checked at each write, as the folder may have been removed since savestate_configure, which
    // also ignores a failure to make it.
    if (!savestate_ensure_dir(why, sizeof why)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed: %s\n", slot, why);
        return 0;
    }
    const std::string temp = savestate_files::temp_name(path);
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", temp.c_str(), std::strerror(errno));
        return 0;
    }
    // A length of zero skips fwrite and data; the resulting empty file does not count as a slot in
    // savestate_slot_mtime.
    const size_t written = len ? std::fwrite(data, 1, len, f) : 0;
    if (written != len) {
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", temp.c_str(), written, len,
                     std::strerror(errno));
        std::fclose(f);
        std::remove(temp.c_str());
        return 0;
    }
    if (!boot_state::close_synced(f)) {
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", temp.c_str(),
                     std::strerror(errno));
        std::remove(temp.c_str());
        return 0;
    }
    if (!savestate_files::commit(temp, path)) {
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path.c_str(),
                     std::strerror(errno));
        return 0;
    }
    return 1;
}

int savestate_slot_compatible(int slot, char *reason, size_t size)
{
    auto say = [&](const char *text) {
        if (reason && size)
            std::snprintf(reason, size, "%s", text);
    };
    if (!s.configured) {
        say("not_configured");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &data, &len)) {
        // Also the answer for an empty or oversized file and for a slot whose name is refused.
        say("missing");
        return 0;
    }
    // Compares against the checksum and entry point given to savestate_configure; from here the
    // reason text comes from the check itself.
    const int ok = boot_state_check_buffer(data, len, s.bios_checksum, s.entry_pc, reason, size);
    std::free(data);
    return ok;
}

int savestate_capture_thumb(int slot)
{
    const std::string path = slot_name(slot, "thumb");
    if (path.empty())
        return 0;
    const std::string temp = savestate_files::temp_name(path);
    // Commits only after a complete write; write_file removes its own partial file. The folder is
    // not made here, so it has to exist already.
    return savestate_files::write_thumb(temp) && savestate_files::commit(temp, path) ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t *pixels, uint32_t width, uint32_t height)
{
    // Nothing is scaled: the caller must ask for exactly the stored size.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H)
        return 0;
    const std::string path = slot_name(slot, "thumb");
    std::vector<uint8_t> file;
    const size_t want = sizeof(savestate_thumb_header) + 4 * kThumbPixels;
    // read_whole rejects a longer file and the size comparison a shorter one, so the copies below
    // stay in bounds.
    if (path.empty() || !read_whole(path, want, file) || file.size() != want)
        return 0;
    savestate_thumb_header h;
    std::memcpy(&h, file.data(), sizeof h);
    if (h.magic != SAVESTATE_THUMB_MAGIC || h.width != SAVESTATE_THUMB_W || h.height != SAVESTATE_THUMB_H)
        return 0;
    std::memcpy(pixels, file.data() + sizeof h, 4 * kThumbPixels);
    return 1;
}

int savestate_write_hd_residency(int slot)
{
    const std::string path = slot_name(slot, "hdres");
    if (path.empty())
        return 0;
    const std::string temp = savestate_files::temp_name(path);
    bool has = false;
    if (!savestate_files::write_residency(temp, &has))
        return 0;
    if (!has) {
        // An old residency left here would be loaded with the new state, which it does not belong
        // to.
        std::remove(path.c_str());
        return 1;
    }
    return savestate_files::commit(temp, path) ? 1 : 0;
}

void savestate_read_hd_residency(int slot)
{
    const std::string path = slot_name(slot, "hdres");
    std::vector<uint8_t> blob;
    // A slot without a residency file is normal and passes silently.
    if (path.empty() || !read_whole(path, BOOT_STATE_MAX_BYTES, blob))
        return;
    // A refusal is only logged, so the caller's load is not affected by it.
    if (!g_savestate_host.hd_residency_load(blob.data(), blob.size()))
        std::fprintf(stderr,
                     "savestate: %s HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     savestate_slot_name(slot).text);
}

const char *savestate_dir(void)
{
    // Points into the shared state and may become invalid at the next savestate_configure; copy it
    // to keep it.
    return s.dir.c_str();
}

const char *savestate_root_dir(void)
{
    return s.root.c_str();
}

const char *savestate_bios_token(void)
{
    return s.bios_token.c_str();
}

uint32_t savestate_openbios_wordsum(void)
{
    return s.openbios_wordsum;
}

void savestate_get_integrity(uint32_t *bios, uint32_t *entry)
{
    if (bios)
        *bios = s.bios_checksum;
    if (entry)
        *entry = s.entry_pc;
}

int savestate_configured(void)
{
    return s.configured ? 1 : 0;
}

int savestate_content_scope_valid(void)
{
    return s.scope_valid ? 1 : 0;
}
}
