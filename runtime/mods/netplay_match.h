// The lobby's agreed match record as the mod runtime reads it: the host's
// plan fingerprint and the packages it offers. Plain data shared with the
// lobby facade, which fills it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One package the host offers for a match.
typedef struct PsxLobbyMatchPackage {
    char package_id[96];
    char version[96];
    char features[392]; // the feature selection text
} PsxLobbyMatchPackage;

enum { PSX_LOBBY_MATCH_PACKAGES = 16 };

// The agreed match capabilities (all zero: no match).
typedef struct PsxLobbyMatchCaps {
    uint32_t valid;
    uint32_t display_width;
    uint32_t display_height;
    char plan_fingerprint[72];
    int32_t package_count;
    PsxLobbyMatchPackage packages[PSX_LOBBY_MATCH_PACKAGES];
} PsxLobbyMatchCaps;

#ifdef __cplusplus
}
#endif
