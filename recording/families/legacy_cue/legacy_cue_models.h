#pragma once
// The models of the legacy cue recorder family: each driver id, the class of its recorder object
// and the parameter values its constructor stores.

#include <cstdint>

#include "recording/families/legacy_cue/legacy_cue_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

// The model parameters of the family, one row per driver id. Every model writes CD-R alone;
// the lowest write speed index and the CD-RW mask are the recorder's defaults (0).
struct LegacyCueModel {
    DriverId id;
    char classLetter;  // 'A' LegacyCueRecorder, 'B' ...0500, 'C' ...0A00, 'D' ...0A02,
                       // 'E' ...0A03, 'F' ...0B00, 'G' ...0E00
    uint32_t modeBits;
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint16_t nativeBlockLength;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
    uint32_t featureFlags;
    uint32_t cdrWriteSpeedMask;
    uint32_t writeSpeedMask;
    uint8_t topWriteSpeedIndex;
    uint32_t mediaKinds = 1;
};

using LegacyCueModelFamily = ModelFamily<LegacyCueModel, LegacyCueRecorder>;
extern const LegacyCueModelFamily LegacyCueModels;

}  // namespace orvane::recording
