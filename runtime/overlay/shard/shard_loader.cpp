// The shard loader: the cache scan and its lazy manifest index, loading a
// library after its manifest and RAM ranges were checked, candidate
// registration and validity, on-demand loading, and the native blocklist.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/base/psx_env.h"
#include "core/bios/bios_module.h"
#include "core/bus/code_tracking.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_loader.h"
#include "platform/shared_library.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace shard {

// Created by the first call of state() and freed by overlay_loader_shutdown. Functions that must
// answer without creating it, such as the getters, test this pointer instead of calling state().
State *g_shard = nullptr;
std::atomic<uint32_t> g_native_inprogress{0};
namespace {
// Candidates keep plain function pointers into these images, so a library may be closed only
// together with the candidate table, as overlay_loader_shutdown does.
std::vector<psx::SharedLibrary> s_libraries; // every library that registered, kept loaded
}

// The zero fill is part of the design: a zero address marks a free index cell, a zero link ends a
// lazy chain, and a zero loaded_check means that the row was not looked up yet.
State &state()
{
    if (!g_shard)
        g_shard = static_cast<State *>(std::calloc(1, sizeof(State)));
    return *g_shard;
}

// Keeps one message: each call overwrites the one before, and text longer than the buffer is cut.
// overlay_loader_last_msg hands out this same buffer.
void log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(state().last_msg, sizeof state().last_msg, format, args);
    va_end(args);
}

uint32_t pagegen_sum(const uint32_t *starts, const uint32_t *lengths, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += overlay_watch_pagegen_sum(starts[i] & 0x1FFFFFFFu, lengths[i]);
    return sum;
}

// Paths compared ignoring case, with "/" and "\\" alike.
namespace {

// A path character as paths compare: ASCII letters in lower case, "\\" as "/".
char path_fold(char c)
{
    if (c == '\\')
        return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Folding keeps the length, and the libraries of one folder differ in their
// names: compared from the end, two paths of a full cache index part within
// a few characters.
bool same_path(const char *a, const char *b)
{
    size_t n = std::strlen(a);
    if (std::strlen(b) != n)
        return false;
    while (n-- > 0)
        if (path_fold(a[n]) != path_fold(b[n]))
            return false;
    return true;
}

bool path_is_loaded(const char *path)
{
    State &s = state();
    for (int i = 0; i < s.nloaded; ++i)
        if (same_path(s.loaded[i], path))
            return true;
    return false;
}

namespace {

constexpr uint32_t kRam = 0x800000;
// Part of the cache folder's name, as "cg18_...": with another number the loader looks in another
// folder and no longer sees the existing shards.
constexpr int kCodegenGeneration = 18;

// The multiplier is odd, so two addresses start at the same slot exactly when their low 16 bits
// agree: 0x10000 and 0x20000 both start at slot 0. Linear probing in cand_register and cand_head
// sorts such clashes out.
uint32_t index_slot(uint32_t phys)
{
    return (phys * 31153u) & 0xFFFFu;
}

// One bit for each aligned word of the 8 MB range. For 0x12344 the byte is 0x12344 >> 5 = 0x91A
// and the bit is (0x12344 >> 2) & 7 = 1. overlay_loader_is_candidate repeats this arithmetic, so
// both must change together. Unaligned or higher addresses are dropped silently.
void set_exact_bit(uint32_t phys)
{
    if (phys < kRam && !(phys & 3))
        state().exact_bits[phys >> 5] |= static_cast<uint8_t>(1u << ((phys >> 2) & 7));
}

int find_row(const char *path)
{
    State &s = state();
    for (int i = 0; i < s.rows_n; ++i)
        if (same_path(s.rows[i].path, path))
            return i;
    return -1;
}

// The row's library is in the loaded-library list, computed again only
// when the list has grown.
bool row_loaded(CacheRow &r)
{
    // The count plus one is stored, so the zero of a fresh row never looks like a finished check,
    // even while no library is loaded (n = 0 stores 1). The list only grows between init and
    // shutdown, so an equal count means an unchanged list.
    const int n = state().nloaded;
    if (r.loaded_check != n + 1) {
        r.loaded = path_is_loaded(r.path);
        r.loaded_check = n + 1;
    }
    return r.loaded != 0;
}

// The marker text must lie within the first 255 bytes of the companion file. A file that is absent
// or cannot be opened simply makes the library an ordinary one.
bool resident_marker(const char *library)
{
    char path[kPathBytes + 16];
    shard_companion_path(library, ".resident", path, sizeof path);
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    char text[256] = {};
    const size_t n = std::fread(text, 1, 255, f);
    std::fclose(f);
    text[n] = '\0';
    return std::strstr(text, "velmorant bios resident shard v1") != nullptr;
}

// Appends rows for the files whose names parse as shards. A repeated scan adds only paths not seen
// yet, so known rows keep their rejected and suppressed flags and their row numbers.
void scan_one_cache_dir(const char *folder, uint8_t tier)
{
    State &s = state();
    DIR *d = ::opendir(folder);
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        if (!psx_overlay_cache_name_parse(e->d_name, nullptr, nullptr))
            continue;
        char path[kPathBytes];
        std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        if (find_row(path) >= 0)
            continue;
        if (s.rows_n >= kCacheCap) {
            log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                kCacheCap, folder);
            break;
        }
        CacheRow &r = s.rows[s.rows_n++];
        // The row starts from zero because not matched, not rejected, not suppressed and never
        // checked for loading are all encoded as 0.
        std::memset(&r, 0, sizeof r);
        psx_overlay_cache_name_parse(e->d_name, &r.region, &r.identity);
        r.segment = shard_folder_segment(path);
        struct stat st;
        // A file whose time cannot be read gets 0 and so counts as the oldest when better_row
        // compares rows of one tier.
        r.write_time = ::stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_mtime) : 0;
        r.tier = tier;
        r.resident = resident_marker(path);
        std::snprintf(r.path, sizeof r.path, "%s", path);
    }
    ::closedir(d);
}

