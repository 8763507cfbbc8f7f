// The SDK objects of the virtual card. Devices, interfaces and frames are
// handles onto a DeviceState; every operation that answers a result code is
// journaled and can be made to fail (see ledger.h).

#include "objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "device.h"
#include "ledger.h"

namespace virtual_card {
namespace {

// 24 characters hold "0x", up to 16 hex digits and the terminator.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A string handed to the host: malloc'd, freed by the host with free().
HRESULT hand_out(const std::string &text, const char **out) {
    // Copies the terminator too; on allocation failure *out is left untouched and the call reports
    // E_OUTOFMEMORY.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return S_OK;
}

// IUnknown for a card object whose primary interface is `Primary`.
template <class Face>
class CardUnknown : public Face, public CardObject {
public:
    using Primary = Face;
    // The CardObject base starts the count at one, so whoever gets the new object owns that
    // reference.
    CardUnknown(Kind kind, int device) : CardObject(kind, device) {}

    HRESULT QueryInterface(REFIID iid, void **out) override {
        // Validated before journaling, so a null out pointer is never journaled.
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // The interface name becomes the qualifier, so a fault such as
        // "IDeckLink::QueryInterface:IDeckLinkInput" fails only that query. *out was already
        // nulled, so a faulted query leaves it null.
        JournaledCall call(operation("QueryInterface"), device_index(), interface_name(iid));
        if (call.faulted()) return call.result();
        return call.done(query(iid, out));
    }
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override { return release(); }

protected:
    // Uses the runtime kind, so a method shared through a template is journaled under the concrete
    // object's interface, e.g. "IDeckLinkOutput::GetDisplayMode".
    std::string operation(const char *method) const { return std::string(kind_name(kind())) + "::" + method; }

    // Answers `iid` with one added reference, or E_NOINTERFACE.
    virtual HRESULT query(REFIID iid, void **out) {
        // Only IUnknown and the primary interface by default; subclasses add more before falling
        // back here.
        if (iid == IID_IUnknown || iid == DeckLinkIID<Face>::value) return self(out);
        return E_NOINTERFACE;
    }
    // The static_cast hands out the address of the Face subobject, which is what the host calls
    // through; the added reference belongs to the caller.
    HRESULT self(void **out) {
        add_ref();
        *out = static_cast<Face *>(this);
        return S_OK;
    }
};

// A card object that belongs to a device.
template <class Primary>
class DeviceObject : public CardUnknown<Primary> {
public:
    // The device index is read from the shared state before it is moved into device_.
    DeviceObject(Kind kind, std::shared_ptr<DeviceState> device)
        : CardUnknown<Primary>(kind, device->index), device_(std::move(device)) {}

protected:
    // Drops the shared state so that a buried shell does not keep its device alive.
    void last_release() override { device_.reset(); }
    DeviceState &device() { return *device_; }
    std::shared_ptr<DeviceState> device_;
};

// --- display modes --------------------------------------------------------

class DisplayMode final : public CardUnknown<IDeckLinkDisplayMode> {
public:
    // mode_ is a reference, so the description passed in must outlive the object.
    DisplayMode(const ModeDescription &mode, int device)
        : CardUnknown(Kind::IDeckLinkDisplayMode, device), mode_(mode) {}

    HRESULT GetName(const char **name) override {
        if (name == nullptr) return E_POINTER;
        // The mode's code goes in as arguments and not as qualifier, since GetName takes no
        // qualifier.
        JournaledCall call(operation("GetName"), device_index(), {}, fourcc_text(mode_.code));
        if (call.faulted()) return call.result();
        return call.done(hand_out(mode_.name, name));
    }
    // Methods that return no result code are neither journaled nor ever faulted.
    BMDDisplayMode GetDisplayMode() override { return mode_.code; }
    long GetWidth() override { return mode_.width; }
    long GetHeight() override { return mode_.height; }
    HRESULT GetFrameRate(BMDTimeValue *frameDuration, BMDTimeScale *timeScale) override {
        if (frameDuration == nullptr || timeScale == nullptr) return E_POINTER;
        JournaledCall call(operation("GetFrameRate"), device_index(), {}, fourcc_text(mode_.code));
        if (call.faulted()) return call.result();
        *frameDuration = mode_.frame_duration;
        *timeScale = mode_.time_scale;
        return S_OK;
    }

private:
    const ModeDescription &mode_;
};

class DisplayModeIterator final : public DeviceObject<IDeckLinkDisplayModeIterator> {
public:
    explicit DisplayModeIterator(std::shared_ptr<DeviceState> device)
        : DeviceObject(Kind::IDeckLinkDisplayModeIterator, std::move(device)) {}

