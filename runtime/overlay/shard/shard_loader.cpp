// The shard loader: the cache scan and its lazy manifest index, loading a
// library after its manifest and RAM ranges were checked, candidate
// registration and validity, on-demand loading, and the native blocklist.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/base/psx_env.h"
#include "core/bios/bios_module.h"
#include "core/bus/code_tracking.h"
#include "overlay/overlay_loader.h"
#include "platform/shared_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace shard {

State *g_shard = nullptr;
namespace {
std::vector<psx::SharedLibrary> s_libraries; // every library that registered, kept loaded
}

State &state()
{
    if (!g_shard)
        g_shard = static_cast<State *>(std::calloc(1, sizeof(State)));
    return *g_shard;
}

void log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(state().last_msg, sizeof state().last_msg, format, args);
    va_end(args);
}

namespace {

constexpr uint32_t kRam = 0x800000;
constexpr int kCodegenGeneration = 18;

uint32_t index_slot(uint32_t phys)
{
    return (phys * 31153u) & 0xFFFFu;
}

void set_exact_bit(uint32_t phys)
{
    if (phys < kRam && !(phys & 3))
        state().exact_bits[phys >> 5] |= static_cast<uint8_t>(1u << ((phys >> 2) & 7));
}

} // namespace

uint32_t pagegen_sum(const uint32_t *starts, const uint32_t *lengths, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += overlay_watch_pagegen_sum(starts[i] & 0x1FFFFFFFu, lengths[i]);
    return sum;
}

bool path_is_loaded(const char *path)
{
    State &s = state();
    for (int i = 0; i < s.nloaded; ++i)
        if (strcasecmp(s.loaded[i], path) == 0)
            return true;
    return false;
}

namespace {

int find_row(const char *path)
{
    State &s = state();
    for (int i = 0; i < s.rows_n; ++i)
        if (strcasecmp(s.rows[i].path, path) == 0)
            return i;
    return -1;
}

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
        if (s.rows_n >= kCacheCap) {
            log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                kCacheCap, folder);
            break;
        }
        if (find_row(path) >= 0)
            continue;
        CacheRow &r = s.rows[s.rows_n++];
        std::memset(&r, 0, sizeof r);
        psx_overlay_cache_name_parse(e->d_name, &r.region, &r.identity);
        r.segment = shard_folder_segment(path);
        struct stat st;
        r.write_time = ::stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_mtime) : 0;
        r.tier = tier;
        r.resident = resident_marker(path);
        std::snprintf(r.path, sizeof r.path, "%s", path);
    }
    ::closedir(d);
}

void index_row(int row)
{
    State &s = state();
    CacheRow &r = s.rows[row];
    char manifest[kPathBytes + 16];
    shard_companion_path(r.path, ".ranges", manifest, sizeof manifest);
    int count = 0;
    uint32_t segment = 0;
    PsxOverlayManifestEntry *entries = parse_manifest(manifest, &count, nullptr, nullptr, nullptr, &segment);
    if (!entries)
        return;
    if (segment != r.segment) {
        log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", manifest, segment,
            r.segment);
    } else {
        r.matched = 1;
        r.entries = count;
        s.lazy_overflow |= s.lazy_n + count > kLazyCap;
        for (int i = 0; i < count && s.lazy_n < kLazyCap; ++i) {
            const PsxOverlayManifestEntry &e = entries[i];
            set_exact_bit(e.entry & 0x1FFFFFFFu);
            LazyRow &l = s.lazy[s.lazy_n++];
            l.row = row;
            l.e = e;
            l.gen = 0;
            l.state = 255;
            ++r.indexed;
            for (int k = 0; k < e.count; ++k)
                overlay_watch_set_range(e.starts[k] & 0x1FFFFFFFu, e.lengths[k]);
        }
    }
    std::free(entries);
}

void tag_folder(const char *tier, char *out, size_t capacity)
{
    std::snprintf(out, capacity, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", state().root, state().game, tier,
                  overlay_loader_arch_abi(), kCodegenGeneration, overlay_loader_codegen_hash(), state().config_hash,
                  0u);
}

