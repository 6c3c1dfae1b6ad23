// The shard loader's state shared by its files (plain data, allocated
// zeroed): candidates, the cache
// index, the dispatcher's bookkeeping and the interrupt-check options of the
// runtime table.
#pragma once

#include "shard_manifest.h"
#include "shard_loader.h"
#include "psx_cpu.h"
#include "psx_overlay.h"
#include "platform/shared_library.h"

#include <stdint.h>

#include <atomic>
#include <vector>

namespace shard {

constexpr int kCandCap = 32768;
constexpr int kCacheCap = 4096;
constexpr int kLazyCap = 65536;
constexpr int kIndexSlots = 65536;
constexpr int kMissSlots = 16384;
constexpr int kActiveCap = 64;
constexpr int kRingCap = 16384;
constexpr int kBlockCap = 64;
constexpr int kPathBytes = 768;
constexpr int kPages = 2048; // 4 KiB pages of the 8 MiB RAM
constexpr int kRangeLinkCap = 262144;
constexpr int kLazyLinkCap = 524288;
constexpr int kRangeCacheSlots = 16384;
constexpr int kCheckedCap = 256;
constexpr int kFpCap = 65536; // fingerprint records, a power of two
constexpr int kApprovalSlots = 256; // approved calls of shard code to an entry of its own library

// One link of a per-page list: an item (candidate or lazy row) and the next
// link. Heads, tails and next hold a link's index plus one; 0 ends.
struct Link {
    int32_t item;
    int32_t next;
};

// A per-page list of links over the 8 MiB RAM.
struct PageIndex {
    int32_t head[kPages], tail[kPages];
    int32_t n;
    int32_t overflow;
};

struct Candidate {
    uint32_t address; // physical entry
    uint32_t segment;
    PsxTranslatedFn fn;
    uint32_t starts[PSX_OVERLAY_MAX_RANGES];
    uint32_t lengths[PSX_OVERLAY_MAX_RANGES];
    int32_t count;
    uint32_t crc;
    uint32_t val_gen;
    int32_t state; // 0 valid, 1 stale, 2 blacklisted
    int32_t owner;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    uint32_t device_touch;
};

// Whether the physical address lies in one of the candidate's ranges.
inline bool candidate_holds(const Candidate &c, uint32_t phys)
{
    for (int i = 0; i < c.count; ++i)
        if (phys >= c.starts[i] && phys - c.starts[i] < c.lengths[i])
            return true;
    return false;
}

// A callee that the call bridge found valid, kept while the approval epoch
// stays what it was then.
struct Approval {
    uint32_t target;
    int32_t id;
    uint64_t epoch;
};

struct CacheRow {
    uint32_t region, identity, segment;
    uint64_t write_time;
    int32_t entries, indexed;
    uint8_t tier, matched, rejected;
    uint32_t resident, suppressed;
    int32_t loaded_check; // loaded-library count when loaded was computed, minus one
    uint32_t loaded;
    char path[kPathBytes];
};

struct LazyRow {
    int32_t row;
    PsxOverlayManifestEntry e;
    uint32_t gen;
    uint8_t state;        // 255 unknown, 0 matched, 1 not matching
    int32_t next_entry;   // next row in the entry-hash bucket, plus one
    int32_t next_library; // next row of the same library, plus one
};

// A warm-up slot of a cache row: the library's image loaded ahead of its
// first use on the warm-up thread.
enum WarmState : int32_t { kWarmIdle = 0, kWarmQueued = 1, kWarmLoaded = 2, kWarmCancelled = 3, kWarmFailed = -1 };

struct IrqOptions {
    int unit_defer; // PSX_OVERLAY_UNIT_IRQ_DEFER
    int suppress;
    uint32_t rate_limit;
    uint32_t calls;
    int cdrom_only;
    int defer_cdrom;
    uint32_t budget;
    uint64_t last_check;
    int have_last_check;
    int post_pump; // an interrupt check after each native dispatch
};

struct Counters {
    uint64_t disp_native, disp_interp, native_calls_total, would_run_native, gen_fastpath;
    uint32_t rehashes, rehash_miss, revalidations, invalidations, valid_count;
    uint64_t stale_blocked, segment_native, segment_alias_interp, no_manifest, overflow;
    uint64_t irq_suppressed, ci_skip_unit, ci_skip_supp, ci_skip_none, ci_skip_sr, ci_skip_deliv, ci_enter;
    uint64_t bad_entry_count, block_hits, pair_aliases;
    uint32_t bad_entry_owner, bad_entry_pc, last_crc;
};

// One divergence the shadow comparison found.
struct ShadowRow {
    uint64_t seq;
    uint32_t address;
    int32_t kind, index;
    uint64_t cycles_native, cycles_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_address, trace_expected, trace_actual;
    int32_t reg;
    uint32_t value_native, value_interp, hi, lo;
    int64_t ram_offset;
    uint32_t ram_native, ram_interp;
};

constexpr int kShadowRows = 512;
constexpr int kShadowRowsPerAddress = 16;

// The shadow comparison: the call being compared, what it saved, its
// counters, the first divergence's registers and the divergence rows.
struct Shadow {
    int running;
    int cand; // the candidate whose native half runs plus one, 0 while none runs
    uint64_t epoch;
    int scheduler_bail;
    struct {
        int suppress, native_exec;
        int32_t phase, call_bail;
        uint32_t func, calls;
        uint64_t suppressed;
    } saved;
    uint64_t calls, divs, skipped_dev, diffgate_interp;
    uint32_t escapes, escapes_native;
    int detail_captured;
    uint32_t detail_address;
    uint32_t detail_native[34], detail_interp[34];
    ShadowRow rows[kShadowRows];
    int rows_n;
};

struct State {
    int active;
    int native_exec;
    int unit_defer; // PSX_OVERLAY_UNIT_DEFER: native calls from the interpreter open call units
    int load_freeze;
    int diff_mode; // shadow comparison of native calls requested
    uint32_t diff_addr; // the one address shadow comparison is restricted to, 0 for none
    char root[512];
    char game[64];
    uint32_t config_hash;
    Candidate cand[kCandCap];
    int cand_n;
    struct {
        uint32_t address;
        int32_t head;
    } idx[kIndexSlots];
    CacheRow rows[kCacheCap];
    int rows_n;
    LazyRow lazy[kLazyCap];
    int lazy_n;
    int lazy_overflow;
    int32_t lazy_entry_head[kIndexSlots], lazy_entry_tail[kIndexSlots]; // rows plus one
    int32_t lazy_library_head[kCacheCap];                                 // rows plus one
    PageIndex lazy_pages;
    Link lazy_links[kLazyLinkCap];
    PageIndex range_pages;
    Link range_links[kRangeLinkCap];
    struct {
        uint32_t key, gen;
        int32_t result;
    } range_cache[kRangeCacheSlots];
    uint32_t cand_gen;
    uint32_t checked[kCheckedCap];
    int nchecked;
    uint8_t exact_bits[0x800000 / 4 / 8];
    void (*flush[kCacheCap])(void);
    int ndlls;
    char loaded[kCacheCap][kPathBytes];
    int nloaded;
    uint32_t miss[kMissSlots][4];
    uint32_t loader_gen, watched_gen;
    int active_stack[kActiveCap];
    int active_depth;
    uint32_t bad_entry;
    int32_t call_unit_depth;
    void (*pending_flush)(void);
    struct {
        uint32_t address, crc, frame;
        uint64_t seq;
        uint32_t returned;
    } ring[kRingCap];
    uint32_t ring_pos;
    uint64_t ring_seq;
    uint32_t block[kBlockCap];
    int block_n;
    IrqOptions irq;
    struct {
        uint32_t pc, found;
        uint64_t count;
        int32_t index, nranges, matched, outcome, in_range;
    } cps;
    Counters n;
    struct {
        uint64_t total_us, last_us, max_us;
    } load_time;
    int capacity_drop; // the warmed images were all released once the candidate table filled
    char last_msg[256];
    struct {
        uint32_t count, pc, address, size; // blacklistings and the last store that caused one
    } selfmod;
    Shadow sh;
    int hot_kept; // PSX_RUNTIME_PERF_DIAG: the hot-native table is kept
    struct {
        uint32_t address;
        uint64_t count;
    } hot[256];
    PsxOverlayFingerprint *fp; // the ring, made on the first record
    uint64_t fp_seq;
    char root_canon[kPathBytes]; // the cache root's final path, once known
    int root_canon_ok;
    uint64_t approval_epoch; // raised by whatever can change which candidate an approval names or its validity
    Approval approvals[kApprovalSlots];
};

extern State *g_shard;
// The entry of the native call running now (0 outside one). The phase
// sampler's thread reads it at any time, so it lives outside the state block
// that the loader frees at shutdown.
extern std::atomic<uint32_t> g_native_inprogress;
State &state();
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Fills every slot of the runtime table.
void fill_callbacks(PsxOverlayCallbacks *t);
// What a library that exports overlay_init_fast is handed after its
// overlay_init.
const PsxOverlayFast *fast_paths();
void bump_loader_gen();
// Every approved call asks again (a watched write, a load, a registration,
// a blacklisting, a restore).
void approvals_lapse();
// The sum of the page write generations over the ranges (physical starts).
uint32_t pagegen_sum(const uint32_t *starts, const uint32_t *lengths, int count);
// Paths compared ignoring case, with "/" and "\\" alike.
bool same_path(const char *a, const char *b);
// The library at path is in the loaded-library list.
bool path_is_loaded(const char *path);
// Registers one shard function; 1 when registered.
int cand_register(uint32_t phys, PsxTranslatedFn fn, const PsxOverlayManifestEntry *e, int owner, uint8_t tier);
// Never runs the candidate natively again (state 2, valid count lowered).
void cand_blacklist(int id);
// Runs the candidate's function as a native run does: the pending cycle
// flush first, its library's flush pending meanwhile and called after, in
// execution phase 2 (the caller restores the phase).
void call_fn(CPUState *cpu, Candidate &c);
// The shadow comparison of one call of candidate id at address (1 handled:
// the interpreter's result stands; 0 not handled).
int shadow_compare(CPUState *cpu, int id, uint32_t address);
// The candidate is related to the address shadow comparison is restricted
// to.
bool shadow_related(int id);
// Frees the fingerprint ring.
void fp_release();
// The first candidate registered for a physical address, -1 when none.
int cand_head(uint32_t phys);
// The validity rule: true when the candidate may run now.
bool cand_valid(int id);
// The candidate covers the address from the start of its first range and is
// valid now.
bool range_candidate_matches(int id, uint32_t segment, uint32_t phys);
// The best valid candidate whose ranges hold the address (higher tier, then
// the later registered), -1 when none.
int overlay_find_by_range(uint32_t segment, uint32_t phys);
// What a library's files tell, read without the loader's state: its
// manifest, and the loader's symbols and shard functions it exports, each
// export matched to its manifest entry. Publication reads it while it
// prepares, so that the commit on the emulator thread only checks and
// registers.
struct LibraryImage {
    struct Export {
        uint32_t value;     // the guest entry the export's name gives
        PsxTranslatedFn fn;
        int entry;          // its manifest entry, -1 when none
    };
    PsxOverlayManifestEntry *entries = nullptr; // the manifest (parse_manifest)
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    uint32_t segment = 0;
    bool symbols = false; // the symbols below were read from the library
    uint32_t (*abi)(void) = nullptr;
    uint64_t (*pair_fn)(void) = nullptr;
    void (*init)(const PsxOverlayCallbacks *) = nullptr;
    void (*init_fast)(const PsxOverlayFast *) = nullptr; // optional
    void (*flush)(void) = nullptr;
    char missing[32] = {}; // the first manifest entry the library does not export
    std::vector<Export> exports;

