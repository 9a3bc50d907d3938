#pragma once
// The models of the Group07 recorder family (driver id 0x0700): the class of each one's
// recorder object and the parameter values its constructor stores.

#include "recording/families/group07/group07_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

using Group07ModelFamily = ModelFamily<VendorModel, Group07Recorder>;
extern const Group07ModelFamily Group07Models;

}  // namespace orvane::recording
