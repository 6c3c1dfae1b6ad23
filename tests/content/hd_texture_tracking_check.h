// Checks of the numeric-PNG pack's upload tracking: its invariants (every
// upload has fragments, inside VRAM and its own size, pairwise disjoint
// across uploads, bounds their union, and an index equal to its
// recomputation) and a model of which upload owns each VRAM word.
#pragma once
#include "content/hd_texture_pack_internal.h"

#include <cstdint>
#include <map>
#include <vector>

namespace hd_texture_check {

// Adds a failure for every invariant that does not hold.
void expect_consistent(const HdTexturePack &pack);

class VramModel {
public:
    void upload(uint64_t serial, int32_t x, int32_t y, uint32_t w, uint32_t h);
    void write(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    void reset();
    // Adds a failure unless the pack's fragments cover exactly the owned
    // words, each from its owner and at its place in the whole upload.
    void expect_matches(const HdTexturePack &pack) const;

private:
    struct Origin {
        uint32_t x, y;
    };
    std::vector<uint64_t> owner_ = std::vector<uint64_t>(1024 * 512, 0);
    std::map<uint64_t, Origin> origins_;
};

} // namespace hd_texture_check
