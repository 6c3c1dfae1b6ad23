// The overlay bootstrap: starts the native shard loader over the cache
// folder beside the program, seeded with the title's native blocklist. The
// capture store and the background compiler are not part of the build.
#include "overlay_bootstrap.h"

#include "overlay_loader.h"
#include "core/base/program_folder.h"

#include <cstdio>

void overlay_bootstrap_run(const PsxOverlayBootstrap &request)
{
    const std::string folder = psx_program_folder();
    const std::string cache = (folder.empty() ? std::string(".") : folder) + "/cache";
    overlay_loader_init(cache.c_str(), request.game_id.c_str(), request.codegen_hash);
    for (uint32_t address : request.native_block)
        overlay_loader_native_block_add(address);
    if (!request.native_block.empty())
        std::printf("velmorant: overlay native blocklist seeded with %zu entr%s\n", request.native_block.size(),
                    request.native_block.size() == 1 ? "y" : "ies");
}
