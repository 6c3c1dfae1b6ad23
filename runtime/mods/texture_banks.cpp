// Texture banks and bank-tagged packets (see texture_banks.h). A bank is
// write-once per size, so users of one id must agree on its pixels; its
// copy lives until it is forgotten or the session's banks are reset.
#include "texture_banks.h"

#include "guest_memory.h"

#include "core/bus/psx_mod_memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Keeps a table of images by id and a short list of guest memory ranges in one static state.
// Plugins fill both through the define and allocation calls. For drawing, a packet lying in a
// listed range yields an id, and that id yields pixels. An empty id may be filled at that moment
// by the resolver, and while it runs, forgetting and resetting are refused.
constexpr uint32_t kMaxWidth = 1024, kMaxHeight = 512;
constexpr uint32_t kLowId = 0xFFFFu;
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr float kMaxPosition = 2048.0f;

struct TextureBank {
    uint16_t *pixels;
    uint32_t width, height;
};

struct PacketRegion {
    uint32_t start, size; // physical
};

struct TextureBankState {
    TextureBank banks[PSX_TEXTURE_BANK_COUNT];
    uint32_t bank_bytes;
    PacketRegion regions[PSX_TEXTURE_PACKET_REGIONS];
    int region_count;
    PSXModTextureBankResolver resolver;
    bool resolving;
    bool batching;
    void (*renderer_forget)(uint32_t first, uint32_t count);
};

TextureBankState s_banks{};

void empty_bank(uint32_t id)
{
    TextureBank &b = s_banks.banks[id];
    if (!b.pixels)
        return;
    // Mirrors the addition made when the bank was defined, so the entry must still hold its old
    // width and height here; it is cleared last.
    s_banks.bank_bytes -= b.width * b.height * 2;
    delete[] b.pixels;
    b = TextureBank{};
}

void forget_textures(uint32_t first, uint32_t count)
{
    if (s_banks.renderer_forget)
        s_banks.renderer_forget(first, count);
}

// The region holding `bytes` from the packet's physical address on, or null.
const PacketRegion *region_with(uint32_t packet_address, uint32_t bytes)
{
    // Dropping the top three bits makes 0x80100000 and 0xA0100000 match the same region, since
    // regions are stored by physical address too.
    const uint32_t phys = packet_address & kPhysical;
    for (int i = 0; i < s_banks.region_count; ++i) {
        const PacketRegion &r = s_banks.regions[i];
        // The sizes are compared before the subtraction, as r.size - bytes would wrap for a
        // smaller region. In an 80-byte region a 36-byte packet may start at offset 44 at the
        // latest.
        if (phys >= r.start && r.size >= bytes && phys - r.start <= r.size - bytes)
            return &r;
    }
    return nullptr;
}

float guest_float(uint32_t address)
{
    const uint32_t word = psx_mod_read_word(address);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

} // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t *pixels)
{
    const uint32_t id = bank & kLowId;
    if (!id || !pixels || width == 0 || width > kMaxWidth || height == 0 || height > kMaxHeight)
        return 0;
    TextureBank &b = s_banks.banks[id];
    const uint32_t count = width * height;
    if (b.pixels)
        return b.width == width && b.height == height && std::memcmp(b.pixels, pixels, count * 2) == 0 ? 1 : 0;
    // Summed in 64 bits so that it cannot wrap. A 1024 x 512 image takes 1,048,576 bytes, so 256
    // of them exactly fill the budget.
    if (uint64_t(s_banks.bank_bytes) + count * 2 > PSX_TEXTURE_BANK_BUDGET)
        return 0;
    uint16_t *copy = new (std::nothrow) uint16_t[count];
    if (!copy)
        return 0;
    std::memcpy(copy, pixels, count * 2);
    b = TextureBank{copy, width, height};
    s_banks.bank_bytes += count * 2;
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count)
{
    const uint32_t id = first & kLowId;
    // For id 0xFFFF the largest count is 0x10000 - 0xFFFF = 1, which keeps the loop below inside
    // the table.
    if (!id || count == 0 || count > kLowId + 1 - id || s_banks.resolving)
        return 0;
    forget_textures(id, count);
    for (uint32_t i = 0; i < count; ++i)
        empty_bank(id + i);
    return 1;
}

