// Guest memory windows of the reports.
#include "report_guest.h"

#include "core/bus/psx_memory.h"

#include <cstring>

// Copies guest bytes for reports directly from host memory, and builds on that copy to decode the
// jump before a return address. Lengths are cut at the end of the region, so callers must compare
// the returned count with what they asked for. The remaining helpers print bytes as hex and choose
// window starts without wrapping below 0.
size_t report_guest_peek(uint32_t addr, size_t len, uint8_t *out)
{
    // The mask drops the top three address bits and the offset, so 0x9F8003F0 matches too; with
    // len 32 it yields 16 bytes.
    if ((addr & 0x1FFFFC00u) == kReportScratchpad) {
        const uint8_t *sp = memory_get_scratchpad_ptr();
        if (!sp)
            return 0;
        const uint32_t offset = addr & (kReportScratchpadBytes - 1);
        const size_t n = len < kReportScratchpadBytes - offset ? len : kReportScratchpadBytes - offset;
        std::memcpy(out, sp + offset, n);
        return n;
    }
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint8_t *ram = memory_get_ram_ptr();
    if (phys >= 0x800000u || !ram)
        return 0;
    const uint32_t offset = phys & g_psx_ram_mask;
    if (offset >= g_psx_ram_size)
        return 0;
    const size_t n = len < g_psx_ram_size - offset ? len : g_psx_ram_size - offset;
    std::memcpy(out, ram + offset, n);
    return n;
}

bool report_jump_target(uint32_t ra, uint32_t *target)
{
    if (ra <= 7)
        return false;
    // The return address lies past the jump and its delay slot, two instructions of 4 bytes.
    const uint32_t call = (ra & ~3u) - 8;
    uint8_t b[4];
    if (report_guest_peek(call, 4, b) != 4)
        return false;
    const uint32_t w = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    // At call 0x80010000, the word 0x0C004000 has opcode 3 and gives target 0x80010000.
    if ((w >> 26) != 2 && (w >> 26) != 3) // J, JAL
        return false;
    *target = (call & 0xF0000000u) | (w & 0x03FFFFFFu) << 2;
    return true;
}

bool report_append_hex(ReportText &t, const uint8_t *bytes, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    if (t.pos > t.cap || 2 * n > t.cap - t.pos)
        return false;
    for (size_t i = 0; i < n; ++i) {
        t.buf[t.pos++] = kDigits[bytes[i] >> 4];
        t.buf[t.pos++] = kDigits[bytes[i] & 15];
    }
    return true;
}

uint32_t report_ra_window(uint32_t ra)
{
    return ra < 32 ? ra & ~3u : (ra & ~3u) - 32;
}

uint32_t report_s0_window(uint32_t s0)
{
    return s0 < 16 ? s0 & ~3u : (s0 & ~3u) - 16;
}
