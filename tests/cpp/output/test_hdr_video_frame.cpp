// The HDR video frame on its own: its two faces and one count, what it
// forwards to the frame it wraps, and every metadata answer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "output/hdr_video_frame.h"

using namespace DeckLink;

namespace {

// A card frame stand-in that counts its references and records what it was asked.
class InnerFrame final : public IDeckLinkVideoFrame {
public:
    // Flags default to none; ForwardsThePictureAndAddsTheHdrFlag passes other values to see how
    // the wrapper combines them.
    explicit InnerFrame(BMDFrameFlags flags = bmdFrameFlagDefault) : flags_(flags) {}

    // Refuses every id, so the wrapper cannot obtain any other interface from the inner frame.
    HRESULT QueryInterface(REFIID, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // releases counts calls separately from references, so a test can see that the wrapper
    // released exactly once even after the count has returned to 1.
    ULONG Release() override {
        ++releases;
        return --references;
    }
    long GetWidth() override { return 1920; }
    long GetHeight() override { return 1080; }
    long GetRowBytes() override { return 5120; }
    BMDPixelFormat GetPixelFormat() override { return bmdFormat10BitYUV; }
    BMDFrameFlags GetFlags() override { return flags_; }
    HRESULT GetBytes(void **buffer) override {
        *buffer = bytes;
        return S_OK;
    }
    // Records the format it was asked for, so a test can check that the wrapper forwards the
    // argument unchanged.
    HRESULT GetTimecode(BMDTimecodeFormat format, IDeckLinkTimecode **timecode) override {
        timecode_format = format;
        *timecode = nullptr;
        return S_FALSE;
    }
    HRESULT GetAncillaryData(IDeckLinkVideoFrameAncillary **ancillary) override {
        *ancillary = nullptr;
        return E_NOTIMPL;
    }

    std::atomic<int> references{1};  // the test's own
    std::atomic<int> releases{0};
    BMDTimecodeFormat timecode_format = 0;
    std::uint8_t bytes[4] = {1, 2, 3, 4};

private:
    BMDFrameFlags flags_;
};

// Twelve distinct numbers, a negative one among them.
HdrMetadataCustom distinct_metadata() {
    // The order matches the twelve item codes checked in AnswersTheTwelveNumbersFromItsOwnCopy,
    // from hdrx first to fall last, so each item maps to a value no other item has.
    return HdrMetadataCustom{0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, 4000.0, 0.005, -1.5, 400.0};
}

DeckLinkHdrVideoFrame *wrap(InnerFrame &inner, Gamut colorimetry = Gamut::Rec2020, Eotf eotf = Eotf::PQ,
                            const HdrMetadataCustom &metadata = distinct_metadata()) {
    // The caller owns the one reference the new wrapper starts with; the constructor adds its own
    // reference to inner.
    return new DeckLinkHdrVideoFrame(&inner, metadata, eotf, colorimetry);
}

IDeckLinkVideoFrameMetadataExtensions *metadata_face(IDeckLinkVideoFrame *frame) {
    void *face = nullptr;
    // A successful query adds a reference, so every caller of metadata_face must Release the face
    // it returns.
    EXPECT_EQ(frame->QueryInterface(IID_IDeckLinkVideoFrameMetadataExtensions, &face), S_OK);
    return static_cast<IDeckLinkVideoFrameMetadataExtensions *>(face);
}

}  // namespace

TEST(HdrVideoFrame, BothFacesReleaseTheOneCountAndTheInnerFrameIsReleasedOnce) {
    InnerFrame inner;
    IDeckLinkVideoFrame *frame = wrap(inner);
    EXPECT_EQ(inner.references, 2) << "the wrapper takes its own reference";

    IDeckLinkVideoFrameMetadataExtensions *second = metadata_face(frame);  // count 2
    ASSERT_NE(second, nullptr);
    // The two faces are distinct pointers, yet AddRef and Release on either move one shared count:
    // 2, 3, 4, 3, 2, 1.
    EXPECT_NE(static_cast<void *>(second), static_cast<void *>(frame));
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(frame->AddRef(), 4u);
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(frame->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    // At count 1 the wrapper is still alive and still holds its reference on inner.
    EXPECT_EQ(inner.releases, 0);

    // The last release destroys the wrapper, which releases inner exactly once and leaves it with
    // only the test's own reference.
    EXPECT_EQ(frame->Release(), 0u);
    EXPECT_EQ(inner.releases, 1);
    EXPECT_EQ(inner.references, 1);
}

TEST(HdrVideoFrame, QueryInterfaceAnswersItsTwoFacesAndRefusesEveryOtherId) {
    InnerFrame inner;
    IDeckLinkVideoFrame *frame = wrap(inner);
    // Both ids return the primary pointer and add a reference, which is dropped again at once.
    for (const IID &iid : {IID_IUnknown, IID_IDeckLinkVideoFrame}) {
        void *face = nullptr;
        ASSERT_EQ(frame->QueryInterface(iid, &face), S_OK);
        EXPECT_EQ(face, static_cast<void *>(frame));
        frame->Release();
    }
    IDeckLinkVideoFrameMetadataExtensions *second = metadata_face(frame);
    void *back = nullptr;
    ASSERT_EQ(second->QueryInterface(IID_IDeckLinkVideoFrame, &back), S_OK) << "asked through the second face";
    // Querying through the second face returns the primary pointer, not the second face itself.
    EXPECT_EQ(back, static_cast<void *>(frame));
    frame->Release();
    second->Release();

    // Ids of other card interfaces, plus one built with make_iid, must all be refused.
    for (const IID &iid : {IID_IDeckLinkMutableVideoFrame, IID_IDeckLinkVideoInputFrame, IID_IDeckLinkOutput,
                           IID_IDeckLinkInputCallback, IID_IDeckLinkTimecode,
                           make_iid(0x3F716FE0, 0xF023, 0x4111, 0xBE, 0x5D, 0xEF, 0x44, 0x14, 0xC0, 0x5B, 0x18)}) {
        // out starts non-null, so the check below proves that a refusal writes nullptr.
        void *out = frame;
        EXPECT_EQ(frame->QueryInterface(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(frame->Release(), 0u) << "a refused query adds no reference";
    EXPECT_EQ(inner.releases, 1);
}

TEST(HdrVideoFrame, ForwardsThePictureAndAddsTheHdrFlag) {
    const struct {
        BMDFrameFlags inner, wrapped;
    } flags[] = {{bmdFrameFlagDefault, bmdFrameContainsHDRMetadata},
                 {bmdFrameFlagFlipVertical, bmdFrameFlagFlipVertical | bmdFrameContainsHDRMetadata},
                 {bmdFrameContainsHDRMetadata, bmdFrameContainsHDRMetadata}};
    for (const auto &row : flags) {
        InnerFrame inner(row.inner);
        IDeckLinkVideoFrame *frame = wrap(inner);
        // The rows show that the HDR flag is ORed into the inner flags: added when absent, kept
        // beside other bits, and not doubled when already set.
        EXPECT_EQ(frame->GetFlags(), row.wrapped);
        EXPECT_EQ(frame->GetWidth(), 1920);
        EXPECT_EQ(frame->GetHeight(), 1080);
        EXPECT_EQ(frame->GetRowBytes(), 5120);
        EXPECT_EQ(frame->GetPixelFormat(), bmdFormat10BitYUV);
        void *bytes = nullptr;
        EXPECT_EQ(frame->GetBytes(&bytes), S_OK);
        EXPECT_EQ(bytes, static_cast<void *>(inner.bytes));
        IDeckLinkTimecode *timecode = nullptr;
        // S_FALSE and the null timecode come from InnerFrame, showing that both the result and the
        // argument pass straight through.
        EXPECT_EQ(frame->GetTimecode(bmdTimecodeRP188LTC, &timecode), S_FALSE);
        EXPECT_EQ(inner.timecode_format, bmdTimecodeRP188LTC);
        IDeckLinkVideoFrameAncillary *ancillary = nullptr;
        EXPECT_EQ(frame->GetAncillaryData(&ancillary), E_NOTIMPL);
        frame->Release();
    }
}

TEST(HdrVideoFrame, AnswersColourSpaceAndEotfAsIntegers) {
    // Gamut values 0, 1 and 2 map to Rec601, Rec709 and Rec2020; 3 and -1 lie outside those and
    // fall back to Rec2020.
    const struct {
        std::int32_t colorimetry;
        BMDColorspace colorspace;
    } colorspaces[] = {{0, bmdColorspaceRec601},
                       {1, bmdColorspaceRec709},
                       {2, bmdColorspaceRec2020},
                       {3, bmdColorspaceRec2020},
                       {-1, bmdColorspaceRec2020}};
    // 7 and -1 are outside the named Eotf values and must still come back unchanged.
    const std::int32_t eotfs[] = {0, 1, 2, 3, 7, -1};
    InnerFrame inner;
    // Every colorspace row is paired with every eotf, which makes 30 wrappers over one inner
    // frame.
    for (const auto &row : colorspaces) {
        for (std::int32_t eotf : eotfs) {
            IDeckLinkVideoFrame *frame = wrap(inner, static_cast<Gamut>(row.colorimetry), static_cast<Eotf>(eotf));
            IDeckLinkVideoFrameMetadataExtensions *metadata = metadata_face(frame);
            std::int64_t value = 0;
            EXPECT_EQ(metadata->GetInt(bmd_fourcc("cspc"), &value), S_OK);
            EXPECT_EQ(value, static_cast<std::int64_t>(row.colorspace)) << row.colorimetry;
            EXPECT_EQ(metadata->GetInt(bmd_fourcc("eotf"), &value), S_OK);
            EXPECT_EQ(value, static_cast<std::int64_t>(eotf)) << "widened with its sign";
            metadata->Release();
            frame->Release();
        }
    }
    // Each of the 30 wrappers released inner, leaving only the test's reference.
    EXPECT_EQ(inner.references, 1);
}

TEST(HdrVideoFrame, AnswersTheTwelveNumbersFromItsOwnCopy) {
    HdrMetadataCustom source = distinct_metadata();
    InnerFrame inner;
    IDeckLinkVideoFrame *frame = wrap(inner, Gamut::Rec2020, Eotf::PQ, source);
    // Overwriting the source after construction shows that the wrapper answers from a copy taken
    // when it was built.
    source = HdrMetadataCustom{};  // what the output holds later does not matter
    IDeckLinkVideoFrameMetadataExtensions *metadata = metadata_face(frame);
    const struct {
        const char *item;
        double value;
    } numbers[] = {{"hdrx", 0.708},  {"hdry", 0.292}, {"hdgx", 0.17},   {"hdgy", 0.797},
                   {"hdbx", 0.131},  {"hdby", 0.046}, {"hdwx", 0.3127}, {"hdwy", 0.329},
                   {"hdml", 4000.0}, {"hmil", 0.005}, {"mcll", -1.5},   {"fall", 400.0}};
    for (const auto &row : numbers) {
        char code[5];
        // Each code is four letters plus its terminator, five bytes in all.
        std::memcpy(code, row.item, 5);
        double value = 0.0;
        EXPECT_EQ(metadata->GetFloat(bmd_fourcc(code), &value), S_OK) << row.item;
        // Exact equality is expected because each double is returned as stored.
        EXPECT_EQ(value, row.value) << row.item;
    }
    metadata->Release();
    frame->Release();
}

TEST(HdrVideoFrame, RefusesEveryOtherItemLeavingTheOutputUntouched) {
    InnerFrame inner;
    IDeckLinkVideoFrame *frame = wrap(inner);
    IDeckLinkVideoFrameMetadataExtensions *metadata = metadata_face(frame);

    std::int64_t integer = 42;
    // Float items, an unknown code and 0 all make GetInt fail with E_INVALIDARG and leave 42 in
    // place.
    for (BMDDeckLinkFrameMetadataID id : {bmd_fourcc("hdrx"), bmd_fourcc("fall"), bmd_fourcc("xxxx"), 0u}) {
        EXPECT_EQ(metadata->GetInt(id, &integer), E_INVALIDARG);
        EXPECT_EQ(integer, 42);
    }
    double number = 4.2;
    // The integer items cspc and eotf are refused by GetFloat, as are the unknown hdrz and 0.
    for (BMDDeckLinkFrameMetadataID id : {bmd_fourcc("cspc"), bmd_fourcc("eotf"), bmd_fourcc("hdrz"), 0u}) {
        EXPECT_EQ(metadata->GetFloat(id, &number), E_INVALIDARG);
        EXPECT_EQ(number, 4.2);
    }
    // GetFlag, GetString and GetBytes refuse every item, whatever kind of item it is.
    for (BMDDeckLinkFrameMetadataID id : {bmd_fourcc("cspc"), bmd_fourcc("hdrx"), bmd_fourcc("flag")}) {
        bool flag = true;
        EXPECT_EQ(metadata->GetFlag(id, &flag), E_INVALIDARG);
        EXPECT_TRUE(flag);
        const char *text = "untouched";
        EXPECT_EQ(metadata->GetString(id, &text), E_INVALIDARG);
        EXPECT_STREQ(text, "untouched");
        std::uint8_t buffer[8] = {7};
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(metadata->GetBytes(id, buffer, &size), E_INVALIDARG);
        // A refused GetBytes sets size to 0 but leaves the buffer contents alone.
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer[0], 7);
    }
    metadata->Release();
    frame->Release();
}

TEST(HdrVideoFrame, ReferencesFromManyThreadsOnBothFaces) {
    InnerFrame inner;
    IDeckLinkVideoFrame *frame = wrap(inner);
    IDeckLinkVideoFrameMetadataExtensions *second = metadata_face(frame);
    std::vector<std::thread> threads;
    // Even threads pair each AddRef with a Release across the two faces, and odd threads hold the
    // second face around a forwarded call, so the count never falls below the test's two
    // references.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([frame, second, t] {
            for (int i = 0; i < 5000; ++i) {
                if (t % 2 == 0) {
                    frame->AddRef();
                    second->Release();
                    second->AddRef();
                    frame->Release();
                } else {
                    second->AddRef();
                    frame->GetFlags();
                    second->Release();
                }
            }
        });
    for (auto &thread : threads) thread.join();
    // Dropping the metadata face leaves only the primary reference, so inner must not have been
    // released yet.
    second->Release();
    EXPECT_EQ(inner.releases, 0);
    frame->Release();
    // The final release of the primary face frees the wrapper, which releases inner once.
    EXPECT_EQ(inner.releases, 1);
}
