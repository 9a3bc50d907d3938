/*
 * Creates the recorder object for a drive from a static model table. FindMmcModel finds the
 * drive's entry by driver id. CreateMmcRecorder picks the recorder class from the entry's class
 * letter, constructs it, and then copies the entry's mode, speed, feature and media values onto
 * it. A missing model, or a class letter the switch doesn't list, gives nullptr.
 */
#include "recording/mmc/mmc_models.h"

#include <algorithm>

#include "recording/mmc/mmc_variants.h"

namespace orvane::recording {

namespace {

void StoreParameters(MmcRecorder& r, const MmcModel& m)
{
    r.modeBits = m.modeBits;
    r.speedMaskA = m.speedMaskA;
    r.speedMaskB = m.speedMaskB;
    // Fixed at 2352 for every model; the table supplies no block length.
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
    // Parameters are stored after construction, so the table's values overwrite anything the
    // constructor set in these fields.
    auto recorder = std::make_unique<Class>(context, description);
    StoreParameters(*recorder, model);
    return recorder;
}

} // namespace

const MmcModel* FindMmcModel(DriverId id)
{
    // This is a binary search, so MmcModelTable must be sorted by rising id; if an id appears
    // twice, the first entry is found.
    const auto it = std::lower_bound(MmcModelTable.begin(), MmcModelTable.end(), id,
                                     [](const MmcModel& m, DriverId key) { return m.id < key; });
    return it != MmcModelTable.end() && it->id == id ? &*it : nullptr;
}

std::unique_ptr<MmcRecorder> CreateMmcRecorder(const DeviceContext& context,
                                               const DeviceDescription& description)
{
    const MmcModel* model = FindMmcModel(description.driverId);
    if (model == nullptr)
        return nullptr;
    switch (model->classLetter) {
    case 'A': return Build<MmcRecorder>(context, description, *model);
    case 'B': return Build<MmcRecorder0404>(context, description, *model);
    case 'C': return Build<MmcRecorder0801>(context, description, *model);
    case 'D': return Build<MmcRecorder1005>(context, description, *model);
    case 'E': return Build<MmcRecorder0E07>(context, description, *model);
    case 'F': return Build<MmcRecorder0C01>(context, description, *model);
    case 'G': return Build<MmcRecorder0605>(context, description, *model);
    case 'H': return Build<MmcRecorder0600>(context, description, *model);
    case 'J': return Build<MmcRecorder0C00>(context, description, *model);
    case 'K': return Build<MmcRecorder0E02>(context, description, *model);
    case 'L': return Build<MmcRecorder0E01>(context, description, *model);
    default: return nullptr;
    }
}

} // namespace orvane::recording
