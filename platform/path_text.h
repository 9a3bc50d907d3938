#pragma once
// A path as the file system takes it, and back. Text can't carry every name (one that is not
// UTF-8 comes back with U+FFFD in it), so paths travel as the file system's own bytes and become
// text only to be shown or typed.

#include <QString>

#include <filesystem>

namespace orvane::platform {

// The file system's bytes for a path the user typed or picked.
std::filesystem::path NativePath(const QString& path);
// A path as the windows show it.
QString PathText(const std::filesystem::path& path);

}  // namespace orvane::platform
