// The debug server's sections of a freeze dump. The watchdog thread writes
// them while the main thread may be stuck or still running, so they read
// the rings without locks, format into stack buffers and allocate nothing;
// a record torn by a write in flight is written as it reads.
#include "debug_rings.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kEntryBytes = 1024;

void put(int fd, const char *text, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void put_fmt(int fd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put_fmt(int fd, const char *fmt, ...)
{
    char text[kEntryBytes];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n > 0)
        put(fd, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

// The last limit frames still held, oldest first; "[]" (nothing written)
// without a history or a recorded frame.
int frame_history(int fd, uint32_t limit)
{
    const uint64_t count = debug_frame_history_count();
    if (count == 0 || limit == 0)
        return 0;
    const uint64_t wanted = limit < kFrameHistoryFrames ? limit : kFrameHistoryFrames;
    const uint64_t first = count > wanted ? count - wanted : 0;
    put(fd, "[", 1);
    const char *comma = "";
    for (uint64_t frame = first; frame < count; ++frame) {
        const FrameHistoryRecord *r = debug_frame_history_get(frame);
        if (!r)
            continue;
        put_fmt(fd,
                "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%.31s\"}",
                comma, r->frame, r->verify, r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->pad, r->sio_stat,
                r->sio_ctrl, r->dispatch_count, static_cast<unsigned long long>(r->total_dispatches), r->disp_x,
                r->disp_y, r->disp_w, r->disp_h, r->display_off, r->last_func);
        comma = ",";
    }
    put(fd, "]", 1);
    return 1;
}

// The newest record of the dirty-RAM block log, as far as the log keeps
// its fields.
int dirty_block(int fd, uint32_t limit)
{
    PsxDirtyBlockDiag last{};
    put(fd, "[", 1);
    if (limit >= 1 && g_psx_report.dirty_block_last(&last) > 0)
        put_fmt(fd, "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                static_cast<unsigned long long>(last.seq), last.target, last.ra, last.a0, last.a1, last.frame);
    put(fd, "]", 1);
    return 1;
}

} // namespace

extern "C" int debug_server_freeze_section_json(int section, int fd, uint32_t limit)
{
    if (fd < 0)
        return 0;
    switch (section) {
    case PSX_FREEZE_FRAME_HISTORY:
        return frame_history(fd, limit);
    case PSX_FREEZE_DIRTY_BLOCK:
        return dirty_block(fd, limit);
    default:
        return 0; // the rings of the other sections have no writer: "[]"
    }
}
