// The table of saved units. Each entry's operations are derived from that
// unit's state visitor.
#include "state_units.h"

#include "devices/cdrom/cdrom.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_snapshot.h"

#include <cstring>
#include <vector>

namespace {

// The drive's operations in the table's shapes: a reset that keeps the
// mounted disc, and the digest of its section.
void cdrom_reset(void)
{
    cdrom_init(nullptr);
}

void cdrom_write_section(uint8_t *buffer)
{
    cdrom_snapshot_write(buffer);
}

uint32_t cdrom_state_digest(void)
{
    std::vector<uint8_t> section(cdrom_snapshot_bytes());
    cdrom_snapshot_write(section.data());
    return crc32_compute(section.data(), section.size());
}

// The GPU section under the table's operation types.
void gpu_section_write(uint8_t *buffer)
{
    gpu_snapshot_write(buffer);
}

int gpu_section_len_ok(uint32_t length)
{
    return length == gpu_snapshot_bytes();
}

int gpu_section_read(const uint8_t *buffer, uint32_t length)
{
    return gpu_snapshot_read(buffer, length);
}

uint32_t gpu_section_digest(void)
{
    uint8_t section[GPU_SNAPSHOT_BYTES];
    gpu_snapshot_write(section);
    return crc32_compute(section, sizeof section);
}

const PsxStateUnit kUnits[] = {
    {"gpu", 7, gpu_init, gpu_snapshot_bytes, gpu_section_write, gpu_section_len_ok, gpu_section_read,
     gpu_section_digest},
    {"cdrom", 11, cdrom_reset, cdrom_snapshot_bytes, cdrom_write_section, cdrom_snapshot_len_ok, cdrom_snapshot_read,
     cdrom_state_digest},
    {"dma", 12, dma_init, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_len_ok, dma_snapshot_read,
     dma_state_digest},
    {"sio", 13, sio_init, sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_len_ok, sio_snapshot_read,
     sio_state_digest},
    {"mdec", 15, mdec_init, mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_len_ok, mdec_snapshot_read,
     mdec_state_digest},
};

constexpr uint32_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

} // namespace

extern "C" {

const PsxStateUnit *psx_state_units(uint32_t *count)
{
    if (count)
        *count = kUnitCount;
    return kUnits;
}

const PsxStateUnit *psx_state_unit_find(const char *name)
{
    for (const PsxStateUnit &unit : kUnits)
        if (name && std::strcmp(unit.name, name) == 0)
            return &unit;
    return nullptr;
}
}
