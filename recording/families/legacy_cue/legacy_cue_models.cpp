// The models of the legacy cue recorder family, one row per driver id in ascending order. Every
// model has mediaKinds 1 and lowWriteSpeedIndex 0, and no CD-RW speeds.
// Columns: id, class letter, modeBits, speedMaskA, speedMaskB, nativeBlockLength,
// topSpeedIndexA, topSpeedIndexB, featureFlags, cdrWriteSpeedMask, writeSpeedMask,
// topWriteSpeedIndex.

#include "recording/families/legacy_cue/legacy_cue_models.h"

#include <array>

namespace orvane::recording {

namespace {

constexpr std::array<LegacyCueModel, 8> kLegacyCueModels = {{
    {0x0300, 'A', 0x01, 0x03, 0x0B, 2352, 1, 3, 0x1B, 0x03, 0x03, 1},
    {0x0500, 'B', 0x01, 0x03, 0x0F, 2340, 1, 3, 0x1B, 0x0F, 0x0F, 3},
    {0x0a00, 'C', 0x40, 0x01, 0x03, 2352, 0, 1, 0x01, 0x03, 0x03, 1},
    {0x0a01, 'C', 0x41, 0x03, 0x03, 2352, 1, 1, 0x1B, 0x03, 0x03, 1},
    {0x0a02, 'D', 0x41, 0x07, 0x07, 2340, 2, 2, 0x1B, 0x03, 0x03, 1},
    {0x0a03, 'E', 0x41, 0x03, 0x0B, 2340, 1, 3, 0x1B, 0x03, 0x03, 1},
    {0x0b00, 'F', 0x01, 0x03, 0x07, 2340, 1, 2, 0x11, 0x07, 0x07, 2},
    {0x0e00, 'G', 0x01, 0x03, 0x07, 2340, 1, 2, 0x0B, 0x03, 0x03, 1},
}};

using F = LegacyCueModelFamily;

constexpr F::ModelClass kClasses[] = {
    {'A', "LegacyCueRecorder", &F::Make<LegacyCueRecorder>},
    {'B', "LegacyCueRecorder0500", &F::Make<LegacyCueRecorder0500>},
    {'C', "LegacyCueRecorder0A00", &F::Make<LegacyCueRecorder0A00>},
    {'D', "LegacyCueRecorder0A02", &F::Make<LegacyCueRecorder0A02>},
    {'E', "LegacyCueRecorder0A03", &F::Make<LegacyCueRecorder0A03>},
    {'F', "LegacyCueRecorder0B00", &F::Make<LegacyCueRecorder0B00>},
    {'G', "LegacyCueRecorder0E00", &F::Make<LegacyCueRecorder0E00>},
};

}  // namespace

constinit const LegacyCueModelFamily LegacyCueModels{kLegacyCueModels, kClasses};

}  // namespace orvane::recording
