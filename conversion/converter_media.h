#pragma once
// The audio and video converters: their checks wrap the playability check, their conversions
// turn preset indices into the conversion core's settings and run the core.

#include <cstdint>

#include "conversion/conv_core.h"
#include "conversion/converter.h"
#include "conversion/media_item.h"
#include "conversion/probe_types.h"

#include <filesystem>

namespace orvane::conversion {

class ConverterNotifier;

// Shows the reason of a failed run: the user-interface text of the detail code, or the engine's
// own wording where the text table has none.
void ShowConvError(ConverterNotifier& notifier, int32_t detail);

class CAudioConverter : public CConverter {
public:
    explicit CAudioConverter(CConvCore& core = g_convCore) : core_(core) {}

    // The playability verdict of an audio file; a file with video is no audio file.
    MediaStatus CheckFile(const std::filesystem::path& path) const;

    // Converts with audio preset `preset` (0, 1, 2; any other index as 2) into `destination`,
    // replacing it. Failures other than a cancellation show text 102, and a setup or transcoding
    // failure the reason too. A destination that is the source itself is refused.
    bool Convert(int preset, const std::filesystem::path& source, const std::filesystem::path& destination);

    ConverterNotifier* notifier = nullptr;

private:
    CConvCore& core_;
};

class CVideoConverter : public CConverter {
public:
    explicit CVideoConverter(CConvCore& core = g_convCore) : core_(core) {}

    // The playability verdict of a video file; a file without video is no video file.
    MediaStatus CheckFile(const std::filesystem::path& path) const;

    // Converts at constant bit rate (cbrIndex, vbrIndex -1) or fixed quality (vbrIndex, cbrIndex
    // -1) with the audio of the same index and the frame width of sizeIndex (another index: the
    // input's size), keeping the aspect ratio. Returns false at once when not exactly one of the
    // two indices is -1. Only a setup or transcoding failure shows its reason here; other
    // failures, a cancellation, and an output that then checks as unusable return false quietly
    // for the caller to report.
    bool Convert(int cbrIndex, int vbrIndex, int sizeIndex, const std::filesystem::path& source,
                 const std::filesystem::path& destination, int32_t codecId = kMpeg4VideoCodecId);

    ConverterNotifier* notifier = nullptr;

private:
    CConvCore& core_;
};

// How the compilation list classifies a file: the audio, video and picture checks in that order,
// the first that doesn't answer MEDIA_UNUSABLE giving the kind (MEDIA_OTHER when none does).
// `detail` is the playability check's detail code (the picture check sets none).
struct MediaClass {
    MediaKind kind = MEDIA_OTHER;
    MediaStatus status = MEDIA_UNUSABLE;
    int32_t detail = CONVERR_NONE;
};
MediaClass ClassifyFile(const std::filesystem::path& path);

}  // namespace orvane::conversion