// Reads a row's manifest into the lazy index; false when the index is full.
bool index_row(int row)
{
    State &s = state();
    CacheRow &r = s.rows[row];
    char manifest[kPathBytes + 16];
    shard_companion_path(r.path, ".ranges", manifest, sizeof manifest);
    int count = 0;
    uint32_t segment = 0;
    PsxOverlayManifestEntry *entries = parse_manifest(manifest, &count, nullptr, nullptr, nullptr, &segment);
    // An unreadable manifest does not stop the scan: true means only that there is still room. A
    // new row then keeps matched and entries at 0, which row_loadable refuses.
    if (!entries)
        return true;
    bool room = true;
    if (segment != r.segment) {
        log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", manifest, segment,
            r.segment);
    } else {
        r.matched = 1;
        r.entries = count;
        for (int i = 0; i < count && room; ++i) {
            const PsxOverlayManifestEntry &e = entries[i];
            // An entry without ranges has nothing to compare with RAM. It is not counted in
            // indexed, so whole_library_matches will refuse the library, since indexed then falls
            // short of entries.
            if (e.count < 1)
                continue;
            set_exact_bit(e.entry & 0x1FFFFFFFu);
            // The false result ends the loop in scan_cache_dir. This row stays partly indexed:
            // single functions can still lead to it, but it cannot pass as a wholly matching
            // library.
            if (s.lazy_n >= kLazyCap) {
                s.lazy_overflow = 1;
                room = false;
                break;
            }
            ++r.indexed;
            // The ranges are watched before the library is loaded, because lazy_matches already
            // relies on the page generations to notice that the bytes have changed.
            for (int k = 0; k < e.count; ++k)
                overlay_watch_set_range(e.starts[k] & 0x1FFFFFFFu, e.lengths[k]);
            room = lazy_index_add(row, e);
        }
    }
    std::free(entries);
    return room;
}

// Builds root/game/tier/arch/cg18_<codegen hash>_gc<config hash>_f0. Both hashes are in the name,
// so shards made for another code generator or configuration land in a folder that this build does
// not scan.
void tag_folder(const char *tier, char *out, size_t capacity)
{
    std::snprintf(out, capacity, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", state().root, state().game, tier,
                  overlay_loader_arch_abi(), kCodegenGeneration, overlay_loader_codegen_hash(), state().config_hash,
                  0u);
}

// Loads a library only to ask its ABI; the value, 0 when it does not load
// or lacks the export.
uint32_t library_abi(const char *path)
{
    psx::SharedLibrary lib;
    std::string error;
    if (!psx::library_open(path, &lib, &error))
        return 0;
    const auto abi = reinterpret_cast<uint32_t (*)(void)>(psx::library_symbol(lib, "overlay_abi"));
    const uint32_t value = abi ? abi() : 0;
    psx::library_close(&lib);
    return value;
}

// The ABI is in the marker's name, so a marker left by a build with another ABI does not count and
// the folder is swept again.
void abi_marker_path(const char *folder, char *out, size_t capacity)
{
    std::snprintf(out, capacity, "%s/.abi_%08x.ok", folder, PSX_OVERLAY_ABI);
}

// Drops the folder's rows (from first on) whose library has another ABI,
// unless the folder's marker says it was swept; marks a clean sweep.
void abi_preflight_sweep(const char *folder, int first)
{
    State &s = state();
    char marker[kPathBytes + 32];
    abi_marker_path(folder, marker, sizeof marker);
    struct stat st;
    // A marker also skips libraries added after the sweep. That is acceptable because load_one_dll
    // asks each library for its ABI again before using it.
    if (::stat(folder, &st) != 0 || ::stat(marker, &st) == 0)
        return;
    int rejected = 0;
    for (int i = first; i < s.rows_n;) {
        if (library_abi(s.rows[i].path) == PSX_OVERLAY_ABI) {
            ++i;
            continue;
        }
        // The last row moves into the gap and i stays put, so the moved row is tested next. With
        // rows 5, 6, 7 and a bad row 5, row 7 becomes row 5 and is checked before row 6. Row
        // numbers may change here only because scan_cache_dir builds the lazy index after all
        // sweeps.
        s.rows[i] = s.rows[--s.rows_n];
        ++rejected;
    }
    // After a rejection no marker is written. The stale files are still on disk and would be
    // listed again by the next scan, so that scan has to sweep again.
    if (rejected) {
        log("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, s.rows_n - first, folder);
        return;
    }
    if (std::FILE *f = std::fopen(marker, "wb"))
        std::fclose(f);
}

// The row count taken before the scan limits the sweep to the rows this folder has just added;
// rows from earlier folders or scans are not touched.
void scan_swept(const char *folder, uint8_t tier)
{
    const int first = state().rows_n;
    scan_one_cache_dir(folder, tier);
    abi_preflight_sweep(folder, first);
}

bool folder_has_shards(const char *folder)
{
    DIR *d = ::opendir(folder);
    if (!d)
        return false;
    bool found = false;
    while (dirent *e = ::readdir(d))
        found = found || psx_overlay_cache_name_parse(e->d_name, nullptr, nullptr);
    ::closedir(d);
    return found;
}

// Shards under another tag folder of the tier: this build reads none of
// them.
void warn_on_cgtag_mismatch(const char *tier)
{
    State &s = state();
    char own[kPathBytes], arch[kPathBytes];
    tag_folder(tier, own, sizeof own);
    std::snprintf(arch, sizeof arch, "%s/%s/%s/%s", s.root, s.game, tier, overlay_loader_arch_abi());
    const char *own_name = std::strrchr(own, '/') + 1;
    DIR *d = ::opendir(arch);
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        char inner[kPathBytes * 2];
        std::snprintf(inner, sizeof inner, "%s/%s", arch, e->d_name);
        // Only another "cg" folder that really holds shards is worth a warning; empty tag folders
        // are passed over.
        if (std::strncmp(e->d_name, "cg", 2) != 0 || std::strcmp(e->d_name, own_name) == 0 || !folder_has_shards(inner))
            continue;
        log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile "
            "is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run INTERPRETED "
            "(slow). Fix overlay_autocompile_cmd's --vidazeiler/--runtime-include to match THIS build's framework.",
            tier, own_name, tier, e->d_name);
    }
    ::closedir(d);
}

void print_inventory()
{
    const State &s = state();
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s.rows_n,
                 overlay_loader_arch_abi());
    for (int i = 0; i < s.rows_n; ++i) {
        const char *slash = std::strrchr(s.rows[i].path, '/');
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : s.rows[i].path,
                     s.rows[i].region, s.rows[i].indexed, s.rows[i].resident ? ", BIOS-resident" : "");
    }
}

bool lazy_matches(LazyRow &l)
{
    // An entry that fails the structure check is refused before its ranges are read, since count,
    // starts and lengths cannot be relied on.
    if (!man_structurally_valid(&l.e)) {
        l.state = 1;
        return false;
    }
    const uint32_t sum = pagegen_sum(l.e.starts, l.e.lengths, l.e.count);
    // state is 0 for a match, 1 for a mismatch and 255 when no comparison was made yet, in which
    // case gen means nothing. With an equal sum the last answer is repeated, whether good or bad,
    // so a mismatch is not compared again until one of its pages changes.
    if (l.state != 255 && sum == l.gen)
        return l.state == 0;
    l.gen = sum;
    l.state = shard_entry_matches_ram(&l.e) ? 0 : 1;
    return l.state == 0;
}

// The path lookup comes last because it may search the whole list of loaded libraries; the flags
// before it settle most refusals for free.
bool row_loadable(CacheRow &r)
{
    return r.matched && !r.rejected && !r.suppressed && r.entries > 0 && !row_loaded(r);
}

