// The table of saved units. Each entry's operations are derived from that
// unit's state visitor.
#include "state_units.h"

#include "devices/cdrom/cdrom.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_snapshot.h"

#include <cstdlib>
#include <cstring>

namespace {

// A unit's section as the digests read it: written into a buffer kept per
// unit that grows to the section's size and never shrinks, so a digest
// taken every frame allocates nothing after the first.
struct SectionBuffer {
    uint8_t *data;
    uint32_t capacity;
};

// The drive's operations in the table's shapes: a reset that keeps the
// mounted disc, and its section writer.
void cdrom_reset(void)
{
    cdrom_init(nullptr);
}

void cdrom_write_section(uint8_t *buffer)
{
    cdrom_snapshot_write(buffer);
}

// The CRC-32 of the section with that id (0 when it is empty or cannot be
// written).
uint32_t section_crc(uint32_t section_id)
{
    uint32_t size = 0;
    const uint8_t *bytes = psx_state_unit_section(psx_state_unit_by_section(section_id), &size);
    return bytes ? crc32_compute(bytes, size) : 0;
}

uint32_t cdrom_state_digest(void)
{
    return section_crc(11);
}

// The GPU section under the table's operation types.
void gpu_section_write(uint8_t *buffer)
{
    gpu_snapshot_write(buffer);
}

int gpu_section_validate(const uint8_t *buffer, uint32_t length)
{
    return gpu_snapshot_validate(buffer, length);
}

int gpu_section_read(const uint8_t *buffer, uint32_t length)
{
    return gpu_snapshot_read(buffer, length);
}

uint32_t gpu_section_digest(void)
{
    return section_crc(7);
}

// The SPU's registers and voices, and its queue of CD audio samples.
uint32_t spu_state_digest(void)
{
    return section_crc(9);
}

uint32_t spu_cd_state_digest(void)
{
    return section_crc(21);
}

const PsxStateUnit kUnits[] = {
    {"gpu", 7, gpu_init, gpu_snapshot_bytes, gpu_section_write, gpu_section_validate, gpu_section_read,
     gpu_section_digest},
    {"spu", 9, spu_init, spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_validate, spu_snapshot_read,
     spu_state_digest},
    {"cdrom", 11, cdrom_reset, cdrom_snapshot_bytes, cdrom_write_section, cdrom_snapshot_validate, cdrom_snapshot_read,
     cdrom_state_digest},
    {"dma", 12, dma_init, dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_validate, dma_snapshot_read,
     dma_state_digest},
    {"sio", 13, sio_init, sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_validate, sio_snapshot_read,
     sio_state_digest},
    {"mdec", 15, mdec_init, mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_validate, mdec_snapshot_read,
     mdec_state_digest},
    {"cd_audio", 21, spu_cd_audio_reset, spu_cd_snapshot_bytes, spu_cd_snapshot_write, spu_cd_snapshot_validate,
     spu_cd_snapshot_read, spu_cd_state_digest},
};

constexpr uint32_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

SectionBuffer s_sections[kUnitCount];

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

const PsxStateUnit *psx_state_unit_by_section(uint32_t section_id)
{
    for (const PsxStateUnit &unit : kUnits)
        if (unit.section_id == section_id)
            return &unit;
    return nullptr;
}

const uint8_t *psx_state_unit_section(const PsxStateUnit *unit, uint32_t *size)
{
    if (size)
        *size = 0;
    if (!unit || unit < kUnits || unit >= kUnits + kUnitCount)
        return nullptr;
    SectionBuffer &buffer = s_sections[unit - kUnits];
    const uint32_t length = unit->bytes();
    if (length == 0)
        return nullptr;
    if (buffer.capacity < length) {
        void *grown = std::realloc(buffer.data, length);
        if (!grown)
            return nullptr;
        buffer.data = static_cast<uint8_t *>(grown);
        buffer.capacity = length;
    }
    unit->write(buffer.data);
    if (size)
        *size = length;
    return buffer.data;
}
}
