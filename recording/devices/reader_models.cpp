/*
 * Builds reader objects from the per-id rows of ReaderModelParameters. CreateReader finds the row
 * of a driver id, Allocate constructs the class its family names (Reader2018 and Reader2026 also
 * take the row's variant), and StoreParameters copies the row's mode bits, speed masks, block
 * length and top speed indexes into the new object. ReaderClassName answers from the same row
 * without building anything.
 */
#include "recording/devices/reader_models.h"

#include <algorithm>

#include "recording/devices/reader_families.h"

namespace orvane::recording {

namespace {

// The model constructor's part: the parameters as the table gives them (a model's top indexes
// are data, not worked out from its masks).
void StoreParameters(CdReader& r, const ReaderModel& m)
{
    // Called after construction, so these values replace whatever the reader's constructor set.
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
    case ReaderClass::GenericReader: return std::make_unique<GenericReader>(context, description);
    case ReaderClass::GenericMmcDevice:
        return std::make_unique<GenericMmcDevice>(context, description);
    case ReaderClass::Reader2003: return std::make_unique<Reader2003>(context, description);
    case ReaderClass::Reader2008: return std::make_unique<Reader2008>(context, description);
    case ReaderClass::Reader2010: return std::make_unique<Reader2010>(context, description);
    case ReaderClass::Reader2018:
        return std::make_unique<Reader2018>(context, description, m.variant);
    case ReaderClass::Reader2020: return std::make_unique<Reader2020>(context, description);
    case ReaderClass::Reader2026:
        return std::make_unique<Reader2026>(context, description, m.variant);
    }
    // Reached only for a family value outside the listed cases; CreateReader then returns null.
    return nullptr;
}

} // namespace

const ReaderModel* FindReaderModel(DriverId id)
{
    // The binary search needs ReaderModelParameters sorted by ascending id; with repeated ids the
    // first such row is found.
    const auto it = std::lower_bound(ReaderModelParameters.begin(), ReaderModelParameters.end(),
                                     id, [](const ReaderModel& m, DriverId key) { return m.id < key; });
    // lower_bound gives the first row whose id is not below the key, so the id must still be
    // compared: in rows 0x2008 and 0x200a alone, 0x2009 lands on 0x200a and gives null.
    return it != ReaderModelParameters.end() && it->id == id ? &*it : nullptr;
}

const char* ReaderClassName(DriverId id)
{
    const ReaderModel* m = FindReaderModel(id);
    if (m == nullptr)
        return nullptr;
    switch (m->family) {
    case ReaderClass::GenericReader: return "GenericReader";
    case ReaderClass::GenericMmcDevice: return "GenericMmcDevice";
    case ReaderClass::Reader2003: return "Reader2003";
    case ReaderClass::Reader2008: return "Reader2008";
    case ReaderClass::Reader2010: return "Reader2010";
    case ReaderClass::Reader2018: return "Reader2018";
    case ReaderClass::Reader2020: return "Reader2020";
    case ReaderClass::Reader2026: return "Reader2026";
    }
    return nullptr;
}

std::unique_ptr<CdReader> CreateReader(const DeviceContext& context,
                                       const DeviceDescription& description)
{
    const ReaderModel* model = FindReaderModel(description.driverId);
    // An id outside the table gives null, and so does a family Allocate does not build.
    if (model == nullptr)
        return nullptr;
    std::unique_ptr<CdReader> reader = Allocate(context, description, *model);
    if (reader)
        StoreParameters(*reader, *model);
    return reader;
}

} // namespace orvane::recording
