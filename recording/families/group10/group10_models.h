#pragma once
// The models of the Group10 recorder family (driver ids 0x1000-0x1004): the class of each one's
// recorder object and the parameter values its constructor stores.

#include "recording/families/group10/group10_recorder.h"
#include "recording/families/model_family.h"

namespace orvane::recording {

using Group10ModelFamily = ModelFamily<VendorModel, Group10Recorder>;
extern const Group10ModelFamily Group10Models;

}  // namespace orvane::recording
