// The text image guard: translated game code runs natively only while RAM
// still holds the bytes it was translated from. Start-up registers those
// bytes once, from the game's executable on the host or on the disc.
#pragma once
#include <cstdint>
#include <string>

// Registers the executable's text (everything after its 2,048-byte header)
// at load_address: from exe_path when that file is larger than the header,
// else from the disc's file of the same name or its SYSTEM.CNF boot file;
// prints which, or a warning when neither is there.
void arm_text_image_guard(const std::string &exe_path, uint32_t load_address, const std::string &disc_path);
