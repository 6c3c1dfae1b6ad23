// Mod memory arenas: bump allocation, GPU packet keys, save-state blob and
// the page log that makes arena changes undoable during a render pass.
#include "psx_mod_memory.h"

#include "memory_internal.h"
#include "mod_arena_internal.h"
#include "mmio.h"
#include "psx_cpu.h"
#include "psx_memory.h"
#include "core/base/psx_fnv.h"
#include "core/exec/host_hooks.h"

#include <cstdlib>
#include <cstring>

// Both arenas, their used counts and one page log live in this shared state. Allocation only moves
// a used count upwards, and the bounds checks measure against that count rather than the capacity.
// During a render pass a page is copied to the log before its first change, and
// render_pass_mod_arenas_rollback copies the saved pages back.
ModArenaState g_mod_arena;
ModArenaStats g_mod_arena_stats;

extern "C" {
// While nonzero, log_range saves pages before they change and psx_mod_memory_reset_session refuses
// to run.
int32_t g_psx_render_pass_active = 0;
// Indexed by the result, 0 to 5, of the host's render-pass store hook.
uint64_t g_render_pass_dropped_writes[6] = {};
}

namespace {

constexpr uint32_t kPageShift = kModArenaPageShift;
constexpr uint32_t kPageBytes = kModArenaPageBytes;
constexpr uint32_t kModPageBitBase = 0;
// Both arenas share one bitmap, so GPU page 3 is bit 256 + 3 = 259, which is byte 32, mask 0x08.
constexpr uint32_t kGpuPageBitBase = PSX_MOD_ARENA_BYTES >> kPageShift; // 256
constexpr uint32_t kBlobHeaderBytes = 16;
constexpr uint32_t kBlobVersion = 1;

// `used` points into g_mod_arena, so an allocation through a const Arena still advances the shared
// count.
struct Arena {
    uint8_t *memory;
    uint32_t *used;
    uint32_t capacity;
    uint32_t bit_base;
};

const Arena kModArena{g_mod_arena.mod_memory, &g_mod_arena.mod_memory_used, PSX_MOD_ARENA_BYTES, kModPageBitBase};
const Arena kGpuArena{g_mod_arena.gpu_dma_memory, &g_mod_arena.gpu_dma_memory_used, PSX_GPU_DMA_ARENA_BYTES,
                      kGpuPageBitBase};

// [offset, offset + size) lies inside the used part (size 0 never does).
bool inside_used(uint32_t offset, uint32_t size, uint32_t used)
{
    // Comparing used - offset with size avoids the overflow that offset + size could have. With 16
    // bytes used, offset 12 admits size 4 but not 5.
    return size != 0 && offset <= used && used - offset >= size;
}

bool bit_set(uint32_t bit)
{
    return g_mod_arena.rp.bits[bit >> 3] & (1u << (bit & 7));
}

bool grow_log(RpPageLog &log)
{
    const uint32_t cap = log.capacity ? log.capacity * 2 : 64;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and its entries are still needed for the rollback.
    void *grown = std::realloc(log.entries, sizeof(RpLogEntry) * cap);
    if (!grown)
        return false;
    log.entries = static_cast<RpLogEntry *>(grown);
    log.capacity = cap;
    return true;
}

// Saves each page in [first, last] of the arena before its first change in
// the current pass; false when the log could not grow.
bool log_pages(const Arena &arena, uint32_t first, uint32_t last)
{
    RpPageLog &log = g_mod_arena.rp;
    for (uint32_t page = first; page <= last; ++page) {
        const uint32_t bit = arena.bit_base + page;
        // A page already saved holds bytes from before the pass; saving it again would record
        // changed bytes as the state to restore.
        if (bit_set(bit))
            continue;
        if (log.count == log.capacity && !grow_log(log))
            return false;
        log.bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
        // Taken only after grow_log, which may move the entries.
        RpLogEntry &entry = log.entries[log.count++];
        entry.page = arena.memory + (page << kPageShift);
        entry.bit = bit;
        std::memcpy(entry.bytes, entry.page, kPageBytes);
        ++g_mod_arena_stats.render_pass_pages;
    }
    return true;
}

bool log_range(const Arena &arena, uint32_t offset, uint32_t length)
{
    // The zero-length test also keeps offset + length - 1 from wrapping below the range.
    return !g_psx_render_pass_active || length == 0 ||
           log_pages(arena, offset >> kPageShift, (offset + length - 1) >> kPageShift);
}

uint32_t arena_alloc(const Arena &arena, uint32_t length, uint32_t alignment)
{
    // An alignment of 0 passes the power-of-two test and, like 1, means no alignment.
    if (length == 0 || alignment > 4096 || (alignment & (alignment - 1)) != 0)
        return UINT32_MAX;
    uint32_t pos = *arena.used;
    // Rounds up to the next multiple: with 10 bytes used and alignment 16, (10 + 15) & ~15 gives
    // 16, and an 8-byte block then leaves the used count at 24.
    if (alignment > 1)
        pos = (pos + alignment - 1) & ~(alignment - 1);
    if (pos > arena.capacity || arena.capacity - pos < length)
        return UINT32_MAX;
    std::memset(arena.memory + pos, 0, length);
    *arena.used = pos + length;
    return pos;
}

// Offset into the GPU-DMA arena for an address whose bits select it.
uint32_t gpu_arena_offset(uint32_t address, uint32_t low_mask)
{
    // An address below the arena wraps to a huge offset, which inside_used then rejects.
    return (address & low_mask) - PSX_GPU_DMA_ARENA_PHYS;
}

bool selects_gpu_arena(uint32_t address)
{
    // The top three address bits are ignored, so segment mirrors match alike. The low 23 bits are
    // ignored too, so callers must still check the range.
    return (address & 0x1F800000u) == PSX_GPU_DMA_ARENA_PHYS;
}

void store_le(uint8_t *p, uint32_t value, uint32_t size)
{
    // size must not exceed 4, the bytes held in value.
    std::memcpy(p, &value, size);
}

uint32_t load_u32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put_u32(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void arena_session_reset()
{
    // Must come before the clearing: entries left in the log would let a later rollback copy old
    // bytes over the emptied arenas.
    render_pass_mod_arenas_rollback();
    ModArenaState &a = g_mod_arena;
    std::memset(a.rp.bits, 0, sizeof a.rp.bits);
    // Bytes past the used part are never written, so clearing the used part
    // leaves the whole arena zero.
    std::memset(a.mod_memory, 0, a.mod_memory_used);
    std::memset(a.gpu_dma_memory, 0, a.gpu_dma_memory_used);
    a.mod_memory_used = 0;
    a.gpu_dma_memory_used = 0;
    g_mod_arena_stats.render_pass_pages = 0;
}

// A render-pass store that lands in an arena's used part; false otherwise.
bool arena_render_pass_store(uint32_t address, uint32_t value, uint32_t size)
{
    const uint32_t p = address & 0x1FFFFFFFu;
    if (address > 0xBFFFFFFFu || p <= 0x7FFFFFu)
        return false;
    const Arena *arena = nullptr;
    uint32_t offset = 0;
    if (selects_gpu_arena(address) &&
        inside_used(gpu_arena_offset(address, 0x00FFFFFFu), size, g_mod_arena.gpu_dma_memory_used)) {
        arena = &kGpuArena;
        offset = gpu_arena_offset(address, 0x00FFFFFFu);
    } else if (p >= PSX_MOD_ARENA_PHYS && inside_used(p - PSX_MOD_ARENA_PHYS, size, g_mod_arena.mod_memory_used)) {
        arena = &kModArena;
        offset = p - PSX_MOD_ARENA_PHYS;
    } else {
        return false;
    }
    // If the page can't be saved, the store is dropped, since it could not be undone. The result
    // is still true, so render_pass_store does not pass it on to the host.
    if (log_pages(*arena, offset >> kPageShift, (offset + size - 1) >> kPageShift))
        store_le(arena->memory + offset, value, size);
    return true;
}

} // namespace

extern "C" {

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment)
{
    const uint32_t pos = arena_alloc(kModArena, length, alignment);
    // Failure becomes address 0, while offset 0 is a valid first block.
    return pos == UINT32_MAX ? 0 : PSX_MOD_ARENA_BASE | pos;
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment)
{
    const uint32_t pos = arena_alloc(kGpuArena, length, alignment);
    return pos == UINT32_MAX ? 0 : PSX_GPU_DMA_ARENA_BASE + pos;
}

uint8_t *psx_mod_arena_span(uint32_t offset, uint32_t size)
{
    return inside_used(offset, size, g_mod_arena.mod_memory_used) ? g_mod_arena.mod_memory + offset : nullptr;
}

uint8_t *psx_gpu_dma_arena_span(uint32_t offset, uint32_t size)
{
    return inside_used(offset, size, g_mod_arena.gpu_dma_memory_used) ? g_mod_arena.gpu_dma_memory + offset : nullptr;
}

uint32_t psx_gpu_packet_key(uint32_t address)
{
    // An address outside the used part of the arena falls through and is keyed as main RAM,
    // wrapped by the RAM mask.
    if (selects_gpu_arena(address) &&
        inside_used(gpu_arena_offset(address, 0x00FFFFFCu), 4, g_mod_arena.gpu_dma_memory_used))
        return address & 0x00FFFFFCu;
    return address & g_psx_ram_mask & 0x7FFFFCu;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    // Any bit shared with PSX_GPU_DMA_ARENA_PHYS is enough here, whereas psx_gpu_packet_key
    // compares the whole 0x1F800000 field.
    if ((address & PSX_GPU_DMA_ARENA_PHYS) &&
        inside_used(gpu_arena_offset(address, 0x00FFFFFCu), 4, g_mod_arena.gpu_dma_memory_used))
        return address & 0x00FFFFFCu;
    return address & g_psx_ram_mask & 0x7FFFFCu;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length)
{
    return selects_gpu_arena(address) &&
           inside_used(gpu_arena_offset(address, 0x00FFFFFFu), length, g_mod_arena.gpu_dma_memory_used);
}

const uint8_t *psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length)
{
    if (!psx_mod_gpu_dma_memory_contains(address, length))
        return nullptr;
    return g_mod_arena.gpu_dma_memory + gpu_arena_offset(address, 0x00FFFFFFu);
}

