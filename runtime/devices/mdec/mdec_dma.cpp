// MDEC DMA entry points, the movie-activity queries and the debug record.
#include "mdec_internal.h"

#include "core/time/cycles.h"

#include <cstring>

namespace {

constexpr uint64_t kTenMs = 338688; // guest cycles in 10 ms
constexpr uint64_t kHalfUnit = 169344;

// Reads the bytes as little-endian. The top byte is widened to unsigned before its shift, since
// shifting it as an int could reach the sign bit.
uint32_t load32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// Gives kMdecNoAge when the stored cycle is negative or ahead of the clock, so the subtraction
// cannot wrap.
uint64_t mdec_colour_age(void)
{
    const int64_t last = g_mdec.last_color_decode_cycle;
    const uint64_t now = psx_get_cycle_count();
    if (last < 0 || static_cast<uint64_t>(last) > now)
        return kMdecNoAge;
    return now - static_cast<uint64_t>(last);
}

extern "C" {

int mdec_dma_write_ready(void)
{
    return mdec_input_acceptable() ? 1 : 0;
}

int mdec_dma_read_ready(void)
{
    // Passing false selects row order: after Y1 alone only the first half row is readable, and Y2
    // completes the upper eight rows.
    return g_mdec.output_pos < mdec_readable_end(false) ? 1 : 0;
}

void mdec_dma_write_word(uint32_t word)
{
    mdec_write_data(word);
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words);
    uint32_t taken = 0;
    while (taken < count && mdec_input_acceptable()) {
        // Outside a parameter run the word goes through the register path, and the next pass looks
        // at the state afresh.
        if (!g_mdec.busy || g_mdec.input_count >= g_mdec.expected_halfwords) {
            mdec_write_data(load32(bytes + 4u * taken++));
            continue;
        }
        // Rounds halfwords up to whole words: 5 missing halfwords need 3 words, which leaves
        // input_count one past the expected count. Completion is therefore tested with >=.
        const uint32_t need = (g_mdec.expected_halfwords - g_mdec.input_count + 1u) / 2u;
        const uint32_t n = need < count - taken ? need : count - taken;
        std::memcpy(g_mdec_buffers.param_buf + g_mdec.input_count, bytes + 4u * taken, 4u * n);
        // Must advance before the decoder runs, because it takes input_count as the end of its
        // data.
        g_mdec.input_count += 2u * n;
        taken += n;
        if (g_mdec.input_count >= g_mdec.expected_halfwords) {
            mdec_execute_command();
            break;
        }
        // Decode commands use partial parameters at once; others wait for the full set.
        if (mdec_command_kind(g_mdec.command) == kMdecDecodeCommand)
            mdec_decode_advance();
    }
    return taken;
}

uint32_t mdec_dma_read_word(void)
{
    return mdec_read_data(false);
}

uint32_t mdec_dma_read_words(uint32_t *words, uint32_t count)
{
    uint32_t copied = 0;
    while (copied < count && mdec_dma_read_ready())
        words[copied++] = mdec_read_data(false);
    return copied;
}

void mdec_debug_dma_in_start(uint32_t) {}

void mdec_debug_dma_in_end(uint32_t, uint32_t words)
{
    // Running total, cleared by mdec_decode_start.
    g_mdec.dma_in_words += words;
}

void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

uint32_t mdec_get_decode_count(void)
{
    return g_mdec_stats.decode_count;
}

int64_t mdec_color_age_cycles(void)
{
    const uint64_t age = mdec_colour_age();
    return age == kMdecNoAge ? -1 : static_cast<int64_t>(age);
}

int mdec_recently_active(uint32_t n)
{
    const uint64_t age = mdec_colour_age();
    // The product is 64-bit, so a large n cannot overflow. For n = 3 the limit is 3 x 338688 +
    // 169344 = 1185408 cycles.
    return age != kMdecNoAge && age <= n * kTenMs + kHalfUnit;
}

// The initialiser below is positional: its order must match the fields of MdecDebugState. A null
// record is ignored.
void mdec_debug_get_state(MdecDebugState *record)
{
    if (!record)
        return;
    *record = MdecDebugState{g_mdec.command,          g_mdec.expected_halfwords, g_mdec.input_count,
                             g_mdec.output_size,      g_mdec.output_pos,         g_mdec.output_depth,
                             g_mdec.output_signed,    g_mdec.output_bit15,       g_mdec.busy,
                             g_mdec.input_full,       g_mdec.enable_dma_in,      g_mdec.enable_dma_out,
                             g_mdec.last_status,      g_mdec.decode_macroblocks, g_mdec.decode_blocks,
                             g_mdec.decode_stop_reason, g_mdec.decode_input_pos, g_mdec.decode_input_end,
                             g_mdec.dma_in_words,     g_mdec.dma_out_words,      g_mdec.dma_read_underflows};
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