bool lazy_matches(LazyRow &l)
{
    if (!man_structurally_valid(&l.e)) {
        l.state = 1;
        return false;
    }
    const uint32_t sum = pagegen_sum(l.e.starts, l.e.lengths, l.e.count);
    if (l.state != 255 && sum == l.gen)
        return l.state == 0;
    l.gen = sum;
    l.state = shard_entry_matches_ram(&l.e) ? 0 : 1;
    return l.state == 0;
}

bool row_loadable(const CacheRow &r)
{
    return r.matched && !r.rejected && !r.suppressed && r.entries > 0 && !path_is_loaded(r.path);
}

// Every lazy row of a library matches live RAM.
bool whole_library_matches(int row)
{
    State &s = state();
    if (s.rows[row].indexed != s.rows[row].entries)
        return false;
    for (int i = 0; i < s.lazy_n; ++i)
        if (s.lazy[i].row == row && !lazy_matches(s.lazy[i]))
            return false;
    return true;
}

// Keeps a region on-demand loading tried (once, while there is room).
void note_checked(uint32_t region)
{
    State &s = state();
    for (int i = 0; i < s.checked_n; ++i)
        if (s.checked[i] == region)
            return;
    if (s.checked_n < kCheckedCap)
        s.checked[s.checked_n++] = region;
}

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
    if (c.state == 2)
        return false;
    const uint32_t sum = pagegen_sum(c.starts, c.lengths, c.count);
    if (sum == c.val_gen) {
        if (c.state == 0)
            ++s.n.gen_fastpath;
        return c.state == 0;
    }
    ++s.n.rehashes;
    s.n.last_crc = shard_ranges_crc(c.starts, c.lengths, c.count);
    c.val_gen = sum;
    const bool ok = s.n.last_crc == c.crc && ranges_delay_slots_hashed(c.starts, c.lengths, c.count);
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

struct LoadedPair {
    uint64_t id;
    std::vector<PsxOverlayManifestEntry> entries;
    uint8_t tier;
    int provenance;
};
std::vector<LoadedPair> s_pairs; // at most kCacheCap

bool same_entries(const LoadedPair &p, const PsxOverlayManifestEntry *entries, int count)
{
    return p.entries.size() == static_cast<size_t>(count) &&
           std::memcmp(p.entries.data(), entries, sizeof(PsxOverlayManifestEntry) * static_cast<size_t>(count)) == 0;
}

} // namespace

int loaded_pair_find(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count)
{
    if (provenance == -1)
        return -1;
    for (size_t i = 0; i < s_pairs.size(); ++i)
        if (s_pairs[i].id == id && s_pairs[i].tier == tier && s_pairs[i].provenance == provenance &&
            same_entries(s_pairs[i], entries, count))
            return static_cast<int>(i);
    return -1;
}

void loaded_pair_commit(uint8_t tier, int provenance, uint64_t id, const PsxOverlayManifestEntry *entries, int count)
{
    if (provenance == -1 || count <= 0 || s_pairs.size() >= static_cast<size_t>(kCacheCap) ||
        loaded_pair_find(tier, provenance, id, entries, count) >= 0)
        return;
    s_pairs.push_back({id, std::vector<PsxOverlayManifestEntry>(entries, entries + count), tier, provenance});
}

void bump_loader_gen()
{
    State &s = state();
    if (++s.loader_gen == 0) {
        std::memset(s.miss, 0, sizeof s.miss);
        s.loader_gen = 1;
    }
}

int cand_register(uint32_t phys, PsxTranslatedFn fn, const PsxOverlayManifestEntry *e, int owner, uint8_t tier)
{
    State &s = state();
    if (s.cand_n >= kCandCap) {
        ++s.n.overflow;
        return 0;
    }
    if (!man_structurally_valid(e))
        return 0;
    const int id = s.cand_n++;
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
    c.val_gen = pagegen_sum(c.starts, c.lengths, c.count);
    c.state = shard_entry_matches_ram(e) ? 0 : 1;
    c.next = -1;
    for (uint32_t probe = 0, slot = index_slot(phys); probe < kIndexSlots; ++probe, slot = (slot + 1) & 0xFFFFu) {
        auto &cell = s.idx[slot];
        if (cell.address == 0) {
            cell.address = phys ? phys : 0xFFFFFFFFu;
            cell.head = id;
            break;
        }
        if (cell.address != (phys ? phys : 0xFFFFFFFFu))
            continue;
        // Keep the chain ordered by tier, higher first; the newest first among equals.
        int32_t *link = &cell.head;
        while (*link >= 0 && s.cand[*link].tier > tier)
            link = &s.cand[*link].next;
        c.next = *link;
        *link = id;
        break;
    }
    set_exact_bit(phys);
    if (c.state == 0)
        ++s.n.valid_count;
    return 1;
}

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

