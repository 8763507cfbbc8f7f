#include "catalogue.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

#include "virtual_card/control.h"

namespace virtual_card {

// The tables are built once and never destroyed: the driver thread may still
// read them while the process runs its exit handlers.

const std::vector<ModeDescription> &catalogue() {
    static const auto &modes = *new std::vector<ModeDescription>{
#define VL_DISPLAY_MODE(member, code, width, height, time_scale, frame_duration, name, scan) \
    {bmdMode##member, width, height, time_scale, frame_duration, name},
#include "core/display_modes.def"
    };
    return modes;
}

const ModeDescription *find_mode(BMDDisplayMode code) {
    for (const auto &mode : catalogue())
        if (mode.code == code) return &mode;
    return nullptr;
}

const std::vector<PixelFormatGeometry> &pixel_formats() {
    constexpr auto yuv = bmdDetectedVideoInputYCbCr422;
    constexpr auto rgb = bmdDetectedVideoInputRGB444;
    // Black at the levels of each format: YCbCr and 10-bit RGB at video
    // levels (Y 16 or 64, Cb and Cr 128 or 512, R, G and B 64), 8-bit BGRA
    // and 12-bit RGB at full range (0, with an opaque alpha).
    static const auto &formats = *new std::vector<PixelFormatGeometry>{
        // Cb Y Cr Y
        {bmdFormat8BitYUV, 2, 4, 2, yuv | bmdDetectedVideoInput8BitDepth, {0x80, 0x10}},
        // Little-endian words of three 10-bit samples: Cb Y Cr, then Y Cb Y.
        {bmdFormat10BitYUV,
         6,
         16,
         48,
         yuv | bmdDetectedVideoInput10BitDepth,
         {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04}},
        {bmdFormat8BitBGRA, 1, 4, 1, rgb | bmdDetectedVideoInput8BitDepth, {0x00, 0x00, 0x00, 0xFF}},
        // A big-endian word: R in bits 20-29, G 10-19, B 0-9.
        {bmdFormat10BitRGB, 1, 4, 64, rgb | bmdDetectedVideoInput10BitDepth, {0x04, 0x01, 0x00, 0x40}},
        // A little-endian word: R in bits 22-31, G 12-21, B 2-11.
        {bmdFormat10BitRGBXLE, 1, 4, 64, rgb | bmdDetectedVideoInput10BitDepth, {0x00, 0x01, 0x04, 0x10}},
        {bmdFormat12BitRGB, 8, 36, 8, rgb | bmdDetectedVideoInput12BitDepth, {0x00}},
        {bmdFormat12BitRGBLE, 8, 36, 8, rgb | bmdDetectedVideoInput12BitDepth, {0x00}},
    };
    return formats;
}

const PixelFormatGeometry *find_pixel_format(BMDPixelFormat code) {
    for (const auto &format : pixel_formats())
        if (format.code == code) return &format;
    return nullptr;
}

std::int64_t min_row_bytes(const PixelFormatGeometry &format, std::int64_t width) {
    const std::int64_t groups = (width + format.pixels_per_group - 1) / format.pixels_per_group;
    return groups * format.bytes_per_group;
}

std::int64_t aligned_row_bytes(const PixelFormatGeometry &format, std::int64_t width) {
    const std::int64_t aligned = (width + format.line_alignment - 1) / format.line_alignment * format.line_alignment;
    return min_row_bytes(format, aligned);
}

bool is_rgb_signal(BMDDetectedVideoInputFormatFlags flags) { return (flags & bmdDetectedVideoInputRGB444) != 0; }

std::vector<BMDDisplayMode> catalogue_modes() {
    std::vector<BMDDisplayMode> codes;
    for (const auto &mode : catalogue()) codes.push_back(mode.code);
    return codes;
}

std::vector<BMDPixelFormat> known_pixel_formats() {
    std::vector<BMDPixelFormat> codes;
    for (const auto &format : pixel_formats()) codes.push_back(format.code);
    return codes;
}

BMDDetectedVideoInputFormatFlags detected_flags_for(BMDPixelFormat code) {
    const auto *format = find_pixel_format(code);
    return format != nullptr ? format->signal_flags : 0;
}

std::int32_t card_row_bytes(BMDPixelFormat code, std::int32_t width) {
    const auto *format = find_pixel_format(code);
    if (format == nullptr)
        throw std::invalid_argument("pixel format '" + fourcc_text(code) + "' is not one the card knows");
    if (width < 0)
        throw std::invalid_argument("a line of " + std::to_string(width) + " pixels: width cannot be negative");
    const std::int64_t row_bytes = aligned_row_bytes(*format, width);
    if (row_bytes > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("a " + fourcc_text(code) + " line of " + std::to_string(width) + " pixels takes " +
                                    std::to_string(row_bytes) + " bytes, more than row bytes can count");
    return static_cast<std::int32_t>(row_bytes);
}

std::string fourcc_text(std::uint32_t code) {
    char text[5];
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(code >> (24 - 8 * i));
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", code);
            return hex;
        }
        text[i] = static_cast<char>(c);
    }
    text[4] = '\0';
    return text;
}

}  // namespace virtual_card
