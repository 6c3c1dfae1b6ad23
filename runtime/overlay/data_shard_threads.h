// Data shards and guest thread switches (overlay/data_shard.cpp).
#pragma once

extern "C" {
// A guest thread switch happened: an unfinished recording becomes unreliable.
void ds_note_thread_switch(void);
}
