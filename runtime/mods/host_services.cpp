// Host services for plugins, on the main thread through the same paths as
// guest accesses.
#include "host_services.h"

#include "guest_memory.h"

#include "core/bus/console_devices.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/time/cycle_freeze.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "psx_bios.h"

#include <cstring>

namespace {

constexpr int kV0 = 2, kA0 = 4, kRa = 31;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u, kSpuControl = 0x1F801DAAu;
// The largest count whose byte length still fits 32 bits: 0x1FFFFF sectors make 0xFFFFF800 bytes,
// while one more would wrap the product to 0.
constexpr uint32_t kSectorBytes = 2048, kMostResidentSectors = 0x1FFFFFu;
// Images of more pixels than this go to the GPU with its DMA direction set
// to CPU-to-GP0 afterwards, as the library's image load leaves it.
constexpr uint32_t kImagePixelsWithoutDma = 30;

// Asked again at the start of each service that writes, and once more by copy_resident_read,
// because a scope can open between the request and the copy.
bool refused()
{
    return psx_mod_host_output_scope() != 0;
}

// Whether [address, address + length) lies inside RAM.
bool in_ram(uint32_t address, uint32_t length)
{
    // Has to come before the mask, which would fold 0xC0000000 onto physical address 0 and let it
    // pass as RAM.
    if (address >= 0xC0000000u)
        return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Comparing length with the room left avoids the wrap that phys + length could have, and the
    // first test keeps the subtraction from going below zero. With 2 MiB of RAM, phys 0x1FFFFC
    // leaves 4 bytes: length 4 passes, length 8 does not. Length 0 passes at an address inside
    // RAM.
    return phys < g_psx_ram_size && length <= g_psx_ram_size - phys;
}

// Borrows the caller's CPU state for the call instead of making a new one. Only the general
// registers, pc, hi and lo are put back here; what the callee wrote to memory or devices stays,
// and so do changes to the timing fields, which the uncharged variant saves for itself.
uint32_t call_guest(CPUState *cpu, uint32_t target, uint32_t return_address, const uint32_t args[4])
{
    uint32_t gpr[32];
    std::memcpy(gpr, cpu->gpr, sizeof gpr);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    for (int i = 0; i < 4; ++i)
        cpu->gpr[kA0 + i] = args[i];
    cpu->gpr[kRa] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, target, return_address);
    // Taken before the registers are copied back, since that copy overwrites v0 with the caller's
    // value.
    const uint32_t v0 = cpu->gpr[kV0];
    std::memcpy(cpu->gpr, gpr, sizeof gpr);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    psx_snapshot_host_call_end();
    return v0;
}

// The bytes a resident read completes with, for the drive's copy step.
struct ResidentRead {
    uint32_t guest_address;
    const uint8_t *data;
    uint32_t length;
};

// The drive's copy step: as CD DMA writes, unless a host-output scope
// opened since the read was asked for.
int copy_resident_read(void *user)
{
    const ResidentRead &r = *static_cast<const ResidentRead *>(user);
    // The -1 means that no source sector is recorded for the write.
    return !refused() && dma_host_cdrom_write(r.guest_address, r.data, r.length, -1);
}

} // namespace

