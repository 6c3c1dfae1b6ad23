// Cycle accounting: the guest clock and the charging state that translated
// code reads. For now a charge simply moves the clock; batching, the scale
// and device service follow with the device deadline.
#include "psx_cpu.h"

extern "C" {
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;

void psx_cyc_batch_flush(void)
{
    psx_cycle_count += g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
}

void psx_native_span_charge(uint32_t cycles)
{
    psx_cyc_batch_flush();
    psx_cycle_count += cycles;
}
}
