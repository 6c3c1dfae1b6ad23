// The capture file "overlay_captures.json": the RAM windows that held
// executed code, with their executed and dispatched words, written to a
// temporary file, read back for its signature, kept in the ".d" store and
// moved over the latest file unless a newer snapshot is already there.
#include "capture_internal.h"
#include "overlay_capture.h"

#include "psx_cpu.h"
#include "core/base/psx_fnv.h"
#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the evidence bitmaps and RAM into a JSON array of windows and commits it twice: as a store
// copy named by its hash and as the latest file. overlay_capture_write_current works from live RAM
// and capture_snapshot_write from a copied snapshot; both end in write_and_commit_snapshot. That
// writes and closes a temporary file without a lock, hashes what it reads back, then holds
// commit_mutex for the store copy, the rename and the history record. A path has to be set first,
// which also creates the mutex. The returned signature doubles as the success flag, 0 meaning
// failure.
constexpr char kDefaultName[] = "overlay_captures.json";
constexpr uint32_t kLowPages = 16; // the first 64 KiB

// One bit stands for one 4-byte word of RAM, lowest bit first: address 0x1000C is word 0x4003,
// found in byte 0x800 at bit 3.
bool bit_set(const uint8_t *bitmap, uint32_t word)
{
    return (bitmap[word >> 3] >> (word & 7)) & 1u;
}

bool page_marked(const uint32_t *pages, uint32_t page)
{
    return (pages[page >> 5] >> (page & 31)) & 1u;
}

// Every 3 bytes become 4 characters, and a short tail is padded with '=': the single byte 0x4D
// gives "TQ==". The caller write_window drops the result, because a failed write also sets the
// stream's error flag, which write_windows and finish_file test.
int write_base64(FILE *f, const uint8_t *bytes, uint32_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char chunk[4096];
    size_t n = 0;
    for (uint32_t i = 0; i < length; i += 3) {
        const uint32_t left = length - i;
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? bytes[i + 2] : 0);
        chunk[n++] = kAlphabet[(v >> 18) & 63];
        chunk[n++] = kAlphabet[(v >> 12) & 63];
        chunk[n++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        chunk[n++] = left > 2 ? kAlphabet[v & 63] : '=';
        // The chunk size is a multiple of 4, so it is flushed when exactly full and no group is
        // split between two writes.
        if (n + 4 > sizeof chunk) {
            if (std::fwrite(chunk, 1, n, f) != n)
                return 0;
            n = 0;
        }
    }
    return std::fwrite(chunk, 1, n, f) == n;
}

// The set words of [first_word, end_word) as "0x%08X" strings, each address
// with tag set.
void write_list(FILE *f, const uint8_t *bitmap, uint32_t first_word, uint32_t end_word, uint32_t tag)
{
    std::fputc('[', f);
    const char *sep = "";
    for (uint32_t w = first_word; w < end_word; ++w) {
        if (!bit_set(bitmap, w))
            continue;
        // Word 0x4000 is address 0x10000, printed as 0x80010000 with the tag 0x80000000.
        std::fprintf(f, "%s\"0x%08X\"", sep, (w * 4u) | tag);
        sep = ", ";
    }
    std::fputc(']', f);
}

// offset is a plain RAM offset without segment bits; write_window adds 0x80000000 when it prints
// the load address.
struct Window {
    uint32_t offset, length, guard; // length: the run's bytes, guard excluded
};

