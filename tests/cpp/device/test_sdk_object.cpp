// The module's base for objects it implements for the SDK, and the HDR
// metadata table shared by playback and capture.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "device/hdr_metadata.h"
#include "device/sdk_object.h"

using namespace DeckLink;

namespace {

// A two-faced object that counts its destructions.
class TwoFaces final : public SdkObject<IDeckLinkInputCallback, IDeckLinkVideoFrameMetadataExtensions> {
public:
    // Stores a reference to the test's counter, so the destructor can report through it. The
    // counter must outlive the object.
    explicit TwoFaces(int &destroyed) : destroyed_(destroyed) {}

    HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode *,
                                    BMDDetectedVideoInputFormatFlags) override {
        return S_OK;
    }
    HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *, IDeckLinkAudioInputPacket *) override { return S_OK; }
    // The metadata face answers every item with E_INVALIDARG. These tests use it only to look up
    // interfaces and count references.
    HRESULT GetInt(BMDDeckLinkFrameMetadataID, std::int64_t *) override { return E_INVALIDARG; }
    HRESULT GetFloat(BMDDeckLinkFrameMetadataID, double *) override { return E_INVALIDARG; }
    HRESULT GetFlag(BMDDeckLinkFrameMetadataID, bool *) override { return E_INVALIDARG; }
    HRESULT GetString(BMDDeckLinkFrameMetadataID, const char **) override { return E_INVALIDARG; }
    HRESULT GetBytes(BMDDeckLinkFrameMetadataID, void *, std::uint32_t *) override { return E_INVALIDARG; }

private:
    // The destructor is private, so the object can only end through a Release that reaches zero.
    // Each such end increments the caller's counter once, which lets the tests tell one
    // destruction from none or two.
    ~TwoFaces() override { ++destroyed_; }
    int &destroyed_;
};

}  // namespace

