// Plugin reads and writes of guest memory through the bus, with the
// host-output scope's side-effect-free reads and dropped stores.
#include "guest_memory.h"

#include "mod_runtime.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"

namespace {

// Counts the open scopes rather than flagging one, so scopes may nest: closing an inner scope
// takes 2 to 1 and the outer one stays in force.
int32_t s_host_output_depth = 0;

bool scoped_reads()
{
    return psx_mod_host_output_scope() != 0;
}

// The aligned word without side effects; 0 where nothing answers.
uint32_t peek_word(uint32_t address)
{
    uint32_t word = 0;
    // The bus is peeked by whole aligned word, so the low two address bits are cleared here and
    // the byte and half readers shift out their part afterwards.
    return psx_peek_word(address & ~3u, &word) ? word : 0;
}

uint32_t ho_peek_word(uint32_t address)
{
    return peek_word(address);
}
uint32_t ho_peek_half(uint32_t address)
{
    // Bit 1 of the address picks the half: an address ending in 2 shifts by 16. Bit 0 is ignored,
    // so an odd address yields the half that contains it.
    return (peek_word(address) >> (16 * ((address >> 1) & 1))) & 0xFFFFu;
}
uint32_t ho_peek_byte(uint32_t address)
{
    return (peek_word(address) >> (8 * (address & 3))) & 0xFFu;
}
void ho_drop(uint32_t, uint32_t) {}

} // namespace

namespace VelmorantV4 {

HostOutputScope::HostOutputScope()
{
    ++s_host_output_depth;
}

HostOutputScope::~HostOutputScope()
{
    --s_host_output_depth;
}

bool mod_host_output_write_blocked()
{
    const RuntimeMods &m = state();
    // Inside a scope own_view alone decides. Outside one, the running plugin must also have
    // netplay_host_output set, and with no current plugin the store goes through.
    if (s_host_output_depth > 0)
        return m.own_view;
    return m.own_view && m.current_plugin && m.current_plugin->netplay_host_output;
}

void mod_host_output_shadow(CPUState &shadow)
{
    shadow.read32 = ho_peek_word;
    shadow.write32 = ho_drop;
    shadow.read16 = ho_peek_half;
    shadow.write16 = ho_drop;
    shadow.read8 = ho_peek_byte;
    shadow.write8 = ho_drop;
}

} // namespace VelmorantV4

using VelmorantV4::mod_host_output_write_blocked;

extern "C" {

int psx_mod_host_output_scope(void)
{
    // This ignores the current plugin's flag, so a netplay_host_output plugin running outside a
    // scope has its stores dropped while its reads still take the normal bus path.
    return s_host_output_depth > 0 && VelmorantV4::state().own_view ? 1 : 0;
}

uint32_t psx_mod_read_byte(uint32_t address)
{
    return scoped_reads() ? ho_peek_byte(address) : psx_read_byte(address) & 0xFFu;
}

uint32_t psx_mod_read_half(uint32_t address)
{
    return scoped_reads() ? ho_peek_half(address) : psx_read_half(address) & 0xFFFFu;
}

uint32_t psx_mod_read_word(uint32_t address)
{
    return scoped_reads() ? peek_word(address) : psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint32_t value)
{
    if (!mod_host_output_write_blocked())
        psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint32_t value)
{
    if (!mod_host_output_write_blocked())
        psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value)
{
    if (!mod_host_output_write_blocked())
        psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t word)
{
    // The early return also skips the marking below, since a dropped store leaves the code
    // unchanged.
    if (mod_host_output_write_blocked())
        return;
    psx_host_write_word(address, word);
    // The mask strips the segment bits, so 0x80012340 and 0xA0012340 both mark the word at
    // 0x00012340.
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment)
{
    // Refused before the allocator is reached, so code inside a scope leaves the arena as it was.
    return scoped_reads() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment)
{
    return scoped_reads() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}
}
