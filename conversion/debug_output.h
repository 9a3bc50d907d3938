#pragma once
// The conversion engine's diagnostic sink. Nothing here is shown to the user: the lines go to a
// sink the program installs (the application's log), or to stderr when ORVANE_CONV_DEBUG is set
// in the environment, and nowhere otherwise.

#include <fmt/printf.h>

#include <functional>
#include <string>
#include <string_view>

namespace orvane::conversion {

// Hands one text to the sink.
void WriteDebugString(std::string_view text);

// printf-style formatting with type safety: file names and other outside texts are always
// arguments, never the format.
template <typename... Args>
void DebugTrace(std::string_view format, const Args&... args)
{
    WriteDebugString(fmt::sprintf(format, args...));
}

// Installs the sink (empty function: back to the default). Thread-safe.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace orvane::conversion
