#pragma once
// The models of the Group13 recorder family (driver ids 0x1300 and 0x1301): the class of each one's
// recorder object and the parameter values its constructor stores.

#include "recording/families/group13/group13_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

using Group13ModelFamily = ModelFamily<VendorModel, Group13Recorder>;
extern const Group13ModelFamily Group13Models;

}  // namespace orvane::recording
