// MDEC ports: the command/parameter port, the control register, the status
// word, the output port and the two growable buffers behind them. A decode
// command's parameters go to the decoder as they arrive (mdec_decode.cpp).
#include "mdec_internal.h"

#include <cstdlib>
#include <cstring>

MdecState g_mdec = mdec_power_on_state();
MdecBuffers g_mdec_buffers;
MdecStats g_mdec_stats;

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
    if (g_mdec.input_count < g_mdec_buffers.param_capacity)
        g_mdec_buffers.param_buf[g_mdec.input_count] = static_cast<int16_t>(h);
    ++g_mdec.input_count;
}

void start_command(uint32_t word)
{
    g_mdec.command = word;
    g_mdec.output_bit15 = (word >> 25) & 1u;
    g_mdec.output_signed = (word >> 26) & 1u;
    g_mdec.output_depth = (word >> 27) & 3u;
    g_mdec.current_block = 4;
    g_mdec.input_count = 0;
    g_mdec.busy = 1;
    g_mdec.input_full = 0;
    switch (mdec_command_kind(word)) {
    case kMdecDecodeCommand:
        g_mdec.expected_halfwords = (word & 0xFFFFu) * 2u;
        break;
    case kMdecQuantCommand:
        g_mdec.expected_halfwords = (word & 1u) ? 64u : 32u;
        break;
    case kMdecScaleCommand:
        g_mdec.expected_halfwords = 64;
        break;
    default:
        g_mdec.expected_halfwords = 0;
        break;
    }
    if (g_mdec.expected_halfwords == 0 || !mdec_ensure_input_capacity(g_mdec.expected_halfwords)) {
        g_mdec.busy = 0;
        g_mdec.expected_halfwords = 0;
        return;
    }
    if (mdec_command_kind(word) == kMdecDecodeCommand)
        mdec_decode_start();
}

void set_quant_tables(void)
{
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t h = static_cast<uint16_t>(g_mdec_buffers.param_buf[i / 2]);
        g_mdec.quant_y[i] = static_cast<uint8_t>((i & 1u) ? h >> 8 : h);
    }
    if (!(g_mdec.command & 1u)) {
        std::memcpy(g_mdec.quant_c, g_mdec.quant_y, sizeof g_mdec.quant_c);
        return;
    }
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t h = static_cast<uint16_t>(g_mdec_buffers.param_buf[32 + i / 2]);
        g_mdec.quant_c[i] = static_cast<uint8_t>((i & 1u) ? h >> 8 : h);
    }
}

// The IDCT multiplies with every bit of the uploaded entries.
void set_scale_table(void)
{
    for (uint32_t j = 0; j < 64; ++j)
        g_mdec.scale_table[(j % 8) * 8 + j / 8] = g_mdec_buffers.param_buf[j];
    mdec_idct_prepare(g_mdec.scale_table);
}

// Control bit 31 resets the decoder: everything but the three tables and the
// time of the last colour decode is cleared (the buffers stay allocated), and
// pending output is lost.
void reset_registers(void)
{
    MdecState s = mdec_power_on_state();
    std::memcpy(s.quant_y, g_mdec.quant_y, sizeof s.quant_y);
    std::memcpy(s.quant_c, g_mdec.quant_c, sizeof s.quant_c);
    std::memcpy(s.scale_table, g_mdec.scale_table, sizeof s.scale_table);
    s.last_color_decode_cycle = g_mdec.last_color_decode_cycle;
    g_mdec = s;
    mdec_decode_rebuild();
}

void write_control(uint32_t value)
{
    if (value & kCtrlReset)
        reset_registers();
    g_mdec.enable_dma_in = (value & kCtrlDmaIn) ? 1 : 0;
    g_mdec.enable_dma_out = (value & kCtrlDmaOut) ? 1 : 0;
}

// Commands 1-3 decode and take tables; the others have no function.
bool command_has_function(uint32_t command)
{
    const uint32_t function = command >> 29;
    return function >= 1 && function <= 3;
}

// Status bits 0-15: the parameter words a command still waits for, less
// one, and 0xFFFF once all are in; a command without a function shows its
// own bits 0-15 there, and a reset leaves command word 0, so 0.
uint32_t missing_words_field(void)
{
    if (g_mdec.busy && g_mdec.input_count < g_mdec.expected_halfwords)
        return ((((g_mdec.expected_halfwords - g_mdec.input_count + 1u) >> 1) - 1u) & 0xFFFFu);
    return command_has_function(g_mdec.command) ? 0xFFFFu : g_mdec.command & 0xFFFFu;
}

// Bit 31 tells the CPU whether it can read, bit 27 DMA; both see a
// macroblock in progress up to its last Y block done.
uint32_t status_word(void)
{
    const bool readable = g_mdec.output_pos < mdec_readable_end(true);
    const bool dma_readable = g_mdec.output_pos < mdec_readable_end(false);
    const bool acceptable = mdec_input_acceptable();
    uint32_t s = missing_words_field();
    s |= static_cast<uint32_t>(g_mdec.current_block & 7u) << 16;
    s |= static_cast<uint32_t>(g_mdec.output_bit15 & 1u) << 23;
    s |= static_cast<uint32_t>(g_mdec.output_signed & 1u) << 24;
    s |= static_cast<uint32_t>(g_mdec.output_depth & 3u) << 25;
    s |= static_cast<uint32_t>(dma_readable && g_mdec.enable_dma_out) << 27;
    s |= static_cast<uint32_t>(acceptable && g_mdec.enable_dma_in) << 28;
    s |= static_cast<uint32_t>(g_mdec.busy || g_mdec.output_size - g_mdec.output_pos > kUnreadBusyBytes) << 29;
    s |= static_cast<uint32_t>(!acceptable) << 30;
    s |= static_cast<uint32_t>(!readable) << 31;
    return s;
}

} // namespace

