// The models of the subcode recorder family, one row per driver id in ascending order. Every
// model has featureFlags 0x13, modeBits 0x03 and lowWriteSpeedIndex 0.
// Columns: id, class letter, speedMaskA, speedMaskB, nativeBlockLength, topSpeedIndexA,
// topSpeedIndexB, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, topWriteSpeedIndex.

#include "recording/families/subcode/subcode_models.h"

#include <array>

namespace orvane::recording {

namespace {

constexpr std::array<SubcodeModel, 6> kSubcodeModels = {{
    {0x0400, 'A', 0x03, 0x03, 2340, 1, 1, 1, 0x03, 0x03, 1},
    {0x0401, 'A', 0x03, 0x07, 2340, 1, 2, 1, 0x03, 0x03, 1},
    {0x0402, 'A', 0x0F, 0x0F, 2340, 3, 3, 1, 0x03, 0x03, 1},
    {0x0403, 'B', 0x03, 0x07, 2340, 1, 2, 3, 0x03, 0x03, 1},
    {0x1100, 'C', 0x07, 0x07, 2352, 2, 2, 1, 0x07, 0x07, 2},
    {0x1101, 'D', 0x47, 0x47, 2352, 6, 6, 1, 0x07, 0x07, 2},
}};

using F = SubcodeModelFamily;

constexpr F::ModelClass kClasses[] = {
    {'A', "SubcodeRecorder", &F::Make<SubcodeRecorder>},
    {'B', "SubcodeRecorder0403", &F::Make<SubcodeRecorder0403>},
    {'C', "SubcodeRecorder1100", &F::Make<SubcodeRecorder1100>},
    {'D', "SubcodeRecorder1101", &F::Make<SubcodeRecorder1101>},
};

}  // namespace

constinit const SubcodeModelFamily SubcodeModels{kSubcodeModels, kClasses};

}  // namespace orvane::recording
