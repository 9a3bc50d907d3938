// The parameters of each Group07 recorder model, one row per driver id in ascending order (the
// look-up relies on it).
// Columns: id, class letter, modeBits, speedMaskA, speedMaskB, topSpeedIndexA, topSpeedIndexB,
// featureFlags, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, lowWriteSpeedIndex,
// topWriteSpeedIndex.

#include "recording/families/group07/group07_models.h"

namespace orvane::recording {

namespace {

constexpr VendorModel kModels[] = {
    {0x0700, 'A', 0x01, 0x07, 0x07, 2, 2, 0x63, 1, 0x03, 0x03, 0, 1},
};

using F = Group07ModelFamily;

constexpr F::ModelClass kClasses[] = {
    {'A', "Group07Recorder", &F::Make<Group07Recorder>},
};

}  // namespace

constinit const Group07ModelFamily Group07Models{kModels, kClasses};

}  // namespace orvane::recording