void write_window(FILE *f, const Window &w, const uint8_t *dispatch, const uint8_t *segments,
                  const uint8_t *executed, const uint8_t *ram)
{
    // The lists stop at the end of the run, so a set bit in the guard word is not reported
    // although its bytes are in the dump.
    const uint32_t w0 = w.offset / 4, w1 = (w.offset + w.length) / 4;
    std::fputs("  {\n    \"schema\": \"velmorant overlay capture v3\",\n", f);
    std::fprintf(f, "    \"load_addr\": \"0x%08X\",\n", w.offset | 0x80000000u);
    std::fprintf(f, "    \"size\": %u,\n", w.length + w.guard);
    std::fprintf(f, "    \"guard_bytes\": %u,\n", w.guard);
    std::fputs("    \"bytes_b64\": \"", f);
    write_base64(f, ram + w.offset, w.length + w.guard);
    std::fputs("\",\n    \"executed_pcs\": ", f);
    write_list(f, executed, w0, w1, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_pcs\": ", f);
    write_list(f, dispatch, w0, w1, 0x80000000u);
    std::fputs(",\n    \"dispatch_entry_segments\": {\"kuseg\": ", f);
    // segments holds three bitmaps end to end, in the order kuseg, kseg0, kseg1. The tag gives
    // each list the addresses of its own segment.
    write_list(f, segments, w0, w1, 0);
    std::fputs(", \"kseg0\": ", f);
    write_list(f, segments + kCaptureBitmapBytes, w0, w1, 0x80000000u);
    std::fputs(", \"kseg1\": ", f);
    write_list(f, segments + 2 * kCaptureBitmapBytes, w0, w1, 0xA0000000u);
    std::fputs("},\n    \"function_entry_pcs\": [],\n    \"seeds\": ", f);
    write_list(f, dispatch, w0, w1, 0x80000000u);
    std::fputs("\n  }", f);
}

bool run_has_evidence(const uint8_t *dispatch, const uint8_t *executed, uint32_t w0, uint32_t w1)
{
    for (uint32_t w = w0; w < w1; ++w)
        if (bit_set(executed, w) || bit_set(dispatch, w))
            return true;
    return false;
}

// On a read error the result is false and out may hold part of the file, so its contents count
// only after true.
bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A file that can't be read counts as different, which makes store_copy go on to the next name.
bool same_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> there;
    return read_file(path.c_str(), there) && there == bytes;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Step 3: error check, flush, commit to disk and close.
bool finish_file(FILE *f)
{
    // fflush has to come before fsync: it hands the stdio buffer to the kernel, and fsync commits
    // only what the kernel already has.
    bool ok = !std::ferror(f) && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    // fclose stands first in the expression so that the stream is closed even after an earlier
    // failure.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool write_windows(FILE *f, const uint32_t *pages, const uint8_t *dispatch, const uint8_t *segments,
                   const uint8_t *executed, const uint8_t *ram, uint32_t ram_size)
{
    const uint32_t ram_pages = ram_size / kCapturePageBytes;
    const uint32_t low = std::min(kLowPages, ram_pages);
    // The floor is held between the low pages and the end of RAM, so the three ranges never
    // overlap or run backwards; a floor inside the low pages leaves the middle range empty.
    const uint32_t floor = std::min(std::max(g_overlay_region_floor / kCapturePageBytes, low), ram_pages);
    int first = 1;
    std::fputs("[\n", f);
    // A run that crosses one of these bounds is split: marked pages 14 to 18 give one window for
    // 14 and 15 and another starting at page 16. The shared first flag keeps the commas right
    // across the three calls.
    const uint32_t bounds[4] = {0, low, floor, ram_pages};
    for (int r = 0; r < 3; ++r)
        write_json_window(f, bounds[r], bounds[r + 1], &first, pages, dispatch, segments, executed, ram, ram_size);
    std::fputs("\n]\n", f);
    return !std::ferror(f);
}

// Step 5: the ".d" copy; its name in *store. 0 on failure.
bool store_copy(const std::vector<uint8_t> &bytes, uint64_t signature, std::string *store)
{
    const std::string dir = std::string(g_capture.file.path) + ".d";
    *store = dir;
    // A folder left by an earlier write is fine. On other errors *store already holds the folder
    // name for the caller's message.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    char name[64];
    // Content already stored is reused, which makes a retried snapshot harmless here. A file with
    // the same signature but other bytes is left alone, and the new copy takes the suffix -1, then
    // -2 and so on.
    for (unsigned suffix = 0;; ++suffix) {
        if (suffix == 0)
            std::snprintf(name, sizeof name, "%016llX.json", static_cast<unsigned long long>(signature));
        else
            std::snprintf(name, sizeof name, "%016llX-%u.json", static_cast<unsigned long long>(signature), suffix);
        *store = dir + "/" + name;
        if (!exists(*store))
            return psx::atomic_write_file(*store, bytes.data(), bytes.size());
        if (same_file(*store, bytes))
            return true;
    }
}

} // namespace

uint64_t capture_next_sequence(void)
{
    // SDL_AtomicAdd returns the value before the addition, so the first sequence is 1, above the
    // initial latest_commit_seq of 0.
    return static_cast<uint64_t>(SDL_AtomicAdd(&g_capture.file.snapshot_seq, 1)) + 1;
}

