// Interrupt controller and scheduled events. Devices raise lines into
// I_STAT; CAUSE.IP2 follows (I_STAT AND I_MASK). The vblank fires every
// g_psx_vblank_cycles guest cycles, but waits while a guest handler runs
// nested and while a memory-card exchange keeps making progress.
#include "interrupts.h"

#include "cycle_scale.h"
#include "cycles.h"
#include "interrupts_internal.h"
#include "timers.h"
#include "video_timing.h"
#include "core/base/event_kinds.h"
#include "core/base/psx_env.h"
#include "core/base/psx_fnv.h"
#include "core/bus/console_devices.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint32_t kCauseIp2 = 1u << 10;
constexpr uint32_t kCardHoldFrames = 10;
constexpr uint32_t kSpuSampleCycles = 768; // one 44.1 kHz sample
constexpr uint16_t kSpuCntIrqEnable = 1u << 6;

// A memory-card exchange's progress as the vblank hold judges it: the
// serial port's sequence number last seen and the cycle it last moved.
struct SioProgress {
    int last_seq_seen;
    uint64_t last_progress_cycle;
};

// The controller's state beside I_STAT and I_MASK, which the bus keeps: the
// CAUSE link, the vblank schedule and the host's mid-frame audio pump.
struct InterruptsState {
    uint32_t *cause; // the guest CAUSE word whose IP2 follows, or null
    uint32_t cycles_since_vblank;
    SioProgress sio;
    void (*midframe_audio_pump)(void);
};

InterruptsState s_interrupts;

// PSX_SPU_SAMPLE_EVENTS turns the event off only when exactly "0". That is
// not one of the shared parse rules, so the shared cache record serves only
// to know when the environment must be read again.
PsxEnvSwitch s_spu_events_read = PSX_ENV_SWITCH("PSX_SPU_SAMPLE_EVENTS", PSX_ENV_UNLESS_ZERO);
int s_spu_events_on = 1;

bool spu_sample_events_on()
{
    if (s_spu_events_read.state < 0) {
        psx_env_switch(&s_spu_events_read);
        const char *value = psx_env_text("PSX_SPU_SAMPLE_EVENTS");
        s_spu_events_on = !(value && std::strcmp(value, "0") == 0);
    }
    return s_spu_events_on != 0;
}

void take_sio_progress()
{
    s_interrupts.sio = {g_psx_devices.sio_get_seq(), psx_get_cycle_count()};
}

void note_sio_progress()
{
    const int seq = g_psx_devices.sio_get_seq();
    if (seq != s_interrupts.sio.last_seq_seen)
        s_interrupts.sio = {seq, psx_get_cycle_count()};
}

uint64_t card_hold_cycles()
{
    return static_cast<uint64_t>(kCardHoldFrames) * g_psx_vblank_cycles;
}

// A card exchange that progressed within the last ten frames holds the
// vblank; one that stalled that long no longer does.
bool card_traffic_holds_vblank()
{
    if (!g_psx_devices.sio_card_protocol_active())
        return false;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t last = s_interrupts.sio.last_progress_cycle;
    const uint64_t since = now > last ? now - last : 0;
    return since < card_hold_cycles();
}

// Cycles until a card exchange's hold on the vblank ends.
uint32_t cycles_to_card_hold_end()
{
    const uint64_t end = s_interrupts.sio.last_progress_cycle + card_hold_cycles(), now = psx_get_cycle_count();
    return static_cast<uint32_t>(std::min<uint64_t>(end > now ? end - now : 1, kNoEvent));
}

