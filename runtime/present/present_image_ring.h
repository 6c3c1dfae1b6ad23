// The ring of presented images: its storage and readers come with the
// presentation diagnostics; until then only its freeze switch exists.
#pragma once

extern "C" {
// Freezes (1) or thaws (0) the ring: nothing is kept while frozen.
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
}