// Cuts at the last separator of either kind: "saves/a.json" gives "saves", a bare name gives ".",
// and "/a.json" gives an empty string, to which the caller's own "/" is added.
void capture_path_folder(const char *path, char *out, size_t size)
{
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *cut = back > slash ? back : slash;
    if (!cut) {
        std::snprintf(out, size, ".");
        return;
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(cut - path), 511);
    std::snprintf(out, size, "%.*s", static_cast<int>(n), path);
}

// Marks in out, one bit per page, the pages between the byte addresses first and end that hold at
// least one executed word. With widen the search also takes in one page on each side, but a
// neighbour without executed words stays unmarked.
void capture_executed_pages(uint32_t *out, uint32_t words, const uint8_t *executed, uint32_t first, uint32_t end,
                            int widen)
{
    std::memset(out, 0, words * sizeof(uint32_t));
    end = std::min(end, g_psx_ram_size);
    if (first >= end)
        return;
    uint32_t lo = first / kCapturePageBytes;
    uint32_t hi = (end - 1) / kCapturePageBytes; // inclusive
    if (widen && first >= kCapturePageBytes)
        --lo;
    // The page after hi ends at (hi + 2) pages, so hi grows only if that whole page lies in RAM.
    if (widen && (hi + 2) * kCapturePageBytes <= g_psx_ram_size)
        ++hi;
    for (uint32_t page = lo; page <= hi && page < words * 32; ++page) {
        const uint8_t *bits = executed + page * kCaptureBytesPerPage;
        for (uint32_t i = 0; i < kCaptureBytesPerPage; ++i)
            if (bits[i]) {
                out[page >> 5] |= 1u << (page & 31);
                break;
            }
    }
}

// Joins neighbouring marked pages of [first_page, end_page) into runs and writes one window for
// each run with evidence. *first_window is cleared only once a window is really written, so a
// skipped run leaves no stray comma.
int write_json_window(FILE *f, uint32_t first_page, uint32_t end_page, int *first_window, const uint32_t *pages,
                      const uint8_t *dispatch, const uint8_t *segments, const uint8_t *executed, const uint8_t *ram,
                      uint32_t ram_size)
{
    uint32_t page = first_page;
    while (page < end_page) {
        if (!page_marked(pages, page)) {
            ++page;
            continue;
        }
        const uint32_t e = page;
        while (page < end_page && page_marked(pages, page))
            ++page;
        Window w{e * kCapturePageBytes, (page - e) * kCapturePageBytes, 0};
        // The guard is the word right after the run, left out where the run reaches the end of
        // RAM. One page of 4096 bytes therefore has size 4100 with it.
        if (w.offset + w.length + 4 <= ram_size)
            w.guard = 4;
        if (!run_has_evidence(dispatch, executed, w.offset / 4, (w.offset + w.length) / 4))
            continue;
        if (!*first_window)
            std::fputs(",\n", f);
        *first_window = 0;
        write_window(f, w, dispatch, segments, executed, ram);
    }
    return !std::ferror(f);
}