bool mdec_output_pending(void)
{
    return g_mdec.output_pos < g_mdec.output_size;
}

bool mdec_input_acceptable(void)
{
    if (mdec_is_decoding(g_mdec))
        return true;
    return !mdec_output_pending() && (!g_mdec.busy || g_mdec.input_count < g_mdec.expected_halfwords);
}

int mdec_ensure_input_capacity(uint32_t halfwords)
{
    if (halfwords <= g_mdec_buffers.param_capacity && g_mdec_buffers.param_buf)
        return 1;
    uint32_t capacity = 0;
    if (!grown_capacity(g_mdec_buffers.param_capacity, kParamInitial, halfwords, capacity) ||
        capacity > 0xFFFFFFFFu / sizeof(int16_t))
        return 0;
    void *p = std::realloc(g_mdec_buffers.param_buf, static_cast<size_t>(capacity) * sizeof(int16_t));
    if (!p)
        return 0;
    g_mdec_buffers.param_buf = static_cast<int16_t *>(p);
    g_mdec_buffers.param_capacity = capacity;
    return 1;
}

int mdec_ensure_output_capacity(uint32_t bytes)
{
    if (bytes <= g_mdec_buffers.out_capacity && g_mdec_buffers.out_buf)
        return 1;
    uint32_t capacity = 0;
    if (!grown_capacity(g_mdec_buffers.out_capacity, kOutputInitial, bytes, capacity))
        return 0;
    void *p = std::realloc(g_mdec_buffers.out_buf, capacity);
    if (!p)
        return 0;
    g_mdec_buffers.out_buf = static_cast<uint8_t *>(p);
    g_mdec_buffers.out_capacity = capacity;
    return 1;
}

void mdec_write_data(uint32_t word)
{
    if (g_mdec.busy && g_mdec.input_count < g_mdec.expected_halfwords) {
        append_halfword(static_cast<uint16_t>(word));
        append_halfword(static_cast<uint16_t>(word >> 16));
        if (g_mdec.input_count >= g_mdec.expected_halfwords)
            mdec_execute_command();
        else if (mdec_command_kind(g_mdec.command) == kMdecDecodeCommand)
            mdec_decode_advance();
        return;
    }
    start_command(word);
}

void mdec_execute_command(void)
{
    switch (mdec_command_kind(g_mdec.command)) {
    case kMdecDecodeCommand:
        mdec_decode_finish();
        break;
    case kMdecQuantCommand:
        set_quant_tables();
        break;
    case kMdecScaleCommand:
        set_scale_table();
        break;
    default:
        break;
    }
    g_mdec.busy = 0;
    g_mdec.expected_halfwords = 0;
    g_mdec.input_count = 0;
}

namespace {

// Where the output byte at read position pos lies in the output buffer,
// which holds a colour macroblock row by row. DMA takes the output in that
// order; the CPU port delivers a 15-bit colour macroblock as its four 8x8
// blocks (top left, top right, bottom left, bottom right), each row by row.
uint32_t output_offset(uint32_t pos, bool cpu_port)
{
    if (!cpu_port || g_mdec.output_depth != MDEC_DEPTH_15)
        return pos;
    const uint32_t i = pos & 511u, block = i >> 7, row = (i >> 4) & 7u;
    return (pos & ~511u) + ((block >> 1) * 8 + row) * 32 + (block & 1u) * 16 + (i & 15u);
}

} // namespace

uint32_t mdec_read_data(bool cpu_port)
{
    uint32_t word = 0;
    const uint32_t end = mdec_readable_end(cpu_port);
    const uint32_t left = g_mdec.output_pos < end ? end - g_mdec.output_pos : 0;
    const uint32_t take = left < 4 ? left : 4;
    if (take)
        std::memcpy(&word, g_mdec_buffers.out_buf + output_offset(g_mdec.output_pos, cpu_port), take);
    g_mdec.output_pos += take;
    ++g_mdec.dma_out_words;
    if (take == 0)
        ++g_mdec.dma_read_underflows;
    if (g_mdec.output_pos >= g_mdec.output_size)
        g_mdec.output_pos = g_mdec.output_size = 0;
    return word;
}

void mdec_set_defaults(void)
{
    g_mdec = mdec_power_on_state();
    mdec_decode_rebuild();
    mdec_idct_prepare(g_mdec.scale_table);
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
        return mdec_read_data(true);
    g_mdec.last_status = status_word();
    return g_mdec.last_status;
}

void mdec_write(uint32_t phys, uint32_t value)
{
    if ((phys & 7u) == 0)
        mdec_write_data(value);
    else
        write_control(value);
}
}
