// Projection extras that RTPS/RTPT and the dispatcher consult: field-of-view
// scale, widescreen and dome ratios, the widescreen layer's projection notes
// and frame-generation sources. All read their neutral settings for now:
// scale 1/1, no widescreen, no frame generation.
#include "gte_internal.h"

namespace Velmorant::GTE {

uint32_t proj_effective_h(uint16_t h) { return h; }

int64_t proj_horizontal(int64_t x64, uint16_t) { return x64; }

void proj_note_command(uint32_t) {}

void proj_note_sxy(int32_t, int32_t) {}

void proj_note_sources(const GTEState *, uint32_t, uint32_t) {}

void precision_timeline_invalidate() {}

} // namespace Velmorant::GTE
