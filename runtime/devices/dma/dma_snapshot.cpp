// DMA save-state section (id 12): 253 bytes, little-endian, no padding. The
// whole section is read and checked before anything is restored; a walk in
// progress is announced to the GPU side again after a load.
#include "dma_internal.h"

#include "core/bus/psx_memory.h"
#include "gpu/ws_config.h"

#include <cstring>
#include <initializer_list>

namespace {

struct Writer {
    uint8_t *p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            *p++ = static_cast<uint8_t>(v >> (8 * i));
    }
};

struct Reader {
    const uint8_t *p;
    uint8_t u8() { return *p++; }
    uint32_t u32()
    {
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        return v;
    }
};

void put_walker(Writer &w, const GpuLlDmaState &s)
{
    w.u8(s.active);
    w.u8(s.phase);
    w.u8(s.deliver);
    w.u8(s.stopped);
    for (uint32_t v : {s.start_address, s.current_node, s.next_node, s.word_count, s.word_index, s.cycles_to_next,
                       s.nodes_visited, s.node_limit, s.steps, s.ot_rank})
        w.u32(v);
}

GpuLlDmaState get_walker(Reader &r)
{
    GpuLlDmaState s{};
    s.active = r.u8();
    s.phase = r.u8();
    s.deliver = r.u8();
    s.stopped = r.u8();
    s.start_address = r.u32();
    s.current_node = r.u32();
    s.next_node = r.u32();
    s.word_count = r.u32();
    s.word_index = r.u32();
    s.cycles_to_next = r.u32();
    s.nodes_visited = r.u32();
    s.node_limit = r.u32();
    s.steps = r.u32();
    s.ot_rank = r.u32();
    return s;
}

void put_mdec(Writer &w, const DmaMdecTransfer &m)
{
    w.u8(m.active);
    w.u8(m.started);
    for (uint32_t v : {m.total, m.remaining, m.credit, m.reserved})
        w.u32(v);
}

DmaMdecTransfer get_mdec(Reader &r)
{
    DmaMdecTransfer m{};
    m.active = r.u8();
    m.started = r.u8();
    m.total = r.u32();
    m.remaining = r.u32();
    m.credit = r.u32();
    m.reserved = r.u32();
    return m;
}

void put_cdrom(Writer &w, const DmaCdromTransfer &c)
{
    w.u8(c.active);
    w.u8(c.reserved);
    for (uint32_t v : {c.total, c.remaining, c.credit, c.start})
        w.u32(v);
}

DmaCdromTransfer get_cdrom(Reader &r)
{
    DmaCdromTransfer c{};
    c.active = r.u8();
    c.reserved = r.u8();
    c.total = r.u32();
    c.remaining = r.u32();
    c.credit = r.u32();
    c.start = r.u32();
    return c;
}

// Everything the section holds, read out before any of it is used.
struct Section {
    DmaChannel channels[kDmaChannels];
    uint32_t dpcr, dicr;
    DmaMdecTransfer mdec[2];
    DmaCdromTransfer cdrom;
    GpuLlDmaState walker;
    DmaDelayed delayed[kDmaChannels];
};

Section parse(const uint8_t *buffer)
{
    Section s{};
    Reader r{buffer};
    for (DmaChannel &c : s.channels) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    s.dpcr = r.u32();
    s.dicr = r.u32() & ~kDicrMasterFlag;
    s.mdec[0] = get_mdec(r);
    s.mdec[1] = get_mdec(r);
    s.cdrom = get_cdrom(r);
    s.walker = get_walker(r);
    for (DmaDelayed &d : s.delayed) {
        d.active = r.u8();
        d.words = r.u32();
        d.cycles_left = r.u32();
    }
    return s;
}

bool flag(uint8_t v)
{
    return v <= 1;
}

// Only states the controller can reach: flags 0 or 1, no more words left
// than a transfer had, a CD-ROM block starting inside RAM, and a walk in a
// step it has (a header holds at most 255 words).
bool sane(const Section &s)
{
    for (const DmaMdecTransfer &m : s.mdec)
        if (!flag(m.active) || !flag(m.started) || m.remaining > m.total)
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

void restore(const Section &s)
{
    std::memcpy(dma_channels, s.channels, sizeof dma_channels);
    dma_dpcr = s.dpcr;
    dma_dicr = s.dicr;
    dma_mdec_async[0] = s.mdec[0];
    dma_mdec_async[1] = s.mdec[1];
    dma_cdrom_async = s.cdrom;
    dma_gpu_linked_list = s.walker;
    std::memcpy(dma_delayed, s.delayed, sizeof dma_delayed);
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
    Writer w{buffer};
    for (const DmaChannel &c : dma_channels) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(dma_dpcr);
    w.u32(dma_dicr);
    put_mdec(w, dma_mdec_async[0]);
    put_mdec(w, dma_mdec_async[1]);
    put_cdrom(w, dma_cdrom_async);
    put_walker(w, dma_gpu_linked_list);
    for (const DmaDelayed &d : dma_delayed) {
        w.u8(d.active);
        w.u32(d.words);
        w.u32(d.cycles_left);
    }
}

int dma_snapshot_read(const uint8_t *buffer, uint32_t length)
{
    if (!buffer || length != DMA_SNAPSHOT_BYTES)
        return 0;
    const Section section = parse(buffer);
    if (!sane(section))
        return 0;
    const bool was_walking = dma_gpu_linked_list.active != 0;
    restore(section);
    if (was_walking)
        gpu_ws_end_linked_list();
    const GpuLlDmaState &w = dma_gpu_linked_list;
    if (w.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(w.start_address);
        gpu_ws_restore_linked_list_rank(w.ot_rank);
    }
    return 1;
}
}