int psx_mod_write_gpu_draw_memory(uint32_t address, const void *src, uint32_t length)
{
    if (length == 0 || !src || address > 0xBFFFFFFFu || g_psx_host.mod_host_output_scope() ||
        !psx_mod_gpu_dma_memory_contains(address, length))
        return 0;
    const uint32_t offset = gpu_arena_offset(address, 0x00FFFFFFu);
    if (!log_range(kGpuArena, offset, length))
        return 0;
    // memmove, because src may itself lie inside the arena.
    std::memmove(g_mod_arena.gpu_dma_memory + offset, src, length);
    return 1;
}

uint32_t psx_mod_memory_snapshot_bytes(void)
{
    const ModArenaState &a = g_mod_arena;
    if (a.mod_memory_used == 0 && a.gpu_dma_memory_used == 0)
        return 0;
    return a.mod_memory_used + a.gpu_dma_memory_used + kBlobHeaderBytes;
}

uint32_t psx_mod_memory_layout_cookie(void)
{
    const ModArenaState &a = g_mod_arena;
    if (a.mod_memory_used == 0 && a.gpu_dma_memory_used == 0)
        return 0;
    // Built from the used counts alone, so changing arena contents leaves it the same. The
    // multiplication keeps swapped counts from cancelling out to one value.
    return a.gpu_dma_memory_used ^ (a.mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}

void psx_mod_memory_snapshot_write(uint8_t *buffer)
{
    if (!buffer || psx_mod_memory_snapshot_bytes() == 0)
        return;
    const ModArenaState &a = g_mod_arena;
    put_u32(buffer + 0, kBlobVersion);
    put_u32(buffer + 4, PSX_GPU_DMA_ARENA_BYTES);
    put_u32(buffer + 8, a.mod_memory_used);
    put_u32(buffer + 12, a.gpu_dma_memory_used);
    // The mod bytes follow the 16-byte header and the GPU bytes follow them: with 32 and 48 bytes
    // used, they start at 16 and 48 and the blob ends at 96.
    std::memcpy(buffer + kBlobHeaderBytes, a.mod_memory, a.mod_memory_used);
    std::memcpy(buffer + kBlobHeaderBytes + a.mod_memory_used, a.gpu_dma_memory, a.gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const uint8_t *buffer, uint32_t size)
{
    const ModArenaState &a = g_mod_arena;
    // The size tests come first so that the header loads stay in bounds. The used counts must
    // equal the current ones, so the same amounts must be allocated before a blob is loaded; with
    // both arenas empty, every blob is refused.
    return buffer && size >= kBlobHeaderBytes && size == psx_mod_memory_snapshot_bytes() &&
           load_u32(buffer + 0) == kBlobVersion && load_u32(buffer + 4) == PSX_GPU_DMA_ARENA_BYTES &&
           load_u32(buffer + 8) == a.mod_memory_used && load_u32(buffer + 12) == a.gpu_dma_memory_used;
}

int psx_mod_memory_snapshot_read(const uint8_t *buffer, uint32_t size)
{
    if (!psx_mod_memory_snapshot_validate(buffer, size))
        return 0;
    ModArenaState &a = g_mod_arena;
    // Both ranges are logged before either copy, so a failure leaves both arenas unchanged.
    if (!log_range(kModArena, 0, a.mod_memory_used) || !log_range(kGpuArena, 0, a.gpu_dma_memory_used))
        return 0;
    std::memcpy(a.mod_memory, buffer + kBlobHeaderBytes, a.mod_memory_used);
    std::memcpy(a.gpu_dma_memory, buffer + kBlobHeaderBytes + a.mod_memory_used, a.gpu_dma_memory_used);
    return 1;
}

int psx_mod_memory_begin_session(int flag)
{
    // A zero flag keeps the arenas and reports success.
    return flag ? psx_mod_memory_reset_session() : 1;
}

int psx_mod_memory_reset_session(void)
{
    if (g_psx_render_pass_active)
        return 0;
    arena_session_reset();
    return 1;
}

void render_pass_store(uint32_t address, uint32_t value, uint32_t size)
{
    if (arena_render_pass_store(address, value, size))
        return;
    const bool isolated = memory_store_is_cache_isolated();
    // An isolated store updates the cache here and still reaches the host hook, which is told of
    // the isolation through the view.
    if (isolated)
        memory_isolated_cache_store(address, value, size);
    const RenderPassStoreView view{memory_get_ram_ptr(), g_psx_ram_size, memory_get_scratchpad_ptr(),
                                   PSX_SCRATCHPAD_BYTES, isolated, render_pass_mmio_write};
    const int r = g_psx_host.mod_render_pass_store_to(&view, address, value, size);
    // Results outside 0 to 5 are not counted.
    if (r >= 0 && r < 6)
        ++g_render_pass_dropped_writes[r];
}

void render_pass_mod_arenas_rollback(void)
{
    RpPageLog &log = g_mod_arena.rp;
    while (log.count > 0) {
        const RpLogEntry &entry = log.entries[--log.count];
        std::memcpy(entry.page, entry.bytes, kPageBytes);
        // Clearing the bit lets the next pass save this page afresh; the log's memory is kept for
        // reuse.
        log.bits[entry.bit >> 3] &= static_cast<uint8_t>(~(1u << (entry.bit & 7)));
    }
}

uint64_t render_pass_mod_arenas_hash(void)
{
    const ModArenaState &a = g_mod_arena;
    const uint64_t h = psx_fnv1a64(PSX_FNV64_START, a.mod_memory, a.mod_memory_used);
    // Continues from the mod arena's hash, so one value covers the used bytes of both.
    return psx_fnv1a64(h, a.gpu_dma_memory, a.gpu_dma_memory_used);
}

} // extern "C"
