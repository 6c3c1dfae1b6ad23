// The title's runtime preferences from game.toml's runtime block, embedded
// in the game configuration. The runtime block's reader fills it after the
// game configuration reader's own tables; a default-constructed record holds
// every default.
#pragma once

namespace VelmorantV4 {

struct RuntimeConfig {
};

} // namespace VelmorantV4