    // *mode is nulled first, so a faulted or exhausted Next leaves it null.
    HRESULT Next(IDeckLinkDisplayMode **mode) override {
        if (mode == nullptr) return E_POINTER;
        *mode = nullptr;
        JournaledCall call(operation("Next"), device_index());
        if (call.faulted()) return call.result();
        const auto &modes = device().config.modes;
        // position_ moves on only on a call that passes the fault check; modes that find_mode does
        // not know are skipped, and once past the end every call gives S_FALSE.
        while (position_ < modes.size()) {
            const ModeDescription *found = find_mode(modes[position_++]);
            if (found == nullptr) continue;  // not a mode of this card
            *mode = new_display_mode(*found, device_index());
            return S_OK;
        }
        return call.done(S_FALSE);
    }

private:
    std::size_t position_ = 0;
};

// The display-mode operations output and input share.
template <class Primary>
class ModeSource : public DeviceObject<Primary> {
public:
    using DeviceObject<Primary>::DeviceObject;

    // The same code serves IDeckLinkOutput and IDeckLinkInput; the this-> prefixes are needed
    // because the base is a dependent type.
    HRESULT GetDisplayMode(BMDDisplayMode displayMode, IDeckLinkDisplayMode **result) override {
        if (result == nullptr) return E_POINTER;
        *result = nullptr;
        JournaledCall call(this->operation("GetDisplayMode"), this->device_index(), {}, fourcc_text(displayMode));
        if (call.faulted()) return call.result();
        // Only codes the device offers get a mode object; any other gets E_INVALIDARG.
        if (!this->device().offers_mode(displayMode)) return call.done(E_INVALIDARG);
        *result = new_display_mode(*find_mode(displayMode), this->device_index());
        return S_OK;
    }
    HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator **iterator) override {
        if (iterator == nullptr) return E_POINTER;
        *iterator = nullptr;
        JournaledCall call(this->operation("GetDisplayModeIterator"), this->device_index());
        if (call.faulted()) return call.result();
        *iterator = new DisplayModeIterator(this->device_);
        return S_OK;
    }
};

// --- frames ---------------------------------------------------------------

class TimecodeObject final : public CardUnknown<IDeckLinkTimecode> {
public:
    TimecodeObject(const Timecode &timecode, int device)
        : CardUnknown(Kind::IDeckLinkTimecode, device), timecode_(timecode) {}

    // Each field becomes two BCD digits, tens in the high nibble. Example: 12:34:56:07 gives
    // 0x12345607, since bcd(34) = (3 << 4) | 4 = 0x34.
    BMDTimecodeBCD GetBCD() override {
        auto bcd = [](std::uint8_t v) { return static_cast<BMDTimecodeBCD>(((v / 10) << 4) | (v % 10)); };
        return (bcd(timecode_.hours) << 24) | (bcd(timecode_.minutes) << 16) | (bcd(timecode_.seconds) << 8) |
               bcd(timecode_.frames);
    }
    HRESULT GetComponents(std::uint8_t *hours, std::uint8_t *minutes, std::uint8_t *seconds,
                          std::uint8_t *frames) override {
        if (!hours || !minutes || !seconds || !frames) return E_POINTER;
        JournaledCall call(operation("GetComponents"), device_index());
        if (call.faulted()) return call.result();
        *hours = timecode_.hours;
        *minutes = timecode_.minutes;
        *seconds = timecode_.seconds;
        *frames = timecode_.frames;
        return S_OK;
    }
    // Drop frame is the only flag reported.
    BMDTimecodeFlags GetFlags() override {
        return timecode_.drop_frame ? bmdTimecodeIsDropFrame : bmdTimecodeFlagDefault;
    }

private:
    const Timecode timecode_;
};

// The picture part every frame of the card shares.
template <class Primary>
class CardFrame : public CardUnknown<Primary> {
public:
    CardFrame(Kind kind, int device, FrameContents contents)
        : CardUnknown<Primary>(kind, device), frame_(std::move(contents)) {}