// Every lazy row of a library matches live RAM.
bool whole_library_matches(int row)
{
    State &s = state();
    // Functions missing from the index cannot be checked, so an incomplete row never counts as
    // matching. A row with no entries at all would pass here, which is why the callers make sure
    // that entries is above 0.
    if (s.rows[row].indexed != s.rows[row].entries)
        return false;
    bool all = true;
    // Links hold the lazy row's number plus one, with 0 as the end. The call stands before "&&
    // all" so that every row's cached verdict is refreshed even after the first mismatch.
    for (int32_t k = s.lazy_library_head[row]; k; k = s.lazy[k - 1].next_library)
        all = lazy_matches(s.lazy[k - 1]) && all;
    return all;
}

// Tier decides first, then the newer file, then the path. The path makes the order strict, so the
// choice does not depend on the order in which the folder was read. A negative b means that
// nothing has been chosen yet.
bool better_row(int a, int b)
{
    if (b < 0)
        return true;
    const CacheRow &x = state().rows[a], &y = state().rows[b];
    if (x.tier != y.tier)
        return x.tier > y.tier;
    if (x.write_time != y.write_time)
        return x.write_time > y.write_time;
    return std::strcmp(x.path, y.path) > 0;
}

// Applies the validity rule; true when the candidate may run now.
bool candidate_valid(Candidate &c)
{
    State &s = state();
    // State 0 is valid and 1 is stale, and these two can change into each other. State 2 is final:
    // such a candidate is refused without looking at RAM.
    if (c.state == 2)
        return false;
    const uint32_t sum = pagegen_sum(c.starts, c.lengths, c.count);
    // The pages have not changed since the last verdict, so that verdict stands, for a stale
    // candidate as well as for a valid one.
    if (sum == c.val_gen) {
        if (c.state == 0)
            ++s.n.gen_fastpath;
        return c.state == 0;
    }
    ++s.n.rehashes;
    s.n.last_crc = shard_ranges_crc(c.starts, c.lengths, c.count);
    // Recorded even when the check below fails. Otherwise a stale candidate would be hashed again
    // on every call while RAM stays the same.
    c.val_gen = sum;
    // Matching bytes alone are not enough: the delay slots must lie within the hashed ranges too,
    // or an instruction outside the CRC could change unnoticed.
    const bool ok = s.n.last_crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lengths, c.count);
    // When the guest loads the same overlay back into RAM, a stale candidate becomes usable again
    // without reloading its library.
    if (ok && c.state == 1) {
        c.state = 0;
        ++s.n.revalidations;
        ++s.n.valid_count;
    } else if (!ok) {
        ++s.n.rehash_miss;
        ++s.n.stale_blocked;
        if (c.state == 0) {
            c.state = 1;
            ++s.n.invalidations;
            if (s.n.valid_count)
                --s.n.valid_count;
        }
    }
    return ok;
}

// 2 when a component of the path is "gcc", 1 when one is "tcc" (either
// case), else 0.
uint8_t path_tier(const char *path)
{
    uint8_t tier = 0;
    for (const char *p = path; *p;) {
        const char *end = p + std::strcspn(p, "/\\");
        const size_t n = static_cast<size_t>(end - p);
        if (n == 3 && strncasecmp(p, "gcc", 3) == 0)
            return 2;
        // No return here, as a later "gcc" component still wins: "tcc/old/gcc/a.dll" gives 2.
        if (n == 3 && strncasecmp(p, "tcc", 3) == 0)
            tier = 1;
        p = *end ? end + 1 : end;
    }
    return tier;
}

// Called once for each attempt that got past the early refusals, so failed loads count towards the
// times as well.
void note_load_time(std::chrono::steady_clock::time_point started)
{
    auto &t = state().load_time;
    t.last_us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    t.total_us += t.last_us;
    t.max_us = t.last_us > t.max_us ? t.last_us : t.max_us;
}

// The candidate room a cached library needs before it is loaded; a library
// that does not fit is suppressed for good (and warmed images released).
bool room_for_row(int row, int count, const char *path)
{
    State &s = state();
    CacheRow &r = s.rows[row];
    if (r.suppressed)
        return false;
    // With a full table the indexed count is used, or at least 1, so the demand always exceeds the
    // zero free rows and the library is refused. With 10 rows free, a library of 12 candidates is
    // suppressed while a later one of 8 still loads.
    int demand = count;
    if (s.cand_n >= kCandCap)
        demand = r.indexed ? r.indexed : (r.entries > 1 ? r.entries : 1);
    const int free_rows = kCandCap - s.cand_n;
    if (demand <= free_rows)
        return true;
    // The first time the table is completely full no further library can fit, so all warmed images
    // are released at once. When this library is merely too big, only its own image goes, since
    // smaller ones may still be loaded.
    if (s.cand_n >= kCandCap && !s.capacity_drop) {
        s.capacity_drop = 1;
        warm_release_all();
    } else {
        warm_release(row);
    }
    r.suppressed = 1;
    s.n.overflow += static_cast<uint64_t>(demand);
    log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
        "coverage is falling back to the interpreter",
        kCandCap, path, demand, free_rows);
    return false;
}

// What makes two libraries the same bundle: pair id, tier, provenance and the complete manifest.
// The id alone is not taken as proof.
struct LoadedPair {
    uint64_t id;
    std::vector<PsxOverlayManifestEntry> entries;
    uint8_t tier;
    int provenance;
};
// Kept outside State because its vectors need construction, which zeroed memory from calloc does
// not give them. It therefore has to be cleared separately on shutdown.
std::vector<LoadedPair> s_pairs; // at most kCacheCap

// The bytes of whole entries are compared, including range slots beyond count. A difference
// anywhere makes the pairs distinct, and the second library is then loaded in its own right.
bool same_entries(const LoadedPair &p, const PsxOverlayManifestEntry *entries, int count)
{
    return p.entries.size() == static_cast<size_t>(count) &&
           std::memcmp(p.entries.data(), entries, sizeof(PsxOverlayManifestEntry) * static_cast<size_t>(count)) == 0;
}

