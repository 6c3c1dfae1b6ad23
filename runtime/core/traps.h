// System calls and traps: unknown dispatch targets and the like.
#pragma once
#include "psx_cpu.h"