extern "C" {

int psx_mod_resident_cd_read(uint32_t guest_address, const void *data, uint32_t lba, uint32_t count)
{
    // The count is bounded before it is multiplied into a byte length below. The address must be
    // word aligned.
    if ((guest_address & 3) || count < 1 || count > kMostResidentSectors || !data || refused())
        return 0;
    // Lives on this stack frame, so the copy step may use it only while the call below runs.
    ResidentRead read{guest_address, static_cast<const uint8_t *>(data), count * kSectorBytes};
    // The drive compares this sector with the disc. For count 3 it starts 4,096 bytes into data.
    const uint8_t *last = read.data + (count - 1) * kSectorBytes;
    return cdrom_resident_complete_read(static_cast<int32_t>(lba), static_cast<int32_t>(count), last,
                                        copy_resident_read, &read);
}

int psx_mod_resident_cd_sector(uint32_t lba, const void *sector)
{
    if (!sector || refused())
        return 0;
    return cdrom_resident_feed_sector(static_cast<int32_t>(lba), static_cast<const uint8_t *>(sector));
}

int psx_mod_dma_write_ram(uint32_t guest_address, const void *data, uint32_t length, int lba)
{
    if (refused())
        return 0;
    // Address and length are not checked here; the result of the DMA write is handed back as it
    // is.
    return dma_host_cdrom_write(guest_address, static_cast<const uint8_t *>(data), length, lba);
}

uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3)
{
    // A caller cannot tell this 0 from a callee that returned 0 in v0.
    if (!cpu || refused())
        return 0;
    const uint32_t args[4] = {a0, a1, a2, a3};
    return call_guest(cpu, target, return_address, args);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget,
                                              int *budget_exhausted, uint64_t *cycles)
{
    // Both outputs are cleared before the refusal test, so a refused call reports no exhausted
    // budget and no cycles.
    if (budget_exhausted)
        *budget_exhausted = 0;
    if (cycles)
        *cycles = 0;
    if (!cpu || refused())
        return 0;
    const uint32_t args[4] = {a0, a1, a2, a3};
    // call_guest does not put these timing fields back. They are saved here so that a call that
    // costs no guest time also leaves no trace in the multiply, GTE and load timing.
    const uint64_t muldiv = cpu->muldiv_ready_cycle, gte = cpu->gte_ready_cycle;
    const uint32_t latency = cpu->load_latency;
    uint8_t load_delay[sizeof cpu->load_delay];
    std::memcpy(load_delay, cpu->load_delay, sizeof load_delay);
    PsxCycleFreezeState window;
    // Without a window the call still runs, as an ordinary charged one, and both outputs stay 0.
    if (!psx_cycle_uncharged_begin(&window, budget))
        return call_guest(cpu, target, return_address, args);
    const uint32_t v0 = call_guest(cpu, target, return_address, args);
    // Read while the window is still open, before the end call closes it.
    const uint64_t counted = psx_cycle_uncharged_counted();
    // Nonzero means the callee stayed within the budget, so the timing from before the call is
    // valid again. Otherwise part of the call was charged and guest time moved on, so the callee's
    // timing fields must stand.
    if (psx_cycle_uncharged_end(&window)) {
        cpu->muldiv_ready_cycle = muldiv;
        cpu->gte_ready_cycle = gte;
        cpu->load_latency = latency;
        std::memcpy(cpu->load_delay, load_delay, sizeof load_delay);
    } else if (budget_exhausted) {
        *budget_exhausted = 1;
    }
    if (cycles)
        *cycles = counted;
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int *budget_exhausted)
{
    return psx_mod_call_guest_uncharged_counted(cpu, target, return_address, a0, a1, a2, a3, budget,
                                                budget_exhausted, nullptr);
}

int psx_mod_host_write_ram(uint32_t guest_address, const void *data, uint32_t length)
{
    // Null data is accepted only with length 0, which writes nothing and returns 1 when the
    // address lies in RAM.
    if (refused() || (!data && length) || !in_ram(guest_address, length))
        return 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t address = guest_address, left = length;
    // For 10 bytes at 0x80010003 this stores one byte, the word loop then stores eight from
    // 0x80010004, and the last loop stores one at 0x8001000C.
    for (; left && (address & 3); --left)
        psx_host_write_byte(address++, *bytes++);
    for (; left >= 4; left -= 4, address += 4, bytes += 4) {
        uint32_t word;
        // The source pointer may have any alignment, so the word is copied out and not read
        // through a cast pointer.
        std::memcpy(&word, bytes, 4);
        psx_host_write_word(address, word);
    }
    for (; left; --left)
        psx_host_write_byte(address++, *bytes++);
    return 1;
}

int psx_mod_spu_sample_bank(uint32_t bank, const void *data, uint32_t length)
{
    return refused() ? 0 : spu_register_sample_bank(bank, static_cast<const uint8_t *>(data), length);
}

