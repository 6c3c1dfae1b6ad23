// The debug server's images: PNG files written through the file helper into
// the "shots" folder beside the program, the capture of the wide frame, and
// the capture mark that saves one wide frame and freezes the rings a tool
// reads afterwards.
#pragma once

#include "debug_files.h"

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

// Writes width x height RGB pixels (3 bytes each, rows packed, top first)
// as name in the shots folder (a fresh name when another file holds that
// one, see debug_files.h); nothing is left behind on failure. The path taken
// goes to *path when given.
DebugFileWrite debug_png_write(const char *name, const uint8_t *rgb, unsigned width, unsigned height,
                               std::string *path = nullptr);

// RGB bytes of count pixels 0x..RRGGBB (the top byte ignored), or of their
// top byte as grey when alpha_as_grey is set; null when memory runs out.
std::unique_ptr<uint8_t[]> debug_rgb_from_pixels(const uint32_t *pixels, size_t count, bool alpha_as_grey = false);

// 1 when the active backend can compose a wide frame.
int debug_wide_compositor(void);

// The reason write_wide_png gives when the backend holds no wide surface
// for the displayed buffer (its picture is then the 4:3 one).
extern const char *const kNoWideSurface;

// The displayed frame at its full wide size, rendered by the active
// backend, written as name in the shots folder: null on success with the
// size and path in the given outputs, else the reason.
const char *write_wide_png(const char *name, int *width, int *height, std::string *path = nullptr);

struct CaptureMark {
    int frozen;
    uint64_t frame; // the frame it was taken at
    uint64_t count; // marks taken
    char wide_path[512];
    int wide_ok;
};

const CaptureMark &debug_capture_mark_state(void);
// Lifts the mark: the rings it froze record again, and a later mark can be
// taken; its frame, count and wide image are kept.
void debug_capture_mark_release(void);
// Forgets the mark and thaws what it froze (tests).
void debug_capture_mark_reset(void);

extern "C" {
// Takes the capture mark once: notes the frame, writes the wide frame to
// "capture_mark_<frame>_wide.png" (or the fresh name it takes; wide_path
// names it), and freezes the GP0 ring, the presented images, the GPU
// timeline and the display captures. Later calls do nothing.
void debug_server_capture_mark(void);
}
