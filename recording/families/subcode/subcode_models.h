#pragma once
// The models of the subcode recorder family: each driver id, the class of its recorder object and
// the parameter values its constructor stores.

#include <cstdint>

#include "recording/families/model_family.h"
#include "recording/families/subcode/subcode_recorder.h"

namespace orvane::recording {

// The model parameters of the family, one row per driver id. Every model has the same mode bits
// and feature flags; the lowest write speed index and the CD-RW mask are the recorder's
// defaults (0).
struct SubcodeModel {
    DriverId id;
    char classLetter;  // 'A' SubcodeRecorder, 'B' ...0403, 'C' ...1100, 'D' ...1101
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint16_t nativeBlockLength;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
    uint32_t mediaKinds;
    uint32_t cdrWriteSpeedMask;
    uint32_t writeSpeedMask;
    uint8_t topWriteSpeedIndex;
    uint32_t modeBits = 0x03;
    uint32_t featureFlags = 0x13;
};

// The classes are "SubcodeRecorder" and the names of the models' own classes by the rows' letters.
using SubcodeModelFamily = ModelFamily<SubcodeModel, SubcodeRecorder>;
extern const SubcodeModelFamily SubcodeModels;

}  // namespace orvane::recording