uint32_t psx_mod_spu_sample_bank_epoch(void)
{
    // Only a query, so unlike the calls that change the SPU it also answers inside a host-output
    // scope.
    return spu_sample_bank_epoch();
}

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank)
{
    return refused() ? 0 : spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const spu_private_voice_params *params,
                                   uint32_t mode)
{
    return refused() ? 0 : spu_private_voice_play(voice, bank, params, mode);
}

int psx_mod_spu_private_voice_stop(uint32_t voice_mask)
{
    if (refused())
        return 0;
    // Nothing comes back from this call, so the 1 below says only that the request was passed on.
    spu_private_voice_stop(voice_mask);
    return 1;
}

int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right)
{
    return refused() ? 0 : spu_private_voice_volume(voice, left, right);
}

uint32_t psx_mod_spu_private_voice_active(void)
{
    return spu_private_voice_active();
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t byte_count, int restore_control)
{
    // The SPU address must be a multiple of 8 because the transfer address port counts in units of
    // 8 bytes; address and count must be multiples of 4 because the data is read as words. The RAM
    // range is checked before the first port write, so a refusal leaves the SPU as it was.
    if (refused() || (guest_address & 3) || (spu_address & 7) || spu_address > 0x7FFFFu || byte_count > 0x80000u ||
        (byte_count & 3) || !in_ram(guest_address, byte_count))
        return 0;
    // SPU address 0x1010 is written as 0x202.
    spu_write(kSpuTransferAddress, spu_address / 8);
    // Bits 4 and 5 select the transfer mode. They are cleared in the copy kept here, and the next
    // write adds DMA-write mode to it.
    const uint16_t control = static_cast<uint16_t>(spu_ctrl_read() & ~0x30u);
    spu_write(kSpuControl, control | 0x20u);
    for (uint32_t k = 0; k < byte_count; k += 4)
        spu_dma_write(psx_mod_read_word(guest_address + k));
    // The value written has the mode bits clear, so the transfer mode ends stopped even if another
    // mode was set before the call.
    if (restore_control)
        spu_write(kSpuControl, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address)
{
    // Subtracting 1 from the unsigned sizes refuses 0 as well, since it wraps to 0xFFFFFFFF, while
    // 1,024 wide and 512 high still pass.
    if (refused() || (guest_address & 3) || guest_address > 0xBFFFFFFFu || x >= 1024 || width - 1 >= 1024 ||
        y >= 512 || height - 1 >= 512)
        return 0;
    // Two pixels travel in each word, and an odd count is rounded up: a 3 x 3 image has 9 pixels
    // and takes 5 words, so 20 bytes must lie in RAM.
    const uint32_t pixels = width * height, words = (pixels + 1) / 2;
    if (!in_ram(guest_address, words * 4))
        return 0;
    const PsxConsoleDevices &gpu = g_psx_devices;
    gpu.gpu_write_gp1(0x04000000u); // DMA direction off
    gpu.gpu_write_gp0(0x01000000u); // clear the texture cache
    gpu.gpu_write_gp0(0xA0000000u); // copy a rectangle from the CPU to VRAM
    // Position and size each pack the horizontal value into the low half and the vertical into the
    // high half: x 320, y 256 gives 0x01000140.
    gpu.gpu_write_gp0(x | y << 16);
    gpu.gpu_write_gp0(width + (height << 16));
    // The GPU takes the words after the size as pixel data until the rectangle is full, so exactly
    // this many must follow before another GP0 command.
    for (uint32_t k = 0; k < words; ++k) {
        const uint32_t address = guest_address + 4 * k;
        gpu.gpu_set_gp0_source(address);
        gpu.gpu_write_gp0(psx_mod_read_word(address));
    }
    // A 5 x 6 image has 30 pixels and leaves the direction off; 31 pixels turn it on.
    if (pixels > kImagePixelsWithoutDma)
        gpu.gpu_write_gp1(0x04000002u); // DMA direction CPU to GP0
    return 1;
}
}
