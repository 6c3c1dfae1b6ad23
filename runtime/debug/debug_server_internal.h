// Tuning of the debug server for its own tests.
#pragma once

// How many one-second waits the I/O thread spends on a posted request before
// it answers "emu busy or frozen" (30 by default; 0 or less restores it).
void debug_server_set_reply_wait_steps(int steps);
