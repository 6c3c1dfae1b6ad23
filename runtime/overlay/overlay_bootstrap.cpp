// The overlay bootstrap: nothing to prepare while the overlay cache (capture
// store, shard cache, background compiler) is not part of the build.
#include "overlay_bootstrap.h"

void overlay_bootstrap_run(const PsxOverlayBootstrap &) {}
