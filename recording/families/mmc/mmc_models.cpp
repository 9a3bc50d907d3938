/*
 * Binds the MMC model table to the recorder classes its rows name. Each entry maps a row's class
 * letter to a class name and a factory that makes that class, and MmcModels pairs these entries
 * with MmcModelTable. The letters run A to H, then J to L.
 */
#include "recording/families/mmc/mmc_models.h"

#include "recording/families/mmc/mmc_variants.h"

namespace orvane::recording {

namespace {

using F = MmcModelFamily;

// The classes of the model table, by the table's letter.
constexpr F::ModelClass kMmcClasses[] = {
    {'A', "MmcRecorder", &F::Make<MmcRecorder>},
    {'B', "MmcRecorder0404", &F::Make<MmcRecorder0404>},
    {'C', "MmcRecorder0801", &F::Make<MmcRecorder0801>},
    {'D', "MmcRecorder1005", &F::Make<MmcRecorder1005>},
    {'E', "MmcRecorder0E07", &F::Make<MmcRecorder0E07>},
    {'F', "MmcRecorder0C01", &F::Make<MmcRecorder0C01>},
    {'G', "MmcRecorder0605", &F::Make<MmcRecorder0605>},
    {'H', "MmcRecorder0600", &F::Make<MmcRecorder0600>},
    {'J', "MmcRecorder0C00", &F::Make<MmcRecorder0C00>},
    {'K', "MmcRecorder0E02", &F::Make<MmcRecorder0E02>},
    {'L', "MmcRecorder0E01", &F::Make<MmcRecorder0E01>},
};

}  // namespace

// constinit makes this family constant-initialized, so it is ready before any dynamic initializer
// could look up a model.
constinit const MmcModelFamily MmcModels{MmcModelTable, kMmcClasses};

}  // namespace orvane::recording
