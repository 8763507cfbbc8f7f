#pragma once

#include <cstdint>

namespace DeckLink {

// A four-character code as the card SDK writes it: first character in the
// most significant byte ("ntsc" is 0x6E747363).
constexpr std::int32_t fourcc(const char (&code)[5]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

}  // namespace DeckLink
