// The table of saved units. Each entry's operations are derived from that
// unit's state visitor.
#include "state_units.h"

#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"

#include <cstring>

namespace {

const PsxStateUnit kUnits[] = {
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