    long GetWidth() override { return frame_.width; }
    long GetHeight() override { return frame_.height; }
    long GetRowBytes() override { return frame_.row_bytes; }
    BMDPixelFormat GetPixelFormat() override { return frame_.pixel_format; }
    BMDFrameFlags GetFlags() override { return frame_.flags; }
    // The pointer stays valid while the frame holds bytes, which last_release drops.
    HRESULT GetBytes(void **buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = nullptr;
        JournaledCall call(this->operation("GetBytes"), this->device_index());
        if (call.faulted()) return call.result();
        *buffer = frame_.bytes->data();
        return S_OK;
    }
    // The timecode format becomes the call's arguments; what is answered is left to timecode_for.
    HRESULT GetTimecode(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) override {
        if (timecode == nullptr) return E_POINTER;
        *timecode = nullptr;
        JournaledCall call(this->operation("GetTimecode"), this->device_index(), {}, fourcc_text(format));
        if (call.faulted()) return call.result();
        return call.done(timecode_for(format, timecode));
    }
    // Not journaled, so no fault can make it fail.
    HRESULT GetAncillaryData(IDeckLinkVideoFrameAncillary **ancillary) override {
        if (ancillary == nullptr) return E_POINTER;
        *ancillary = nullptr;
        return S_FALSE;  // the card carries no ancillary data
    }

protected:
    // By default no timecode: S_FALSE with *timecode left null.
    virtual HRESULT timecode_for(BMDTimecodeFormat, IDeckLinkTimecode **) { return S_FALSE; }
    // Dropping the buffer at the last release keeps up to 16384 graveyard shells from holding
    // pixel memory.
    void last_release() override {
        // Only the shell stays behind (see Ledger::bury).
        frame_.bytes.reset();
    }
    FrameContents frame_;
};

class MutableFrame final : public CardFrame<IDeckLinkMutableVideoFrame> {
public:
    MutableFrame(int device, FrameContents contents)
        : CardFrame(Kind::IDeckLinkMutableVideoFrame, device, std::move(contents)) {}

    // Not journaled and always succeeds; the new flags are what GetFlags returns afterwards.
    HRESULT SetFlags(BMDFrameFlags flags) override {
        frame_.flags = flags;
        return S_OK;
    }

protected:
    HRESULT query(REFIID iid, void **out) override {
        // A query for the base frame interface is answered with this same object, reference
        // counted as one.
        if (iid == IID_IDeckLinkVideoFrame) return self(out);
        return CardFrame::query(iid, out);
    }
};

class InputFrame final : public CardFrame<IDeckLinkVideoInputFrame> {
public:
    // The FrameContents base receives the picture part; the metadata, timecode flag and timecode
    // are kept in this class.
    InputFrame(int device, InputFrameContents contents)
        : CardFrame(Kind::IDeckLinkVideoInputFrame, device, std::move(contents)),
          metadata_(std::move(contents.metadata)),
          has_timecode_(contents.has_timecode),
          timecode_(contents.timecode),
          metadata_face_(*this) {}

