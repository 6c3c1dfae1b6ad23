// Replacement texture images from pack authors (PNG, JPEG, still WebP),
// checked before they are decoded: known by their first bytes, never by a
// file name, with the encoded size, the size per side and the decoded size
// bounded. The probe reads only the header and allocates no pixel memory,
// so that a caller can refuse a file before reserving decode budget. Both
// keep no state and may be called from any thread at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint64_t kTextureImageMaxEncoded = 64ull << 20;
inline constexpr uint32_t kTextureImageMaxSide = 8192;
inline constexpr uint64_t kTextureImageMaxPixels = 16777216; // 64 MiB of RGBA

struct TextureImageProbe {
    uint32_t width;
    uint32_t height;
    int32_t kind; // 0 PNG, 1 JPEG, 2 WebP
};

// 8-bit RGBA, rows top to bottom, tightly packed.
struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Whether the image may be decoded within budget bytes of RGBA. The probe
// is zeroed and the message emptied first; on failure the probe stays zero
// and the message says why.
bool texture_image_probe(const uint8_t *bytes, size_t size, uint64_t budget, TextureImageProbe &probe,
                         std::string &message);
// Decodes the image to RGBA after the probe's checks. The image is emptied
// and the message cleared first; on failure the image stays empty and the
// message says why.
bool texture_image_decode(const uint8_t *bytes, size_t size, uint64_t budget, DecodedTextureImage &image,
                          std::string &message);