// The start of the overlay region around phys: its page, extended down
// over the dirty pages below it to the floor; noted in the checked list.
uint32_t recover_region(uint32_t phys)
{
    State &s = state();
    const uint32_t page = phys >> 12, floor_page = g_overlay_region_floor >> 12;
    // Below 0x10000 the walk may go down to page 0. At or above the overlay floor it stops at that
    // floor, and in between at page 16, which is address 0x10000. The floor is thus never above
    // the starting page.
    const uint32_t floor = phys < 0x10000u ? 0 : page >= floor_page ? floor_page : 16;
    uint32_t start = page;
    // The bitmap holds 32 pages to a word. For phys 0x123456 the page is 0x123; page 0x122 is bit
    // 2 of word 9. If pages 0x122 and 0x121 are dirty and 0x120 is not, the region starts at
    // 0x121000.
    while (start > floor && (dirty_ram_get_bitmap_word((start - 1) / 32) >> ((start - 1) % 32) & 1u))
        --start;
    const uint32_t region = start << 12;
    bool seen = false;
    for (int i = 0; i < s.nchecked && !seen; ++i)
        seen = s.checked[i] == region;
    // A full list only stops the noting; the region is returned all the same.
    if (!seen && s.nchecked < kCheckedCap)
        s.checked[s.nchecked++] = region;
    return region;
}

bool covers(const PsxOverlayManifestEntry &e, uint32_t phys)
{
    for (int k = 0; k < e.count; ++k) {
        const uint32_t st = e.starts[k] & 0x1FFFFFFFu;
        // Subtracting first keeps the test right even where start plus length would pass the
        // 32-bit limit.
        if (phys >= st && phys - st < e.lengths[k])
            return true;
    }
    return false;
}

// A lazy row whose library on-demand loading may load for segment.
bool eligible(const LazyRow &l, uint32_t segment)
{
    // The top three address bits must agree: a library whose entry is 0x80012000 is not used for a
    // call through 0xA0012000, although both name the same physical word.
    return (l.e.entry & 0xE0000000u) == segment && row_loadable(state().rows[l.row]);
}

// The best libraries found for an address: r among those of its region, b
// among those whose every function matches live RAM.
struct Choice {
    int r = -1, b = -1;
    void offer(int row, bool in_region)
    {
        if (in_region && better_row(row, r))
            r = row;
        // The cheap comparison goes first, since whole_library_matches walks every function of the
        // library and is wasted on a row that could not replace b.
        if (better_row(row, b) && whole_library_matches(row))
            b = row;
    }
};

} // namespace

int loaded_pair_find(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count)
{
    // Pairs with provenance -1 stay out of the list: they are never found here and never stored by
    // loaded_pair_commit, so they always load as bundles of their own.
    if (provenance == -1)
        return -1;
    for (size_t i = 0; i < s_pairs.size(); ++i)
        if (s_pairs[i].id == id && s_pairs[i].tier == tier && s_pairs[i].provenance == provenance &&
            same_entries(s_pairs[i], entries, count))
            return static_cast<int>(i);
    return -1;
}

// When the list is full the pair is not remembered. The library just registered still works; only
// later duplicates of it will not be recognised.
void loaded_pair_commit(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count)
{
    if (provenance == -1 || count <= 0 || s_pairs.size() >= static_cast<size_t>(kCacheCap) ||
        loaded_pair_find(tier, provenance, id, entries, count) >= 0)
        return;
    s_pairs.push_back({id, std::vector<PsxOverlayManifestEntry>(entries, entries + count), tier, provenance});
}

// Moving the epoch outdates earlier approvals at once, without visiting them. It is called on
// whatever they could rest on: a new candidate, a library load, a code write, a restored state.
void approvals_lapse()
{
    ++state().approval_epoch;
}

// Misses remembered under the old generation stop counting, so addresses without native code are
// looked up again after a load or a rescan.
void bump_loader_gen()
{
    State &s = state();
    approvals_lapse();
    // Generation 0 is reserved for the zeroed miss table. On wraparound the table is cleared and
    // counting restarts at 1; otherwise entries from the previous round could look current again.
    if (++s.loader_gen == 0) {
        std::memset(s.miss, 0, sizeof s.miss);
        s.loader_gen = 1;
    }
}

// Returns 1 when a candidate was added and 0 when not, so that load_one_dll can add up the
// results. The ranges are copied out of e, which lets the caller free the manifest afterwards.
int cand_register(uint32_t phys, PsxTranslatedFn fn, const PsxOverlayManifestEntry *e, int owner, uint8_t tier)
{
    State &s = state();
    if (s.cand_n >= kCandCap) {
        ++s.n.overflow;
        return 0;
    }
    if (!man_structurally_valid(e))
        return 0;
    // The id is the position in the table. Candidates are only appended, so ids held in index
    // cells and chains stay good until shutdown.
    const int id = s.cand_n++;
    approvals_lapse();
    Candidate &c = s.cand[id];
    std::memset(&c, 0, sizeof c);
    c.address = phys;
    c.segment = e->entry & 0xE0000000u;
    c.fn = fn;
    c.owner = owner;
    c.tier = tier;
    c.count = e->count;
    for (int i = 0; i < e->count; ++i) {
        c.starts[i] = e->starts[i] & 0x1FFFFFFFu;
        c.lengths[i] = e->lengths[i];
        overlay_watch_set_range(c.starts[i], c.lengths[i]);
    }
    c.crc = e->crc;
    // The sum is recorded together with the first comparison, so the first candidate_valid call
    // can already take the fast path if nothing was written in between.
    c.val_gen = pagegen_sum(c.starts, c.lengths, c.count);
    c.state = shard_entry_matches_ram(e) ? 0 : 1;
    c.next = -1;
    for (uint32_t probe = 0, slot = index_slot(phys); probe < kIndexSlots; ++probe, slot = (slot + 1) & 0xFFFFu) {
        auto &cell = s.idx[slot];
        if (cell.address == 0) {
            // Address 0 is stored as 0xFFFFFFFF because 0 marks a free cell. cand_head makes the
            // same substitution when it searches.
            cell.address = phys ? phys : 0xFFFFFFFFu;
            cell.head = id;
            break;
        }
        if (cell.address != (phys ? phys : 0xFFFFFFFFu))
            continue;
        // Keep the chain ordered by tier, higher first; the newest first among equals.
        int32_t *link = &cell.head;
        // With a chain of tiers 2, 1, 1 a new tier 1 candidate goes behind the 2 and before both
        // older ones. A walk from the head therefore meets the preferred candidate first.
        while (*link >= 0 && s.cand[*link].tier > tier)
            link = &s.cand[*link].next;
        c.next = *link;
        *link = id;
        break;
    }
    set_exact_bit(phys);
    // Must follow the copying of the ranges above, as the range index is given nothing but the id.
    range_index_add(id);
    if (c.state == 0)
        ++s.n.valid_count;
    return 1;
}

// Returns the first id of the address's chain, or -1. Reaching a free cell ends the search, which
// is right only because cells are never emptied while the table lives; removing one would hide the
// addresses stored beyond it.
int cand_head(uint32_t phys)
{
    State &s = state();
    const uint32_t key = phys ? phys : 0xFFFFFFFFu;
    for (uint32_t probe = 0, slot = index_slot(phys); probe < kIndexSlots; ++probe, slot = (slot + 1) & 0xFFFFu) {
        if (s.idx[slot].address == 0)
            return -1;
        if (s.idx[slot].address == key)
            return s.idx[slot].head;
    }
    return -1;
}

