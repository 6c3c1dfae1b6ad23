// Data-shard recorder. Capturing is not implemented yet: the switch is kept
// and reported, recording never starts, the notes do nothing and every
// counter stays 0.
#include "data_shard.h"
#include "psx_cpu.h"

#include <cstdio>

namespace {

struct DataShardStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, shards, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key;
    uint64_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

struct DataShardState {
    int enabled;
    DataShardStats stats;
};

DataShardState s_ds;

} // namespace

extern "C" {
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}

void ds_set_enabled(int on)
{
    if (on == 0 || on == 1)
        s_ds.enabled = on;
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
