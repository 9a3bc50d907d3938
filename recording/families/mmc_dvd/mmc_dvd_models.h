#pragma once
// The DVD-capable MMC recorder models: each driver id of a combined CD and DVD recorder, the
// class of its recorder object and the parameter values its constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>

#include "recording/families/mmc/mmc_models.h"
#include "recording/families/mmc_dvd/mmc_dvd_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

// The write-speed masks of the DVD kinds (speed indexes 17-27 of the speed table).
struct DvdSpeedMasks {
    uint32_t dvdMinusR;
    uint32_t dvdMinusRw;
    uint32_t dvdPlusR;
    uint32_t dvdPlusRw;
    uint32_t dvdRam;
};

// Class letter 'P'-'S', then the parameters every MMC model has, then the DVD masks.
struct MmcDvdModel : MmcModel {
    DvdSpeedMasks dvd;
};

inline constexpr size_t kMmcDvdModelCount = 34;

// Ordered by id.
extern const std::array<MmcDvdModel, kMmcDvdModelCount> MmcDvdModelTable;

// The classes are "MmcDvdRecorder", "MmcDvdRecorder061B", ... by the rows' letters.
using MmcDvdModelFamily = ModelFamily<MmcDvdModel, MmcDvdRecorder>;
extern const MmcDvdModelFamily MmcDvdModels;

}  // namespace orvane::recording
