// MDEC ports: the command/parameter port, the control register, the status
// word, the output port and the two growable buffers behind them.
#include "mdec_internal.h"

#include <cstdlib>
#include <cstring>

MdecState mdec = [] {
    MdecState s{};
    std::memset(s.quant_y, 1, sizeof s.quant_y);
    std::memset(s.quant_c, 1, sizeof s.quant_c);
    s.output_depth = MDEC_DEPTH_15;
    s.current_block = 4;
    return s;
}();
int64_t mdec_last_color_decode_cycle = kMdecNeverDecoded;

extern "C" {
uint32_t g_mdec_decode_count = 0;
}

namespace {

constexpr uint32_t kParamInitial = 256;  // halfwords
constexpr uint32_t kOutputInitial = 4096; // bytes
constexpr uint32_t kUnreadBusyBytes = 128;

constexpr uint32_t kCtrlReset = 1u << 31;
constexpr uint32_t kCtrlDmaIn = 1u << 30;
constexpr uint32_t kCtrlDmaOut = 1u << 29;

// Doubles `capacity` from `initial` until it holds `need`; false when that
// does not fit in 32 bits.
bool grown_capacity(uint32_t capacity, uint32_t initial, uint32_t need, uint32_t &out)
{
    uint64_t c = capacity ? capacity : initial;
    while (c < need)
        c *= 2;
    if (c > 0xFFFFFFFFu)
        return false;
    out = static_cast<uint32_t>(c);
    return true;
}

void append_halfword(uint16_t h)
{
    if (mdec.input_count < mdec.param_capacity)
        mdec.param_buf[mdec.input_count] = static_cast<int16_t>(h);
    ++mdec.input_count;
}

void start_command(uint32_t word)
{
    mdec.command = word;
    mdec.output_bit15 = (word >> 25) & 1u;
    mdec.output_signed = (word >> 26) & 1u;
    mdec.output_depth = (word >> 27) & 3u;
    mdec.current_block = 4;
    mdec.input_count = 0;
    mdec.busy = 1;
    mdec.input_full = 0;
    switch (word >> 29) {
    case 1:
        mdec.expected_halfwords = (word & 0xFFFFu) * 2u;
        break;
    case 2:
        mdec.expected_halfwords = (word & 1u) ? 64u : 32u;
        break;
    case 3:
        mdec.expected_halfwords = 64;
        break;
    default:
        mdec.expected_halfwords = 0;
        break;
    }
    if (mdec.expected_halfwords == 0 || !mdec_ensure_input_capacity(mdec.expected_halfwords)) {
        mdec.busy = 0;
        mdec.expected_halfwords = 0;
    }
}

void set_quant_tables(void)
{
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t h = static_cast<uint16_t>(mdec.param_buf[i / 2]);
        mdec.quant_y[i] = static_cast<uint8_t>((i & 1u) ? h >> 8 : h);
    }
    if (!(mdec.command & 1u)) {
        std::memcpy(mdec.quant_c, mdec.quant_y, sizeof mdec.quant_c);
        return;
    }
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t h = static_cast<uint16_t>(mdec.param_buf[32 + i / 2]);
        mdec.quant_c[i] = static_cast<uint8_t>((i & 1u) ? h >> 8 : h);
    }
}

void set_scale_table(void)
{
    for (uint32_t j = 0; j < 64; ++j)
        mdec.scale_table[(j % 8) * 8 + j / 8] = static_cast<int16_t>(mdec.param_buf[j] >> 3);
    mdec_idct_prepare(mdec.scale_table);
}

void write_control(uint32_t value)
{
    if (value & kCtrlReset) {
        MdecState kept = mdec;
        mdec = MdecState{};
        mdec.param_buf = kept.param_buf;
        mdec.param_capacity = kept.param_capacity;
        mdec.out_buf = kept.out_buf;
        mdec.out_capacity = kept.out_capacity;
        std::memcpy(mdec.quant_y, kept.quant_y, sizeof mdec.quant_y);
        std::memcpy(mdec.quant_c, kept.quant_c, sizeof mdec.quant_c);
        std::memcpy(mdec.scale_table, kept.scale_table, sizeof mdec.scale_table);
        mdec.output_depth = MDEC_DEPTH_15;
        mdec.current_block = 4;
    }
    mdec.enable_dma_in = (value & kCtrlDmaIn) ? 1 : 0;
    mdec.enable_dma_out = (value & kCtrlDmaOut) ? 1 : 0;
}

uint32_t missing_words_field(void)
{
    if (!mdec.busy || mdec.input_count >= mdec.expected_halfwords)
        return 0xFFFFu;
    return ((((mdec.expected_halfwords - mdec.input_count + 1u) >> 1) - 1u) & 0xFFFFu);
}

