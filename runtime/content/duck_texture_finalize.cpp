// Finalising a source of a pack of the second texture-pack format. Until
// the texture dumper writes dumps, finalising forgets the observations.
#include "duck_texture_pack_internal.h"

bool finalize_source(DuckTexturePack &pack, const std::shared_ptr<DuckSource> &source, bool checkpoint)
{
    if (!source || source->owner != &pack || source->observations.empty() || checkpoint)
        return true;
    pack.observation_count -= source->observations.size();
    source->observations.clear();
    source->dirty = 0;
    return true;
}
