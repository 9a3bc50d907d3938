// The parameters of each Group07, Group10 and Group13 recorder model, one row per driver id in
// ascending order (the look-up relies on it). Every model has a native block length of 2352 and
// no CD-RW or DVD speed mask.
// Columns: id, family, modeBits, speedMaskA, speedMaskB, topSpeedIndexA, topSpeedIndexB,
// featureFlags, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, lowWriteSpeedIndex,
// topWriteSpeedIndex.

#include "recording/families/vendor_models.h"

#include <algorithm>

#include "recording/families/group07/group07_recorder.h"
#include "recording/families/group10/group10_recorder.h"
#include "recording/families/group13/group13_recorder.h"

namespace orvane::recording {

namespace {

using V = VendorFamily;

// Copies one table row into the recorder. The native block length is not taken from the row: it is
// set to 2352 for every model.
void StoreParameters(VendorRecorder& r, const VendorModel& m)
{
    r.modeBits = m.modeBits;
    r.speedMaskA = m.speedMaskA;
    r.speedMaskB = m.speedMaskB;
    r.topSpeedIndexA = m.topSpeedIndexA;
    r.topSpeedIndexB = m.topSpeedIndexB;
    r.nativeBlockLength = 2352;
    r.featureFlags = m.featureFlags;
    r.mediaKinds = m.mediaKinds;
    r.cdrWriteSpeedMask = m.cdrWriteSpeedMask;
    r.writeSpeedMask = m.writeSpeedMask;
    r.lowWriteSpeedIndex = m.lowWriteSpeedIndex;
    r.topWriteSpeedIndex = m.topWriteSpeedIndex;
}

} // namespace

// Rows must stay in ascending id order because FindVendorModel binary-searches them. A row placed
// out of order could be missed by the search.
const std::array<VendorModel, kVendorModelCount> VendorModelTable = {{
    {0x0700, V::Group07, 0x01, 0x07, 0x07, 2, 2, 0x63, 1, 0x03, 0x03, 0, 1},
    {0x1000, V::Group10, 0x41, 0x03, 0x03, 1, 1, 0x42, 1, 0x03, 0x03, 0, 1},
    {0x1001, V::Group10, 0x07, 0x03, 0x03, 1, 1, 0x03, 1, 0x02, 0x02, 1, 1},
    {0x1002, V::Group10, 0x07, 0x07, 0x07, 2, 2, 0x03, 1, 0x03, 0x03, 0, 1},
    {0x1003, V::Group10, 0x03, 0x07, 0x0F, 2, 3, 0x01, 1, 0x03, 0x03, 0, 1},
    {0x1004, V::Group10, 0x03, 0x07, 0x17, 2, 4, 0x03, 1, 0x07, 0x07, 0, 2},
    {0x1300, V::Group13, 0x03, 0x03, 0x07, 1, 2, 0x43, 1, 0x07, 0x07, 0, 2},
    {0x1301, V::Group13, 0x03, 0x03, 0x07, 1, 2, 0x43, 1, 0x03, 0x03, 0, 1},
}};

const VendorModel* FindVendorModel(DriverId id)
{
    const auto it = std::lower_bound(VendorModelTable.begin(), VendorModelTable.end(), id,
                                     [](const VendorModel& m, DriverId key) { return m.id < key; });
    // lower_bound returns the first row whose id is not below the key, so equality still has to be
    // checked. For example, 0x1005 lands on the 0x1300 row and gives null, as does any id past
    // 0x1301.
    return it != VendorModelTable.end() && it->id == id ? &*it : nullptr;
}

std::unique_ptr<VendorRecorder> CreateVendorRecorder(VendorFamily family,
                                                     const DeviceContext& context,
                                                     const DeviceDescription& description)
{
    const VendorModel* model = FindVendorModel(description.driverId);
    // A listed id of another family is refused as well. For example, 0x1300 asked for as Group10
    // gives null.
    if (model == nullptr || model->family != family)
        return nullptr;
    std::unique_ptr<VendorRecorder> recorder;
    switch (family) {
    case V::Group07:
        recorder = std::make_unique<Group07Recorder>(context, description);
        break;
    case V::Group10:
        // Within Group10, the one driver id equal to kVariantAId gets its own subclass; every
        // other Group10 id shares Group10Recorder.
        if (description.driverId == Group10Recorder::kVariantAId)
            recorder = std::make_unique<Group10RecorderA>(context, description);
        else
            recorder = std::make_unique<Group10Recorder>(context, description);
        break;
    case V::Group13:
        recorder = std::make_unique<Group13Recorder>(context, description);
        break;
    }
    // The parameters are stored after construction, from the same row that matched. The switch has
    // a case for each of the three enumerators, so recorder has been set by this point.
    StoreParameters(*recorder, *model);
    return recorder;
}

} // namespace orvane::recording
