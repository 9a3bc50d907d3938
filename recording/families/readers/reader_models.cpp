#include "recording/families/readers/reader_models.h"

#include <algorithm>

#include "recording/families/readers/reader_families.h"

namespace orvane::recording {

namespace {

// The model constructor's part: the parameters as the table gives them (a model's top indexes
// are data, not worked out from its masks).
void StoreParameters(CdReader& r, const ReaderModel& m)
{
    r.modeBits = m.modeBits;
    r.speedMaskA = m.speedMaskA;
    r.speedMaskB = m.speedMaskB;
    r.nativeBlockLength = m.nativeBlockLength;
    r.topSpeedIndexA = m.topSpeedIndexA;
    r.topSpeedIndexB = m.topSpeedIndexB;
}

std::unique_ptr<CdReader> Allocate(const DeviceContext& context,
                                   const DeviceDescription& description, const ReaderModel& m)
{
    switch (m.family) {
    case DeviceFamily::GenericReader: return std::make_unique<GenericReader>(context, description);
    case DeviceFamily::GenericMmcDevice:
        return std::make_unique<GenericMmcDevice>(context, description);
    case DeviceFamily::Reader2003: return std::make_unique<Reader2003>(context, description);
    case DeviceFamily::Reader2008: return std::make_unique<Reader2008>(context, description);
    case DeviceFamily::Reader2010: return std::make_unique<Reader2010>(context, description);
    case DeviceFamily::Reader2018:
        return std::make_unique<Reader2018>(context, description, m.variant);
    case DeviceFamily::Reader2020: return std::make_unique<Reader2020>(context, description);
    case DeviceFamily::Reader2026:
        return std::make_unique<Reader2026>(context, description, m.variant);
    default: return nullptr;
    }
}

} // namespace

const ReaderModel* FindReaderModel(DriverId id)
{
    const auto it = std::lower_bound(ReaderModelParameters.begin(), ReaderModelParameters.end(),
                                     id, [](const ReaderModel& m, DriverId key) { return m.id < key; });
    return it != ReaderModelParameters.end() && it->id == id ? &*it : nullptr;
}

const char* ReaderClassName(DriverId id)
{
    const ReaderModel* m = FindReaderModel(id);
    return m != nullptr ? FamilyName(m->family) : nullptr;
}

std::unique_ptr<CdReader> CreateReader(const DeviceContext& context,
                                       const DeviceDescription& description)
{
    const ReaderModel* model = FindReaderModel(description.driverId);
    if (model == nullptr)
        return nullptr;
    std::unique_ptr<CdReader> reader = Allocate(context, description, *model);
    if (reader)
        StoreParameters(*reader, *model);
    return reader;
}

} // namespace orvane::recording
