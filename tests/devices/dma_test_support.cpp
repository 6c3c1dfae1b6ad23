/*
 * Puts the bus, guest clock, GPU, DMA controller and MDEC into a known state around each test and
 * plays the CD-ROM drive and the SPU. The scripted ports share static state: tests queue words in
 * cd_words and inspect spu_written, and reset() keeps one test's words out of the next. Set-up
 * installs the port table before dma_init, and tear-down detaches it again. run_until steps the
 * clock by single cycles, so tests can assert exact completion times.
 */
#include "dma_test_support.h"

namespace dma_test {

std::deque<uint32_t> ScriptedPorts::cd_words;
bool ScriptedPorts::cd_ready = true;
uint32_t ScriptedPorts::sector_words = 0;
int32_t ScriptedPorts::setloc_lba = -1;
uint32_t ScriptedPorts::drive_calls = 0;
std::vector<uint32_t> ScriptedPorts::spu_written;
uint32_t ScriptedPorts::spu_next = 0xA0000000u;

const DmaDevicePorts ScriptedPorts::kTable = {ready, read, sector, lba, drive, spu_write, spu_read};

int ScriptedPorts::ready()
{
    return cd_ready && !cd_words.empty();
}

uint32_t ScriptedPorts::read()
{
    // An empty queue reads as 0; calling front() on it would be undefined.
    if (cd_words.empty())
        return 0;
    const uint32_t w = cd_words.front();
    cd_words.pop_front();
    return w;
}

void ScriptedPorts::drive(DmaDriveValues *out)
{
    // The last value is worked out at each call, so a caller sees whether words are still queued
    // at that moment.
    ++drive_calls;
    *out = DmaDriveValues{0x22, 1, 0x20, 0x40, 1, static_cast<uint8_t>(cd_words.empty() ? 0 : 1)};
}

uint32_t ScriptedPorts::spu_write(uint32_t w)
{
    spu_written.push_back(w);
    return 0;
}

void ScriptedPorts::reset()
{
    cd_words.clear();
    cd_ready = true;
    sector_words = 0;
    setloc_lba = -1;
    drive_calls = 0;
    spu_written.clear();
    spu_next = 0xA0000000u;
}

void DmaTest::SetUp()
{
    BusTest::SetUp();
    psx_devices_install(nullptr);
    psx_guest_cycle_scale_set(1);
    psx_cycles_reset_for_boot();
    interrupts_init();
    dirty_ram_reset_for_boot();
    gr_install(nullptr, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    gr_install(&gpu_test::kRecorder, GR_SOFTWARE);
    gpu_reset_state(0);
    gpu_write_gp0(0xE3000000u); // drawing area 0,0 - 1023,511
    gpu_write_gp0(0xE407FFFFu);
    // Drops whatever the set-up itself logged, so a test can compare the log from its first entry.
    gpu_test::oplog().clear();
    ScriptedPorts::reset();
    dma_install_device_ports(&ScriptedPorts::kTable);
    dma_init();
    mdec_init();
}

void DmaTest::TearDown()
{
    dma_install_device_ports(nullptr);
    dma_init();
    gr_install(nullptr, GR_SOFTWARE);
    g_psx_guest_time_frozen = 0;
    psx_in_device_service = 0;
    psx_cycles_reset_for_boot();
    BusTest::TearDown();
}

void DmaTest::set_ram(uint32_t offset, uint32_t value)
{
    // Stores little-endian straight into RAM, without going through psx_write_word.
    uint8_t *r = memory_get_ram_ptr() + offset;
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<uint8_t>(value >> (8 * i));
}

void DmaTest::set_ram_words(uint32_t offset, const std::vector<uint32_t> &words)
{
    for (size_t i = 0; i < words.size(); ++i)
        set_ram(offset + 4u * static_cast<uint32_t>(i), words[i]);
}

uint64_t DmaTest::run_until(const std::function<bool()> &done, uint64_t limit)
{
    const uint64_t t0 = psx_cycle_count;
    // Returns 0 if done() already holds and the limit if it never does, so an expected count below
    // the limit also proves completion.
    while (!done() && psx_cycle_count - t0 < limit)
        psx_advance_cycles(1);
    return psx_cycle_count - t0;
}

} // namespace dma_test
