// Data shards: one call of a guest function memoised as its arguments, the
// bytes it read before writing them, the bytes it wrote, the registers it
// returned and the cycles it took. A later call with equal arguments and
// equal input bytes applies the recorded effects instead of running. Shards
// live in memory and in "<folder>/<function>_<input crc>.dss" files.
#include "data_shard.h"
#include "data_shard_threads.h"
#include "psx_cpu.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSpace = 0x800400; // RAM bytes, then the scratchpad's
constexpr uint32_t kScratch = 0x800000;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kPages = (kSpace + kPageBytes - 1) / kPageBytes;
constexpr uint32_t kByteBudget = 4194304;
constexpr uint32_t kMagic = 0x31534450; // "PDS1"
constexpr int kKeysCap = 256;
constexpr int kBuckets = 64;
constexpr uint32_t kChunkCycles = 2048;
// The largest cost a shard may charge: ten seconds of guest time. A file
// claiming more would stall the replay; a call that ran longer is not kept.
constexpr uint64_t kCycleBudget = 338688000;
// The registers a return leaves: r1 to r15, r24, r25, hi and lo.
constexpr int kRegs = 19;

struct DataShard {
    uint32_t key;
    uint32_t args[4];
    uint32_t crc;
    std::vector<DsRange> in, out;
    std::vector<uint8_t> in_bytes, out_bytes;
    uint32_t regs[kRegs];
    uint64_t cycles;
    uint64_t hits;
};

struct DataShardStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, shards, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key;
    uint64_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

struct DataShardState {
    int enabled;
    char dir[1024]; // empty: no files
    uint8_t poisoned;
    uint8_t *rd_flag, *wr_flag, *rd_orig; // kSpace bytes each, made on the first recording
    uint8_t page_touched[kPages];
    std::vector<uint32_t> pages;
    uint32_t bytes_touched;
    uint32_t arm_key, arm_sp, arm_ra, arm_args[4];
    CPUState *arm_cpu;
    uint64_t arm_cyc0;
    uint32_t loaded_keys[kKeysCap];
    int loaded_n;
    std::vector<DataShard> buckets[kBuckets]; // oldest first
    DataShardStats stats;
};

DataShardState s_ds;

std::vector<DataShard> &bucket(uint32_t key)
{
    return s_ds.buckets[(key >> 2) & (kBuckets - 1)];
}

uint32_t reg_index(int i)
{
    return i < 15 ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(24 + (i - 15));
}

void regs_take(const CPUState *cpu, uint32_t *regs)
{
    for (int i = 0; i < 17; ++i)
        regs[i] = cpu->gpr[reg_index(i)];
    regs[17] = cpu->hi;
    regs[18] = cpu->lo;
}

void regs_put(CPUState *cpu, const uint32_t *regs)
{
    for (int i = 0; i < 17; ++i)
        cpu->gpr[reg_index(i)] = regs[i];
    cpu->hi = regs[17];
    cpu->lo = regs[18];
}

// The guest address of a byte of the flag space.
uint32_t guest_address(uint32_t at)
{
    return at >= kScratch ? 0x1F000000u + at : 0x80000000u + at;
}

uint8_t byte_now(uint32_t at)
{
    return static_cast<uint8_t>(psx_read_byte(guest_address(at)));
}

void poison(uint64_t &reason)
{
    if (s_ds.poisoned)
        return;
    s_ds.poisoned = 1;
    ++reason;
    ++s_ds.stats.captures_poisoned;
    s_ds.stats.last_poison_key = s_ds.arm_key;
}

void clear_touched()
{
    for (uint32_t page : s_ds.pages) {
        const uint32_t start = page * kPageBytes, n = std::min(kPageBytes, kSpace - start);
        std::memset(s_ds.rd_flag + start, 0, n);
        std::memset(s_ds.wr_flag + start, 0, n);
        s_ds.page_touched[page] = 0;
    }
    s_ds.pages.clear();
    s_ds.bytes_touched = 0;
}

bool maps_ready()
{
    for (uint8_t **map : {&s_ds.rd_flag, &s_ds.wr_flag, &s_ds.rd_orig})
        if (!*map && !(*map = static_cast<uint8_t *>(std::calloc(kSpace, 1))))
            return false;
    return true;
}

// Byte at of the flag space, or the reason the access is not recorded:
// 1 when ignored (BIOS ROM), 2 when it poisons (hardware registers).
int flag_index(uint32_t address, uint32_t *at)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys <= 0x7FFFFFu) {
        *at = phys & g_psx_ram_mask;
        return 0;
    }
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        *at = kScratch + (phys - 0x1F800000u);
        return 0;
    }
    return phys >= 0x1FC00000u ? 1 : 2;
}

