/*
 * Implements the conversion interface with the real converters. Each call builds a fresh converter
 * over the shared core, hands it the caller's notifier and runs it, so no converter outlives its
 * call. Progress and cancel go straight to the core rather than to a converter, which lets the UI
 * thread reach them while the worker converts.
 */
#include "app/conversion_backend.h"

#include "conversion/conv_core.h"
#include "conversion/converter_media.h"
#include "conversion/picture_converter.h"

using namespace orvane::conversion;
namespace fs = std::filesystem;

namespace orvane::app {

// core_ is a reference to the global core, which must outlive this backend.
MediaConverterBackend::MediaConverterBackend() : core_(g_convCore) {}

bool MediaConverterBackend::ConvertPicture(const fs::path& source, const fs::path& destination,
                                           ConverterNotifier& notifier)
{
    CPictureConverter converter;
    // The converter is local, so the notifier pointer is only used during this call.
    converter.notifier = &notifier;
    return converter.Convert(source, destination);
}

bool MediaConverterBackend::ConvertAudio(int preset, const fs::path& source, const fs::path& destination,
                                         ConverterNotifier& notifier)
{
    CAudioConverter converter(core_);
    converter.notifier = &notifier;
    return converter.Convert(preset, source, destination);
}

bool MediaConverterBackend::ConvertVideo(int cbrIndex, int vbrIndex, int sizeIndex, const fs::path& source,
                                         const fs::path& destination, ConverterNotifier& notifier)
{
    CVideoConverter converter(core_);
    converter.notifier = &notifier;
    // The player takes MPEG-4 video only.
    return converter.Convert(cbrIndex, vbrIndex, sizeIndex, source, destination, kMpeg4VideoCodecId);
}

MediaStatus MediaConverterBackend::CheckFile(MediaKind kind, const fs::path& path)
{
    switch (kind) {
    case MEDIA_AUDIO: return CAudioConverter(core_).CheckFile(path);
    case MEDIA_PICTURE: return CPictureConverter().CheckFile(path);
    // Any kind other than audio or picture is checked as video.
    default: return CVideoConverter(core_).CheckFile(path);
    }
}

float MediaConverterBackend::GetProgress() const { return core_.GetProgress(); }

void MediaConverterBackend::Cancel() { core_.Cancel(); }

}  // namespace orvane::app
