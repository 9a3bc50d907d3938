#pragma once
// The MMC recorder models: each MMC driver id of the drive-model database, the class of its
// recorder object and the parameter values its constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recording/families/mmc/mmc_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

struct MmcModel {
    DriverId id;
    char classLetter;  // 'A' MmcRecorder, 'B'-'L' the variants (see mmc_variants.h)
    uint32_t modeBits;
    uint32_t featureFlags;
    uint32_t mediaKinds;
    uint32_t writeSpeedMask;
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
    uint32_t cdrWriteSpeedMask;
    uint32_t cdrwWriteSpeedMask;  // 0 for models that write no CD-RW
    uint8_t lowWriteSpeedIndex;
    uint8_t topWriteSpeedIndex;
};

inline constexpr size_t kMmcModelCount = 149;

// Ordered by id.
extern const std::array<MmcModel, kMmcModelCount> MmcModelTable;

// The classes are "MmcRecorder", "MmcRecorder0404", ... by the rows' letters.
using MmcModelFamily = ModelFamily<MmcModel, MmcRecorder>;
extern const MmcModelFamily MmcModels;

}  // namespace orvane::recording
