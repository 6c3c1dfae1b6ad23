// Frame-generation planning: how many generated frames fit one real frame,
// when each is due and where it falls in the real-frame interval, and the
// safety mechanisms that stop generation when it costs too much: a circuit
// breaker with growing back-off, a smoothed cost estimate that probes again
// after a while, a ceiling on the generated count that drops on trouble and
// recovers slowly, and a pace note that spots late guest frames. Small
// functions over caller-owned records; times in seconds unless marked ns.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct fg_breaker {
    double open_until; // generation is blocked until this time
    double backoff;    // current back-off
    double last_end;   // end of the last back-off
    double initial;
    double max;
    double window; // a trip this soon after the last back-off doubles it
    uint32_t trips;
    const char *last_trip; // reason of the last trip
} fg_breaker;

typedef struct fg_cost {
    double estimate; // smoothed cost of one generated frame; 0 = none yet
    uint32_t samples;
    uint32_t cold_skipped;
    uint32_t probes;
    int32_t cold_left; // samples still to ignore
    int32_t probing;
    double over_since; // -1 while the estimate is within budget
    double probe_start;
    double probe_interval;
    double interval_initial;
    double interval_max;
    int32_t clamp_spikes; // a sample above 4 estimates counts as 4
} fg_cost;

typedef struct fg_ceiling {
    int32_t ceiling;
    int32_t max;
    double last_trip_time;
    double recover_s; // one step back up per this many seconds
} fg_ceiling;

typedef struct fg_pace {
    double next_due;
    int32_t started;
} fg_pace;

// The smallest k in 1..63 whose k presents per real frame reach 0.985 of
// the display's refreshes in one period, 64 when none does; 0 for a period
// or a rate at most 0.
int fg_slots(double period, double refresh_hz);
// The present rate that k slots per period give (refresh_hz when either
// argument is at most 0).
double fg_plan_hz(double period, double refresh_hz);
// Generated frames to make in one real period of which share is the budget.
int fg_plan(double period, double plan_hz, double real_cost, double gen_cost, double share, int ceiling);
// Seconds between generated presents.
double fg_step_s(double period, double refresh_hz, int n);
// The next due time (ns): one step after the previous one while the
// schedule keeps up, else one step after now.
uint64_t fg_next_due(uint64_t prev_due, uint64_t now, uint64_t step);
// Where the next refresh falls in the real-frame interval (ns inputs), 0
// when at 0.985 or later or when the interval is 0.
double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval);

void fg_breaker_init(fg_breaker *b, double initial, double max, double window);
void fg_breaker_trip(fg_breaker *b, double now, const char *reason);
// 1 when generation may run.
int fg_breaker_open(const fg_breaker *b, double now);

void fg_cost_init(fg_cost *c, double interval_initial, double interval_max);
// Ignore the next n samples (a cold start); the largest request wins.
void fg_cost_cold(fg_cost *c, int n);
void fg_cost_add(fg_cost *c, double sample, double budget);
// The estimate to plan with; 0 for none, or once per probe interval while
// it stays over budget, so that the planner tries one generated frame.
double fg_cost_estimate(fg_cost *c, double now, double budget);

void fg_ceiling_init(fg_ceiling *c, int max, double recover_s);
// Lowers the ceiling below the count n that caused trouble (never below 1).
void fg_ceiling_trip(fg_ceiling *c, int n, double now);
int fg_ceiling_get(fg_ceiling *c, double now);

// 1 when the guest frame at now came late.
int fg_pace_note(fg_pace *p, double now, double period, double tolerance);
}
