/*
 * Writes a message and its newline to stderr with a single fwrite of one built string, then
 * flushes, so each report appears whole and at once.
 */
#include "device/error_line.h"

#include <cstdio>
#include <string>

namespace DeckLink {

void write_error_line(std::string_view message) {
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void write_error_line(std::string_view message, std::int64_t number) {
    std::string line(message);
    line += std::to_string(number);
    write_error_line(line);
}

}  // namespace DeckLink
