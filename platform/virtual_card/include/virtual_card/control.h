#pragma once

// Control API of the virtual card: the simulated DeckLink devices behind our
// SDK declarations. Tests, examples and the `virtual_card` Python module use
// it to set devices up, drive input signals, inject faults, and read what the
// card saw: the shown frames, the journal of calls and the accounting of the
// objects it handed out.
//
// All functions are safe to call from any thread, also while the card's
// driver threads deliver frames. None of them calls back into the host or
// waits for anything but the card's own driver threads (which run only the
// host's input callbacks).
//
// What the card cannot do is refused with std::invalid_argument saying what
// is wrong (a device that is not there: std::out_of_range).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decklink_api.h"

#define VL_CARD_API __attribute__((visibility("default")))

namespace virtual_card {

// HDR static metadata carried by a frame: the items present, by SDK id.
struct FrameMetadata {
    std::map<BMDDeckLinkFrameMetadataID, std::int64_t> ints;
    std::map<BMDDeckLinkFrameMetadataID, double> floats;
    bool empty() const { return ints.empty() && floats.empty(); }
};

struct Timecode {
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool drop_frame = false;
};

enum class SignalKind {
    None,       // nothing connected: frames flagged bmdFrameHasNoInputSource
    Generated,  // a synthetic source with the fields below
    Loopback,   // the output of `source_device`, carrying its shown frames
};

// What arrives at a device's input.
struct Signal {
    SignalKind kind = SignalKind::None;
    // Generated signals: the display mode and the flags format detection reports.
    BMDDisplayMode mode = bmdModeHD1080p25;
    BMDDetectedVideoInputFormatFlags flags = bmdDetectedVideoInputYCbCr422 | bmdDetectedVideoInput10BitDepth;
    // Repeated over the frame's bytes, row padding included; empty: black in
    // the pixel format the input is enabled with.
    std::vector<std::uint8_t> pattern;
    // Instead of a pattern: every 8-byte word of each frame (row padding
    // included; a last partial word holds the first bytes) holds the frame's
    // sequence number, little-endian: the device's frames_delivered count
    // with this frame, 1 for its first.
    bool stamp_sequence = false;
    FrameMetadata metadata;
    // RP188 timecode of the first frame, advancing by one frame per frame.
    bool has_timecode = false;
    Timecode timecode;
    // Loopback signals: the device whose output is looped; -1 is the device itself.
    int source_device = -1;
};

// The fields of a device's configuration, X(type, name, default), written once;
// the structure and its Python properties derive from them.
#define VL_DEVICE_CONFIG_FIELDS(X)                                                                     \
    X(std::string, name, "Virtual DeckLink")                                                           \
    X(std::string, model_name, "Virtual DeckLink")                                                     \
    X(std::int64_t, input_connections, bmdVideoConnectionSDI | bmdVideoConnectionHDMI)                 \
    X(std::int64_t, output_connections, bmdVideoConnectionSDI | bmdVideoConnectionHDMI)                \
    /* display modes offered by output and input, in iterator order (default_device(): all) */         \
    X(std::vector<BMDDisplayMode>, modes, {})                                                          \
    /* pixel formats of every mode not named in mode_pixel_formats (default_device(): all known) */    \
    X(std::vector<BMDPixelFormat>, pixel_formats, {})                                                  \
    X(VL_MODE_FORMATS, mode_pixel_formats, {})                                                         \
    /* false: setting bmdDeckLinkConfig444SDIVideoOutput is refused */                                 \
    X(bool, keeps_444_flag, true)                                                                      \
    X(std::int64_t, input_connection, bmdVideoConnectionSDI) /* the present input connection */        \
    X(std::int64_t, settable_input_connections, bmdVideoConnectionSDI | bmdVideoConnectionHDMI)        \
    X(bool, has_hdmi_edid, true)                                                                       \
    /* dynamic-range bits the HDMI input EDID accepts; a mask with others is refused */                \
    X(std::int64_t, accepted_dynamic_ranges, bmdDynamicRangeHDRStaticPQ | bmdDynamicRangeHDRStaticHLG) \
    X(bool, pace_output, false) /* DisplayVideoFrameSync waits for the mode's frame slot */            \
    /* frames per second delivered, finite; 0: the enabled mode's rate */                              \
    X(double, input_frame_rate, 0.0)                                                                   \
    X(Signal, signal, {}) /* default_device(): loopback of its own output */

#define VL_MODE_FORMATS std::map<BMDDisplayMode, std::vector<BMDPixelFormat>>
#define VL_CARD_DECLARE_FIELD(type, name, init) type name = init;

struct DeviceConfig {
    VL_DEVICE_CONFIG_FIELDS(VL_CARD_DECLARE_FIELD)
};

struct ShownFrame {
    std::uint64_t sequence = 0;  // 1 for the device's first shown frame
    BMDDisplayMode mode = 0;     // the enabled output mode
    std::int32_t width = 0, height = 0, row_bytes = 0;
    BMDPixelFormat pixel_format = 0;
    BMDFrameFlags flags = 0;
    std::vector<std::uint8_t> bytes;  // row_bytes x height
    // With bmdFrameContainsHDRMetadata: whether the frame offered its metadata
    // interface, and every item it answered.
    bool metadata_interface = false;
    FrameMetadata metadata;
};

#define VL_DEVICE_STATUS_FIELDS(X)                                    \
    X(bool, output_enabled, false)                                    \
    X(BMDDisplayMode, output_mode, 0)                                 \
    X(std::uint64_t, frames_shown, 0)                                 \
    X(bool, rgb444_output, false)                                     \
    X(bool, input_enabled, false)                                     \
    X(BMDDisplayMode, input_mode, 0)                                  \
    X(BMDPixelFormat, input_pixel_format, 0)                          \
    X(BMDVideoInputFlags, input_flags, 0)                             \
    X(bool, streaming, false)                                         \
    X(bool, paused, false)                                            \
    X(bool, callback_registered, false)                               \
    X(std::uint64_t, frames_delivered, 0)                             \
    X(std::uint64_t, format_changes, 0)                               \
    X(std::int64_t, input_connection, 0)                              \
    X(std::int64_t, edid_dynamic_range, -1) /* until first written */ \
    X(std::uint64_t, edid_writes, 0)

struct DeviceStatus {
    VL_DEVICE_STATUS_FIELDS(VL_CARD_DECLARE_FIELD)
};

// Makes matching calls fail. `operation` names an SDK operation as the
// journal does ("IDeckLinkOutput::EnableVideoOutput",
// "CreateDeckLinkIteratorInstance"), optionally with a qualifier after a
// colon: the interface asked for ("IDeckLink::QueryInterface:IDeckLinkOutput")
// or the four-character item id ("IDeckLinkVideoFrameMetadataExtensions::GetFloat:hdbx").
// A fault that could never fire (an operation or qualifier the card does not
// have, times 0) is refused.
struct Fault {
    std::string operation;
    int device = -1;  // -1: any device
    int after = 0;    // matching calls that still succeed first
    int times = 1;    // failures, then the fault is spent; negative: always
    HRESULT result = E_FAIL;
};

struct Call {
    std::uint64_t sequence = 0;
    std::string operation;  // "Interface::Method"
    std::string qualifier;  // the interface or item id a fault may name, if any
    std::string arguments;  // e.g. "mode=Hp25 flags=0x0"
    int device = -1;        // -1 for calls that belong to no device
    HRESULT result = S_OK;
};

struct KindCount {
    std::int64_t live = 0;           // objects with references
    std::int64_t references = 0;     // references held on them
    std::int64_t created = 0;        // since the last reset
    std::int64_t over_releases = 0;  // Release calls on an object without references
};

// Devices. A configuration or signal the card cannot have is refused and
// changes nothing.
VL_CARD_API DeviceConfig default_device();
VL_CARD_API void configure(const std::vector<DeviceConfig> &devices);
VL_CARD_API int device_count();
VL_CARD_API void set_signal(int device, const Signal &signal);
VL_CARD_API DeviceStatus status(int device);
VL_CARD_API std::vector<ShownFrame> shown_frames(int device);  // the last few, oldest first

// Back to the default set-up: one default device, no faults, empty journal,
// accounting's created and over-release counts at zero.
VL_CARD_API void reset();

// Faults
VL_CARD_API void inject_fault(const Fault &fault);
VL_CARD_API void clear_faults();
VL_CARD_API std::vector<Fault> faults();  // those not yet spent, with what is left of them
// Every operation the card journals, as faults name them (without qualifier).
VL_CARD_API std::set<std::string> operations();

// Journal (the most recent calls; per-frame calls included)
VL_CARD_API std::vector<Call> journal();
// The operations called since the last reset or clear_journal, however many
// calls ago, with their qualifier where the call had one, as faults name them.
VL_CARD_API std::set<std::string> operations_called();
VL_CARD_API void clear_journal();

// Accounting, by interface name of the object kind
VL_CARD_API std::map<std::string, KindCount> accounting();
VL_CARD_API std::int64_t live_objects();
VL_CARD_API std::vector<std::string> over_release_reports();

// Card facts
VL_CARD_API std::vector<BMDDisplayMode> catalogue_modes();
VL_CARD_API std::vector<BMDPixelFormat> known_pixel_formats();
VL_CARD_API BMDDetectedVideoInputFormatFlags detected_flags_for(BMDPixelFormat format);
// Row bytes of the card's own input frames (v210: 48 pixels in 128 bytes).
VL_CARD_API std::int32_t card_row_bytes(BMDPixelFormat format, std::int32_t width);
VL_CARD_API std::string fourcc_text(std::uint32_t code);
// The code of four printable ASCII characters (UTF-8 text).
VL_CARD_API std::uint32_t fourcc_code(const std::string &text);
// A timecode of the day: hours 0-23, minutes and seconds 0-59, frames below
// the fastest rate of the catalogue.
VL_CARD_API Timecode make_timecode(int hours, int minutes, int seconds, int frames, bool drop_frame);
// A result code given as a signed or an unsigned 32-bit number (0x80004005: E_FAIL).
VL_CARD_API HRESULT result_code(std::int64_t value);

}  // namespace virtual_card
