// The program's one PNG writer: 8-bit grey, RGB or RGBA images wrapped in a zlib stream of
// stored (uncompressed) deflate blocks, so no compression library is needed
// and any PNG reader opens the files. Screenshots of every presenter and the
// renderer's debug images go through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {
// Writes the whole PNG of width x height pixels, 3 bytes each (R, G, B),
// rows tightly packed, top row first, to a file opened "wb" by the caller:
// signature, IHDR, one IDAT, IEND. 1 when the stream reports no error
// afterwards; 0 on a stream error, when memory runs out (the file then holds
// what was written so far), for a null file or image, or an empty image.
int png_write_rgb(FILE *file, const uint8_t *rgb, unsigned width, unsigned height);
// The same for 1 to 4 channels a pixel (grey, grey and alpha, RGB, RGBA);
// 0 as well for another channel count.
int png_write_channels(FILE *file, const uint8_t *pixels, unsigned width, unsigned height, unsigned channels);
// One chunk: big-endian length, the 4 type bytes, the data, the CRC-32 of
// type and data. With length 0 only the length, type and CRC are written.
void png_chunk(FILE *file, const char *type, const uint8_t *data, size_t length);
}

#ifdef __cplusplus
#include <mutex>
// Held while a texture dump is encoded, so that the dumps of every pack
// are written one at a time; never taken together with a pack's own lock.
extern std::mutex png_writer_mutex;
#endif