bool cand_valid(int id)
{
    return candidate_valid(state().cand[id]);
}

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

int overlay_find_by_range(uint32_t segment, uint32_t phys)
{
    State &s = state();
    if (!s.active || phys >= kRam)
        return -1;
    int best = -1;
    for (int id = 0; id < s.cand_n; ++id)
        if (range_candidate_matches(id, segment, phys) && (best < 0 || s.cand[id].tier >= s.cand[best].tier))
            best = id;
    return best;
}

int load_one_dll(const char *path)
{
    State &s = state();
    if (s.nloaded >= kCacheCap) {
        log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
            kCacheCap, path);
        return 0;
    }
    uint8_t tier = std::strstr(path, "/gcc/") ? 2 : std::strstr(path, "/tcc/") ? 1 : 0;
    const int row = find_row(path);
    if (row >= 0)
        tier = s.rows[row].tier;
    char manifest[kPathBytes + 16];
    shard_companion_path(path, ".ranges", manifest, sizeof manifest);
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    uint32_t segment = 0;
    PsxOverlayManifestEntry *entries = parse_manifest(manifest, &count, &pair, &has_pair, &provenance, &segment);
    if (!entries || count == 0) {
        std::free(entries);
        log("no/empty manifest %s — DLL left to interpreter", manifest);
        return 0;
    }
    const uint32_t folder = shard_folder_segment(path);
    if (segment != folder) {
        std::free(entries);
        log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter", manifest,
            segment, folder);
        return 0;
    }
    int result = 0;
    psx::SharedLibrary lib;
    std::string error;
    const int owner = s.ndlls;
    auto refuse = [&](int r) {
        psx::library_close(&lib);
        return r;
    };
    if (count > kCandCap - s.cand_n) {
        s.n.overflow += static_cast<uint64_t>(count);
        log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
            "coverage is falling back to the interpreter",
            kCandCap, path, count);
    } else if (!psx::library_open(path, &lib, &error)) {
        log("LoadLibrary(%s) failed: %s", path, error.c_str());
    } else {
        const auto abi = reinterpret_cast<uint32_t (*)(void)>(psx::library_symbol(lib, "overlay_abi"));
        const auto pair_fn = reinterpret_cast<uint64_t (*)(void)>(psx::library_symbol(lib, "overlay_pair_id"));
        const auto init = reinterpret_cast<void (*)(const PsxOverlayCallbacks *)>(psx::library_symbol(lib, "overlay_init"));
        const auto flush = reinterpret_cast<void (*)(void)>(psx::library_symbol(lib, "overlay_flush_cycles"));
        const uint32_t abi_value = abi ? abi() : 0;
        char missing[32] = {};
        for (int i = 0; i < count && !missing[0]; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "func_%08X", entries[i].entry);
            if (!psx::library_symbol(lib, name))
                std::snprintf(missing, sizeof missing, "%s", name);
        }
        if (abi_value != PSX_OVERLAY_ABI) {
            log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                abi_value, PSX_OVERLAY_ABI);
            result = refuse(0);
        } else if ((pair_fn != nullptr) != (has_pair != 0) || (pair_fn && pair_fn() != pair)) {
            log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
            result = refuse(0);
        } else if (!init) {
            log("no overlay_init in %s", path);
            result = refuse(0);
        } else if (missing[0]) {
            log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, missing);
            result = refuse(0);
        } else if (!flush) {
            log("no ABI-v11 cycle flush export in %s", path);
            result = refuse(0);
        } else if (has_pair && loaded_pair_find(tier, provenance, pair, entries, count) >= 0) {
            ++s.n.pair_aliases;
            log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            result = refuse(-1);
        } else if (owner >= kCacheCap) {
            log("overlay DLL owner table full for %s", path);
            result = refuse(0);
        } else {
            init(static_cast<const PsxOverlayCallbacks *>(overlay_loader_callbacks()));
            s.flush[owner] = flush;
            uint64_t no_manifest = 0;
            psx::library_exports(path, [&](const char *name) {
                uint32_t value = 0;
                if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13 || !parse_hex8(name + 5, &value) ||
                    value == 0)
                    return;
                const PsxOverlayManifestEntry *e = nullptr;
                for (int i = 0; i < count && !e; ++i)
                    if (entries[i].entry == value && entries[i].count > 0)
                        e = &entries[i];
                auto fn = reinterpret_cast<PsxTranslatedFn>(psx::library_symbol(lib, name));
                if (!e || !fn)
                    ++no_manifest;
                else
                    result += cand_register(value & 0x1FFFFFFFu, fn, e, owner, tier);
            });
            s.n.no_manifest += no_manifest;
            log("loaded %s -> %d candidates (%llu no-manifest)", path, result,
                static_cast<unsigned long long>(s.n.no_manifest));
            if (result == 0) {
                s.flush[owner] = nullptr;
                refuse(0);
            } else {
                s_libraries.push_back(lib);
                if (has_pair && result == count)
                    loaded_pair_commit(tier, provenance, pair, entries, count);
            }
        }
    }
    std::free(entries);
    if (result != 0) {
        bump_loader_gen();
        std::snprintf(s.loaded[s.nloaded++], kPathBytes, "%s", path);
        if (result > 0)
            ++s.ndlls;
    }
    return result;
}