void fire_vblank()
{
    s_interrupts.cycles_since_vblank -= g_psx_vblank_cycles; // the overshoot carries over
    dispatch_count = 0;
    const uint64_t now = psx_get_cycle_count();
    g_psx_host.trace_event(PSX_EVENT_DEQ, PSX_EVENT_SOURCE_VBLANK, static_cast<int>(static_cast<uint32_t>(now)));
    g_psx_host.trace_event(PSX_EVENT_ENQ, PSX_EVENT_SOURCE_VBLANK,
                          static_cast<int>(static_cast<uint32_t>(now + g_psx_vblank_cycles)));
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    ++g_vblank_raise_count;
    g_psx_host.trace_event(PSX_EVENT_ISTAT_RAISE, 0, 0);
    g_psx_devices.gpu_vblank_tick();
    psx_guest_cycle_scale_vblank();
    if (s_interrupts.midframe_audio_pump)
        s_interrupts.midframe_audio_pump();
}

void print_irqctx(const char *tag, const PsxIrqCtxRecord &r)
{
    std::fprintf(stderr,
                 "velmorant: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                 "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                 tag ? tag : "?", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                 r.restored, r.same_thread, r.exit_reason, r.exit_pc, r.real_epc, r.v0_exit, r.v0_saved, r.v1_exit,
                 r.v1_saved);
    std::fflush(stderr);
}

} // namespace

InterruptsStats g_interrupts_stats;

