// MDEC DMA entry points, the movie-activity queries, the save-state section
// (id 15, version 2) and the debug record.
#include "mdec_internal.h"

#include "core/time/cycles.h"

#include <cstring>

namespace {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kMaxHalfwords = 0x400000;
constexpr uint32_t kMaxOutput = 0x800000;
constexpr uint64_t kNoAge = ~0ull;
constexpr uint64_t kTenMs = 338688;  // guest cycles in 10 ms
constexpr uint64_t kHalfUnit = 169344;

uint32_t load32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t load64(const uint8_t *p)
{
    return load32(p) | static_cast<uint64_t>(load32(p + 4)) << 32;
}

void store32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void store64(uint8_t *p, uint64_t v)
{
    store32(p, static_cast<uint32_t>(v));
    store32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t colour_age(void)
{
    const int64_t last = mdec_last_color_decode_cycle;
    const uint64_t now = psx_get_cycle_count();
    if (last < 0 || static_cast<uint64_t>(last) > now)
        return kNoAge;
    return now - static_cast<uint64_t>(last);
}

// The 32-bit header fields at offsets 4..48, in order.
uint32_t *header_fields(MdecState &s, uint32_t index)
{
    uint32_t *const fields[] = {&s.command,           &s.expected_halfwords, &s.last_status,
                                &s.decode_macroblocks, &s.decode_blocks,      &s.decode_stop_reason,
                                &s.decode_input_pos,  &s.decode_input_end,   &s.dma_in_words,
                                &s.dma_out_words,     &s.dma_read_underflows, &s.output_pos};
    return fields[index];
}

constexpr uint32_t kHeaderFields = 12;

uint8_t *flag_fields(MdecState &s, uint32_t index)
{
    uint8_t *const fields[] = {&s.output_bit15, &s.output_signed, &s.output_depth,  &s.current_block,
                               &s.busy,         &s.input_full,    &s.enable_dma_in, &s.enable_dma_out};
    return fields[index];
}

void restore_registers(const uint8_t *section)
{
    for (uint32_t i = 0; i < kHeaderFields; ++i)
        *header_fields(mdec, i) = load32(section + 4 + 4 * i);
    for (uint32_t i = 0; i < 8; ++i)
        *flag_fields(mdec, i) = section[60 + i];
    std::memcpy(mdec.quant_y, section + 68, 64);
    std::memcpy(mdec.quant_c, section + 132, 64);
    for (uint32_t i = 0; i < 64; ++i)
        mdec.scale_table[i] = static_cast<int16_t>(section[196 + 2 * i] | section[197 + 2 * i] << 8);
    mdec_idct_prepare(mdec.scale_table);
    mdec.input_count = load32(section + 324);
    mdec.output_size = load32(section + 328);
}

void restore_colour_age(const uint8_t *section)
{
    const uint64_t age = load64(section + 332);
    const uint64_t now = psx_get_cycle_count();
    const bool never = age == kNoAge || age > now || (load32(section) == 1 && age == 1000);
    mdec_last_color_decode_cycle = never ? kMdecNeverDecoded : static_cast<int64_t>(now - age);
}

bool restore_buffers(const uint8_t *section)
{
    const uint32_t n = mdec.input_count;
    const uint32_t l = mdec.output_size;
    const uint32_t halfwords = n > mdec.expected_halfwords ? n : mdec.expected_halfwords;
    if (!mdec_ensure_input_capacity(halfwords ? halfwords : 1) || !mdec_ensure_output_capacity(l ? l : 1)) {
        // The registers stay restored, but nothing may point past the buffers.
        mdec.input_count = mdec.expected_halfwords = 0;
        mdec.output_size = mdec.output_pos = 0;
        mdec.busy = 0;
        return false;
    }
    const uint8_t *p = section + MDEC_SNAPSHOT_HEADER_BYTES;
    for (uint32_t i = 0; i < n; ++i)
        mdec.param_buf[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
    std::memcpy(mdec.out_buf, p + 2ull * n, l);
    return true;
}

} // namespace

extern "C" {

int mdec_dma_write_ready(void)
{
    return mdec_input_acceptable() ? 1 : 0;
}

int mdec_dma_read_ready(void)
{
    return mdec_output_pending() ? 1 : 0;
}

void mdec_dma_write_word(uint32_t word)
{
    mdec_write_data(word);
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words);
    uint32_t taken = 0;
    while (taken < count && !mdec_output_pending()) {
        if (!mdec.busy || mdec.input_count >= mdec.expected_halfwords) {
            mdec_write_data(load32(bytes + 4u * taken++));
            continue;
        }
        const uint32_t need = (mdec.expected_halfwords - mdec.input_count + 1u) / 2u;
        const uint32_t n = need < count - taken ? need : count - taken;
        std::memcpy(mdec.param_buf + mdec.input_count, bytes + 4u * taken, 4u * n);
        mdec.input_count += 2u * n;
        taken += n;
        if (mdec.input_count >= mdec.expected_halfwords) {
            mdec_execute_command();
            break;
        }
    }
    return taken;
}

uint32_t mdec_dma_read_word(void)
{
    return mdec_read_data();
}

uint32_t mdec_dma_read_words(uint32_t *words, uint32_t count)
{
    uint32_t copied = 0;
    while (copied < count && mdec_output_pending())
        words[copied++] = mdec_read_data();
    return copied;
}

void mdec_debug_dma_in_start(uint32_t) {}

void mdec_debug_dma_in_end(uint32_t, uint32_t words)
{
    mdec.dma_in_words += words;
}

void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

uint32_t mdec_get_decode_count(void)
{
    return g_mdec_decode_count;
}

int64_t mdec_color_age_cycles(void)
{
    const uint64_t age = colour_age();
    return age == kNoAge ? -1 : static_cast<int64_t>(age);
}

int mdec_recently_active(uint32_t n)
{
    const uint64_t age = colour_age();
    return age != kNoAge && age <= n * kTenMs + kHalfUnit;
}

uint32_t mdec_snapshot_bytes(void)
{
    const uint64_t size = MDEC_SNAPSHOT_HEADER_BYTES + 2ull * mdec.input_count + mdec.output_size;
    return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

void mdec_snapshot_write(uint8_t *destination)
{
    if (!destination)
        return;
    std::memset(destination, 0, MDEC_SNAPSHOT_HEADER_BYTES);
    store32(destination, kVersion);
    for (uint32_t i = 0; i < kHeaderFields; ++i)
        store32(destination + 4 + 4 * i, *header_fields(mdec, i));
    for (uint32_t i = 0; i < 8; ++i)
        destination[60 + i] = *flag_fields(mdec, i);
    std::memcpy(destination + 68, mdec.quant_y, 64);
    std::memcpy(destination + 132, mdec.quant_c, 64);
    for (uint32_t i = 0; i < 64; ++i) {
        destination[196 + 2 * i] = static_cast<uint8_t>(mdec.scale_table[i]);
        destination[197 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(mdec.scale_table[i]) >> 8);
    }
    store32(destination + 324, mdec.input_count);
    store32(destination + 328, mdec.output_size);
    store64(destination + 332, colour_age());
    uint8_t *p = destination + MDEC_SNAPSHOT_HEADER_BYTES;
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        const uint16_t h = static_cast<uint16_t>(mdec.param_buf[i]);
        p[2 * i] = static_cast<uint8_t>(h);
        p[2 * i + 1] = static_cast<uint8_t>(h >> 8);
    }
    if (mdec.output_size)
        std::memcpy(p + 2ull * mdec.input_count, mdec.out_buf, mdec.output_size);
}

int mdec_snapshot_len_ok(uint32_t length)
{
    return length >= MDEC_SNAPSHOT_HEADER_BYTES;
}

int mdec_snapshot_validate(const uint8_t *section, uint32_t length)
{
    if (!section || length < MDEC_SNAPSHOT_HEADER_BYTES)
        return 0;
    const uint32_t version = load32(section);
    const uint32_t expected = load32(section + 8);
    const uint32_t output_pos = load32(section + 48);
    const uint32_t n = load32(section + 324);
    const uint32_t l = load32(section + 328);
    if ((version != 1 && version != 2) || n > kMaxHalfwords || expected > kMaxHalfwords || l > kMaxOutput ||
        l < output_pos)
        return 0;
    return length - MDEC_SNAPSHOT_HEADER_BYTES >= 2ull * n + l;
}

int mdec_snapshot_read(const uint8_t *section, uint32_t length)
{
    if (!mdec_snapshot_validate(section, length))
        return 0;
    // A refused load leaves the decoder as it was; only the buffers (which
    // may have grown) are kept.
    const MdecState before = mdec;
    const int64_t colour_age = mdec_last_color_decode_cycle;
    restore_registers(section);
    restore_colour_age(section);
    if (restore_buffers(section))
        return 1;
    const MdecState grown = mdec;
    mdec = before;
    mdec.param_buf = grown.param_buf;
    mdec.param_capacity = grown.param_capacity;
    mdec.out_buf = grown.out_buf;
    mdec.out_capacity = grown.out_capacity;
    mdec_last_color_decode_cycle = colour_age;
    return 0;
}

void mdec_debug_get_state(MdecDebugState *record)
{
    if (!record)
        return;
    *record = MdecDebugState{mdec.command,          mdec.expected_halfwords, mdec.input_count,
                             mdec.output_size,      mdec.output_pos,         mdec.output_depth,
                             mdec.output_signed,    mdec.output_bit15,       mdec.busy,
                             mdec.input_full,       mdec.enable_dma_in,      mdec.enable_dma_out,
                             mdec.last_status,      mdec.decode_macroblocks, mdec.decode_blocks,
                             mdec.decode_stop_reason, mdec.decode_input_pos, mdec.decode_input_end,
                             mdec.dma_in_words,     mdec.dma_out_words,      mdec.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void)
{
    return 0;
}

uint32_t mdec_debug_copy_events(void *, uint32_t)
{
    return 0;
}

void mdec_debug_clear(void) {}
}
