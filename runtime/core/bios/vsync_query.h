// VSync-query fast path: the game's vsync-query routine answered natively
// (psx_vsync_query_hle_try, declared with the game dispatch unit's contract).
#pragma once
#include "psx_game.h"