// Flags each byte of the access with flag (true when the byte is newly
// flagged), poisoning the recording for hardware registers and past the
// byte budget.
template <typename F> void note(uint32_t address, uint32_t size, F flag)
{
    if (!g_ds_recording || s_ds.poisoned)
        return;
    for (uint32_t i = 0; i < size && !s_ds.poisoned; ++i) {
        uint32_t at = 0;
        const int kind = flag_index(address + i, &at);
        if (kind == 1)
            continue;
        if (kind == 2) {
            poison(s_ds.stats.poison_mmio);
            return;
        }
        if (!flag(at))
            continue;
        const uint32_t page = at / kPageBytes;
        if (!s_ds.page_touched[page]) {
            s_ds.page_touched[page] = 1;
            s_ds.pages.push_back(page);
        }
        if (++s_ds.bytes_touched > kByteBudget)
            poison(s_ds.stats.poison_budget);
    }
}

bool read_all(std::FILE *f, void *out, size_t n)
{
    return n == 0 || std::fread(out, 1, n, f) == n;
}

// A range table of count entries whose lengths sum to bytes, all inside the
// flag space.
bool ranges_fit(const std::vector<DsRange> &ranges, uint32_t bytes)
{
    uint64_t sum = 0;
    for (const DsRange &r : ranges) {
        if (r.start >= kSpace || r.length > kSpace - r.start)
            return false;
        sum += r.length;
    }
    return sum == bytes;
}

// One ".dss" file; false when it is not a whole shard of function key.
bool read_file(const char *path, uint32_t key, DataShard *out)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    uint32_t head[31];
    bool ok = length >= 124 && read_all(f, head, 124) && head[0] == kMagic && head[1] == key;
    if (ok) {
        // Counts never size a table beyond what the file holds.
        const uint64_t n = head[4], m = head[5], i = head[6], o = head[7];
        ok = 124 + 8 * n + i + 8 * m + o == static_cast<uint64_t>(length);
        if (ok) {
            out->key = key;
            std::memcpy(&out->cycles, &head[2], 8);
            ok = out->cycles <= kCycleBudget;
        }
        if (ok) {
            std::memcpy(out->args, &head[8], 16);
            std::memcpy(out->regs, &head[12], sizeof out->regs);
            out->in.resize(n);
            out->in_bytes.resize(i);
            out->out.resize(m);
            out->out_bytes.resize(o);
            ok = read_all(f, out->in.data(), 8 * n) && read_all(f, out->in_bytes.data(), i) &&
                 read_all(f, out->out.data(), 8 * m) && read_all(f, out->out_bytes.data(), o) &&
                 ranges_fit(out->in, static_cast<uint32_t>(i)) && ranges_fit(out->out, static_cast<uint32_t>(o));
            out->crc = crc32_compute(out->in_bytes.data(), out->in_bytes.size());
        }
    }
    std::fclose(f);
    return ok;
}

void load_files(uint32_t key)
{
    if (!s_ds.dir[0])
        return;
    DIR *d = opendir(s_ds.dir);
    if (!d)
        return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    while (const dirent *e = readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        if (n != 21 || std::strncmp(e->d_name, prefix, 9) != 0 || std::strcmp(e->d_name + 17, ".dss") != 0)
            continue;
        char path[1100];
        std::snprintf(path, sizeof path, "%s/%s", s_ds.dir, e->d_name);
        DataShard shard{};
        if (read_file(path, key, &shard)) {
            bucket(key).push_back(std::move(shard));
            ++s_ds.stats.shards;
        }
    }
    closedir(d);
}

bool first_entry(uint32_t key)
{
    for (int i = 0; i < s_ds.loaded_n; ++i)
        if (s_ds.loaded_keys[i] == key)
            return false;
    if (s_ds.loaded_n < kKeysCap)
        s_ds.loaded_keys[s_ds.loaded_n++] = key;
    return true;
}

bool inputs_match(const DataShard &d)
{
    size_t k = 0;
    for (const DsRange &r : d.in)
        for (uint32_t i = 0; i < r.length; ++i)
            if (byte_now(r.start + i) != d.in_bytes[k++])
                return false;
    return true;
}

void charge(CPUState *cpu, uint64_t cycles, uint32_t resume)
{
    while (cycles) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(cycles, kChunkCycles));
        cycles -= chunk;
        psx_add_cycles_inline(psx_merge_batch_inline(chunk));
        psx_check_interrupts_at(cpu, resume);
    }
}

