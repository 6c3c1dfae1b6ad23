// Standard base64, as the tests' own reference for texts the system encodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

std::string base64(const uint8_t *bytes, size_t length);
// The bytes of a base64 text, up to its first character outside the alphabet.
std::vector<uint8_t> unbase64(const std::string &text);

} // namespace test_support
