// The interrupt module's statistics. Nothing outside the time unit includes
// this except its tests.
#pragma once
#include <stdint.h>

// The SPU sample event: horizon queries and why they found no event,
// services and whether they fell on a sample boundary, and the phases (guest
// cycles into the 768-cycle sample) last seen.
struct SpuSampleStats {
    uint64_t deadline_queries;
    uint64_t mode_rejects;      // the event is switched off
    uint64_t pump_null_rejects; // no mid-frame audio pump
    uint64_t ctrl_rejects;      // SPUCNT has no interrupt enabled
    uint64_t enabled_queries;
    uint64_t service_checks;
    uint64_t enabled_services;
    uint64_t raw_boundaries;      // the clock alone was on a boundary
    uint64_t deferred_mismatches; // ... but the batched clock was not
    uint64_t service_pumps;
    uint32_t last_query_phase;
    uint32_t last_query_delta;
    uint32_t last_service_phase;
};

struct InterruptsStats {
    SpuSampleStats spu_sample;
};

extern InterruptsStats g_interrupts_stats;
