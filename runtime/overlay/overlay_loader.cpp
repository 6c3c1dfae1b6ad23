// Overlay loader services the core calls through its hooks; the shard
// loader itself, with its shadow comparison and self-modification check, is
// overlay/shard.
#include "overlay_loader.h"