extern "C" {
uint32_t dispatch_count = 0;

uint64_t g_vblank_raise_count = 0;

void psx_irq_raise(int line, int source)
{
    if (line < 0 || line > 31)
        return;
    i_stat |= 1u << line;
    psx_irq_refresh_cause_ip2();
    g_psx_host.trace_device_irq(line, source);
}

void psx_irq_refresh_cause_ip2(void)
{
    // The lines changed: the next block end looks at them.
    psx_attention_now();
    uint32_t *cause = s_interrupts.cause;
    if (!cause)
        return;
    if (i_stat & i_mask & PSX_IRQ_LINE_MASK)
        *cause |= kCauseIp2;
    else
        *cause &= ~kCauseIp2;
}

void psx_irq_set_cause_ptr(uint32_t *cause)
{
    s_interrupts.cause = cause;
    psx_irq_refresh_cause_ip2();
}

void interrupts_service_scheduled_events(void)
{
    note_sio_progress();
    if (psx_get_in_exception())
        return; // the vblank waits for the running handler to return
    while (s_interrupts.cycles_since_vblank >= g_psx_vblank_cycles) {
        if (card_traffic_holds_vblank())
            return;
        fire_vblank();
    }
}

uint32_t interrupts_cycles_to_vblank(void)
{
    const uint32_t since = s_interrupts.cycles_since_vblank;
    return since < g_psx_vblank_cycles ? g_psx_vblank_cycles - since : 0;
}

uint32_t interrupts_cycles_to_vblank_service(void)
{
    if (const uint32_t to = interrupts_cycles_to_vblank())
        return to;
    if (psx_get_in_exception())
        return kNoEvent;
    return card_traffic_holds_vblank() ? cycles_to_card_hold_end() : 0;
}

void interrupts_handler_returned(void)
{
    if (s_interrupts.cycles_since_vblank >= g_psx_vblank_cycles)
        psx_next_service_set(std::min(psx_next_service_cycle, psx_cycle_count));
}

void interrupts_advance_cycles(uint32_t cycles)
{
    s_interrupts.cycles_since_vblank += cycles;
    interrupts_service_scheduled_events();
}

uint32_t interrupts_get_cycles_since_vblank(void)
{
    return s_interrupts.cycles_since_vblank;
}

void interrupts_set_cycles_since_vblank(uint32_t cycles)
{
    s_interrupts.cycles_since_vblank = cycles;
}

void psx_set_midframe_audio_pump(void (*pump)(void))
{
    s_interrupts.midframe_audio_pump = pump;
}

uint32_t psx_spu_sample_event_cycles_to_next(void)
{
    SpuSampleStats &stats = g_interrupts_stats.spu_sample;
    ++stats.deadline_queries;
    if (!spu_sample_events_on()) {
        ++stats.mode_rejects;
        return kNoEvent;
    }
    if (!s_interrupts.midframe_audio_pump) {
        ++stats.pump_null_rejects;
        return kNoEvent;
    }
    if (!(g_psx_devices.spu_ctrl_read() & kSpuCntIrqEnable)) {
        ++stats.ctrl_rejects;
        return kNoEvent;
    }
    ++stats.enabled_queries;
    stats.last_query_phase = static_cast<uint32_t>(psx_get_cycle_count() % kSpuSampleCycles);
    stats.last_query_delta = kSpuSampleCycles - stats.last_query_phase;
    return stats.last_query_delta;
}

void psx_spu_sample_event_service(void)
{
    SpuSampleStats &stats = g_interrupts_stats.spu_sample;
    ++stats.service_checks;
    if (!spu_sample_events_on() || !s_interrupts.midframe_audio_pump)
        return;
    const bool irq_enabled = (g_psx_devices.spu_ctrl_read() & kSpuCntIrqEnable) != 0;
    const uint64_t raw = psx_cycle_count;
    const bool on_boundary = psx_get_cycle_count() % kSpuSampleCycles == 0;
    if (irq_enabled) {
        ++stats.enabled_services;
        stats.last_service_phase = static_cast<uint32_t>(raw % kSpuSampleCycles);
    }
    if (raw % kSpuSampleCycles == 0) {
        ++stats.raw_boundaries;
        if (!on_boundary)
            ++stats.deferred_mismatches;
    }
    if (irq_enabled && on_boundary) {
        ++stats.service_pumps;
        s_interrupts.midframe_audio_pump();
    }
}

uint32_t cycles_to_next_event(void)
{
    psx_devices_settle();
    uint32_t next = (i_mask & (1u << PSX_IRQ_VBLANK)) ? interrupts_cycles_to_vblank() : kNoEvent;
    next = std::min(next, timers_cycles_to_irq(i_mask));
    next = std::min(next, g_psx_devices.cdrom_cycles_to_irq(i_mask));
    next = std::min(next, g_psx_devices.dma_cycles_to_irq(i_mask));
    next = std::min(next, g_psx_devices.sio_cycles_to_irq(i_mask));
    return next;
}

void interrupts_init(void)
{
    i_stat = 0;
    i_mask = 0;
    s_interrupts.cycles_since_vblank = 0;
    dispatch_count = 0;
    g_vblank_raise_count = 0;
    take_sio_progress();
    psx_irq_delivery_reset();
    psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore(void)
{
    dispatch_count = 0;
    psx_irq_delivery_resync_after_restore();
    take_sio_progress();
    g_psx_devices.gpu_vblank_clear_deferred_present();
}

uint64_t interrupts_cosim_hash(uint64_t seed)
{
    uint8_t bytes[13];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(s_interrupts.cycles_since_vblank >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<uint8_t>(s_interrupts.sio.last_progress_cycle >> (8 * i));
    bytes[12] = static_cast<uint8_t>(psx_get_in_exception());
    return psx_fnv1a64(seed, bytes, sizeof bytes);
}

void interrupts_cosim_dump(uint32_t *since_vblank, uint32_t *in_exception)
{
    if (since_vblank)
        *since_vblank = s_interrupts.cycles_since_vblank;
    if (in_exception)
        *in_exception = static_cast<uint32_t>(psx_get_in_exception());
}

void interrupts_log_last_vblank_irqctx(const char *tag)
{
    const uint64_t seq = g_irqctx_seq;
    const uint64_t held = std::min<uint64_t>(seq, PSX_IRQCTX_RING_SIZE);
    for (uint64_t back = 1; back <= held; ++back) {
        const PsxIrqCtxRecord &r = g_irqctx_ring[(seq - back) % PSX_IRQCTX_RING_SIZE];
        if (r.vblank) {
            print_irqctx(tag, r);
            return;
        }
    }
}
}
