// VSync-query fast path: the game's vsync-query routine answered natively.
#pragma once
#include "psx_game.h"