template <class T> void put(std::vector<uint8_t> &out, const T *items, size_t count)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(items);
    out.insert(out.end(), bytes, bytes + sizeof(T) * count);
}

// The shard's "PDS1" file, replacing any older one of the same name whole.
void write_file(const DataShard &d)
{
    if (!s_ds.dir[0])
        return;
    char path[1100];
    std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_ds.dir, d.key, d.crc);
    const uint32_t counts[4] = {static_cast<uint32_t>(d.in.size()), static_cast<uint32_t>(d.out.size()),
                                static_cast<uint32_t>(d.in_bytes.size()), static_cast<uint32_t>(d.out_bytes.size())};
    std::vector<uint8_t> file;
    put(file, &kMagic, 1);
    put(file, &d.key, 1);
    put(file, &d.cycles, 1);
    put(file, counts, 4);
    put(file, d.args, 4);
    put(file, d.regs, kRegs);
    put(file, d.in.data(), d.in.size());
    put(file, d.in_bytes.data(), d.in_bytes.size());
    put(file, d.out.data(), d.out.size());
    put(file, d.out_bytes.data(), d.out_bytes.size());
    std::string error;
    if (!psx::atomic_write_file(path, file.data(), file.size(), &error))
        std::fprintf(stderr, "velmorant: ERROR: data shard write failed: %s: %s\n", path, error.c_str());
}

// The ranges of consecutive flagged bytes over the touched pages in
// ascending order, with their bytes (saved ones, or memory's now).
void ds_build_ranges(const uint8_t *flags, const uint8_t *saved, std::vector<DsRange> *ranges,
                     std::vector<uint8_t> *bytes)
{
    std::vector<uint32_t> pages = s_ds.pages;
    std::sort(pages.begin(), pages.end());
    ranges->clear();
    bytes->clear();
    for (uint32_t page : pages) {
        const uint32_t start = page * kPageBytes, end = std::min(start + kPageBytes, kSpace);
        for (uint32_t at = start; at < end; ++at) {
            if (!flags[at])
                continue;
            if (!ranges->empty() && ranges->back().start + ranges->back().length == at)
                ++ranges->back().length;
            else {
                if (ranges->size() == ranges->capacity())
                    ranges->reserve(ranges->empty() ? 64 : 2 * ranges->capacity());
                ranges->push_back({at, 1});
            }
            bytes->push_back(saved ? saved[at] : byte_now(at));
        }
    }
}

// Stores the output bytes (RAM ranges noted as changed code), sets the
// returned registers and charges the cycle cost in chunks, each with its
// device service and interrupt check.
void ds_apply(CPUState *cpu, const DataShard *d)
{
    size_t k = 0;
    for (const DsRange &r : d->out) {
        for (uint32_t i = 0; i < r.length; ++i)
            psx_write_byte(guest_address(r.start + i), d->out_bytes[k++]);
        if (r.start < kScratch)
            dirty_ram_mark_executable_range(r.start, std::min(r.length, kScratch - r.start));
    }
    regs_put(cpu, d->regs);
    s_ds.stats.bytes_replayed += d->out_bytes.size();
    charge(cpu, d->cycles, cpu->gpr[31]);
    s_ds.stats.cyc_credited += d->cycles;
}

} // namespace

extern "C" {

int ds_init(const char *cache_root, const char *game_id)
{
    s_ds.dir[0] = '\0';
    if (!cache_root || !cache_root[0] || !game_id || !game_id[0])
        return 0;
    char dir[sizeof s_ds.dir];
    if (std::snprintf(dir, sizeof dir, "%s/%s/datashards", cache_root, game_id) >= static_cast<int>(sizeof dir))
        return 0;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir, error))
        return 0;
    std::memcpy(s_ds.dir, dir, sizeof dir);
    return 1;
}

void ds_reset(void)
{
    // The recording maps (24 MiB) stay, cleared of what the last recording
    // touched: making them again costs more than the rest of a reset.
    clear_touched();
    uint8_t *const rd_flag = s_ds.rd_flag, *const wr_flag = s_ds.wr_flag, *const rd_orig = s_ds.rd_orig;
    s_ds = DataShardState{};
    s_ds.rd_flag = rd_flag;
    s_ds.wr_flag = wr_flag;
    s_ds.rd_orig = rd_orig;
    g_ds_recording = 0;
}

const char *ds_folder(void)
{
    return s_ds.dir;
}

void ds_set_enabled(int on)
{
    if (on == 0 || on == 1)
        s_ds.enabled = on;
}