int try_load_region(uint32_t segment, uint32_t phys)
{
    State &s = state();
    if (s.load_freeze)
        return 0;
    for (int attempt = 0; attempt < s.rows_n; ++attempt) {
        int best_r = -1, best_b = -1;
        for (int i = 0; i < s.lazy_n; ++i) {
            LazyRow &l = s.lazy[i];
            const CacheRow &r = s.rows[l.row];
            if ((l.e.entry & 0xE0000000u) != segment || !row_loadable(r))
                continue;
            const bool exact = (l.e.entry & 0x1FFFFFFFu) == phys;
            bool covers = exact;
            for (int k = 0; k < l.e.count && !covers; ++k) {
                const uint32_t st = l.e.starts[k] & 0x1FFFFFFFu;
                covers = phys >= st && phys - st < l.e.lengths[k];
            }
            if (!covers || !lazy_matches(l))
                continue;
            if (better_row(l.row, best_r))
                best_r = l.row;
            if (whole_library_matches(l.row) && better_row(l.row, best_b))
                best_b = l.row;
        }
        const int chosen = best_b >= 0 && !(best_r >= 0 && s.rows[best_r].tier > s.rows[best_b].tier) ? best_b : best_r;
        if (chosen < 0)
            return 0;
        note_checked(s.rows[chosen].region);
        if (load_one_dll(s.rows[chosen].path) > 0)
            return 1;
        s.rows[chosen].rejected = 1;
    }
    return 0;
}

void scan_cache_dir(void)
{
    State &s = state();
    for (const char *tier : {"gcc", "tcc"}) {
        const uint8_t value = tier[0] == 'g' ? 2 : 1;
        char folder[kPathBytes];
        tag_folder(tier, folder, sizeof folder);
        scan_one_cache_dir(folder, value);
        for (const char *sub : {"seg-kuseg", "seg-kseg1"}) {
            char inner[kPathBytes + 16];
            std::snprintf(inner, sizeof inner, "%s/%s", folder, sub);
            scan_one_cache_dir(inner, value);
        }
    }
    for (int i = 0; i < s.rows_n; ++i)
        s.rows[i].resident = resident_marker(s.rows[i].path);
    s.lazy_n = 0;
    s.lazy_overflow = 0;
    s.checked_n = 0;
    std::memset(s.exact_bits, 0, sizeof s.exact_bits);
    for (int i = 0; i < s.rows_n; ++i)
        index_row(i);
    for (int i = 0; i < s.cand_n; ++i)
        set_exact_bit(s.cand[i].address);
}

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
    std::string copy(text);
    for (char *tok = std::strtok(copy.data(), "\t ,"); tok; tok = std::strtok(nullptr, "\t ,")) {
        const unsigned long v = std::strtoul(tok, nullptr, 0);
        if (v)
            overlay_loader_native_block_add(static_cast<uint32_t>(v));
    }
    const int n = shard::state().block_n;
    shard::log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", n, n == 1 ? "y" : "ies", text);
}

