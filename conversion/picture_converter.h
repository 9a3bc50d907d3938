#pragma once
// Pictures: judged by their file name, converted to JPEG with FreeImage's default settings.

#include "conversion/converter.h"
#include "conversion/probe_types.h"

#include <filesystem>

namespace orvane::conversion {

class ConverterNotifier;

class CPictureConverter : public CConverter {
public:
    // The text-table entry a failed conversion shows when the picture could not be read or
    // encoded; a JPEG that could not be written there is told as ConverterNotifier::ShowNotPlaced
    // tells it.
    static constexpr int kTextConversionFailed = 102;

    // By the name's extension (the content is not read): a JPEG name is playable, another picture
    // format needs conversion, anything else is no picture. An empty file is no picture either.
    MediaStatus CheckFile(const std::filesystem::path& path) const;

    // Writes the picture at `source` to `destination` as JPEG. Multi-page pictures (more than one
    // page) are refused; pixel depths JPEG can't hold are brought to 24 bits first. The JPEG
    // replaces a file at `destination` only once it is whole and on disk, and takes its mode (a
    // link there keeps leading to it); a file the user may not write is not replaced. On failure
    // `destination` is as it was, nothing is left beside it, why is shown
    // through the notifier, when there is one, and the result is false.
    bool Convert(const std::filesystem::path& source, const std::filesystem::path& destination);

    ConverterNotifier* notifier = nullptr;
};

}  // namespace orvane::conversion
