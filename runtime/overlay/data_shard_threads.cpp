// Data shards and guest thread switches. No capture is ever active yet, so
// a switch has nothing to spoil.
#include "data_shard_threads.h"

extern "C" void ds_note_thread_switch(void) {}