// Not a plain query: it may hash RAM again and switch the candidate between valid and stale.
bool cand_valid(int id)
{
    return candidate_valid(state().cand[id]);
}

// For an address inside a function rather than at its entry. A candidate is taken only when its
// entry is also its lowest range start. With ranges at 0x1000 and 0x2000, address 0x2010 is
// accepted for entry 0x1000 but not for entry 0x2000. Validity comes last because it may hash.
bool range_candidate_matches(int id, uint32_t segment, uint32_t phys)
{
    Candidate &c = state().cand[id];
    if (c.state == 2 || c.segment != segment)
        return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int i = 0; i < c.count; ++i) {
        inside = inside || (phys >= c.starts[i] && phys - c.starts[i] < c.lengths[i]);
        lowest = c.starts[i] < lowest ? c.starts[i] : lowest;
    }
    return inside && c.address == lowest && candidate_valid(c);
}

// The image owns the array that parse_manifest allocated; it goes back through free, like the one
// in index_row.
LibraryImage::~LibraryImage()
{
    std::free(entries);
}

// On failure entries stays null, which load_one_dll later treats as a missing manifest and
// refuses.
void image_read_manifest(const char *path, LibraryImage *image)
{
    char manifest[kPathBytes + 16];
    shard_companion_path(path, ".ranges", manifest, sizeof manifest);
    image->entries = parse_manifest(manifest, &image->count, &image->pair, &image->has_pair, &image->provenance,
                                    &image->segment);
}

// Only looks symbols up and calls none of them, so nothing is run before the ABI was compared. The
// manifest must have been read first, as the entry map and the missing-export check are built from
// it.
void image_read_symbols(const psx::SharedLibrary &lib, LibraryImage *image)
{
    LibraryImage &im = *image;
    im.symbols = true;
    im.abi = reinterpret_cast<uint32_t (*)(void)>(psx::library_symbol(lib, "overlay_abi"));
    im.pair_fn = reinterpret_cast<uint64_t (*)(void)>(psx::library_symbol(lib, "overlay_pair_id"));
    im.init = reinterpret_cast<void (*)(const PsxOverlayCallbacks *)>(psx::library_symbol(lib, "overlay_init"));
    im.init_fast = reinterpret_cast<void (*)(const PsxOverlayFast *)>(psx::library_symbol(lib, "overlay_init_fast"));
    im.flush = reinterpret_cast<void (*)(void)>(psx::library_symbol(lib, "overlay_flush_cycles"));
    // Each guest entry's first manifest entry with ranges.
    std::unordered_map<uint32_t, int> entry_of;
    entry_of.reserve(static_cast<size_t>(im.count));
    for (int i = 0; i < im.count; ++i) {
        // emplace keeps the first entry for an address, and entries without ranges are left out.
        // An export known only from such an entry ends up with -1.
        if (im.entries[i].count > 0)
            entry_of.emplace(im.entries[i].entry, i);
        char name[32];
        std::snprintf(name, sizeof name, "func_%08X", im.entries[i].entry);
        // Only the first absent export is noted, for instance "func_80012340". One is enough for
        // load_one_dll to refuse the whole library.
        if (!im.missing[0] && !psx::library_symbol(lib, name))
            std::snprintf(im.missing, sizeof im.missing, "%s", name);
    }
    psx::library_exports(psx::library_image_path(lib), [&](const char *name) {
        uint32_t value = 0;
        // Exactly "func_" and eight hex digits, 13 characters in all, with a nonzero address.
        // Other exports, such as overlay_init, are skipped.
        if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13 || !parse_hex8(name + 5, &value) ||
            value == 0)
            return;
        const auto found = entry_of.find(value);
        im.exports.push_back({value, reinterpret_cast<PsxTranslatedFn>(psx::library_symbol(lib, name)),
                              found == entry_of.end() ? -1 : found->second});
    });
}

