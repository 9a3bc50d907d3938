// The parameters of each Group10 recorder model, one row per driver id in ascending order (the
// look-up relies on it).
// Columns: id, class letter, modeBits, speedMaskA, speedMaskB, topSpeedIndexA, topSpeedIndexB,
// featureFlags, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, lowWriteSpeedIndex,
// topWriteSpeedIndex.

#include "recording/families/group10/group10_models.h"

namespace orvane::recording {

namespace {

constexpr VendorModel kModels[] = {
    {0x1000, 'A', 0x41, 0x03, 0x03, 1, 1, 0x42, 1, 0x03, 0x03, 0, 1},
    {0x1001, 'B', 0x07, 0x03, 0x03, 1, 1, 0x03, 1, 0x02, 0x02, 1, 1},
    {0x1002, 'B', 0x07, 0x07, 0x07, 2, 2, 0x03, 1, 0x03, 0x03, 0, 1},
    {0x1003, 'B', 0x03, 0x07, 0x0F, 2, 3, 0x01, 1, 0x03, 0x03, 0, 1},
    {0x1004, 'B', 0x03, 0x07, 0x17, 2, 4, 0x03, 1, 0x07, 0x07, 0, 2},
};

using F = Group10ModelFamily;

constexpr F::ModelClass kClasses[] = {
    {'A', "Group10RecorderA", &F::Make<Group10RecorderA>},
    {'B', "Group10Recorder", &F::Make<Group10Recorder>},
};

}  // namespace

constinit const Group10ModelFamily Group10Models{kModels, kClasses};

}  // namespace orvane::recording
