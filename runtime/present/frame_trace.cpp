// The frame trace of render pairs (see frame_trace.h).
#include "frame_trace.h"

#include "core/base/psx_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kDefaultCapacity = 2048;
constexpr uint32_t kMaxCapacity = 4096;
constexpr int64_t kMinCapacity = 64;

struct FrameTrace {
    bool configured = false;
    bool enabled = false;
    uint32_t capacity = kDefaultCapacity;
    uint64_t committed = 0;
    uint64_t missing = 0;
};

FrameTrace s_trace;

// A value of PSX_FRAME_TRACE_CAP in any base; false when it is none.
bool capacity_value(int64_t *out)
{
    const char *text = psx_env_text("PSX_FRAME_TRACE_CAP");
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    *out = v;
    return end != text;
}

void configure()
{
    s_trace.configured = true;
    s_trace.enabled = psx_env_flag("PSX_FRAME_TRACE", PSX_ENV_SET_NOT_ZERO) != 0;
    int64_t wanted = 0;
    if (!capacity_value(&wanted) || wanted < kMinCapacity)
        return;
    uint32_t capacity = 1;
    while (capacity < std::min<int64_t>(wanted, kMaxCapacity))
        capacity <<= 1;
    s_trace.capacity = capacity;
}

FrameTrace &trace()
{
    if (!s_trace.configured)
        configure();
    return s_trace;
}

bool usable(const char *buf, int cap)
{
    return cap >= 0 && !(buf && cap == 0);
}

} // namespace

extern "C" {

int psx_frame_trace_enabled(void)
{
    return trace().enabled ? 1 : 0;
}

uint32_t psx_frame_trace_capacity(void)
{
    return trace().capacity;
}

uint64_t psx_frame_trace_committed(void)
{
    return trace().committed;
}

uint64_t psx_frame_trace_dropped(void)
{
    const FrameTrace &t = trace();
    return t.committed > t.capacity ? t.committed - t.capacity : 0;
}

uint64_t psx_frame_trace_missing(void)
{
    return trace().missing;
}

// No record is held: the header and an empty list.
int psx_frame_trace_to_json(char *buf, int cap, int)
{
    if (!usable(buf, cap))
        return 0;
    const FrameTrace &t = trace();
    return std::snprintf(buf, static_cast<size_t>(cap),
                         "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,"
                         "\"runtime\":\"\",\"target_period_us\":0,\"records\":[]}",
                         t.enabled ? 1 : 0, t.capacity, static_cast<unsigned long long>(t.committed),
                         static_cast<unsigned long long>(psx_frame_trace_dropped()),
                         static_cast<unsigned long long>(t.missing));
}

int psx_frame_trace_to_chrome_json(char *buf, int cap, int)
{
    if (!usable(buf, cap))
        return 0;
    return std::snprintf(buf, static_cast<size_t>(cap), "{\"traceEvents\":[]}");
}

void psx_frame_trace_reset(void)
{
    s_trace = FrameTrace{};
}
}