    // Validates both out pointers, then reports E_NOTIMPL; stream time is never given.
    HRESULT GetStreamTime(BMDTimeValue *frameTime, BMDTimeValue *frameDuration, BMDTimeScale) override {
        if (frameTime == nullptr || frameDuration == nullptr) return E_POINTER;
        return E_NOTIMPL;
    }

protected:
    HRESULT query(REFIID iid, void **out) override {
        if (iid == IID_IDeckLinkVideoFrame) return self(out);
        if (iid == IID_IDeckLinkVideoFrameMetadataExtensions) {
            // The metadata face lives inside this object, so the reference is added to the frame's
            // own count.
            add_ref();
            *out = static_cast<IDeckLinkVideoFrameMetadataExtensions *>(&metadata_face_);
            return S_OK;
        }
        return CardFrame::query(iid, out);
    }
    HRESULT timecode_for(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) override {
        // Only the RP188 formats carry a timecode; any other format, or a frame without one, gets
        // S_FALSE.
        const bool rp188 = format == bmdTimecodeRP188Any || format == bmdTimecodeRP188VITC1 ||
                           format == bmdTimecodeRP188VITC2 || format == bmdTimecodeRP188LTC ||
                           format == bmdTimecodeRP188HighFrameRate;
        if (!rp188 || !has_timecode_) return S_FALSE;
        *timecode = new TimecodeObject(timecode_, device_index());
        return S_OK;
    }

private:
    // The metadata face: the same object, reference counted as one.
    class MetadataFace final : public IDeckLinkVideoFrameMetadataExtensions {
    public:
        explicit MetadataFace(InputFrame &frame) : frame_(frame) {}
        // Every IUnknown call goes to the frame, so the face and the frame share one identity and
        // one count.
        HRESULT QueryInterface(REFIID iid, void **out) override { return frame_.QueryInterface(iid, out); }
        ULONG AddRef() override { return frame_.AddRef(); }
        ULONG Release() override { return frame_.Release(); }

        // The operation names are written out here because the face is not a CardObject and has no
        // kind of its own; each must appear in VL_CARD_OPERATIONS, or JournaledCall aborts.
        HRESULT GetInt(BMDDeckLinkFrameMetadataID id, std::int64_t *value) override {
            return read("GetInt", frame_.metadata_.ints, id, value);
        }
        HRESULT GetFloat(BMDDeckLinkFrameMetadataID id, double *value) override {
            return read("GetFloat", frame_.metadata_.floats, id, value);
        }
        // Flags and strings are looked up in empty maps, so unless a fault fires they always give
        // E_INVALIDARG.
        HRESULT GetFlag(BMDDeckLinkFrameMetadataID id, bool *value) override {
            return read("GetFlag", no_flags_, id, value);
        }
        HRESULT GetString(BMDDeckLinkFrameMetadataID id, const char **value) override {
            return read("GetString", no_strings_, id, value);
        }
        // The buffer is ignored: after the fault check the size is set to 0 and E_INVALIDARG
        // returned for every id.
        HRESULT GetBytes(BMDDeckLinkFrameMetadataID id, void *, std::uint32_t *bufferSize) override {
            if (bufferSize == nullptr) return E_POINTER;
            JournaledCall call("IDeckLinkVideoFrameMetadataExtensions::GetBytes", frame_.device_index(),
                               fourcc_text(id));
            if (call.faulted()) return call.result();
            *bufferSize = 0;
            return call.done(E_INVALIDARG);
        }

    private:
        template <class Items, class Value>
        HRESULT read(const char *method, const Items &items, BMDDeckLinkFrameMetadataID id, Value *value) {
            if (value == nullptr) return E_POINTER;
            // The id's fourcc text is the qualifier, so a fault can target one metadata item.
            JournaledCall call(std::string("IDeckLinkVideoFrameMetadataExtensions::") + method, frame_.device_index(),
                               fourcc_text(id));
            if (call.faulted()) return call.result();
            const auto found = items.find(id);
            // Only a found value is written out; a missing id leaves *value untouched.
            if (found == items.end()) return call.done(E_INVALIDARG);  // not carried by this frame
            *value = found->second;
            return S_OK;
        }

        InputFrame &frame_;
        const std::map<BMDDeckLinkFrameMetadataID, bool> no_flags_;
        const std::map<BMDDeckLinkFrameMetadataID, const char *> no_strings_;
    };

