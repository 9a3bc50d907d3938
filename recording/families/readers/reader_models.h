#pragma once
// The reader models: each reader driver id of the drive-model database, the family its object
// belongs to and the parameter values its constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recording/device_factory.h"
#include "recording/families/cd_reader.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

struct ReaderModel {
    DriverId id;
    DeviceFamily family;  // one of the eight reader families: the class of the model's object
    char variant;         // 'a' or 'b' for the two families with variants, else ' '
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

// The classes are named after their families.
using ReaderModelFamily = ModelFamily<ReaderModel, CdReader, &ReaderModel::family>;
extern const ReaderModelFamily ReaderModels;

}  // namespace orvane::recording
