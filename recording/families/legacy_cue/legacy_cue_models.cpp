// The models of the legacy cue recorder family, one row per driver id in ascending order. Every
// model has mediaKinds 1 and lowWriteSpeedIndex 0, and no CD-RW speeds.
// Columns: id, class letter, modeBits, speedMaskA, speedMaskB, nativeBlockLength,
// topSpeedIndexA, topSpeedIndexB, featureFlags, cdrWriteSpeedMask, writeSpeedMask,
// topWriteSpeedIndex.

#include <algorithm>
#include <array>

#include "recording/families/legacy_cue/legacy_cue_recorder.h"

namespace orvane::recording {

namespace {

constexpr std::array<LegacyCueModel, 8> kLegacyCueModels = {{
    {0x0300, 'A', 0x01, 0x03, 0x0B, 2352, 1, 3, 0x1B, 0x03, 0x03, 1},
    {0x0500, 'B', 0x01, 0x03, 0x0F, 2340, 1, 3, 0x1B, 0x0F, 0x0F, 3},
    {0x0a00, 'C', 0x40, 0x01, 0x03, 2352, 0, 1, 0x01, 0x03, 0x03, 1},
    {0x0a01, 'C', 0x41, 0x03, 0x03, 2352, 1, 1, 0x1B, 0x03, 0x03, 1},
    {0x0a02, 'D', 0x41, 0x07, 0x07, 2340, 2, 2, 0x1B, 0x03, 0x03, 1},
    {0x0a03, 'E', 0x41, 0x03, 0x0B, 2340, 1, 3, 0x1B, 0x03, 0x03, 1},
    {0x0b00, 'F', 0x01, 0x03, 0x07, 2340, 1, 2, 0x11, 0x07, 0x07, 2},
    {0x0e00, 'G', 0x01, 0x03, 0x07, 2340, 1, 2, 0x0B, 0x03, 0x03, 1},
}};

struct LegacyCueClass {
    char letter;
    const char* name;
    std::unique_ptr<LegacyCueRecorder> (*build)(const DeviceContext&, const DeviceDescription&);
};

template <typename Class>
std::unique_ptr<LegacyCueRecorder> Build(const DeviceContext& context,
                                         const DeviceDescription& description)
{
    return std::make_unique<Class>(context, description);
}

constexpr LegacyCueClass kClasses[] = {
    {'A', "LegacyCueRecorder", &Build<LegacyCueRecorder>},
    {'B', "LegacyCueRecorder0500", &Build<LegacyCueRecorder0500>},
    {'C', "LegacyCueRecorder0A00", &Build<LegacyCueRecorder0A00>},
    {'D', "LegacyCueRecorder0A02", &Build<LegacyCueRecorder0A02>},
    {'E', "LegacyCueRecorder0A03", &Build<LegacyCueRecorder0A03>},
    {'F', "LegacyCueRecorder0B00", &Build<LegacyCueRecorder0B00>},
    {'G', "LegacyCueRecorder0E00", &Build<LegacyCueRecorder0E00>},
};

const LegacyCueClass* ClassOf(const LegacyCueModel* model)
{
    if (model == nullptr)
        return nullptr;
    for (const LegacyCueClass& c : kClasses)
        if (c.letter == model->classLetter)
            return &c;
    return nullptr;
}

} // namespace

const LegacyCueModel* FindLegacyCueModel(DriverId id)
{
    const auto it = std::find_if(kLegacyCueModels.begin(), kLegacyCueModels.end(),
                                 [id](const LegacyCueModel& m) { return m.id == id; });
    return it != kLegacyCueModels.end() ? &*it : nullptr;
}

const char* LegacyCueClassName(DriverId id)
{
    const LegacyCueClass* c = ClassOf(FindLegacyCueModel(id));
    return c != nullptr ? c->name : nullptr;
}

std::unique_ptr<ScsiDevice> CreateLegacyCueRecorder(const DeviceContext& context,
                                                    const DeviceDescription& description)
{
    const LegacyCueModel* m = FindLegacyCueModel(description.driverId);
    const LegacyCueClass* c = ClassOf(m);
    if (c == nullptr)
        return nullptr;
    auto r = c->build(context, description);
    r->modeBits = m->modeBits;
    r->speedMaskA = m->speedMaskA;
    r->speedMaskB = m->speedMaskB;
    r->nativeBlockLength = m->nativeBlockLength;
    r->topSpeedIndexA = m->topSpeedIndexA;
    r->topSpeedIndexB = m->topSpeedIndexB;
    r->featureFlags = m->featureFlags;
    r->mediaKinds = 1;
    r->cdrWriteSpeedMask = m->cdrWriteSpeedMask;
    r->writeSpeedMask = m->writeSpeedMask;
    r->lowWriteSpeedIndex = 0;
    r->topWriteSpeedIndex = m->topWriteSpeedIndex;
    return r;
}

} // namespace orvane::recording