    const FrameMetadata metadata_;
    const bool has_timecode_;
    const Timecode timecode_;
    MetadataFace metadata_face_;
};

// --- device interfaces ----------------------------------------------------

class Output final : public ModeSource<IDeckLinkOutput> {
public:
    explicit Output(std::shared_ptr<DeviceState> device) : ModeSource(Kind::IDeckLinkOutput, std::move(device)) {}

    // Every request is journaled in full in the arguments, but the call has no qualifier.
    HRESULT DoesSupportVideoMode(BMDVideoConnection connection, BMDDisplayMode requestedMode,
                                 BMDPixelFormat requestedPixelFormat, BMDVideoOutputConversionMode conversionMode,
                                 BMDSupportedVideoModeFlags flags, BMDDisplayMode *actualMode,
                                 bool *supported) override {
        if (supported == nullptr) return E_POINTER;
        JournaledCall call(operation("DoesSupportVideoMode"), device_index(), {},
                           "connection=" + hex(connection) + " mode=" + fourcc_text(requestedMode) +
                               " format=" + fourcc_text(requestedPixelFormat) +
                               " conversion=" + fourcc_text(conversionMode) + " flags=" + hex(flags));
        if (call.faulted()) return call.result();
        // Unspecified counts as connected; otherwise every requested connection bit must be
        // present. Example: with output connections 0b0011, connection 0b0010 passes (0b0011 &
        // 0b0010 = 0b0010), while 0b0100 gives 0 and fails.
        const bool connected = connection == bmdVideoConnectionUnspecified ||
                               (device().config.output_connections & connection) == connection;
        *supported = connected && device().supports(requestedMode, requestedPixelFormat);
        if (actualMode != nullptr) *actualMode = *supported ? requestedMode : bmdModeUnknown;
        return S_OK;
    }
    HRESULT EnableVideoOutput(BMDDisplayMode displayMode, BMDVideoOutputFlags flags) override {
        JournaledCall call(operation("EnableVideoOutput"), device_index(), {},
                           "mode=" + fourcc_text(displayMode) + " flags=" + hex(flags));
        if (call.faulted()) return call.result();
        // The device receives this output, the object it records as owner.
        return call.done(device().enable_output(this, displayMode));
    }
    HRESULT DisableVideoOutput() override {
        JournaledCall call(operation("DisableVideoOutput"), device_index());
        if (call.faulted()) return call.result();
        return call.done(device().disable_output());
    }
    HRESULT CreateVideoFrame(std::int32_t width, std::int32_t height, std::int32_t rowBytes, BMDPixelFormat pixelFormat,
                             BMDFrameFlags flags, IDeckLinkMutableVideoFrame **outFrame) override {
        if (outFrame == nullptr) return E_POINTER;
        *outFrame = nullptr;
        JournaledCall call(operation("CreateVideoFrame"), device_index(), {},
                           "width=" + std::to_string(width) + " height=" + std::to_string(height) +
                               " row_bytes=" + std::to_string(rowBytes) + " format=" + fourcc_text(pixelFormat) +
                               " flags=" + hex(flags));
        if (call.faulted()) return call.result();
        const PixelFormatGeometry *format = find_pixel_format(pixelFormat);
        // Rejects unknown pixel formats, non-positive sizes, and a row too short for the width in
        // that format.
        if (format == nullptr || width <= 0 || height <= 0 || rowBytes < min_row_bytes(*format, width))
            return call.done(E_INVALIDARG);
        constexpr std::int64_t largest_frame = std::int64_t(1) << 30;
        // The product is taken in 64 bits, so for example 2^20 row bytes times 2^11 rows gives
        // 2^31 without overflowing a 32-bit int. That exceeds the 2^30-byte cap, so the call
        // reports E_OUTOFMEMORY instead of allocating.
        const std::int64_t size = std::int64_t(rowBytes) * height;
        if (size > largest_frame) return call.done(E_OUTOFMEMORY);
        FrameContents contents;
        contents.width = width;
        contents.height = height;
        contents.row_bytes = rowBytes;
        contents.pixel_format = pixelFormat;
        contents.flags = flags;
        // The vector is zero-filled, so a new frame starts with all bytes 0.
        contents.bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
        *outFrame = new MutableFrame(device_index(), std::move(contents));
        return S_OK;
    }
    HRESULT DisplayVideoFrameSync(IDeckLinkVideoFrame *theFrame) override {
        JournaledCall call(operation("DisplayVideoFrameSync"), device_index());
        if (call.faulted()) return call.result();
        return call.done(device().display(theFrame));
    }

protected:
    // The owner is dropped before the base resets device_, since device() dereferences it;
    // reversing the two would use an empty pointer.
    void last_release() override {
        device().drop_output_owner(this);
        ModeSource::last_release();
    }
};

class Input final : public ModeSource<IDeckLinkInput> {
public:
    explicit Input(std::shared_ptr<DeviceState> device) : ModeSource(Kind::IDeckLinkInput, std::move(device)) {}