// Returns the signature only if both the store copy and the latest file are settled. The preserve
// writer relies on this: it queues the snapshot again after a 0.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t *pages, const uint8_t *dispatch,
                                   const uint8_t *segments, const uint8_t *executed, const uint8_t *ram,
                                   uint32_t ram_size, const char *reason, uint64_t sequence)
{
    (void)word_count;
    CaptureFile &cf = g_capture.file;
    if (!cf.commit_mutex || !cf.path[0])
        return 0;
    // The process id and the sequence keep concurrent writers off each other's file, as it is
    // written before the lock is taken. Both numbers have at most 20 digits, so the addition takes
    // up to 46 characters and fits in the extra 64.
    char tmp[kCapturePathBytes + 64];
    std::snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", cf.path, static_cast<unsigned long>(::getpid()),
                  static_cast<unsigned long long>(sequence));
    FILE *f = std::fopen(tmp, "wb");
    if (!f)
        return 0;
    const bool written = write_windows(f, pages, dispatch, segments, executed, ram, ram_size);
    // finish_file is called first so that the file is closed even when the windows could not be
    // written.
    if (!finish_file(f) || !written) {
        std::remove(tmp);
        return 0;
    }
    std::vector<uint8_t> bytes;
    const uint64_t signature = read_file(tmp, bytes) ? psx_fnv1a64(PSX_FNV64_START, bytes.data(), bytes.size()) : 0;
    // 0 is reserved for failure, so an unreadable file and a hash of 0 are handled alike.
    if (signature == 0) {
        std::remove(tmp);
        return 0;
    }

    SDL_LockMutex(cf.commit_mutex);
    std::string store;
    const bool stored = store_copy(bytes, signature, &store);
    if (!stored)
        std::fprintf(stderr, "velmorant: ERROR: additive capture history write failed: %s\n", store.c_str());
    // A newer snapshot already in place keeps its file; a move that failed
    // fails the write, so that it is retried.
    bool latest = true;
    // If snapshot 5 fails, 6 is committed and 5 is then retried, 5 still gets its store copy but
    // leaves the latest file to 6, and that counts as success. The test is strict so that a retry
    // with the same sequence may replace its own file.
    if (sequence < cf.latest_commit_seq) {
        std::remove(tmp);
    } else if (std::rename(tmp, cf.path) == 0) {
        cf.latest_commit_seq = sequence;
    } else {
        latest = false;
        std::remove(tmp);
        std::fprintf(stderr, "velmorant: ERROR: latest capture write failed: %s\n", cf.path);
    }
    // Recorded under the lock, which also keeps two snapshot writers from changing the history's
    // sequence and last signature at once.
    if (stored)
        capture_history_record(reason ? reason : "snapshot", signature, bytes.data(), bytes.size());
    SDL_UnlockMutex(cf.commit_mutex);
    return stored && latest ? signature : 0;
}

uint64_t capture_snapshot_write(PsxCaptureSnapshot *snap, const char *reason)
{
    return write_and_commit_snapshot(snap->word_count, snap->pages, snap->dispatch, snap->segments, snap->executed,
                                     snap->ram, snap->ram_size, reason, snap->sequence);
}

extern "C" {
int overlay_capture_set_path(const char *path)
{
    if (!path || !path[0])
        path = kDefaultName;
    const size_t n = std::strlen(path);
    // A path that is too long is refused whole and the previous one stays in force.
    if (n >= kCapturePathBytes) {
        std::fprintf(stderr, "velmorant: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    std::memcpy(g_capture.file.path, path, n + 1);
    if (!g_capture.file.commit_mutex)
        g_capture.file.commit_mutex = SDL_CreateMutex();
    // The result is not needed here, since preserve_outgoing tries to start the writer again.
    preserve_writer_start();
    return 1;
}

void overlay_capture_set_out_dir(const char *folder)
{
    // The buffer is larger than the longest accepted path, so a folder that is too long still
    // arrives too long and is refused instead of being cut to another path.
    char path[kCapturePathBytes + 32];
    std::snprintf(path, sizeof path, "%s/%s", folder ? folder : ".", kDefaultName);
    overlay_capture_set_path(path);
}

void overlay_capture_init(const char *folder)
{
    overlay_capture_set_out_dir(folder);
}

void overlay_capture_set_enabled(int enabled)
{
    g_capture.file.enabled = enabled != 0;
}

// Writes on the calling thread straight from live RAM and bitmaps, with no copy made. It also
// serves as the fallback when a snapshot can't be queued.
uint64_t overlay_capture_write_current(const char *reason, uint32_t first, uint32_t end, int widen)
{
    if (!capture_activate())
        return 0;
    uint32_t pages[kCapturePageWordsMax];
    const uint32_t words = std::min(dirty_ram_get_bitmap_word_count(), kCapturePageWordsMax);
    capture_executed_pages(pages, words, g_dirty_ram_exec_pc_bitmap, first, end, widen);
    return write_and_commit_snapshot(words, pages, g_dirty_ram_dispatch_pc_bitmap, &g_dirty_ram_dispatch_seg_bitmap[0][0],
                                     g_dirty_ram_exec_pc_bitmap, g_psx_ram, g_psx_ram_size, reason,
                                     capture_next_sequence());
}

uint64_t overlay_capture_write_json(void)
{
    return overlay_capture_write_current("shutdown-or-manual", 0, g_psx_ram_size, 0);
}
}
