#pragma once
// The reader models: each reader driver id of the drive-model database, the family its object
// belongs to and the parameter values its constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recording/scsi/device_description.h"
#include "recording/device_factory.h"
#include "recording/families/cd_reader.h"

namespace orvane::recording {

struct ReaderModel {
    DriverId id;
    DeviceFamily family;  // one of the eight reader families
    char variant;  // 'a' or 'b' for the two families with variants, else ' '
    uint32_t modeBits;
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint16_t nativeBlockLength;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
};

inline constexpr size_t kReaderModelCount = 47;

// Ordered by id.
extern const std::array<ReaderModel, kReaderModelCount> ReaderModelParameters;

// The model of an id, or null when the id is no reader model.
const ReaderModel* FindReaderModel(DriverId id);

// The class name of a model's reader object, or null when the id is no reader model.
const char* ReaderClassName(DriverId id);

// The reader object of the description's model with its parameters stored; null when the id
// has no reader model. Sends no command.
std::unique_ptr<CdReader> CreateReader(const DeviceContext& context,
                                       const DeviceDescription& description);

} // namespace orvane::recording
