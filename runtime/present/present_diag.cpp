// The presentation diagnostics in their empty state (see present_diag.h).
#include "present_diag.h"

#include <cstdio>

namespace {

constexpr char kCsvHeader[] = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";

// The length snprintf wrote into size bytes.
int written(int n, int size)
{
    return n < 0 || size <= 0 ? 0 : n < size ? n : size - 1;
}

} // namespace

uint32_t guest_cycle_profile_period(void)
{
    return 0;
}

uint64_t guest_cycle_profile_total(void)
{
    return 0;
}

uint32_t guest_cycle_profile_capacity(void)
{
    return kGuestCycleProfileCapacity;
}

uint64_t guest_cycle_profile_oldest(void)
{
    const uint64_t total = guest_cycle_profile_total();
    return total > kGuestCycleProfileCapacity ? total - kGuestCycleProfileCapacity : 0;
}

int guest_cycle_profile_get(uint64_t, GuestCycleSample *)
{
    return 0;
}

int guest_cycle_profile_write_csv(FILE *file, uint32_t, uint32_t, uint64_t *rows, uint64_t *weight)
{
    if (!file || std::fputs(kCsvHeader, file) < 0)
        return 0;
    if (rows)
        *rows = 0;
    if (weight)
        *weight = 0;
    return 1;
}

int latency_ring_summary_json(char *buf, int size, int)
{
    if (!buf || size <= 0)
        return 0;
    constexpr char kEmpty[] = "{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}";
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,\"frame_period\":%s,"
                                "\"input_to_swap\":%s,\"swap_block\":%s,\"input_to_paced\":%s}",
                                kEmpty, kEmpty, kEmpty, kEmpty);
    return written(n, size);
}

int latency_ring_dump_json(char *buf, int size, int)
{
    if (!buf || size <= 0)
        return 0;
    return written(std::snprintf(buf, static_cast<size_t>(size), "[]"), size);
}

int stack_profile_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"now\":{\"f\":0,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,\"samples\":[]}");
    return written(n, size);
}