// Returns the number of candidates registered, 0 when the library is refused, or -1 when it
// repeats a pair already registered. A preloaded library is taken over in every case, leaving the
// caller's handle empty. An image passed in must already hold its manifest.
int load_one_dll(const char *path, psx::SharedLibrary *preloaded, LibraryImage *image)
{
    State &s = state();
    psx::SharedLibrary lib;
    if (preloaded)
        std::swap(lib, *preloaded);
    // Every refusal before the library is asked releases a preloaded one.
    auto early = [&]() {
        psx::library_close(&lib);
        return 0;
    };
    if (s.nloaded >= kCacheCap) {
        log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
            kCacheCap, path);
        return early();
    }
    uint8_t tier = path_tier(path);
    const int row = find_row(path);
    // The tier found by the cache scan overrides the one guessed from the path, so a row keeps its
    // rank whatever its root folder is called.
    if (row >= 0)
        tier = s.rows[row].tier;
    LibraryImage own;
    LibraryImage &im = image ? *image : own;
    if (!image)
        image_read_manifest(path, &im);
    const PsxOverlayManifestEntry *const entries = im.entries;
    const int count = im.count;
    if (!entries || count == 0) {
        char manifest[kPathBytes + 16];
        shard_companion_path(path, ".ranges", manifest, sizeof manifest);
        log("no/empty manifest %s — DLL left to interpreter", manifest);
        return early();
    }
    const uint32_t folder = shard_folder_segment(path);
    if (im.segment != folder) {
        char manifest[kPathBytes + 16];
        shard_companion_path(path, ".ranges", manifest, sizeof manifest);
        log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", manifest,
            im.segment, folder);
        return early();
    }
    // A known pair brings no candidates of its own, so it is not suppressed for lack of room.
    const bool known_pair = im.has_pair && loaded_pair_find(tier, im.provenance, im.pair, entries, count) >= 0;
    if (row >= 0 && !known_pair && !room_for_row(row, count, path))
        return early();
    const auto started = std::chrono::steady_clock::now();
    int result = 0;
    std::string error;
    // Indexes the flush table and is stored in each candidate. ndlls moves on only when candidates
    // were registered, so a refused library leaves its number for the next one.
    const int owner = s.ndlls;
    auto refuse = [&](int r) {
        psx::library_close(&lib);
        return r;
    };
    // A library is taken whole or not at all: room for the full manifest is checked before the
    // first registration. This also covers paths that have no cache row.
    if (count > kCandCap - s.cand_n) {
        s.n.overflow += static_cast<uint64_t>(count);
        log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
            "coverage is falling back to the interpreter",
            kCandCap, path, count);
        psx::library_close(&lib);
    } else if (!lib.handle && !psx::library_open(path, &lib, &error)) {
        log("LoadLibrary(%s) failed: %s", path, error.c_str());
    } else {
        // An image prepared in advance already has its symbols and skips this step.
        if (!im.symbols)
            image_read_symbols(lib, &im);
        // The ABI comes first, since the other exports can be called sensibly only once it agrees.
        // A library without the export reports 0.
        const uint32_t abi_value = im.abi ? im.abi() : 0;
        if (abi_value != PSX_OVERLAY_ABI) {
            log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                abi_value, PSX_OVERLAY_ABI);
            result = refuse(0);
        } else if ((im.pair_fn != nullptr) != (im.has_pair != 0) || (im.pair_fn && im.pair_fn() != im.pair)) {
            log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
            result = refuse(0);
        } else if (!im.init) {
            log("no overlay_init in %s", path);
            result = refuse(0);
        } else if (im.missing[0]) {
            log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, im.missing);
            result = refuse(0);
        } else if (!im.flush) {
            log("no ABI-v11 cycle flush export in %s", path);
            result = refuse(0);
        } else if (im.has_pair && loaded_pair_find(tier, im.provenance, im.pair, entries, count) >= 0) {
            ++s.n.pair_aliases;
            log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            result = refuse(-1);
        } else if (owner >= kCacheCap) {
            log("overlay DLL owner table full for %s", path);
            result = refuse(0);
        } else {
            // Past this point nothing refuses the library up front, and the callbacks must be in
            // place before any of its translated functions can run.
            im.init(static_cast<const PsxOverlayCallbacks *>(overlay_loader_callbacks()));
            if (im.init_fast)
                im.init_fast(fast_paths());
            s.flush[owner] = im.flush;
            uint64_t no_manifest = 0;
            // The index slots are scattered: asked for all at once, their
            // cache misses overlap instead of coming one by one.
            for (const LibraryImage::Export &x : im.exports)
                __builtin_prefetch(&s.idx[index_slot(x.value & 0x1FFFFFFFu)], 1);
            for (const LibraryImage::Export &x : im.exports) {
                // An export without a manifest entry has no ranges to check against RAM. It is
                // only counted, because it could never be shown to be valid.
                if (x.entry < 0 || !x.fn)
                    ++no_manifest;
                else
                    result += cand_register(x.value & 0x1FFFFFFFu, x.fn, &entries[x.entry], owner, tier);
            }
            s.n.no_manifest += no_manifest;
            log("loaded %s -> %d candidates (%llu no-manifest)", path, result,
                static_cast<unsigned long long>(s.n.no_manifest));
            // No candidate points into the library, so it can be closed. Its flush pointer has to
            // go as well, as it would lead into an unloaded image.
            if (result == 0) {
                s.flush[owner] = nullptr;
                refuse(0);
            } else {
                s_libraries.push_back(lib);
                // Only a bundle with every manifest entry registered may stand in for later
                // duplicates; a partial one would hide functions that another copy could still
                // supply.
                if (im.has_pair && result == count)
                    loaded_pair_commit(tier, im.provenance, im.pair, entries, count);
            }
        }
    }
    note_load_time(started);
    // A duplicate (-1) is also listed as loaded, so it is not tried again, but it uses up no owner
    // number.
    if (result != 0) {
        bump_loader_gen();
        std::snprintf(s.loaded[s.nloaded++], kPathBytes, "%s", path);
        if (result > 0)
            ++s.ndlls;
    }
    return result;
}

// Loads at most one new library for the address and returns 1 if it brought candidates. A load
// that fails marks its row rejected, so the next attempt picks another one; the number of rows
// bounds the attempts.
int try_load_region(uint32_t segment, uint32_t phys)
{
    State &s = state();
    if (s.load_freeze)
        return 0;
    const uint32_t region = recover_region(phys);
    for (int attempt = 0; attempt < s.rows_n; ++attempt) {
        Choice c;
        // First pass: libraries with a function that starts exactly at phys and matches RAM. Those
        // from another region are offered too, but can win only as b, with every function
        // matching.
        for (int32_t k = s.lazy_entry_head[entry_bucket(phys)]; k; k = s.lazy[k - 1].next_entry) {
            LazyRow &l = s.lazy[k - 1];
            if ((l.e.entry & 0x1FFFFFFFu) == phys && eligible(l, segment) && lazy_matches(l))
                c.offer(l.row, s.rows[l.row].region == region);
        }
        // Second pass, only when no library of this region starts a function here: phys may lie in
        // the middle of one. Entries at phys itself were handled above.
        if (c.r < 0 && phys < kRam)
            page_items(s.lazy_pages, s.lazy_links, phys, [&](int32_t id) {
                LazyRow &l = s.lazy[id];
                if ((l.e.entry & 0x1FFFFFFFu) != phys && s.rows[l.row].region == region && eligible(l, segment) &&
                    covers(l.e, phys) && lazy_matches(l))
                    c.offer(l.row, true);
            });
        // A fully matching library wins unless the region's own choice has a higher tier. With b
        // at tier 1 and r at tier 2, r is loaded; with both at tier 2, b is.
        const int chosen = c.b >= 0 && !(c.r >= 0 && s.rows[c.r].tier > s.rows[c.b].tier) ? c.b : c.r;
        if (chosen < 0)
            return 0;
        CacheRow &row = s.rows[chosen];
        if (row.rejected || row.suppressed || row_loaded(row) || row.entries == 0)
            continue;
        warm_cancel(chosen);
        const int loaded = load_one_dll(row.path);
        if (loaded <= 0)
            row.rejected = 1;
        warm_release(chosen);
        if (loaded > 0)
            return 1;
    }
    return 0;
}

// Also serves as the rescan: rows are added to those already known, while the lazy index is
// rebuilt from all of them. Each tier is read from its tag folder and two segment subfolders, with
// gcc ranked 2 and tcc 1.
void scan_cache_dir(void)
{
    State &s = state();
    for (const char *tier : {"gcc", "tcc"}) {
        const uint8_t value = tier[0] == 'g' ? 2 : 1;
        char folder[kPathBytes];
        tag_folder(tier, folder, sizeof folder);
        scan_swept(folder, value);
        for (const char *sub : {"seg-kuseg", "seg-kseg1"}) {
            char inner[kPathBytes + 16];
            std::snprintf(inner, sizeof inner, "%s/%s", folder, sub);
            scan_swept(inner, value);
        }
    }
    // Read again for all rows, since a marker file may have appeared after a row was first listed.
    for (int i = 0; i < s.rows_n; ++i)
        s.rows[i].resident = resident_marker(s.rows[i].path);
    lazy_index_clear();
    bool room = true;
    for (int i = 0; i < s.rows_n && room; ++i)
        room = index_row(i);
    // Registered candidates must be reported by overlay_loader_is_candidate as well, whatever the
    // rebuilt index holds.
    for (int i = 0; i < s.cand_n; ++i)
        set_exact_bit(s.cand[i].address);
    // Only an empty index is suspicious. If any shard was found, leftovers of other builds are not
    // mentioned.
    if (s.rows_n == 0)
        for (const char *tier : {"gcc", "tcc"})
            warn_on_cgtag_mismatch(tier);
    if (psx_env_flag("PSX_OVERLAY_CACHE_INVENTORY", PSX_ENV_SET_NOT_ZERO))
        print_inventory();
}

