/*
 * Binds the DVD model table to its recorder classes: each row's letter 'P'-'S' selects an entry
 * here, whose Make creates a recorder of that class.
 */
#include "recording/families/mmc_dvd/mmc_dvd_models.h"

namespace orvane::recording {

namespace {

using F = MmcDvdModelFamily;

constexpr F::ModelClass kDvdClasses[] = {
    {'P', "MmcDvdRecorder", &F::Make<MmcDvdRecorder>},
    {'Q', "MmcDvdRecorder061B", &F::Make<MmcDvdRecorder061B>},
    {'R', "MmcDvdRecorder0C0F", &F::Make<MmcDvdRecorder0C0F>},
    {'S', "MmcDvdRecorder0E11", &F::Make<MmcDvdRecorder0E11>},
};

}  // namespace

constinit const MmcDvdModelFamily MmcDvdModels{MmcDvdModelTable, kDvdClasses};

}  // namespace orvane::recording