void read_switches()
{
    shard::State &s = shard::state();
    if (env_set("PSX_OVERLAY_NATIVE_OFF")) {
        s.native_exec = 0;
        shard::log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    const char *rate = env_text("PSX_OVERLAY_IRQ_RATELIMIT");
    if (env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s.irq.suppress = 1;
        s.irq.rate_limit = 0;
        shard::log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (rate) {
        const uint32_t n = static_cast<uint32_t>(std::strtoul(rate, nullptr, 0));
        s.irq.suppress = 1;
        s.irq.rate_limit = n ? n : 1;
        shard::log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s.irq.rate_limit);
    }
    if (const char *budget = env_text("PSX_OVERLAY_IRQ_BUDGET")) {
        s.irq.budget = static_cast<uint32_t>(std::strtoul(budget, nullptr, 0));
        shard::log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s.irq.budget);
    }
    if (env_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s.irq.cdrom_only = 1;
        shard::log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    const char defer = env_first("PSX_OVERLAY_UNIT_DEFER");
    s.unit_defer = !(defer == '0' || defer == 'n' || defer == 'N');
    const char irq_defer = env_first("PSX_OVERLAY_UNIT_IRQ_DEFER");
    s.irq.unit_defer = irq_defer == '1' || irq_defer == 'y' || irq_defer == 'Y';
    if (env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s.irq.defer_cdrom = 1;
        shard::log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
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

void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash)
{
    overlay_loader_shutdown();
    shard::State &s = shard::state();
    std::snprintf(s.root, sizeof s.root, "%s", cache_root ? cache_root : "");
    std::snprintf(s.game, sizeof s.game, "%s", game_id ? game_id : "");
    s.config_hash = config_hash;
    s.native_exec = 1;
    s.loader_gen = s.watched_gen = 1;
    overlay_loader_callbacks();
    shard::scan_cache_dir();
    shard::load_bios_resident_shards();
    seed_block_list();
    read_switches();
    s.active = 1;
}

void overlay_loader_shutdown(void)
{
    for (psx::SharedLibrary &lib : shard::s_libraries)
        psx::library_close(&lib);
    shard::s_libraries.clear();
    shard::s_pairs.clear();
    std::free(shard::g_shard);
    shard::g_shard = nullptr;
}

int overlay_loader_active(void)
{
    return shard::g_shard && shard::g_shard->active;
}

void overlay_loader_rescan(void)
{
    if (!overlay_loader_active() || shard::g_shard->load_freeze)
        return;
    shard::scan_cache_dir();
    shard::load_bios_resident_shards();
    shard::bump_loader_gen();
}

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

int overlay_loader_set_load_freeze(int on)
{
    return shard::state().load_freeze = on != 0;
}

int overlay_loader_load_frozen(void)
{
    return shard::g_shard ? shard::g_shard->load_freeze : 0;
}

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
        *inprogress = shard::g_shard ? shard::g_shard->inprogress : 0;
}

void overlay_loader_set_native_nesting(int depth, uint32_t inprogress)
{
    shard::State &s = shard::state();
    if (depth >= 0 && depth <= shard::kActiveCap)
        s.active_depth = depth;
    s.inprogress = inprogress;
}

void overlay_loader_native_block_clear(void)
{
    shard::state().block_n = 0;
    shard::state().n.block_hits = 0;
}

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

void overlay_loader_note_code_write(void)
{
    if (!shard::g_shard)
        return;
    shard::State &s = *shard::g_shard;
    if (++s.watched_gen == 0) {
        std::memset(s.miss, 0, sizeof s.miss);
        s.watched_gen = 1;
    }
}

void overlay_loader_resync_validation_after_restore(void)
{
    if (!shard::g_shard)
        return;
    for (int i = 0; i < shard::g_shard->cand_n; ++i)
        shard::g_shard->cand[i].val_gen ^= 0x80000000u;
}

int overlay_loader_is_candidate(uint32_t address)
{
    if (!overlay_loader_active())
        return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < 0x800000u && !(phys & 3) &&
           (shard::g_shard->exact_bits[phys >> 5] >> ((phys >> 2) & 7) & 1);
}
}
