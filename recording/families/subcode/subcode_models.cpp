// The models of the subcode recorder family, one row per driver id in ascending order. Every
// model has featureFlags 0x13, modeBits 0x03 and lowWriteSpeedIndex 0.
// Columns: id, class letter, speedMaskA, speedMaskB, nativeBlockLength, topSpeedIndexA,
// topSpeedIndexB, mediaKinds, cdrWriteSpeedMask, writeSpeedMask, topWriteSpeedIndex.

#include <algorithm>
#include <array>

#include "recording/families/subcode/subcode_recorder.h"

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

constexpr uint32_t kFeatureFlags = 0x13;
constexpr uint32_t kModeBits = 0x03;

} // namespace

const SubcodeModel* FindSubcodeModel(DriverId id)
{
    const auto it = std::find_if(kSubcodeModels.begin(), kSubcodeModels.end(),
                                 [id](const SubcodeModel& m) { return m.id == id; });
    return it != kSubcodeModels.end() ? &*it : nullptr;
}

const char* SubcodeClassName(DriverId id)
{
    const SubcodeModel* model = FindSubcodeModel(id);
    if (model == nullptr)
        return nullptr;
    switch (model->classLetter) {
    case 'B': return "SubcodeRecorder0403";
    case 'C': return "SubcodeRecorder1100";
    case 'D': return "SubcodeRecorder1101";
    default: return "SubcodeRecorder";
    }
}

std::unique_ptr<ScsiDevice> CreateSubcodeRecorder(const DeviceContext& context,
                                                  const DeviceDescription& description)
{
    const SubcodeModel* m = FindSubcodeModel(description.driverId);
    if (m == nullptr)
        return nullptr;
    std::unique_ptr<SubcodeRecorder> r;
    switch (m->classLetter) {
    case 'B': r = std::make_unique<SubcodeRecorder0403>(context, description); break;
    case 'C': r = std::make_unique<SubcodeRecorder1100>(context, description); break;
    case 'D': r = std::make_unique<SubcodeRecorder1101>(context, description); break;
    default: r = std::make_unique<SubcodeRecorder>(context, description); break;
    }
    r->modeBits = kModeBits;
    r->speedMaskA = m->speedMaskA;
    r->speedMaskB = m->speedMaskB;
    r->nativeBlockLength = m->nativeBlockLength;
    r->topSpeedIndexA = m->topSpeedIndexA;
    r->topSpeedIndexB = m->topSpeedIndexB;
    r->featureFlags = kFeatureFlags;
    r->mediaKinds = m->mediaKinds;
    r->cdrWriteSpeedMask = m->cdrWriteSpeedMask;
    r->writeSpeedMask = m->writeSpeedMask;
    r->lowWriteSpeedIndex = 0;
    r->topWriteSpeedIndex = m->topWriteSpeedIndex;
    return r;
}

} // namespace orvane::recording
