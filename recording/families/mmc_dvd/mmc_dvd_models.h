#pragma once
// The DVD-capable MMC recorder models: each driver id of a combined CD and DVD recorder, the
// class of its recorder object and the parameter values its constructor stores.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recording/scsi/device_description.h"
#include "recording/families/mmc_dvd/mmc_dvd_recorder.h"
#include "recording/families/mmc/mmc_models.h"

namespace orvane::recording {

// The write-speed masks of the DVD kinds (speed indexes 17-27 of the speed table).
struct DvdSpeedMasks {
    uint32_t dvdMinusR;
    uint32_t dvdMinusRw;
    uint32_t dvdPlusR;
    uint32_t dvdPlusRw;
    uint32_t dvdRam;
};

struct MmcDvdModel {
    MmcModel cd;  // class letter 'P'-'S', then the parameters every MMC model has
    DvdSpeedMasks dvd;
};

inline constexpr size_t kMmcDvdModelCount = 34;

// Ordered by id.
extern const std::array<MmcDvdModel, kMmcDvdModelCount> MmcDvdModelTable;

// The model of an id, or null when the id is no DVD-capable recorder model.
const MmcDvdModel* FindMmcDvdModel(DriverId id);

// "MmcDvdRecorder", "MmcDvdRecorder061B", ...; null when the id is no DVD-capable model.
const char* MmcDvdClassName(DriverId id);

// The recorder object of the description's model, its parameters stored; null when the id has
// no DVD-capable model. Sends no command.
std::unique_ptr<MmcDvdRecorder> CreateMmcDvdRecorder(const DeviceContext& context,
                                                     const DeviceDescription& description);

} // namespace orvane::recording
