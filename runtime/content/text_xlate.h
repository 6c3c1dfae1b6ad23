// Text translation: VRAM patches that must be re-applied after uploads.
#pragma once

extern "C" {
// After a CPU-to-VRAM upload of the rectangle lands.
void text_xlate_vram_upload(int x, int y, int w, int h);
}
