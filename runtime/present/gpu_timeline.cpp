// GPU timeline: the ring and its readers come with the presentation
// diagnostics; until then a note is dropped.
#include "gpu_timeline.h"

extern "C" void gpu_timeline_note(int, int, int) {}
