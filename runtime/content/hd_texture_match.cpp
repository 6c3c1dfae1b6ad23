// The numeric-PNG pack's draw matcher: the tracked upload whose live
// fragments hold every word a textured draw samples, its hash joined with
// the draw's palette hash into the key of a replacement, and where in the
// whole upload the draw's first texel lies.
#include "hd_texture_pack_internal.h"

namespace hdtex {

namespace {

// Both ends are inclusive, so a single texel has low equal to high.
struct Range {
    uint32_t low, high;
};

// An inclusive texel range; one whose first value is above its last wraps
// around the 256-texel page.
std::vector<Range> texel_ranges(uint8_t first, uint8_t last)
{
    // From 250 to 5 becomes 250 to 255 and 0 to 5, while 5 to 250 stays one range.
    if (first <= last)
        return {{first, last}};
    return {{first, 255}, {0, last}};
}

// The VRAM rectangles the draw samples, split where VRAM wraps.
std::vector<Rect> sampled_area(const HdTextureDrawQuery &q, uint32_t shift)
{
    std::vector<Rect> area;
    for (const Range v : texel_ranges(q.v_min, q.v_max))
        for (const Range u : texel_ranges(q.u_min, q.u_max)) {
            // The shift turns texels into VRAM words: 2 for four texels a word, 1 for two, 0 for
            // one. With shift 2, u from 5 to 10 touches words 1 and 2, so the width is 2.
            const uint32_t x = q.page_x + (u.low >> shift), y = q.page_y + v.low;
            const uint32_t w = (u.high >> shift) - (u.low >> shift) + 1, h = v.high - v.low + 1;
            for (const Rect &r : physical_rects(x, y, w, h))
                area.push_back(r);
        }
    return area;
}

// Cuts each fragment out of the rectangle in turn; the upload covers it once no piece is left.
// Several fragments may share the work, so none has to contain the rectangle alone. The source
// offsets of the pieces play no part.
bool covers(const Upload &upload, const Rect &r)
{
    std::vector<Fragment> left{{r.x, r.y, r.w, r.h, 0, 0}};
    for (const Fragment &f : upload.fragments) {
        std::vector<Fragment> rest;
        for (const Fragment &piece : left)
            for (const Fragment &part : subtract_fragment(piece, fragment_rect(f)))
                rest.push_back(part);
        left = std::move(rest);
        if (left.empty())
            return true;
    }
    return false;
}

// True for an empty area, which is why the matcher turns that case away first.
bool covers_all(const Upload &upload, const std::vector<Rect> &area)
{
    for (const Rect &r : area)
        if (!covers(upload, r))
            return false;
    return true;
}

// The entry a candidate upload names: its palette's key first, then, for
// indexed draws, its any-palette key.
const EntryRecord *candidate_entry(const HdTexturePack &pack, const Upload &upload, uint32_t palette_hash,
                                   uint8_t depth)
{
    if (const EntryRecord *entry = find_entry(pack, make_key(upload.hash, palette_hash)))
        return entry;
    // Depth 2 samples colours directly and has no palette, so it gets no any-palette fallback.
    return depth == 2 ? nullptr : find_entry(pack, make_key(upload.hash, HD_TEXTURE_ANY_PALETTE));
}

void fill_match(const HdTextureDrawQuery &q, uint32_t shift, const Upload &upload, const EntryRecord &entry,
                HdTextureMatch &out)
{
    // Wraps at 1024 words and 512 lines: page_x 960 with u_min 255 at shift 0 gives 1215, which
    // wraps to 191.
    const uint32_t ux = ((q.u_min >> shift) + q.page_x) & 0x3FF, vy = (q.v_min + q.page_y) & 0x1FF;
    out.texture_hash = entry.texture_hash;
    // The entry's own palette hash, which is the any-palette value when the fallback matched.
    out.palette_hash = entry.palette_hash;
    // Path and text point into the pack's entry and are not copies, so they must not outlive the
    // pack.
    out.path = entry.path.c_str();
    out.text = entry.text.c_str();
    out.serial = upload.serial;
    out.upload_w = upload.w;
    out.upload_h = upload.h;
    // The upload was found to cover the sampled area, so one of its fragments holds the first
    // texel.
    for (const Fragment &f : upload.fragments)
        if (ux >= f.x && ux < f.x + f.w && vy >= f.y && vy < f.y + f.h) {
            // A fragment at x 100 with src_x 16 puts word 110 at 26 in the upload. The unit is
            // VRAM words, not texels.
            out.src_x = uint16_t(ux - f.x + f.src_x);
            out.src_y = uint16_t(vy - f.y + f.src_y);
            break;
        }
}

} // namespace

} // namespace hdtex

using namespace hdtex;

extern "C" {

// Gives 1 for a single match, 0 for none, 2 when the choice is ambiguous and -1 for a query it
// cannot use. The output is filled for 1 alone and is cleared otherwise.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out)
{
    if (out)
        *out = HdTextureMatch{};
    if (!pack || !query || query->depth > 2 || !query->vram || query->vram_words < kVramWords)
        return -1;
    const HdTextureDrawQuery &q = *query;
    const uint32_t shift = q.depth == 0 ? 2 : q.depth == 1 ? 1 : 0;
    const std::vector<Rect> area = sampled_area(q, shift);
    if (area.empty())
        return -1;
    const uint32_t palette_hash = q.depth == 2 ? 0 : hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.depth);
    const Upload *matched = nullptr;
    const EntryRecord *matched_entry = nullptr;
    // The index only proposes candidates; each one still has to name an entry and cover the whole
    // area.
    for (const uint64_t serial : upload_index_collect(*pack, area)) {
        const Upload *found = find_upload(*pack, serial);
        if (!found)
            continue;
        const Upload &upload = *found;
        const EntryRecord *entry = candidate_entry(*pack, upload, palette_hash, q.depth);
        if (!entry || !covers_all(upload, area))
            continue;
        // A second covering upload makes the result ambiguous even if it names the same entry.
        // Candidates without an entry or full cover were skipped above and do not count.
        if (entry->ambiguous || matched)
            return 2;
        matched = &upload;
        matched_entry = entry;
    }
    if (!matched)
        return 0;
    if (out)
        fill_match(q, shift, *matched, *matched_entry, *out);
    return 1;
}

// Splits a texpage word: bits 0 to 3 are x in steps of 64, bit 4 is y in steps of 256, bits 7 and
// 8 the depth. 0x95 gives x 320, y 256, depth 1.
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint32_t clut_x, uint32_t clut_y,
                               uint32_t u_first, uint32_t u_last, uint32_t v_first, uint32_t v_last,
                               const uint16_t *vram, uint64_t vram_words, HdTextureMatch *out)
{
    HdTextureDrawQuery q{};
    q.depth = uint8_t((texpage >> 7) & 3);
    if (q.depth == 3) {
        // This path returns before the matcher, which would otherwise clear the output.
        if (out)
            *out = HdTextureMatch{};
        return -1;
    }
    q.page_x = uint16_t((texpage & 15) * 64);
    q.page_y = uint16_t((texpage >> 4 & 1) * 256);
    // Coordinates are cut to 8 bits, so 250 to 261 becomes 250 to 5, which texel_ranges reads as
    // wrapping around the page.
    q.u_min = uint8_t(u_first);
    q.u_max = uint8_t(u_last);
    q.v_min = uint8_t(v_first);
    q.v_max = uint8_t(v_last);
    q.clut_x = uint16_t(clut_x);
    q.clut_y = uint16_t(clut_y);
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, out);
}
}
