#include "recording/families/readers/reader_models.h"

#include "recording/families/readers/reader_families.h"

namespace orvane::recording {

namespace {

using F = ReaderModelFamily;
using D = DeviceFamily;

// The families whose models come in two variants are told theirs as they are made.
template <typename Reader>
std::unique_ptr<CdReader> MakeVariant(const DeviceContext& context,
                                      const DeviceDescription& description, const ReaderModel& m)
{
    return std::make_unique<Reader>(context, description, m.variant);
}

constexpr F::ModelClass kReaderClasses[] = {
    {D::GenericReader, "GenericReader", &F::Make<GenericReader>},
    {D::GenericMmcDevice, "GenericMmcDevice", &F::Make<GenericMmcDevice>},
    {D::Reader2003, "Reader2003", &F::Make<Reader2003>},
    {D::Reader2008, "Reader2008", &F::Make<Reader2008>},
    {D::Reader2010, "Reader2010", &F::Make<Reader2010>},
    {D::Reader2018, "Reader2018", &MakeVariant<Reader2018>},
    {D::Reader2020, "Reader2020", &F::Make<Reader2020>},
    {D::Reader2026, "Reader2026", &MakeVariant<Reader2026>},
};

}  // namespace

// The rows' parameters are stored as they stand: a model's top indexes are data, not worked out
// from its masks.
constinit const ReaderModelFamily ReaderModels{ReaderModelParameters, kReaderClasses};

}  // namespace orvane::recording
