/*
 * Checks a card set-up before it is used, and turns text and numbers given to the control API into
 * card values. check_device_config walks a device's mode lists, pixel format lists, input frame
 * rate and signal, and check_signal checks the signal on its own. Each refusal goes through
 * refuse, which throws std::invalid_argument with the device index in front of the message.
 * make_timecode range-checks timecode fields, taking its frame limit from the fastest mode in the
 * catalogue; a generated signal's timecode is then held to its own mode's rate.
 */
#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "catalogue.h"

namespace virtual_card {
namespace {

[[noreturn]] void refuse(int device, const std::string &what) {
    throw std::invalid_argument("device " + std::to_string(device) + ": " + what);
}

std::string quoted(std::uint32_t code) { return "'" + fourcc_text(code) + "'"; }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Rounded to the nearest whole rate: a time scale of 30000 over a frame duration of 1001 is 29.97,
// so 30.
int frames_per_second(const ModeDescription &mode) {
    return static_cast<int>(
        std::lround(static_cast<double>(mode.time_scale) / static_cast<double>(mode.frame_duration)));
}

// Zero when the catalogue is empty, which leaves make_timecode no valid frame number at all.
int fastest_rate() {
    int fastest = 0;
    for (const auto &mode : catalogue()) fastest = std::max(fastest, frames_per_second(mode));
    return fastest;
}

void check_range(const char *field, int value, int last) {
    if (value < 0 || value > last)
        throw std::invalid_argument("timecode " + std::string(field) + " " + std::to_string(value) + " is not in 0.." +
                                    std::to_string(last));
}

void check_mode(int device, const char *what, BMDDisplayMode mode) {
    if (find_mode(mode) == nullptr)
        refuse(device, std::string(what) + " " + quoted(mode) + " is not in the card's catalogue");
}

void check_pixel_format(int device, BMDPixelFormat format) {
    if (find_pixel_format(format) != nullptr) return;
    std::string known;
    // The message lists every known format, separated by commas, so the caller sees which ones are
    // allowed.
    for (const auto &each : pixel_formats()) known += (known.empty() ? "" : ", ") + fourcc_text(each.code);
    refuse(device, "pixel format " + quoted(format) + " is not one the card knows (" + known + ")");
}

template <class Value>
void check_items(int device, const std::map<BMDDeckLinkFrameMetadataID, Value> &items, const char *kind,
                 std::initializer_list<BMDDeckLinkFrameMetadataID> ids) {
    // Each key must be one of the ids for its kind, so an integer id put in the float map is
    // refused.
    for (const auto &item : items)
        if (std::find(ids.begin(), ids.end(), item.first) == ids.end())
            refuse(device, "metadata item " + quoted(item.first) + " is not " + kind + " item");
}

}  // namespace

void check_signal(const Signal &signal, int device) {
    const ModeDescription *mode = nullptr;
    if (signal.kind == SignalKind::Generated) {
        check_mode(device, "a generated signal's mode", signal.mode);
        mode = find_mode(signal.mode);
    }
    if (signal.stamp_sequence && signal.kind != SignalKind::Generated)
        refuse(device, "only a generated signal stamps its frames with their sequence");
    // A stamped frame is filled with its sequence number instead of a pattern, so any pattern
    // would never be seen.
    if (signal.stamp_sequence && !signal.pattern.empty())
        refuse(device, "a signal stamped with the frame sequence carries no pattern");
    if (signal.has_timecode) {
        const Timecode &tc = signal.timecode;
        // This only range-checks the fields and throws on a bad one; its message names the field
        // but not the device, and the returned value is discarded.
        make_timecode(tc.hours, tc.minutes, tc.seconds, tc.frames, tc.drop_frame);
        // Only a generated signal sets mode, so a loopback signal's frames are held only to the
        // fastest catalogue rate. With a mode of 25 frames a second, frames 25 and up are refused.
        if (mode != nullptr && tc.frames >= frames_per_second(*mode))
            refuse(device, "timecode frames " + std::to_string(tc.frames) + " is not below the " +
                               std::to_string(frames_per_second(*mode)) + " frames a second of " + mode->name);
    }
#define VL_X(name, value) name,
    check_items(device, signal.metadata.ints, "an integer", {VL_SDK_METADATA_INT_IDS(VL_X)});
    check_items(device, signal.metadata.floats, "a number", {VL_SDK_METADATA_FLOAT_IDS(VL_X)});
#undef VL_X
}

void check_device_config(const DeviceConfig &config, int device) {
    for (BMDDisplayMode mode : config.modes) check_mode(device, "mode", mode);
    for (BMDPixelFormat format : config.pixel_formats) check_pixel_format(device, format);
    for (const auto &[mode, formats] : config.mode_pixel_formats) {
        check_mode(device, "mode_pixel_formats names mode", mode);
        if (std::find(config.modes.begin(), config.modes.end(), mode) == config.modes.end())
            refuse(device, "mode_pixel_formats names mode " + quoted(mode) + ", which modes does not offer");
        for (BMDPixelFormat format : formats) check_pixel_format(device, format);
    }
    // isfinite also refuses NaN, which a plain less-than test would let through.
    if (!std::isfinite(config.input_frame_rate) || config.input_frame_rate < 0.0)
        refuse(device, "input_frame_rate " + number(config.input_frame_rate) +
                           " is not a rate: frames per second, finite, or 0 for the mode's own");
    check_signal(config.signal, device);
}

Timecode make_timecode(int hours, int minutes, int seconds, int frames, bool drop_frame) {
    // Computed once, on the first call. Were the fastest mode 60 frames a second, frames would run
    // 0..59.
    static const int last_frame = fastest_rate() - 1;
    check_range("hours", hours, 23);
    check_range("minutes", minutes, 59);
    check_range("seconds", seconds, 59);
    check_range("frames", frames, last_frame);
    return Timecode{static_cast<std::uint8_t>(hours), static_cast<std::uint8_t>(minutes),
                    static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(frames), drop_frame};
}

std::uint32_t fourcc_code(const std::string &text) {
    std::size_t characters = 0;
    // Only lead bytes are counted, so a two-byte character counts once. The count is checked
    // before printability, so the message reports characters, not bytes.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;  // UTF-8: count the lead bytes
    if (characters != 4)
        throw std::invalid_argument("'" + text + "' has " + std::to_string(characters) +
                                    " characters; a four-character code has four");
    // Any character outside ASCII has bytes outside 0x20..0x7E and is refused here, so after this
    // the string is exactly four bytes long.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E)
            throw std::invalid_argument("'" + text + "': a four-character code is four printable ASCII characters");
    return bmd_fourcc({text[0], text[1], text[2], text[3], '\0'});
}

HRESULT result_code(std::int64_t value) {
    // Either reading of 32 bits is accepted, signed or unsigned: -1 and 4294967295 both become a
    // code with all bits set.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("result code " + std::to_string(value) + " is not a 32-bit number");
    return static_cast<HRESULT>(static_cast<std::uint32_t>(value));
}

}  // namespace virtual_card