    HRESULT SetCallback(IDeckLinkInputCallback *theCallback) override {
        // Only whether a callback was given is journaled, not the pointer itself.
        JournaledCall call(operation("SetCallback"), device_index(), {}, theCallback ? "callback" : "null");
        if (call.faulted()) return call.result();
        return call.done(device().set_callback(this, theCallback));
    }
    HRESULT EnableVideoInput(BMDDisplayMode displayMode, BMDPixelFormat pixelFormat,
                             BMDVideoInputFlags flags) override {
        JournaledCall call(
            operation("EnableVideoInput"), device_index(), {},
            "mode=" + fourcc_text(displayMode) + " format=" + fourcc_text(pixelFormat) + " flags=" + hex(flags));
        if (call.faulted()) return call.result();
        return call.done(device().enable_input(this, displayMode, pixelFormat, flags));
    }
    HRESULT DisableVideoInput() override { return simple("DisableVideoInput", &DeviceState::disable_input); }
    HRESULT StartStreams() override { return simple("StartStreams", &DeviceState::start_streams); }
    HRESULT StopStreams() override { return simple("StopStreams", &DeviceState::stop_streams); }
    HRESULT PauseStreams() override { return simple("PauseStreams", &DeviceState::pause_streams); }
    HRESULT FlushStreams() override { return simple("FlushStreams", &DeviceState::flush_streams); }

protected:
    // As in Output, the owner is dropped first, while device_ is still held.
    void last_release() override {
        device().drop_input_owner(this);
        ModeSource::last_release();
    }

private:
    // Pointer to member, so each no-argument stream operation gets the same journaling and fault
    // check with only its name and action changing.
    HRESULT simple(const char *method, HRESULT (DeviceState::*action)()) {
        JournaledCall call(operation(method), device_index());
        if (call.faulted()) return call.result();
        return call.done((device().*action)());
    }
};

class Configuration final : public DeviceObject<IDeckLinkConfiguration> {
public:
    explicit Configuration(std::shared_ptr<DeviceState> device)
        : DeviceObject(Kind::IDeckLinkConfiguration, std::move(device)) {}