void psx_mod_set_texture_bank_resolver(PSXModTextureBankResolver resolver)
{
    s_banks.resolver = resolver;
}

void psx_mod_set_texture_bank_batching(int on)
{
    s_banks.batching = on != 0;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment)
{
    // A full region list is refused before allocating, so the attempt uses up no arena memory.
    if (psx_mod_host_output_scope() || size < 40 || s_banks.region_count >= PSX_TEXTURE_PACKET_REGIONS)
        return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
    if (!address)
        return 0;
    s_banks.regions[s_banks.region_count++] = PacketRegion{address & kPhysical, size};
    return address;
}

int mod_texture_banks_reset_session(void)
{
    if (s_banks.resolving || g_psx_render_pass_active)
        return 0;
    forget_textures(1, kLowId);
    for (uint32_t id = 1; id <= kLowId; ++id)
        empty_bank(id);
    s_banks.region_count = 0;
    s_banks.resolver = nullptr;
    s_banks.batching = false;
    return 1;
}

int mod_texture_banks_begin_session(int reset)
{
    return reset == 0 ? 1 : mod_texture_banks_reset_session();
}

const uint16_t *mod_texture_bank_pixels(uint32_t bank, int32_t *width, int32_t *height)
{
    const uint32_t id = bank & kLowId;
    if (!width || !height || !id)
        return nullptr;
    const TextureBank &b = s_banks.banks[id];
    // The flag keeps the resolver from recursing: a nested call gets the bank as it stands.
    // Because b refers to the table entry, pixels the resolver defines are seen below, where width
    // and height are overwritten too. A bank left empty is asked for again on the next call.
    if (!b.pixels && s_banks.resolver && !s_banks.resolving) {
        s_banks.resolving = true;
        s_banks.resolver(id, width, height);
        s_banks.resolving = false;
    }
    *width = static_cast<int32_t>(b.width);
    *height = static_cast<int32_t>(b.height);
    return b.pixels;
}

uint32_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count)
{
    if (word_count != 9 || !words)
        return 0;
    const uint32_t command = words[0] >> 24;
    if (command < 0x34 || command > 0x37 || !region_with(packet_address, PSX_TEXTURE_PACKET_BYTES))
        return 0;
    // With 0x12 in the top byte of words[6] and 0x34 in that of words[3] the id is 0x1234; two
    // zero bytes give 0, which reads as untagged.
    return (words[6] >> 24) << 8 | words[3] >> 24;
}

int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6])
{
    // The magic word sits at offset 36, the weights at 40 to 51 and the positions at 52 to 75.
    // Each value is stored before it is tested, so after a 0 the arrays may be partly overwritten.
    const PacketRegion *r = region_with(packet_address, PSX_TEXTURE_PRECISION_BYTES);
    if (!weights || !positions || !r || r->size < PSX_TEXTURE_PRECISION_REGION ||
        psx_mod_read_word(packet_address + 36) != PSX_TEXTURE_PRECISION_MAGIC)
        return 0;
    for (int k = 0; k < 3; ++k) {
        weights[k] = guest_float(packet_address + 40 + 4u * k);
        if (!std::isfinite(weights[k]) || !(weights[k] > 0.0f) || weights[k] > 1.0f)
            return 0;
    }
    for (int k = 0; k < 6; ++k) {
        positions[k] = guest_float(packet_address + 52 + 4u * k);
        if (!std::isfinite(positions[k]) || std::fabs(positions[k]) > kMaxPosition)
            return 0;
    }
    return 1;
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, uint32_t blend_mode)
{
    return bank_selected && s_banks.batching && !mask_check && (blend_mode == 0 || blend_mode == 1 || blend_mode == 3)
               ? 1
               : 0;
}

void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t first, uint32_t count))
{
    s_banks.renderer_forget = forget;
}
}
