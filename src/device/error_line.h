#pragma once

// The module's way of reporting a device failure: one line on the standard
// error stream, then a newline and a flush.

#include <cstdint>
#include <string_view>

namespace DeckLink {

void write_error_line(std::string_view message);
// The message followed by `number` in decimal.
void write_error_line(std::string_view message, std::int64_t number);

}  // namespace DeckLink