int psx_datashard_enter(CPUState *cpu, uint32_t f)
{
    if (!s_ds.enabled)
        return 0;
    ++s_ds.stats.enters;
    s_ds.stats.last_key = f;
    if (g_ds_recording) {
        if (f == s_ds.arm_key || cpu != s_ds.arm_cpu)
            poison(s_ds.stats.poison_stale);
        return 0;
    }
    if (first_entry(f))
        load_files(f);
    const uint32_t *a = &cpu->gpr[4];
    for (DataShard &d : bucket(f)) {
        if (d.key != f || std::memcmp(d.args, a, sizeof d.args) != 0)
            continue;
        if (!inputs_match(d)) {
            ++s_ds.stats.verify_fail;
            continue;
        }
        ++s_ds.stats.replays;
        ++d.hits;
        const uint32_t ret = cpu->gpr[31];
        ds_apply(cpu, &d);
        cpu->pc = ret;
        return 1;
    }
    if (!maps_ready())
        return 0;
    clear_touched();
    s_ds.poisoned = 0;
    s_ds.arm_cpu = cpu;
    s_ds.arm_key = f;
    s_ds.arm_sp = cpu->gpr[29];
    s_ds.arm_ra = cpu->gpr[31];
    std::memcpy(s_ds.arm_args, a, sizeof s_ds.arm_args);
    s_ds.arm_cyc0 = psx_cycle_count;
    g_ds_recording = 1;
    ++s_ds.stats.captures_armed;
    return 0;
}

void psx_datashard_ret(CPUState *cpu)
{
    if (!g_ds_recording || cpu != s_ds.arm_cpu || cpu->gpr[29] != s_ds.arm_sp || cpu->gpr[31] != s_ds.arm_ra)
        return;
    g_ds_recording = 0;
    if (!s_ds.poisoned && psx_cycle_count - s_ds.arm_cyc0 <= kCycleBudget) {
        DataShard d{};
        d.key = s_ds.arm_key;
        std::memcpy(d.args, s_ds.arm_args, sizeof d.args);
        ds_build_ranges(s_ds.rd_flag, s_ds.rd_orig, &d.in, &d.in_bytes);
        ds_build_ranges(s_ds.wr_flag, nullptr, &d.out, &d.out_bytes);
        d.crc = crc32_compute(d.in_bytes.data(), d.in_bytes.size());
        regs_take(cpu, d.regs);
        d.cycles = psx_cycle_count - s_ds.arm_cyc0;
        write_file(d);
        bucket(d.key).push_back(std::move(d));
        ++s_ds.stats.captures_ok;
        ++s_ds.stats.shards;
    }
    clear_touched();
}

void ds_note_read(uint32_t address, uint32_t size)
{
    note(address, size, [](uint32_t at) {
        if (s_ds.rd_flag[at] || s_ds.wr_flag[at])
            return false;
        s_ds.rd_flag[at] = 1;
        s_ds.rd_orig[at] = byte_now(at);
        return true;
    });
}

void ds_note_write(uint32_t address, uint32_t size)
{
    note(address, size, [](uint32_t at) {
        if (s_ds.wr_flag[at])
            return false;
        const bool counted = !s_ds.rd_flag[at];
        s_ds.wr_flag[at] = 1;
        return counted;
    });
}

void ds_note_dma_write(void)
{
    if (g_ds_recording)
        poison(s_ds.stats.poison_dma);
}

void ds_note_thread_switch(void)
{
    if (g_ds_recording)
        poison(s_ds.stats.poison_thread);
}

void ds_note_mmio(void)
{
    if (g_ds_recording)
        poison(s_ds.stats.poison_mmio);
}

int ds_stats_json(char *buffer, size_t size)
{
    const DataShardStats &s = s_ds.stats;
    using u64 = unsigned long long;
    return std::snprintf(
        buffer, buffer ? size : 0,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%llu,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%llu,"
        "\"poison_dma\":%llu,\"poison_thread\":%llu,\"poison_budget\":%llu,\"poison_stale\":%llu",
        s_ds.enabled, u64(s.enters), u64(s.replays), u64(s.captures_armed), u64(s.captures_ok),
        u64(s.captures_poisoned), u64(s.verify_fail), u64(s.shards), u64(s.bytes_replayed), u64(s.cyc_credited),
        g_ds_recording, s.last_key, s.last_poison_key, u64(s.poison_mmio), u64(s.poison_dma), u64(s.poison_thread),
        u64(s.poison_budget), u64(s.poison_stale));
}
}