    HRESULT SetFlag(BMDDeckLinkConfigurationID cfgID, bool value) override {
        // The id's fourcc text is the qualifier, so a fault can target one configuration item, and
        // the arguments also record the value.
        JournaledCall call(operation("SetFlag"), device_index(), fourcc_text(cfgID),
                           fourcc_text(cfgID) + "=" + (value ? "true" : "false"));
        if (call.faulted()) return call.result();
        // Only one configuration flag and one integer are supported; every other id is journaled
        // and refused with E_INVALIDARG.
        if (cfgID != bmdDeckLinkConfig444SDIVideoOutput) return call.done(E_INVALIDARG);
        return call.done(device().set_rgb444_output(value));
    }
    HRESULT GetFlag(BMDDeckLinkConfigurationID cfgID, bool *value) override {
        if (value == nullptr) return E_POINTER;
        JournaledCall call(operation("GetFlag"), device_index(), fourcc_text(cfgID));
        if (call.faulted()) return call.result();
        if (cfgID != bmdDeckLinkConfig444SDIVideoOutput) return call.done(E_INVALIDARG);
        *value = device().rgb444_output();
        return S_OK;
    }
    HRESULT SetInt(BMDDeckLinkConfigurationID cfgID, std::int64_t value) override {
        JournaledCall call(operation("SetInt"), device_index(), fourcc_text(cfgID),
                           fourcc_text(cfgID) + "=" + std::to_string(value));
        if (call.faulted()) return call.result();
        if (cfgID != bmdDeckLinkConfigVideoInputConnection) return call.done(E_INVALIDARG);
        return call.done(device().set_input_connection(value));
    }
    HRESULT GetInt(BMDDeckLinkConfigurationID cfgID, std::int64_t *value) override {
        if (value == nullptr) return E_POINTER;
        JournaledCall call(operation("GetInt"), device_index(), fourcc_text(cfgID));
        if (call.faulted()) return call.result();
        if (cfgID != bmdDeckLinkConfigVideoInputConnection) return call.done(E_INVALIDARG);
        *value = device().input_connection();
        return S_OK;
    }
};

class ProfileAttributes final : public DeviceObject<IDeckLinkProfileAttributes> {
public:
    explicit ProfileAttributes(std::shared_ptr<DeviceState> device)
        : DeviceObject(Kind::IDeckLinkProfileAttributes, std::move(device)) {}

    HRESULT GetInt(BMDDeckLinkAttributeID cfgID, std::int64_t *value) override {
        if (value == nullptr) return E_POINTER;
        JournaledCall call(operation("GetInt"), device_index(), fourcc_text(cfgID));
        if (call.faulted()) return call.result();
        // Both attributes come from the device's fixed configuration; other ids give E_INVALIDARG.
        if (cfgID == BMDDeckLinkVideoInputConnections) {
            *value = device().config.input_connections;
        } else if (cfgID == BMDDeckLinkVideoOutputConnections) {
            *value = device().config.output_connections;
        } else {
            return call.done(E_INVALIDARG);
        }
        return S_OK;
    }
};

class HdmiInputEdid final : public DeviceObject<IDeckLinkHDMIInputEDID> {
public:
    explicit HdmiInputEdid(std::shared_ptr<DeviceState> device)
        : DeviceObject(Kind::IDeckLinkHDMIInputEDID, std::move(device)) {}

    HRESULT SetInt(BMDDeckLinkHDMIInputEDIDID cfgID, std::int64_t value) override {
        JournaledCall call(operation("SetInt"), device_index(), fourcc_text(cfgID),
                           fourcc_text(cfgID) + "=" + hex(static_cast<std::uint64_t>(value)));
        if (call.faulted()) return call.result();
        if (cfgID != bmdDeckLinkHDMIInputEDIDDynamicRange) return call.done(E_INVALIDARG);
        // The device checks the value first; a refused value is not stored.
        if (HRESULT refused = device().check_dynamic_range(value); refused != S_OK) return call.done(refused);
        // Stored in this object only. Each query for the EDID interface builds a new object, so a
        // value set on one is not seen through another until WriteToEDID passes it to the device.
        dynamic_range_ = value;
        return S_OK;
    }
    HRESULT GetInt(BMDDeckLinkHDMIInputEDIDID cfgID, std::int64_t *value) override {
        if (value == nullptr) return E_POINTER;
        JournaledCall call(operation("GetInt"), device_index(), fourcc_text(cfgID));
        if (call.faulted()) return call.result();
        if (cfgID != bmdDeckLinkHDMIInputEDIDDynamicRange) return call.done(E_INVALIDARG);
        *value = dynamic_range_;
        return S_OK;
    }
    HRESULT WriteToEDID() override {
        // The value about to be written is what gets journaled.
        JournaledCall call(operation("WriteToEDID"), device_index(), {},
                           hex(static_cast<std::uint64_t>(dynamic_range_)));
        if (call.faulted()) return call.result();
        device().write_edid(dynamic_range_);
        return S_OK;
    }

private:
    // Starts with both the PQ and HLG bits set.
    std::int64_t dynamic_range_ = bmdDynamicRangeHDRStaticPQ | bmdDynamicRangeHDRStaticHLG;
};

class Device final : public DeviceObject<IDeckLink> {
public:
    explicit Device(std::shared_ptr<DeviceState> device) : DeviceObject(Kind::IDeckLink, std::move(device)) {}

