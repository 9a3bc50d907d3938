#pragma once
// Pictures: judged by their file name, converted to JPEG with FreeImage's default settings.

#include "conversion/converter.h"
#include "conversion/probe_types.h"

#include <filesystem>
#include <string_view>

namespace orvane::conversion {

class ConverterNotifier;

class CPictureConverter : public CConverter {
public:
    // The one message a failed picture conversion shows.
    static constexpr std::string_view kFailedText = "Failed to convert the image file.";

    // By the name's extension (the content is not read): a JPEG name is playable, another picture
    // format needs conversion, anything else is no picture. An empty file is no picture either.
    MediaStatus CheckFile(const std::filesystem::path& path) const;

    // Writes the picture at `source` to `destination` as JPEG. Multi-page pictures (more than one
    // page) are refused; pixel depths JPEG can't hold are brought to 24 bits first. On failure
    // shows kFailedText through the notifier, when there is one, and returns false.
    bool Convert(const std::filesystem::path& source, const std::filesystem::path& destination);

    ConverterNotifier* notifier = nullptr;
};

}  // namespace orvane::conversion
