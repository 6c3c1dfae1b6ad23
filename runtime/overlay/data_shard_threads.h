// Data shards and guest thread switches.
#pragma once

extern "C" {
// A guest thread switch happened: an unfinished capture becomes unreliable.
void ds_note_thread_switch(void);
}
