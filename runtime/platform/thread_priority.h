// Thread priorities: background work (decoding replacement images) runs
// below the threads that play the game, and the window swap above them.
#pragma once

namespace psx {

// Lowers the calling thread's priority below normal. A system that refuses
// leaves the thread as it was; nothing is reported.
void thread_priority_below_normal();
// Raises the calling thread's priority above normal, the same way; a
// system that refuses (raising needs a privilege on Linux) leaves it.
void thread_priority_above_normal();

} // namespace psx
