// DMA save-state section (id 12): the controller's state as dma_state_visit
// lays it out, 253 bytes, little-endian, no padding. The whole section is
// read and checked before anything is restored; a walk in progress is
// announced to the GPU side again after a load.
#include "dma_internal.h"

#include "core/base/state_visit.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"
#include "gpu/ws_config.h"

namespace {

constexpr size_t section_bytes()
{
    StateSizer sizer;
    DmaState state{};
    dma_state_visit(sizer, state);
    return sizer.total;
}

static_assert(section_bytes() == DMA_SNAPSHOT_BYTES, "the DMA section is 253 bytes");

bool flag(uint32_t v)
{
    return v <= 1;
}

// Only states the controller can reach: flags 0 or 1, no more words left
// than a transfer had, a CD-ROM block starting inside RAM, and a walk in a
// step it has (a header holds at most 255 words). An MDEC transfer is at
// most as long as RAM: a longer one only wraps around it, no program makes
// one, and with the credit a long movie leaves it would move billions of
// words in one step.
bool sane(const DmaState &s)
{
    for (const DmaMdecTransfer &m : s.mdec)
        if (!flag(m.active) || !flag(m.started) || m.remaining > m.total || m.total > g_psx_ram_size / 4)
            return false;
    const DmaCdromTransfer &c = s.cdrom;
    if (!flag(c.active) || c.remaining > c.total || (c.start & 3u) || c.start >= g_psx_ram_size)
        return false;
    const GpuLlDmaState &w = s.walker;
    if (!flag(w.active) || !flag(w.deliver) || !flag(w.stopped) || w.phase > 3 || (w.active && w.phase == 0) ||
        w.word_count > 0xFFu || w.word_index > w.word_count)
        return false;
    for (const DmaDelayed &d : s.delayed)
        if (!flag(d.active))
            return false;
    return true;
}

// Decodes a whole section into `out` when it is one the controller can be
// in.
bool decode(const uint8_t *buffer, uint32_t length, DmaState &out)
{
    if (!buffer || !dma_snapshot_len_ok(length))
        return false;
    StateReader reader(buffer, length);
    dma_state_visit(reader, out);
    out.dicr &= ~kDicrMasterFlag;
    return reader.finished() && sane(out);
}

// Tells the GPU side that the walk it knew of ended and, when the loaded
// state walks, that this one is under way.
void reannounce_walk(bool was_walking)
{
    if (was_walking)
        gpu_ws_end_linked_list();
    const GpuLlDmaState &w = g_dma.walker;
    if (w.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(w.start_address);
        gpu_ws_restore_linked_list_rank(w.ot_rank);
    }
}

} // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void)
{
    return DMA_SNAPSHOT_BYTES;
}

int dma_snapshot_len_ok(uint32_t length)
{
    return length == DMA_SNAPSHOT_BYTES;
}

void dma_snapshot_write(uint8_t *buffer)
{
    if (!buffer)
        return;
    StateWriter writer(buffer);
    dma_state_visit(writer, g_dma);
}

int dma_snapshot_validate(const uint8_t *buffer, uint32_t length)
{
    DmaState loaded{};
    return decode(buffer, length, loaded) ? 1 : 0;
}

int dma_snapshot_read(const uint8_t *buffer, uint32_t length)
{
    DmaState loaded{};
    if (!decode(buffer, length, loaded))
        return 0;
    const bool was_walking = g_dma.walker.active != 0;
    g_dma = loaded;
    reannounce_walk(was_walking);
    return 1;
}

uint32_t dma_state_digest(void)
{
    Crc32Sink crc;
    StateHasher<Crc32Sink> hasher(crc);
    dma_state_visit(hasher, g_dma);
    return crc.value();
}
}
