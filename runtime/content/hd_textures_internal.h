// The texture-replacement session's state, shared by its control and
// tracking unit (hd_textures.cpp) and its draw unit (hd_textures_draw.cpp).
#pragma once
#include "duck_texture_pack.h"
#include "hd_texture_pack.h"
#include "hd_textures.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

constexpr uint64_t kHdVramWords = 1024 * 512;

// A composed image of several parts of the second format (one draw's
// texel rectangle), cached under the signature of everything it shows.
struct HdComposition {
    std::vector<uint64_t> signature;
    std::vector<uint8_t> pixels; // width x height RGBA8
    uint32_t width = 0, height = 0;
    uint64_t id = 0; // serial with bit 63 set
    uint64_t last_use = 0;
    uint64_t parts_mask = 0;
};

struct HdUploadRect {
    uint16_t x, y, w, h;
    bool operator==(const HdUploadRect &) const = default;
};

struct HdPackDeleter {
    void operator()(HdTexturePack *p) const { hd_texture_pack_destroy(p); }
    void operator()(DuckTexturePack *p) const { duck_texture_pack_destroy(p); }
};

struct HdSessionCounters {
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, composition_hits, composition_builds,
        composition_pixels, gl_uploads, gl_evictions;
};

struct HdSession {
    std::string root;
    std::unique_ptr<HdTexturePack, HdPackDeleter> hd_pack;
    std::unique_ptr<DuckTexturePack, HdPackDeleter> duck_pack;
    bool replacements_enabled = false;
    bool dump_enabled = false;
    bool dump_failed = false;
    bool copy_pending = false;
    std::vector<std::shared_ptr<HdComposition>> compositions;
    uint64_t composition_bytes = 0;
    uint64_t use_clock = 0;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;
    std::vector<HdUploadRect> upload_rects;
    HdSessionCounters counters{};
};

// What keeps an image's pixels alive; any member may be empty.
struct GpuHdTextureLease {
    HdTexturePixels hd_pixels{};
    DuckTexturePixels duck_pixels{};
    std::shared_ptr<HdComposition> composition;
};

struct HdTexturesState {
    std::unique_ptr<HdSession> session;
    uint64_t generation = 0;
    const uint16_t *native_vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t composition_serial = 0;
};

extern HdTexturesState g_hdt;

// Forgets every upload both packs know, every composition and the
// renderer's replacement textures; upload_rects stays.
void hd_session_reset_tracking(HdSession &s);
// Copies the w x h words at (x, y), wrapping, out of VRAM; empty when the
// array cannot be had.
std::vector<uint16_t> hd_session_copy_rect(const uint16_t *vram, int x, int y, int w, int h);

// The composition of a draw's parts (hd_textures_compose.cpp).
struct HdDecodedParts {
    DuckTexturePixels parts[64]{};
    ~HdDecodedParts();
};
std::vector<uint64_t> hd_composition_signature(const DuckTexturePack *pack, const HdTextureDrawQuery &q,
                                               const DuckTextureMatch *parts, uint64_t count, uint16_t palette[256]);
std::shared_ptr<HdComposition> hd_find_composition(HdSession &s, const std::vector<uint64_t> &signature,
                                                   uint64_t mask);
std::shared_ptr<HdComposition> hd_compose(HdSession &s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                          const HdDecodedParts &decoded, uint64_t count,
                                          std::vector<uint64_t> signature, const uint16_t palette[256]);
