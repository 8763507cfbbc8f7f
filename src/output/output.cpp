/*
 * Drives the card's playback, in the order initialize(), setup_output(), then any number of
 * set_frame_data() and display_frame() calls. initialize() picks the device and obtains its output
 * and configuration interfaces. setup_output() checks the frame size, finds the display mode,
 * enables output and sizes a frame buffer. set_frame_data() copies the caller's bytes into that
 * buffer. display_frame() copies the buffer into a new card frame, wraps it with HDR metadata when
 * that is on, and shows it. frame_mutex_ guards the buffer across these calls. Every public method
 * first asks from_parent(), so an object whose device was opened in another process refuses work.
 * Failures write an error line and return false or an empty value.
 */
#include "output/output.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "device/device.h"
#include "device/error_line.h"
#include "device/frame_size.h"
#include "output/hdr_video_frame.h"

namespace DeckLink {

namespace {

// The error lines of playback.
constexpr const char *kNotInitialized = "DeckLink output not initialized";
// Written by from_parent(), on every refused call made where opened_in_ reports the device opened
// elsewhere.
constexpr const char *kParentsOutput = "DeckLink output belongs to the parent process";
constexpr const char *kNoOutputInterface = "Could not get IDeckLinkOutput interface";
constexpr const char *kNoConfigurationInterface = "Could not get IDeckLinkConfiguration interface";
constexpr const char *kNoModeIterator = "Could not get display mode iterator";
constexpr const char *kNoDisplayMode = "Could not find display mode";
constexpr const char *kInvalidFrameSize = "Invalid frame size";
constexpr const char *kCannotEnable = "Could not enable video output";
constexpr const char *kFrameDataTooLarge = "Frame data too large";
constexpr const char *kCannotCreateFrame = "Could not create frame";
constexpr const char *kCannotDisplay = "Could not display video frame";
constexpr const char *kSettingsNotInitialized = "Warning: DeckLink output not initialized, using default settings";
constexpr const char *kNoModeInformation = "Warning: Could not get display mode information for mode ";
constexpr const char *kUsingDefaults = ", using defaults";

// The metadata set_hdr_metadata() writes for PQ: the mastering display's
// primaries are Rec.2020's for Rec2020 and Rec.709's for every other
// colorimetry; white point D65, 1000 and 0.0001 cd/m², light levels 1000 and 50.
constexpr HdrMetadataCustom kPqRec2020{0.708,  0.292, 0.17,   0.797,  0.131,  0.046,
                                       0.3127, 0.329, 1000.0, 0.0001, 1000.0, 50.0};
constexpr HdrMetadataCustom kPqRec709{0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329, 1000.0, 0.0001, 1000.0, 50.0};
// Stored for every EOTF other than PQ and by clear_hdr_metadata(), so a wrapped frame then answers
// 0 for each of the twelve numbers.
constexpr HdrMetadataCustom kNoMetadata{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// Only these two formats set the 4:4:4 SDI output flag in setup_output(); every other format
// clears it.
bool is_rgb444(PixelFormat format) { return format == PixelFormat::RGB10 || format == PixelFormat::RGB12; }

// Failure yields an empty pointer, which every caller tests, rather than keeping whatever was
// written on failure.
ComPtr<IDeckLinkDisplayModeIterator> display_mode_iterator(IDeckLinkOutput *output) {
    ComPtr<IDeckLinkDisplayModeIterator> modes;
    if (output->GetDisplayModeIterator(modes.put()) != S_OK) modes.reset();
    return modes;
}

}  // namespace

// Goes through cleanup(), so an object destroyed in a child process abandons the parent's
// interfaces instead of releasing them.
DeckLinkOutput::~DeckLinkOutput() { cleanup(); }

// --- lifecycle -------------------------------------------------------------------

bool DeckLinkOutput::initialize(int device_index) {
    if (from_parent()) return false;
    // The new device is selected before cleanup(), so a failed selection leaves an earlier device
    // open and still usable.
    ComPtr<IDeckLink> device = select_device(device_index);
    if (!device) return false;
    cleanup();  // what an earlier initialize() opened
    device_ = std::move(device);
    // From here on, from_parent() and cleanup() learn through opened_in_.elsewhere() whether this
    // device belongs to another process.
    opened_in_.opened();
    output_ = query_interface<IDeckLinkOutput>(device_.get());
    // On failure the device stays held; the next initialize() or cleanup() releases it.
    if (!output_) {
        write_error_line(kNoOutputInterface);
        return false;
    }
    configuration_ = query_interface<IDeckLinkConfiguration>(device_.get());
    if (!configuration_) {
        write_error_line(kNoConfigurationInterface);
        return false;
    }
    return true;
}

bool DeckLinkOutput::setup_output(const VideoSettings &settings) {
    if (from_parent()) return false;
    if (!output_) {
        write_error_line(kNotInitialized);
        return false;
    }
    // Checked before the card is touched, so an invalid size leaves the mode, output and buffer as
    // they were.
    const std::optional<FrameGeometry> geometry = frame_geometry(settings.format, settings.width, settings.height);
    if (!geometry) {
        write_error_line(kInvalidFrameSize);
        return false;
    }
    {
        ComPtr<IDeckLinkDisplayModeIterator> modes = display_mode_iterator(output_.get());
        if (!modes) {
            write_error_line(kNoModeIterator);
            return false;
        }
        ComPtr<IDeckLinkDisplayMode> mode = find_display_mode(modes.get(), settings.mode);
        if (!mode) {
            write_error_line(kNoDisplayMode);
            return false;
        }
        // Both values are zeroed together when the rate cannot be read, never just one.
        if (mode->GetFrameRate(&frame_duration_, &time_scale_) != S_OK) frame_duration_ = time_scale_ = 0;
    }
    if (configuration_) configuration_->SetFlag(bmdDeckLinkConfig444SDIVideoOutput, is_rgb444(settings.format));
    // Output is restarted only for a new display mode. Changing format or size at the same mode
    // keeps it enabled, and only the flag and buffer change.
    if (output_enabled_ && settings.mode != current_settings_.mode) {
        output_->DisableVideoOutput();
        output_enabled_.exchange(false);
    }
    // Stored before enabling, so after a failed enable the settings are new while the buffer keeps
    // its earlier size, the case create_filled_frame() handles.
    current_settings_ = settings;
    if (!output_enabled_) {
        if (output_->EnableVideoOutput(static_cast<BMDDisplayMode>(settings.mode), bmdVideoOutputFlagDefault) != S_OK) {
            write_error_line(kCannotEnable);
            return false;
        }
        output_enabled_.exchange(true);
    }
    // Resized under the lock that set_frame_data() and create_filled_frame() take, so neither
    // copies while the size changes.
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frame_buffer_.resize(static_cast<std::size_t>(geometry->frame_bytes));
    return true;
}

// Returns true when there is nothing to stop too; only a parent's device fails.
bool DeckLinkOutput::stop_output() {
    if (from_parent()) return false;
    if (output_enabled_ && output_) {
        output_->DisableVideoOutput();
        output_enabled_.exchange(false);
    }
    return true;
}

void DeckLinkOutput::cleanup() {
    // In a process other than the one that opened the device, the interfaces are abandoned and
    // stop_output() is skipped, so no call reaches the parent's device from here.
    if (opened_in_.elsewhere()) {
        configuration_.abandon();
        output_.abandon();
        device_.abandon();
        return;
    }
    // Output is stopped while output_ still exists; the interfaces are released after it.
    stop_output();
    configuration_.reset();
    output_.reset();
    device_.reset();
    opened_in_.closed();
}

// The error line is written here, so each caller only returns its own failure value.
bool DeckLinkOutput::from_parent() const {
    if (!opened_in_.elsewhere()) return false;
    write_error_line(kParentsOutput);
    return true;
}

// --- frames ------------------------------------------------------------------------

bool DeckLinkOutput::set_frame_data(std::size_t size, const std::function<const std::uint8_t *()> &bytes) {
    // Data shorter than the buffer replaces only its start: 4 MB given to an 8 MB buffer leaves
    // the second half from earlier frames.
    if (from_parent()) return false;
    std::lock_guard<std::mutex> lock(frame_mutex_);
    if (size > frame_buffer_.size()) {
        write_error_line(kFrameDataTooLarge);
        return false;
    }
    // bytes() runs only after the size check and never for empty data, so an out-of-order argument
    // is copied only once accepted.
    if (size > 0) std::memcpy(frame_buffer_.data(), bytes(), size);
    return true;
}

ComPtr<IDeckLinkMutableVideoFrame> DeckLinkOutput::create_filled_frame() {
    // Called only from display_frame(), after it has checked output_.
    std::lock_guard<std::mutex> lock(frame_mutex_);
    // The current settings passed setup_output()'s size check (or are the
    // initial ones), so their geometry exists.
    const VideoSettings &settings = current_settings_;
    const std::optional<FrameGeometry> geometry = frame_geometry(settings.format, settings.width, settings.height);
    ComPtr<IDeckLinkMutableVideoFrame> frame;
    if (!geometry || output_->CreateVideoFrame(settings.width, settings.height, geometry->row_bytes,
                                               static_cast<BMDPixelFormat>(settings.format), bmdFrameFlagDefault,
                                               frame.put()) != S_OK) {
        return {};
    }
    void *bytes = nullptr;
    if (frame->GetBytes(&bytes) == S_OK && bytes != nullptr) {
        // After a setup_output() that failed to enable the output, the buffer
        // still has the size of the settings before: copy what both hold.
        const std::size_t size = std::min(frame_buffer_.size(), static_cast<std::size_t>(geometry->frame_bytes));
        if (size > 0) std::memcpy(bytes, frame_buffer_.data(), size);
    }
    return frame;
}

bool DeckLinkOutput::display_frame() {
    if (from_parent()) return false;
    if (!output_) {
        write_error_line(kNotInitialized);
        return false;
    }
    ComPtr<IDeckLinkMutableVideoFrame> frame = create_filled_frame();
    if (!frame) {
        write_error_line(kCannotCreateFrame);
        return false;
    }
    ComPtr<IDeckLinkVideoFrame> hdr_frame;
    // The wrapper copies the metadata, EOTF and colorimetry now, so setters called later affect
    // only the next frame.
    if (hdr_metadata_enabled_) {
        hdr_frame = ComPtr<IDeckLinkVideoFrame>(
            new DeckLinkHdrVideoFrame(frame.get(), hdr_metadata_, hdr_eotf_, hdr_colorimetry_));
        frame.reset();  // the wrapper now holds the frame's one reference on this side
    }
    const HRESULT shown = output_->DisplayVideoFrameSync(hdr_frame ? hdr_frame.get() : frame.get());
    // Both references on this side are dropped whether or not the frame was shown.
    hdr_frame.reset();
    frame.reset();
    if (shown != S_OK) {
        write_error_line(kCannotDisplay);
        return false;
    }
    return true;
}

// --- HDR metadata --------------------------------------------------------------------

void DeckLinkOutput::set_hdr_metadata(Gamut colorimetry, Eotf eotf) {
    // Nothing is sent here; the next display_frame() wraps its frame with these values. Example:
    // PQ with Rec2020 stores Rec.2020 primaries, PQ with any other colorimetry stores Rec.709's,
    // and any other EOTF stores zeros.
    if (from_parent()) return;
    hdr_metadata_enabled_ = true;
    hdr_colorimetry_ = colorimetry;
    hdr_eotf_ = eotf;
    if (eotf == Eotf::PQ)
        hdr_metadata_ = colorimetry == Gamut::Rec2020 ? kPqRec2020 : kPqRec709;
    else
        hdr_metadata_ = kNoMetadata;
}

void DeckLinkOutput::set_hdr_metadata_custom(Gamut colorimetry, Eotf eotf, const HdrMetadataCustom &custom) {
    if (from_parent()) return;
    hdr_metadata_enabled_ = true;
    hdr_colorimetry_ = colorimetry;
    hdr_eotf_ = eotf;
    // Stored as given, without checking the numbers.
    hdr_metadata_ = custom;
}

void DeckLinkOutput::clear_hdr_metadata() {
    if (from_parent()) return;
    hdr_metadata_enabled_ = false;
    hdr_metadata_ = kNoMetadata;
    // Back to the constructor-free defaults Rec709 and SDR, which display_frame() ignores while
    // the flag is false.
    hdr_colorimetry_ = Gamut::Rec709;
    hdr_eotf_ = Eotf::SDR;
}

// --- queries -----------------------------------------------------------------------------

std::vector<std::string> DeckLinkOutput::get_device_list() const {
    if (from_parent()) return {};
    return list_device_names();
}

VideoSettings DeckLinkOutput::get_video_settings(DisplayMode mode) const {
    // A refused call still returns settings: the defaults for `mode`, without asking the card.
    if (from_parent()) return video_settings_of(nullptr, mode);
    return DeckLink::get_video_settings(
        output_.get(), mode, kSettingsNotInitialized,
        std::string(kNoModeInformation) + std::to_string(static_cast<std::int32_t>(mode)) + kUsingDefaults);
}

bool DeckLinkOutput::is_pixel_format_supported(DisplayMode mode, PixelFormat format) const {
    if (from_parent()) return false;
    if (!output_) return false;
    // `actual` is required by the call but not used.
    BMDDisplayMode actual = 0;
    bool supported = false;
    return output_->DoesSupportVideoMode(bmdVideoConnectionUnspecified, static_cast<BMDDisplayMode>(mode),
                                         static_cast<BMDPixelFormat>(format), bmdNoVideoOutputConversion,
                                         bmdSupportedVideoModeDefault, &actual, &supported) == S_OK &&
           supported;
}

DeckLinkOutput::OutputInfo DeckLinkOutput::get_current_output_info() const {
    if (from_parent()) return {};
    OutputInfo info;
    // Taken from the stored settings, not the card; before any setup_output() these are the
    // initial settings.
    info.display_mode = current_settings_.mode;
    info.pixel_format = current_settings_.format;
    info.width = current_settings_.width;
    info.height = current_settings_.height;
    info.framerate = current_settings_.framerate;
    if (configuration_) {
        bool rgb444 = false;
        if (configuration_->GetFlag(bmdDeckLinkConfig444SDIVideoOutput, &rgb444) == S_OK)
            info.rgb444_mode_enabled = rgb444;
    }
    if (output_) {
        if (ComPtr<IDeckLinkDisplayModeIterator> modes = display_mode_iterator(output_.get())) {
            if (ComPtr<IDeckLinkDisplayMode> mode = find_display_mode(modes.get(), current_settings_.mode)) {
                if (auto name = read_sdk_string([&](SdkString *text) { return mode->GetName(text); }))
                    info.display_mode_name = std::move(*name);
            }
        }
    }
    // Also the name when output_ is missing or the mode is not found.
    if (info.display_mode_name.empty()) info.display_mode_name = "Unknown mode";
    info.pixel_format_name = pixel_format_name(current_settings_.format);
    return info;
}

std::vector<DisplayModeInfo> DeckLinkOutput::get_supported_display_modes() const {
    if (from_parent()) return {};
    if (!output_) {
        write_error_line(kNotInitialized);
        return {};
    }
    ComPtr<IDeckLinkDisplayModeIterator> modes = display_mode_iterator(output_.get());
    if (!modes) {
        write_error_line(kNoModeIterator);
        return {};
    }
    return list_display_modes(modes.get());
}

}  // namespace DeckLink
