#pragma once
// The identities the emulated recorder can take (ORVANE_EMULATED_RECORDER_ID): the drive of a
// driver id, named by the first product of the drive-model tables that carries the id, reading
// in the forms of its family. The two fall-back reader ids, which no product names, become a
// drive no table knows, behind an adapter of the kind that picks the fall-back.

#include <optional>

#include "platform/scsi/emulated_recorder.h"
#include "recording/drive_models.h"

namespace orvane::recording {

// The product the fall-back identities give: named by no table.
inline constexpr const char* kUnlistedEmulatedProduct = "EMULATED CD-ROM";

// None for ids that no table row and no fall-back names.
std::optional<platform::EmulatedIdentity> EmulatedIdentityOf(DriverId id);

}  // namespace orvane::recording
