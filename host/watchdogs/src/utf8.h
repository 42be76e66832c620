// Decoding of bytes from the outside (requests, command output) into text
// that is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace watchdog {

// The bytes with every maximal invalid subsequence replaced by U+FFFD; valid
// sequences, NUL bytes included, are kept as they are. Never fails.
std::string decodeLossy(std::string_view bytes);

}  // namespace watchdog
