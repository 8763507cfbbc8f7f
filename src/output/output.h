#pragma once

// Playback on one card device: open it by index, enable a display mode and
// pixel format, take packed frames and show them synchronously, optionally
// with HDR static metadata.
//
// Failures are reported as one error line (device/error_line.h) and the
// operation's failure value; nothing throws. Every method can be called in
// every state: fresh, opened (or partly opened), enabled and released.
//
// In a child made by fork() after it was opened, the object is the parent's
// (device/opening_process.h): every method writes the error line and fails,
// and cleanup() and destruction let go of the interfaces without releasing
// them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/com_ptr.h"
#include "device/opening_process.h"
#include "device/sdk.h"
#include "core/records.h"

namespace DeckLink {

class DeckLinkOutput {
public:
    using OutputInfo = DeckLink::OutputInfo;
    using HdrMetadataCustom = DeckLink::HdrMetadataCustom;

    DeckLinkOutput() = default;
    ~DeckLinkOutput();  // cleanup()
    DeckLinkOutput(const DeckLinkOutput &) = delete;
    DeckLinkOutput &operator=(const DeckLinkOutput &) = delete;

    // --- lifecycle -----------------------------------------------------------

    // Opens the device at `device_index` with its output and configuration
    // interfaces. Interfaces held from before are released (as cleanup()
    // does) once the new device has been found.
    bool initialize(int device_index = 0);
    // Enables `settings.mode` (re-enabling only on a change of mode), sets
    // the 4:4:4 flag for the RGB formats and sizes the frame buffer.
    bool setup_output(const VideoSettings &settings);
    bool stop_output();  // true in every case
    void cleanup();      // stop_output(), then releases every interface

    // --- frames ----------------------------------------------------------------

    // Copies `size` bytes to the start of the frame buffer; refused when the
    // buffer is smaller. `bytes` is asked for them only once the size is
    // accepted (a caller that must first put them in order pays nothing for
    // a refused frame).
    bool set_frame_data(std::size_t size, const std::function<const std::uint8_t *()> &bytes);
    bool set_frame_data(const std::uint8_t *data, std::size_t size) {
        return set_frame_data(size, [data] { return data; });
    }
    // Shows the frame buffer in a new frame of the current settings.
    bool display_frame();

    // --- HDR metadata: stored, attached by every later display_frame() ------------

    void set_hdr_metadata(Gamut colorimetry, Eotf eotf);
    void set_hdr_metadata_custom(Gamut colorimetry, Eotf eotf, const HdrMetadataCustom &custom);
    void clear_hdr_metadata();

    // --- queries -----------------------------------------------------------------

    std::vector<std::string> get_device_list() const;  // any state, the same list
    VideoSettings get_video_settings(DisplayMode mode) const;
    bool is_pixel_format_supported(DisplayMode mode, PixelFormat format) const;
    OutputInfo get_current_output_info() const;
    std::vector<DisplayModeInfo> get_supported_display_modes() const;

private:
    ComPtr<IDeckLink> device_;
    ComPtr<IDeckLinkOutput> output_;
    ComPtr<IDeckLinkConfiguration> configuration_;
    VideoSettings current_settings_;
    std::vector<std::uint8_t> frame_buffer_;
    std::mutex frame_mutex_;  // guards frame_buffer_
    std::atomic<bool> output_enabled_{false};
    BMDTimeValue frame_duration_ = 0;
    BMDTimeScale time_scale_ = 0;
    bool hdr_metadata_enabled_ = false;
    Gamut hdr_colorimetry_ = Gamut::Rec709;
    Eotf hdr_eotf_ = Eotf::SDR;
    HdrMetadataCustom hdr_metadata_;

    OpeningProcess opened_in_;

    // A new card frame of the current settings holding the frame buffer.
    ComPtr<IDeckLinkMutableVideoFrame> create_filled_frame();
    // The object was opened in the parent of this process: writes the error line.
    bool from_parent() const;
};

}  // namespace DeckLink
