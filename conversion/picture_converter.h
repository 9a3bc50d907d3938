#pragma once
// Pictures: judged by their file name, converted to JPEG with FreeImage's default settings.

#include "conversion/converter.h"
#include "conversion/probe_types.h"

#include <filesystem>

namespace orvane::conversion {

class ConverterNotifier;

class CPictureConverter : public CConverter {
public:
    // The text-table entries a failed conversion shows, one of them each time: the picture could
    // not be read or encoded; or its JPEG could not be written there, for want of room, because
    // the target is read-only, or because its device failed.
    static constexpr int kTextConversionFailed = 102;
    static constexpr int kTextCannotCreate = 105;
    static constexpr int kTextCannotWrite = 114;
    static constexpr int kTextReadOnlyTarget = 208;
    static constexpr int kTextNotOnDevice = 211;

    // By the name's extension (the content is not read): a JPEG name is playable, another picture
    // format needs conversion, anything else is no picture. An empty file is no picture either.
    MediaStatus CheckFile(const std::filesystem::path& path) const;

    // Writes the picture at `source` to `destination` as JPEG. Multi-page pictures (more than one
    // page) are refused; pixel depths JPEG can't hold are brought to 24 bits first. The JPEG
    // replaces a file at `destination` only once it is whole and on disk, and takes its mode (a
    // link there keeps leading to it); a file the user may not write is not replaced. On failure
    // `destination` is as it was, nothing is left beside it, one of the failure texts is shown
    // through the notifier, when there is one, and the result is false.
    bool Convert(const std::filesystem::path& source, const std::filesystem::path& destination);

    ConverterNotifier* notifier = nullptr;
};

}  // namespace orvane::conversion
