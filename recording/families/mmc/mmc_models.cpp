#include "recording/families/mmc/mmc_models.h"

#include <algorithm>

#include "recording/families/mmc/mmc_variants.h"

namespace orvane::recording {

namespace {

void StoreParameters(MmcRecorder& r, const MmcModel& m)
{
    r.modeBits = m.modeBits;
    r.speedMaskA = m.speedMaskA;
    r.speedMaskB = m.speedMaskB;
    r.nativeBlockLength = 2352;
    r.topSpeedIndexA = m.topSpeedIndexA;
    r.topSpeedIndexB = m.topSpeedIndexB;
    r.featureFlags = m.featureFlags;
    r.mediaKinds = m.mediaKinds;
    r.cdrWriteSpeedMask = m.cdrWriteSpeedMask;
    r.cdrwWriteSpeedMask = m.cdrwWriteSpeedMask;
    // Stored as the table gives them: a few models depart from the lowest and highest set bit.
    r.writeSpeedMask = m.writeSpeedMask;
    r.lowWriteSpeedIndex = m.lowWriteSpeedIndex;
    r.topWriteSpeedIndex = m.topWriteSpeedIndex;
}

template <typename Class>
std::unique_ptr<MmcRecorder> Build(const DeviceContext& context,
                                   const DeviceDescription& description, const MmcModel& model)
{
    auto recorder = std::make_unique<Class>(context, description);
    StoreParameters(*recorder, model);
    return recorder;
}

using Builder = std::unique_ptr<MmcRecorder> (*)(const DeviceContext&, const DeviceDescription&,
                                                 const MmcModel&);

// The classes of the model table, by the table's letter.
struct MmcClass {
    char letter;
    const char* name;
    Builder build;
};

constexpr MmcClass kMmcClasses[] = {
    {'A', "MmcRecorder", &Build<MmcRecorder>},
    {'B', "MmcRecorder0404", &Build<MmcRecorder0404>},
    {'C', "MmcRecorder0801", &Build<MmcRecorder0801>},
    {'D', "MmcRecorder1005", &Build<MmcRecorder1005>},
    {'E', "MmcRecorder0E07", &Build<MmcRecorder0E07>},
    {'F', "MmcRecorder0C01", &Build<MmcRecorder0C01>},
    {'G', "MmcRecorder0605", &Build<MmcRecorder0605>},
    {'H', "MmcRecorder0600", &Build<MmcRecorder0600>},
    {'J', "MmcRecorder0C00", &Build<MmcRecorder0C00>},
    {'K', "MmcRecorder0E02", &Build<MmcRecorder0E02>},
    {'L', "MmcRecorder0E01", &Build<MmcRecorder0E01>},
};

const MmcClass* ClassOfModel(const MmcModel* model)
{
    if (model == nullptr)
        return nullptr;
    for (const MmcClass& c : kMmcClasses) {
        if (c.letter == model->classLetter)
            return &c;
    }
    return nullptr;
}

} // namespace

const MmcModel* FindMmcModel(DriverId id)
{
    const auto it = std::lower_bound(MmcModelTable.begin(), MmcModelTable.end(), id,
                                     [](const MmcModel& m, DriverId key) { return m.id < key; });
    return it != MmcModelTable.end() && it->id == id ? &*it : nullptr;
}

const char* MmcClassName(DriverId id)
{
    const MmcClass* c = ClassOfModel(FindMmcModel(id));
    return c != nullptr ? c->name : nullptr;
}

std::unique_ptr<MmcRecorder> CreateMmcRecorder(const DeviceContext& context,
                                               const DeviceDescription& description)
{
    const MmcModel* model = FindMmcModel(description.driverId);
    const MmcClass* c = ClassOfModel(model);
    return c != nullptr ? c->build(context, description, *model) : nullptr;
}

} // namespace orvane::recording