// The three successful QueryInterface calls each add a reference to the one that new gave. The
// count is therefore 4 before any Release, and the results 3, 4, 3, 2, 1, 0 trace that single
// shared count through both faces.
TEST(SdkObject, AnswersEachFaceAndSharesOneCount) {
    int destroyed = 0;
    auto *object = new TwoFaces(destroyed);
    IDeckLinkInputCallback *primary = object;

    void *unknown = nullptr, *callback = nullptr, *metadata = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(primary->QueryInterface(IID_IDeckLinkInputCallback, &callback), S_OK);
    ASSERT_EQ(primary->QueryInterface(IID_IDeckLinkVideoFrameMetadataExtensions, &metadata), S_OK);
    EXPECT_EQ(unknown, static_cast<void *>(primary));
    EXPECT_EQ(callback, static_cast<void *>(primary));
    // The metadata face is a separate base subobject, so its expected pointer comes from
    // converting the object itself, not from reusing primary.
    EXPECT_EQ(metadata, static_cast<void *>(static_cast<IDeckLinkVideoFrameMetadataExtensions *>(object)));
    EXPECT_NE(metadata, callback);  // a face of its own

    // Each Release, through either face, drops the one count.
    auto *second = static_cast<IDeckLinkVideoFrameMetadataExtensions *>(metadata);
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(second->AddRef(), 4u);
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(static_cast<IDeckLinkInputCallback *>(callback)->Release(), 2u);
    EXPECT_EQ(static_cast<IDeckLinkInputCallback *>(unknown)->Release(), 1u);
    // At a count of 1 nothing has been destroyed yet. Only the Release that reaches 0 runs the
    // destructor.
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(SdkObject, RefusesEveryOtherInterfaceAndStoresNone) {
    int destroyed = 0;
    auto *object = new TwoFaces(destroyed);
    IDeckLinkInputCallback *primary = object;
    // These are four ids that are not among the object's faces. The last one is built with
    // make_iid rather than taken from the SDK's names.
    for (const IID &iid : {IID_IDeckLinkVideoFrame, IID_IDeckLinkOutput, IID_IDeckLinkIterator,
                           make_iid(0xC6FCE4C9, 0xC4E4, 0x4047, 0x82, 0xFB, 0x5D, 0x23, 0x82, 0x32, 0xA9, 0x03)}) {
        // Seeding out with a non-null value shows that a refusal writes nullptr rather than
        // leaving the slot as it was.
        void *out = primary;  // not left as it was
        EXPECT_EQ(primary->QueryInterface(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    // A null out pointer is rejected with E_POINTER.
    EXPECT_EQ(primary->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // A result of 0 here proves that no refused or null query added a reference. The only count
    // left was the one from new.
    EXPECT_EQ(primary->Release(), 0u);  // nothing was added on the way
    EXPECT_EQ(destroyed, 1);
}

// Four threads each run 10000 AddRef/Release pairs, so the count moves around 1 without ever
// having to reach 0. A count that is not atomic, or a destruction during the loop, would show as
// destroyed != 0.
TEST(SdkObject, CountsFromManyThreadsAndIsDestroyedOnce) {
    int destroyed = 0;
    auto *object = new TwoFaces(destroyed);
    IDeckLinkVideoFrameMetadataExtensions *second = object;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([second] {
            for (int i = 0; i < 10000; ++i) {
                second->AddRef();
                second->Release();
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(destroyed, 0);
    // Drops the reference that new gave, the last one, which ends the object.
    second->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(HdrMetadataTable, CoversEveryNumericItemOnceInRecordOrder) {
    // The SDK's numeric ids, in their declared order, each exactly once.
    std::vector<BMDDeckLinkFrameMetadataID> sdk_ids;
// The X-macro expands VL_X once per SDK float id and collects the ids in their declared order. The
// table must match that order item by item.
#define VL_X(name, value) sdk_ids.push_back(name);
    VL_SDK_METADATA_FLOAT_IDS(VL_X)
#undef VL_X
    ASSERT_EQ(std::size(kHdrNumberItems), sdk_ids.size());
    for (std::size_t i = 0; i < sdk_ids.size(); ++i) EXPECT_EQ(kHdrNumberItems[i].id, sdk_ids[i]) << i;

    // Item i is the i-th double of HdrMetadataCustom.
    HdrMetadataCustom metadata;
    // Views the struct as an array of doubles. The static_assert below ties its size to one double
    // per table item, so comparing each member's address with doubles + i checks that the table
    // order is the field order.
    auto *doubles = reinterpret_cast<double *>(&metadata);
    static_assert(sizeof(HdrMetadataCustom) == std::size(kHdrNumberItems) * sizeof(double));
    for (std::size_t i = 0; i < std::size(kHdrNumberItems); ++i)
        EXPECT_EQ(&(metadata.*kHdrNumberItems[i].metadata), doubles + i) << i;

    // A lookup by four-character code returns the entry holding the member pointer. The
    // colourspace id is not a numeric HDR item, so its lookup gives nullptr.
    EXPECT_EQ(find_hdr_number_item(bmd_fourcc("hmil"))->metadata, &HdrMetadataCustom::min_display_mastering_luminance);
    EXPECT_EQ(find_hdr_number_item(bmdDeckLinkFrameMetadataColorspace), nullptr);
}

TEST(HdrMetadataTable, GroupsAreRunsOfOneFlag) {
    // Each flag heads one run: the reading of a group ends where its flag changes.
    std::vector<bool CapturedFrame::*> seen;
    for (std::size_t i = 0; i < std::size(kHdrNumberItems); ++i) {
        const auto flag = kHdrNumberItems[i].group_flag;
        // Skips items whose flag equals the previous item's flag, so only the first item of each
        // run is examined.
        if (i > 0 && flag == kHdrNumberItems[i - 1].group_flag) continue;
        // A flag already seen in an earlier run would mean one group's items are split apart in
        // the table.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), flag), seen.end()) << "flag in two runs at " << i;
        seen.push_back(flag);
    }
    // Five distinct runs means five groups of numeric items.
    EXPECT_EQ(seen.size(), 5u);
}

TEST(HdrMetadataCodes, ColourSpacesAndEotfBothWays) {
    struct Case {
        std::int32_t colorimetry;
        BMDColorspace code;
    } out[] = {{0, bmdColorspaceRec601},
               {1, bmdColorspaceRec709},
               {2, bmdColorspaceRec2020},
               {3, bmdColorspaceRec2020},
               {-1, bmdColorspaceRec2020}};
    // Colorimetry values 2, 3 and -1 all give Rec2020. In these cases, anything other than 0 or 1
    // is written as Rec2020.
    for (const Case &c : out) EXPECT_EQ(colorspace_code(static_cast<Gamut>(c.colorimetry)), c.code) << c.colorimetry;

    EXPECT_EQ(gamut_of_colorspace(bmdColorspaceRec601), Gamut::Rec601);
    EXPECT_EQ(gamut_of_colorspace(bmdColorspaceRec709), Gamut::Rec709);
    EXPECT_EQ(gamut_of_colorspace(bmdColorspaceRec2020), Gamut::Rec2020);
    // Codes that are not recognised fall back to Rec709. The second case adds a bit above the low
    // 32 bits of the Rec601 code, which shows that the full 64-bit value is compared.
    EXPECT_EQ(gamut_of_colorspace(0), Gamut::Rec709);
    EXPECT_EQ(gamut_of_colorspace(bmd_fourcc("r601") | (std::int64_t(1) << 32)), Gamut::Rec709);

    EXPECT_EQ(eotf_of_item(0), Eotf::SDR);
    EXPECT_EQ(eotf_of_item(1), Eotf::HDR_Traditional);
    EXPECT_EQ(eotf_of_item(2), Eotf::PQ);
    EXPECT_EQ(eotf_of_item(3), Eotf::HLG);
    // Item values outside 0 to 3, such as 7 and -1, read as SDR.
    EXPECT_EQ(eotf_of_item(7), Eotf::SDR);
    EXPECT_EQ(eotf_of_item(-1), Eotf::SDR);
}
