// A table of widescreen receivers that writes each call, with its values,
// as one line into its own log.
#pragma once
#include "host/title/game_config_handoff.h"

#include <string>
#include <vector>

std::vector<std::string> &widescreen_calls();
WidescreenSinks recording_widescreen_sinks();