    LibraryImage() = default;
    LibraryImage(const LibraryImage &) = delete;
    LibraryImage &operator=(const LibraryImage &) = delete;
    ~LibraryImage();
};
// Reads the manifest beside the library at path.
void image_read_manifest(const char *path, LibraryImage *image);
// Reads the symbols of the loaded library (after its manifest).
void image_read_symbols(const psx::SharedLibrary &lib, LibraryImage *image);

// Loads one library: candidates registered, -1 a known pair, 0 refused.
// A preloaded library (publication) is taken over: kept when it
// registered, released otherwise; the image read while it was prepared, if
// given, stands for its files.
int load_one_dll(const char *path, psx::SharedLibrary *preloaded = nullptr, LibraryImage *image = nullptr);
// Loads a cached library whose manifest covers the address and matches RAM.
int try_load_region(uint32_t segment, uint32_t phys);
void scan_cache_dir(void);
// An identical loaded pair (identity, tier, provenance and entries), or -1.
int loaded_pair_find(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count);
void loaded_pair_commit(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count);
void load_bios_resident_shards(void);

// The lazy manifest index and the candidates' range index (shard_index.cpp).
uint32_t entry_bucket(uint32_t phys);
void lazy_index_clear();
// Appends a lazy row for the entry of a cache row; false when the index
// (rows or page links) is full, which sets its overflow flag.
bool lazy_index_add(int row, const PsxOverlayManifestEntry &e);
// Adds the candidate's page links and bumps the candidate generation.
void range_index_add(int id);
// Calls f(link item) for every link of the page of phys.
template <typename F> void page_items(const PageIndex &pages, const Link *links, uint32_t phys, F f)
{
    for (int32_t k = pages.head[(phys >> 12) < kPages ? phys >> 12 : kPages - 1]; k; k = links[k - 1].next)
        f(links[k - 1].item);
}

// The warm-up of likely libraries' images (shard_warm.cpp).
extern int g_warm_delay_ms;
void warm_start();
// Cancels a queued warm-up of a row.
void warm_cancel(int row);
// Cancels a queued warm-up of a row and releases a warmed image it holds.
void warm_release(int row);
// Releases every warmed image (cancelling the queued ones).
void warm_release_all();
// Stops the warm-up thread and releases every warmed image (shutdown).
void warm_join();
// A row's warm-up slot (WarmState), the jobs not yet done and the images
// warmed.
int warm_slot(int row);
int32_t warm_pending();
uint64_t warm_loaded();
} // namespace shard

// A library prepared for publication: loaded from the checked file, which
// its descriptor keeps pinned, until commit or discard.
struct PsxOverlayPrepared {
    psx::SharedLibrary library;
    char path[shard::kPathBytes]; // canonical
    shard::LibraryImage image;
};

// The functions that exist only to be placed in the runtime table.
extern "C" {
void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t ret);
void overlay_ci_wrapper(CPUState *cpu);
void overlay_ci_at_wrapper(CPUState *cpu, uint32_t resume);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState *cpu, uint32_t owner, uint32_t pc);
}