// Loads the marked libraries ahead of demand. One that does not match RAM yet is skipped without
// being rejected, so a rescan or on-demand loading can still take it.
void load_bios_resident_shards(void)
{
    State &s = state();
    int loaded = 0, candidates = 0;
    for (int i = 0; i < s.rows_n; ++i) {
        const CacheRow &r = s.rows[i];
        if (!r.resident || r.entries == 0 || r.entries != r.indexed || r.suppressed || path_is_loaded(r.path))
            continue;
        // Library code runs when it loads: only a library whose every
        // function matches live RAM is loaded.
        if (!whole_library_matches(i))
            continue;
        const int n = load_one_dll(r.path);
        if (n > 0) {
            ++loaded;
            candidates += n;
        }
    }
    if (loaded)
        log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, candidates);
}

} // namespace shard

namespace {

bool env_set(const char *name)
{
    return psx_env_flag(name, PSX_ENV_SET_NOT_ZERO) != 0;
}

// Present and not empty: the text, else null.
const char *env_text(const char *name)
{
    const char *v = psx_env_text(name);
    return v && *v ? v : nullptr;
}

// The first character of a variable, or 0 when unset or empty.
char env_first(const char *name)
{
    const char *v = psx_env_text(name);
    return v ? v[0] : '\0';
}

void seed_block_list()
{
    const char *text = env_text("PSX_NATIVE_BLOCK");
    if (!text)
        return;
    // strtok writes into the text it splits, so it works on a copy; the original is still needed
    // for the message below.
    std::string copy(text);
    for (char *tok = std::strtok(copy.data(), "\t ,"); tok; tok = std::strtok(nullptr, "\t ,")) {
        // Base 0 accepts 0x for hex, a leading 0 for octal and decimal otherwise, so "010" blocks
        // address 8. Zero and words that are not numbers are skipped.
        const unsigned long v = std::strtoul(tok, nullptr, 0);
        if (v)
            overlay_loader_native_block_add(static_cast<uint32_t>(v));
    }
    const int n = shard::state().block_n;
    shard::log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", n, n == 1 ? "y" : "ies", text);
}

// Runs after overlay_loader_init has set its defaults, so a variable can override them; running it
// earlier would let native_exec be switched on again.
void read_switches()
{
    shard::State &s = shard::state();
    s.hot_kept = psx_env_flag("PSX_RUNTIME_PERF_DIAG", PSX_ENV_SET_NOT_ZERO);
    if (env_set("PSX_OVERLAY_NATIVE_OFF")) {
        s.native_exec = 0;
        shard::log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    const char *rate = env_text("PSX_OVERLAY_IRQ_RATELIMIT");
    // Full suppression wins over a rate limit when both variables are set.
    if (env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s.irq.suppress = 1;
        s.irq.rate_limit = 0;
        shard::log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (rate) {
        const uint32_t n = static_cast<uint32_t>(std::strtoul(rate, nullptr, 0));
        s.irq.suppress = 1;
        // A rate of 0, or text that is not a number, becomes 1.
        s.irq.rate_limit = n ? n : 1;
        shard::log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s.irq.rate_limit);
    }
    if (const char *budget = env_text("PSX_OVERLAY_IRQ_BUDGET")) {
        s.irq.budget = static_cast<uint32_t>(std::strtoul(budget, nullptr, 0));
        s.irq.have_last_check = 0;
        shard::log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s.irq.budget);
    }
    if (env_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s.irq.cdrom_only = 1;
        shard::log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    const char defer = env_first("PSX_OVERLAY_UNIT_DEFER");
    // On by default: only a value starting with 0, n or N turns it off. The IRQ variant below is
    // the reverse and needs 1, y or Y to turn on.
    s.unit_defer = !(defer == '0' || defer == 'n' || defer == 'N');
    const char irq_defer = env_first("PSX_OVERLAY_UNIT_IRQ_DEFER");
    s.irq.unit_defer = irq_defer == '1' || irq_defer == 'y' || irq_defer == 'Y';
    if (env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s.irq.defer_cdrom = 1;
        shard::log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s.irq.post_pump = 1;
        s.irq.have_last_check = 0;
        shard::log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (env_set("PSX_OVERLAY_DIFF")) {
        s.diff_mode = 1;
        shard::log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char *only = env_text("PSX_OVERLAY_DIFF_ADDR")) {
        s.diff_addr = static_cast<uint32_t>(std::strtoul(only, nullptr, 0));
        shard::log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s.diff_addr);
    }
}

} // namespace

extern "C" {

uint32_t overlay_loader_codegen_hash(void)
{
    return PSX_BIOS_MODULE_CODEGEN_HASH;
}

const char *overlay_loader_arch_abi(void)
{
    return psx_bios_module_arch_tag();
}

// The order matters: names and hash are set before the scan, which builds its folder names from
// them, and active is set last, so overlay_loader_is_candidate answers 0 until everything is in
// place.
void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash)
{
    // Drops whatever an earlier init left, so repeated calls start from zeroed state instead of
    // adding to old tables.
    overlay_loader_shutdown();
    shard::State &s = shard::state();
    std::snprintf(s.root, sizeof s.root, "%s", cache_root ? cache_root : "");
    std::snprintf(s.game, sizeof s.game, "%s", game_id ? game_id : "");
    s.config_hash = config_hash;
    ds_init(cache_root, game_id);
    s.native_exec = 1;
    // They start at 1 because the miss table is zeroed and 0 must not count as a current
    // generation.
    s.loader_gen = s.watched_gen = s.cand_gen = 1;
    s.approval_epoch = 1;
    overlay_loader_callbacks();
    shard::scan_cache_dir();
    shard::load_bios_resident_shards();
    shard::warm_start();
    seed_block_list();
    read_switches();
    s.active = 1;
}

// Nothing may still be running in a translated function, since the images are unloaded here.
// Warming is ended first, before the libraries and the state go. Calling this without a prior init
// is allowed.
void overlay_loader_shutdown(void)
{
    shard::warm_join();
    shard::fp_release();
    for (psx::SharedLibrary &lib : shard::s_libraries)
        psx::library_close(&lib);
    shard::s_libraries.clear();
    // Must go together with the candidates: a pair remembered past this point would make the next
    // init treat its library as a duplicate of candidates that no longer exist.
    shard::s_pairs.clear();
    std::free(shard::g_shard);
    shard::g_shard = nullptr;
    shard::g_native_inprogress.store(0, std::memory_order_relaxed);
}

int overlay_loader_active(void)
{
    return shard::g_shard && shard::g_shard->active;
}

// Does nothing before init or while loading is frozen. Libraries already loaded stay; the new
// generation makes earlier misses be tried again with the new rows.
void overlay_loader_rescan(void)
{
    if (!overlay_loader_active() || shard::g_shard->load_freeze)
        return;
    shard::scan_cache_dir();
    shard::load_bios_resident_shards();
    shard::bump_loader_gen();
}

// The pointer leads into the state itself: the text changes with the next message and is gone
// after shutdown.
const char *overlay_loader_last_msg(void)
{
    return shard::g_shard ? shard::g_shard->last_msg : "";
}

int overlay_loader_set_native_exec(int on)
{
    return shard::state().native_exec = on != 0;
}

int overlay_loader_get_native_exec(void)
{
    return shard::g_shard ? shard::g_shard->native_exec : 0;
}

// Restarts the call counter and the suppressed count too, so later figures refer to the new
// setting only.
int overlay_loader_set_irq_suppress(int on, uint32_t rate_limit)
{
    shard::State &s = shard::state();
    s.irq.suppress = on != 0;
    s.irq.rate_limit = rate_limit;
    s.irq.calls = 0;
    s.n.irq_suppressed = 0;
    return s.irq.suppress;
}

void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed)
{
    const shard::State *s = shard::g_shard;
    if (on)
        *on = s ? s->irq.suppress : 0;
    if (rate_limit)
        *rate_limit = s ? s->irq.rate_limit : 0;
    if (suppressed)
        *suppressed = s ? s->n.irq_suppressed : 0;
}

