/*
 * Builds a machine with known contents for save-state tests, saves it, hashes it and edits the
 * saved bytes. Booting brings every device to power-on, and filling then overwrites memory and
 * registers with a pattern set by a seed, so a test can compare hashes taken before and after a
 * restore. Saved bytes can be parsed into a container, changed section by section and written out
 * again. The machine lives in globals shared by all tests, so teardown undoes the settings that
 * outlast one.
 */
#include "machine_fixture.h"

#include "core/base/psx_fnv.h"
#include "core/bus/code_tracking.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_dispatch.h"
#include "gte/gte.h"
#include "savestate/savestate_hooks.h"
#include "savestate/state_units.h"

#include <cstdlib>
#include <cstring>

namespace savestate_test {

namespace {

// Copies through memcpy because section fields can start at any byte offset in the vector.
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Each step can be undone, so different inputs always give different 32-bit words. An input of 0
// gives 0.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

Bytes vram_bytes()
{
    Bytes v(1024 * 512 * 2);
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(v.data()));
    return v;
}

} // namespace

// Each section is a 16-byte head (id, encoding, 64-bit length) followed by its payload. The input
// must hold a whole header and lengths that fit.
Container Container::parse(const Bytes &bytes)
{
    Container c;
    std::memcpy(&c.header, bytes.data(), sizeof c.header);
    size_t at = sizeof c.header;
    // Stops early when fewer than 16 bytes are left, so a header count larger than the sections
    // present yields just those found.
    for (uint32_t i = 0; i < c.header.count && at + 16 <= bytes.size(); ++i) {
        Section s;
        s.id = get32(&bytes[at]);
        s.encoding = get32(&bytes[at + 4]);
        uint64_t len = 0;
        std::memcpy(&len, &bytes[at + 8], 8);
        at += 16;
        s.payload.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len));
        at += len;
        c.sections.push_back(std::move(s));
    }
    // Keeping the remainder lets bytes() reproduce the parsed input exactly.
    c.tail.assign(bytes.begin() + static_cast<long>(at), bytes.end());
    return c;
}

// Lengths come from the payloads, so an edited payload stays consistent, but header.count is
// written unchanged. That lets a test add or remove sections and produce a count that disagrees;
// bytes_counted() gives one that agrees.
Bytes Container::bytes() const
{
    Bytes out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    for (const Section &s : sections) {
        uint8_t h[16];
        const uint64_t len = s.payload.size();
        std::memcpy(h, &s.id, 4);
        std::memcpy(h + 4, &s.encoding, 4);
        std::memcpy(h + 8, &len, 8);
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes Container::bytes_counted()
{
    header.count = static_cast<uint32_t>(sections.size());
    return bytes();
}

// Returns the first match or null. The pointer goes into the vector, so adding or removing
// sections can invalidate it.
Section *Container::find(uint32_t id)
{
    for (Section &s : sections)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Drops every section with this id and leaves header.count alone.
void Container::remove(uint32_t id)
{
    std::erase_if(sections, [id](const Section &s) { return s.id == id; });
}

void MachineTest::SetUp()
{
    BusTest::SetUp();
    boot_machine(false);
}

// The hooks, dirty tracking, VRAM mirror and RAM size are global and would carry over into the
// next test. The base class goes last, mirroring SetUp.
void MachineTest::TearDown()
{
    savestate_host_hooks_install(nullptr);
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
    psx_mod_set_main_ram_8mb(0);
    BusTest::TearDown();
}

void MachineTest::boot_machine(bool ram_8mb)
{
    boot(ram_8mb);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    spu_init();
    spu_cd_audio_reset();
    cdrom_init(nullptr);
    dma_init();
    memcard_init_slots(nullptr, nullptr);
    sio_init();
    mdec_init();
    dirty_ram_reset_for_boot();
    boot_state_vram_mirror_reset();
}

// Each region scales the seed by its own factor, so they don't repeat one another's pattern. The
// same seed always gives the same contents.
void MachineTest::fill(uint32_t seed)
{
    uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 4) {
        const uint32_t w = mix(seed + i);
        std::memcpy(ram + i, &w, 4);
    }
    uint8_t *pad = memory_get_scratchpad_ptr();
    for (uint32_t i = 0; i < 1024; ++i)
        pad[i] = static_cast<uint8_t>(mix(seed * 3 + i));
    std::vector<uint16_t> vram(1024 * 512);
    for (uint32_t i = 0; i < vram.size(); ++i)
        vram[i] = static_cast<uint16_t>(mix(seed * 5 + i));
    // Goes through the renderer's transfer call, the counterpart of the one vram_bytes() reads
    // with, so the pattern lands where the hash looks.
    gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
    uint8_t *spu = spu_get_ram_ptr();
    for (uint32_t i = 0; i < spu_get_ram_bytes(); ++i)
        spu[i] = static_cast<uint8_t>(mix(seed * 7 + i));
    // Starts at 1 because register 0 of a MIPS CPU always reads as zero.
    for (uint32_t r = 1; r < 32; ++r)
        cpu.gpr[r] = mix(seed * 11 + r);
    // Keeps pc word aligned and within 256 bytes of the entry: seed 70 gives 70 % 64 = 6, so
    // 0x80010018.
    cpu.pc = 0x80010000u + 4 * (seed % 64);
    cpu.hi = mix(seed + 100);
    cpu.lo = mix(seed + 101);
    for (uint32_t r = 0; r < 30; ++r)
        cpu.gte_data[r] = mix(seed * 13 + r) & 0xFFFFu;
    gte_canonicalize_cpu_state(&cpu); // as a restore leaves it
    i_mask = 0x0Du;
    // Only the low three bits can be set, so seed 13 gives 5.
    i_stat = seed & 0x7u;
}

// Each call continues from the previous hash, so the order of the regions is part of the result,
// and two hashes compare only when taken by this same sequence.
uint64_t MachineTest::machine_hash()
{
    uint64_t h = 0xCBF29CE484222325ull;
    h = psx_fnv1a64(h, memory_get_ram_ptr(), memory_get_ram_bytes());
    h = psx_fnv1a64(h, memory_get_scratchpad_ptr(), 1024);
    const Bytes vram = vram_bytes();
    h = psx_fnv1a64(h, vram.data(), vram.size());
    h = psx_fnv1a64(h, spu_get_ram_ptr(), spu_get_ram_bytes());
    // Covers the first 524 bytes of the context; a difference beyond them doesn't change the hash.
    h = psx_fnv1a64(h, &cpu, 131 * 4);
    h = psx_fnv1a64(h, &i_stat, 4);
    h = psx_fnv1a64(h, &i_mask, 4);
    h = psx_fnv1a64(h, &psx_cycle_count, 8);
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    for (uint32_t i = 0; i < count; ++i) {
        // The buffer starts zeroed, so bytes a unit doesn't write hash the same each time.
        Bytes section(units[i].bytes());
        units[i].write(section.data());
        h = psx_fnv1a64(h, section.data(), section.size());
    }
    return h;
}

// The save allocates the buffer and the caller must free it, so the bytes are copied out first. A
// failed save is reported but doesn't stop the test; if the outputs were left untouched, the
// result is empty.
Bytes MachineTest::save_raw()
{
    uint8_t *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &len), 1);
    Bytes out(data, data + len);
    std::free(data);
    return out;
}

Bytes MachineTest::save_compressed()
{
    uint8_t *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(boot_state_save_buffer(&cpu, kBios, kEntry, &data, &len), 1);
    Bytes out(data, data + len);
    std::free(data);
    return out;
}

} // namespace savestate_test
