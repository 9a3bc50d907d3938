// The parameters of each Group13 recorder model, one row per driver id in ascending order (the
// look-up relies on it).
// Columns: id, class letter, modeBits, speedMaskA, speedMaskB, topSpeedIndexA, topSpeedIndexB,
// featureFlags, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, lowWriteSpeedIndex,
// topWriteSpeedIndex.

#include "recording/families/group13/group13_models.h"

namespace orvane::recording {

namespace {

constexpr VendorModel kModels[] = {
    {0x1300, 'A', 0x03, 0x03, 0x07, 1, 2, 0x43, 1, 0x07, 0x07, 0, 2},
    {0x1301, 'A', 0x03, 0x03, 0x07, 1, 2, 0x43, 1, 0x03, 0x03, 0, 1},
};

using F = Group13ModelFamily;

constexpr F::ModelClass kClasses[] = {
    {'A', "Group13Recorder", &F::Make<Group13Recorder>},
};

}  // namespace

constinit const Group13ModelFamily Group13Models{kModels, kClasses};

}  // namespace orvane::recording
