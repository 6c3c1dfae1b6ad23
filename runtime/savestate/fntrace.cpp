// Function-entry trace. Only the game-started flag exists so far; nothing
// marks the start yet other than a save-state restore, and no entry is
// recorded in the ring.
#include "fntrace.h"

static int s_game_started = 0;

extern "C" {
void fntrace_record(CPUState *, uint32_t) {}

int fntrace_is_game_started(void)
{
    return s_game_started;
}

int fntrace_restore_game_started(int flag)
{
    s_game_started = flag ? 1 : 0;
    return s_game_started;
}

uint64_t fntrace_sequence(void)
{
    return 0;
}

int fntrace_record_at(uint64_t, PsxFntraceRecord *)
{
    return 0;
}
}
