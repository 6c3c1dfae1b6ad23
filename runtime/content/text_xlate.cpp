// Text translation: no translation tables are loaded yet, so an upload has
// no patches to re-apply.
#include "text_xlate.h"

extern "C" void text_xlate_vram_upload(int, int, int, int) {}
