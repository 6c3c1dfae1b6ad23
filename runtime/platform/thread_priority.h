// Thread priorities: background work (decoding replacement images) runs
// below the threads that play the game.
#pragma once

namespace psx {

// Lowers the calling thread's priority below normal. A system that refuses
// leaves the thread as it was; nothing is reported.
void thread_priority_below_normal();

} // namespace psx
