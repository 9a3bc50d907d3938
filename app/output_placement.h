#pragma once
// Putting a converted file where the user asked for it without ever harming the source: the file
// arrives under a temporary name in the destination's folder and then takes the destination's
// name in one rename, so the destination is either the old file or the whole new one. A failure
// is the write-out's, for the user to be told why in the words every job uses.

#include <filesystem>

#include "platform/write_out.h"

namespace orvane::app {

// Moves `from` to `to`, replacing a file already there (the file a link at `to` leads to, with
// its mode kept). The failure, with `to` untouched and no temporary file left behind, when it
// can't: `to` is in a folder that doesn't exist or can't be written, is a file this user may not
// write, is a folder, or names `from` itself; or the target failed. One of step kNone when done.
platform::WriteOut::Failure MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// What MoveIntoPlace would meet at `to` now, before writing. Asked as MoveIntoPlace asks it, by
// making the temporary file it would make there (and removing it at once), so that the two never
// disagree: a conversion asks before it starts, and the user hears at once, not after all the
// work, that its output can't be written.
platform::WriteOut::Failure MayPlaceAt(const std::filesystem::path& to);

}  // namespace orvane::app