uint32_t status_word(void)
{
    const bool pending = mdec_output_pending();
    const bool acceptable = mdec_input_acceptable();
    uint32_t s = missing_words_field();
    s |= static_cast<uint32_t>(mdec.current_block & 7u) << 16;
    s |= static_cast<uint32_t>(mdec.output_bit15 & 1u) << 23;
    s |= static_cast<uint32_t>(mdec.output_signed & 1u) << 24;
    s |= static_cast<uint32_t>(mdec.output_depth & 3u) << 25;
    s |= static_cast<uint32_t>(pending && mdec.enable_dma_out) << 27;
    s |= static_cast<uint32_t>(acceptable && mdec.enable_dma_in) << 28;
    s |= static_cast<uint32_t>(mdec.busy || mdec.output_size - mdec.output_pos > kUnreadBusyBytes) << 29;
    s |= static_cast<uint32_t>(!acceptable) << 30;
    s |= static_cast<uint32_t>(!pending) << 31;
    return s;
}

} // namespace

bool mdec_output_pending(void)
{
    return mdec.output_pos < mdec.output_size;
}

bool mdec_input_acceptable(void)
{
    return !mdec_output_pending() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords);
}

int mdec_ensure_input_capacity(uint32_t halfwords)
{
    if (halfwords <= mdec.param_capacity && mdec.param_buf)
        return 1;
    uint32_t capacity = 0;
    if (!grown_capacity(mdec.param_capacity, kParamInitial, halfwords, capacity) ||
        capacity > 0xFFFFFFFFu / sizeof(int16_t))
        return 0;
    void *p = std::realloc(mdec.param_buf, static_cast<size_t>(capacity) * sizeof(int16_t));
    if (!p)
        return 0;
    mdec.param_buf = static_cast<int16_t *>(p);
    mdec.param_capacity = capacity;
    return 1;
}

int mdec_ensure_output_capacity(uint32_t bytes)
{
    if (bytes <= mdec.out_capacity && mdec.out_buf)
        return 1;
    uint32_t capacity = 0;
    if (!grown_capacity(mdec.out_capacity, kOutputInitial, bytes, capacity))
        return 0;
    void *p = std::realloc(mdec.out_buf, capacity);
    if (!p)
        return 0;
    mdec.out_buf = static_cast<uint8_t *>(p);
    mdec.out_capacity = capacity;
    return 1;
}

void mdec_write_data(uint32_t word)
{
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords) {
        append_halfword(static_cast<uint16_t>(word));
        append_halfword(static_cast<uint16_t>(word >> 16));
        if (mdec.input_count >= mdec.expected_halfwords)
            mdec_execute_command();
        return;
    }
    start_command(word);
}

void mdec_execute_command(void)
{
    switch (mdec.command >> 29) {
    case 1:
        mdec_decode_macroblocks();
        break;
    case 2:
        set_quant_tables();
        break;
    case 3:
        set_scale_table();
        break;
    default:
        break;
    }
    mdec.busy = 0;
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
}

uint32_t mdec_read_data(void)
{
    uint32_t word = 0;
    const uint32_t left = mdec_output_pending() ? mdec.output_size - mdec.output_pos : 0;
    const uint32_t take = left < 4 ? left : 4;
    if (take)
        std::memcpy(&word, mdec.out_buf + mdec.output_pos, take);
    mdec.output_pos += take;
    ++mdec.dma_out_words;
    if (take == 0)
        ++mdec.dma_read_underflows;
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_pos = mdec.output_size = 0;
    return word;
}

void mdec_set_defaults(void)
{
    int16_t *param_buf = mdec.param_buf;
    const uint32_t param_capacity = mdec.param_capacity;
    uint8_t *out_buf = mdec.out_buf;
    const uint32_t out_capacity = mdec.out_capacity;
    mdec = MdecState{};
    mdec.param_buf = param_buf;
    mdec.param_capacity = param_capacity;
    mdec.out_buf = out_buf;
    mdec.out_capacity = out_capacity;
    std::memset(mdec.quant_y, 1, sizeof mdec.quant_y);
    std::memset(mdec.quant_c, 1, sizeof mdec.quant_c);
    mdec.output_depth = MDEC_DEPTH_15;
    mdec.current_block = 4;
    mdec_idct_prepare(mdec.scale_table);
    mdec_last_color_decode_cycle = kMdecNeverDecoded;
}

extern "C" {

void mdec_init(void)
{
    mdec_set_defaults();
    mdec_self_check();
    mdec_set_defaults();
}

uint32_t mdec_read(uint32_t phys)
{
    if ((phys & 7u) == 0)
        return mdec_read_data();
    mdec.last_status = status_word();
    return mdec.last_status;
}

void mdec_write(uint32_t phys, uint32_t value)
{
    if ((phys & 7u) == 0)
        mdec_write_data(value);
    else
        write_control(value);
}
}