    HRESULT GetModelName(const char **modelName) override {
        return name("GetModelName", device().config.model_name, modelName);
    }
    HRESULT GetDisplayName(const char **displayName) override {
        return name("GetDisplayName", device().config.name, displayName);
    }

protected:
    // Each successful query builds a new interface object whose single reference goes to the
    // caller, so two queries give two distinct objects.
    HRESULT query(REFIID iid, void **out) override {
        const DeviceConfig &config = device().config;
        // Output and input are offered only when the configuration has connections for them; HDMI
        // EDID only when the configuration says so.
        if (iid == IID_IDeckLinkOutput) return offer<Output>(config.output_connections != 0, out);
        if (iid == IID_IDeckLinkInput) return offer<Input>(config.input_connections != 0, out);
        if (iid == IID_IDeckLinkConfiguration) return offer<Configuration>(true, out);
        if (iid == IID_IDeckLinkProfileAttributes) return offer<ProfileAttributes>(true, out);
        if (iid == IID_IDeckLinkHDMIInputEDID) return offer<HdmiInputEdid>(config.has_hdmi_edid, out);
        return DeviceObject::query(iid, out);
    }

private:
    template <class Interface>
    HRESULT offer(bool offered, void **out) {
        if (!offered) return E_NOINTERFACE;
        *out = static_cast<typename Interface::Primary *>(new Interface(device_));
        return S_OK;
    }
    HRESULT name(const char *method, const std::string &text, const char **out) {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        JournaledCall call(operation(method), device_index());
        if (call.faulted()) return call.result();
        return call.done(hand_out(text, out));
    }
};

class DeviceIterator final : public CardUnknown<IDeckLinkIterator> {
public:
    // Device index -1, as the iterator belongs to no device.
    explicit DeviceIterator(std::vector<std::shared_ptr<DeviceState>> devices)
        : CardUnknown(Kind::IDeckLinkIterator, -1), devices_(std::move(devices)) {}

    HRESULT Next(IDeckLink **deckLinkInstance) override {
        if (deckLinkInstance == nullptr) return E_POINTER;
        *deckLinkInstance = nullptr;
        // Journaled with device -1, so only a fault for any device (-1) can fail Next.
        JournaledCall call(operation("Next"), -1);
        if (call.faulted()) return call.result();
        if (position_ >= devices_.size()) return call.done(S_FALSE);
        *deckLinkInstance = new Device(devices_[position_++]);
        return S_OK;
    }

protected:
    // Drops the iterator's hold on every device state at the last release.
    void last_release() override { devices_.clear(); }

private:
    std::vector<std::shared_ptr<DeviceState>> devices_;
    std::size_t position_ = 0;
};

}  // namespace

// The iterator returned carries one reference, which the caller owns.
IDeckLinkIterator *new_device_iterator(std::vector<std::shared_ptr<DeviceState>> devices) {
    return new DeviceIterator(std::move(devices));
}

// The description is held by reference, so it must outlive the mode object.
IDeckLinkDisplayMode *new_display_mode(const ModeDescription &mode, int device) {
    return new DisplayMode(mode, device);
}

IDeckLinkVideoInputFrame *new_input_frame(InputFrameContents contents, int device) {
    // Argument order is swapped here to match InputFrame's constructor; the frame starts with one
    // reference.
    return new InputFrame(device, std::move(contents));
}

}  // namespace virtual_card
