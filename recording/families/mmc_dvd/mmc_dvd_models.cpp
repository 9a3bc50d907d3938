#include "recording/families/mmc_dvd/mmc_dvd_models.h"

#include <algorithm>

namespace orvane::recording {

namespace {

void StoreParameters(MmcDvdRecorder& r, const MmcDvdModel& model)
{
    const MmcModel& m = model.cd;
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
    r.dvdMinusRWriteSpeedMask = model.dvd.dvdMinusR;
    r.dvdMinusRwWriteSpeedMask = model.dvd.dvdMinusRw;
    r.dvdPlusRWriteSpeedMask = model.dvd.dvdPlusR;
    r.dvdPlusRwWriteSpeedMask = model.dvd.dvdPlusRw;
    r.dvdRamWriteSpeedMask = model.dvd.dvdRam;
    r.writeSpeedMask = m.writeSpeedMask;
    r.lowWriteSpeedIndex = m.lowWriteSpeedIndex;
    r.topWriteSpeedIndex = m.topWriteSpeedIndex;
}

template <typename Class>
std::unique_ptr<MmcDvdRecorder> Build(const DeviceContext& context,
                                      const DeviceDescription& description,
                                      const MmcDvdModel& model)
{
    auto recorder = std::make_unique<Class>(context, description);
    StoreParameters(*recorder, model);
    return recorder;
}

using Builder = std::unique_ptr<MmcDvdRecorder> (*)(const DeviceContext&,
                                                    const DeviceDescription&,
                                                    const MmcDvdModel&);

struct DvdClass {
    char letter;
    const char* name;
    Builder build;
};

constexpr DvdClass kDvdClasses[] = {
    {'P', "MmcDvdRecorder", &Build<MmcDvdRecorder>},
    {'Q', "MmcDvdRecorder061B", &Build<MmcDvdRecorder061B>},
    {'R', "MmcDvdRecorder0C0F", &Build<MmcDvdRecorder0C0F>},
    {'S', "MmcDvdRecorder0E11", &Build<MmcDvdRecorder0E11>},
};

const DvdClass* ClassOfModel(const MmcDvdModel* model)
{
    if (model == nullptr)
        return nullptr;
    for (const DvdClass& c : kDvdClasses) {
        if (c.letter == model->cd.classLetter)
            return &c;
    }
    return nullptr;
}

} // namespace

const MmcDvdModel* FindMmcDvdModel(DriverId id)
{
    const auto it =
        std::lower_bound(MmcDvdModelTable.begin(), MmcDvdModelTable.end(), id,
                         [](const MmcDvdModel& m, DriverId key) { return m.cd.id < key; });
    return it != MmcDvdModelTable.end() && it->cd.id == id ? &*it : nullptr;
}

const char* MmcDvdClassName(DriverId id)
{
    const DvdClass* c = ClassOfModel(FindMmcDvdModel(id));
    return c != nullptr ? c->name : nullptr;
}

std::unique_ptr<MmcDvdRecorder> CreateMmcDvdRecorder(const DeviceContext& context,
                                                     const DeviceDescription& description)
{
    const MmcDvdModel* model = FindMmcDvdModel(description.driverId);
    const DvdClass* c = ClassOfModel(model);
    return c != nullptr ? c->build(context, description, *model) : nullptr;
}

} // namespace orvane::recording