int overlay_loader_set_diff_mode(int on)
{
    return shard::state().diff_mode = on != 0;
}

int overlay_loader_get_diff_mode(void)
{
    return shard::g_shard ? shard::g_shard->diff_mode : 0;
}

// Returns the number of blocked addresses, unchanged for a duplicate, or -1 when the list is full.
// Addresses are kept as physical ones, so 0x80012340 and 0xA0012340 make a single entry.
int overlay_loader_native_block_add(uint32_t address)
{
    shard::State &s = shard::state();
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (int i = 0; i < s.block_n; ++i)
        if (s.block[i] == phys)
            return s.block_n;
    if (s.block_n >= shard::kBlockCap)
        return -1;
    s.block[s.block_n++] = phys;
    return s.block_n;
}

// Copies at most capacity addresses but returns the full count, so a caller can tell that its
// buffer was too small: with 5 entries and room for 3, it writes 3 and returns 5.
int overlay_loader_native_block_list(uint32_t *out, int capacity)
{
    const shard::State &s = shard::state();
    for (int i = 0; i < s.block_n && i < capacity; ++i)
        out[i] = s.block[i];
    return s.block_n;
}

uint64_t overlay_loader_native_block_hits(void)
{
    return shard::state().n.block_hits;
}

// Freezing stops on-demand loading and rescans. Candidates already registered are not affected.
int overlay_loader_set_load_freeze(int on)
{
    return shard::state().load_freeze = on != 0;
}

int overlay_loader_load_frozen(void)
{
    return shard::g_shard ? shard::g_shard->load_freeze : 0;
}

// Leaves the miss table as it is and outdates its entries by raising the loader generation.
void overlay_loader_clear_lazy_miss(void)
{
    shard::bump_loader_gen();
}

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t *) {}

void overlay_loader_native_nesting(int *depth, uint32_t *inprogress)
{
    if (depth)
        *depth = shard::g_shard ? shard::g_shard->active_depth : 0;
    if (inprogress)
        *inprogress = shard::g_native_inprogress.load(std::memory_order_relaxed);
}

void overlay_loader_set_native_nesting(int depth, uint32_t inprogress)
{
    shard::State &s = shard::state();
    // A depth outside 0 to kActiveCap is ignored and the old one kept, while the in-progress value
    // is stored in either case.
    if (depth >= 0 && depth <= shard::kActiveCap)
        s.active_depth = depth;
    shard::g_native_inprogress.store(inprogress, std::memory_order_relaxed);
}

void overlay_loader_native_block_clear(void)
{
    shard::state().block_n = 0;
    shard::state().n.block_hits = 0;
}

// Each positive answer also counts as a hit in the statistics, so the call is not free of side
// effects.
int overlay_native_blocked(uint32_t address)
{
    shard::State &s = shard::state();
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (int i = 0; i < s.block_n; ++i)
        if (s.block[i] == phys) {
            ++s.n.block_hits;
            return 1;
        }
    return 0;
}

// Outdates approvals and remembered misses after guest code was written, because an address
// without matching native code may have some now. The wraparound is handled as in bump_loader_gen.
void overlay_loader_note_code_write(void)
{
    if (!shard::g_shard)
        return;
    shard::State &s = *shard::g_shard;
    shard::approvals_lapse();
    if (++s.watched_gen == 0) {
        std::memset(s.miss, 0, sizeof s.miss);
        s.watched_gen = 1;
    }
}

void overlay_loader_resync_validation_after_restore(void)
{
    if (!shard::g_shard)
        return;
    // Flipping the top bit makes a sum that was current differ from the live one, for example 0x12
    // becomes 0x80000012, so the next candidate_valid call hashes RAM again. The state is kept,
    // and a candidate whose bytes still match simply stays valid.
    for (int i = 0; i < shard::g_shard->cand_n; ++i)
        shard::g_shard->cand[i].val_gen ^= 0x80000000u;
    shard::approvals_lapse();
}

// A quick filter for exact entry addresses: an address inside a function gives 0. A 1 means only
// that a manifest or candidate names the address; whether the code matches RAM is decided later.
int overlay_loader_is_candidate(uint32_t address)
{
    if (!overlay_loader_active())
        return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < 0x800000u && !(phys & 3) &&
           (shard::g_shard->exact_bits[phys >> 5] >> ((phys >> 2) & 7) & 1);
}
}

namespace shard {
// True only when a fully indexed library with this region and identity matches RAM right now in
// all its functions. Unlike row_loadable, it also counts libraries that are already loaded.
int has_cached_crc(uint32_t region, uint32_t identity)
{
    State &s = state();
    for (int i = 0; i < s.rows_n; ++i) {
        const CacheRow &r = s.rows[i];
        if (r.region == region && r.identity == identity && r.matched && !r.rejected && r.entries > 0 &&
            r.indexed == r.entries && whole_library_matches(i))
            return 1;
    }
    return 0;
}
} // namespace shard

extern "C" int overlay_loader_has_cached_crc(uint32_t region, uint32_t identity)
{
    return shard::g_shard ? shard::has_cached_crc(region, identity) : 0;
}
