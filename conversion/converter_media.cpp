/*
 * Runs audio and video conversions on a shared CConvCore and classifies files. Each Convert
 * refuses a destination that is the source file and loads preset values into the core through
 * Apply between the notifier's start and end calls. It then re-checks the output with its own
 * CheckFile, so a successful run that leaves an unusable file still fails. ClassifyFile uses one
 * CheckInput probe for both audio and video before trying pictures.
 */
#include "conversion/converter_media.h"

#include "conversion/converter_notifier.h"
#include "conversion/picture_converter.h"
#include "conversion/preset.h"
#include "conversion/probe.h"
#include "platform/descriptors.h"

namespace fs = std::filesystem;

namespace orvane::conversion {

namespace {

constexpr int kTextConversionFailed = 102;

// Overwrite is forced because the destination is replaced. Without setsVideo, the core keeps the
// video rate and qscale of an earlier run.
void Apply(CConvCore& core, const ConverterSettings& s)
{
    core.overwrite = 1;
    if (s.setsVideo) {
        core.videoKbps = s.videoKbps;
        core.qscale = s.qscale;
    }
    core.sampleRate = s.sampleRate;
    core.audioKbps = s.audioKbps;
}

// The view points into s.frameSize, so s must outlive the core's use of it, as the caller's local
// does.
std::optional<std::string_view> SizeOf(const ConverterSettings& s)
{
    if (!s.frameSize)
        return std::nullopt;
    return std::string_view(*s.frameSize);
}

}  // namespace

void ShowConvError(ConverterNotifier& notifier, int32_t detail)
{
    // A negative number means the text table has no entry for this detail.
    const int number = ConvErrorTextNumber(detail);
    if (number >= 0)
        notifier.ShowText(number);
    else
        notifier.ShowMessage(GetConvErrorText(detail));
}

MediaStatus CAudioConverter::CheckFile(const fs::path& path) const
{
    if (path.empty())
        return MEDIA_UNUSABLE;
    MediaProbeInfo info;
    int32_t detail = CONVERR_NONE;
    const MediaStatus verdict = CheckInput(path, info, detail);
    return info.videoCodecId != 0 ? MEDIA_UNUSABLE : verdict;
}

bool CAudioConverter::Convert(int preset, const fs::path& source, const fs::path& destination)
{
    // Starting at CONV_ERR_OUTPUT makes a refused same-file destination show text 102 without a
    // reason.
    int r = CONV_ERR_OUTPUT;
    if (!platform::SameFile(source, destination)) {
        if (notifier)
            notifier->ConversionStarted(core_);
        const ConverterSettings s = AudioRunSettings(preset);
        Apply(core_, s);
        r = core_.Convert(source, destination, std::nullopt, s.keepAspect);
        if (notifier)
            notifier->ConversionEnded(r);
        // As with video: a run that succeeded must also have left a file the player can use.
        if (r == CONV_OK && CheckFile(destination) != MEDIA_UNUSABLE)
            return true;
    }
    // A CONV_OK run whose output checks as unusable also falls through to here, and shows only
    // text 102.
    if (notifier && r != CONV_CANCELLED) {
        notifier->ShowText(kTextConversionFailed);
        if (r == CONV_ERR_SETUP || r == CONV_ERR_TRANSCODE)
            ShowConvError(*notifier, core_.detail);
    }
    return false;
}

MediaStatus CVideoConverter::CheckFile(const fs::path& path) const
{
    if (path.empty())
        return MEDIA_UNUSABLE;
    MediaProbeInfo info;
    int32_t detail = CONVERR_NONE;
    const MediaStatus verdict = CheckInput(path, info, detail);
    return info.videoCodecId != 0 ? verdict : MEDIA_UNUSABLE;
}

bool CVideoConverter::Convert(int cbrIndex, int vbrIndex, int sizeIndex, const fs::path& source,
                              const fs::path& destination, int32_t codecId)
{
    // Missing settings or a same-file destination return false before the notifier hears anything.
    const std::optional<ConverterSettings> s = VideoRunSettings(cbrIndex, vbrIndex, sizeIndex);
    if (!s || platform::SameFile(source, destination))
        return false;
    // The codec is set before ConversionStarted, so the core handed to the notifier already
    // carries it.
    core_.SetVideoCodec(codecId);
    if (notifier)
        notifier->ConversionStarted(core_);
    Apply(core_, *s);
    const int r = core_.Convert(source, destination, SizeOf(*s), s->keepAspect);
    if (notifier)
        notifier->ConversionEnded(r);
    if (r == CONV_OK) {
        // A run can succeed and still leave a file the player can't use (no video came through):
        // the entry must then stay on its source.
        return CheckFile(destination) != MEDIA_UNUSABLE;
    }
    if (notifier && (r == CONV_ERR_SETUP || r == CONV_ERR_TRANSCODE))
        ShowConvError(*notifier, core_.detail);
    return false;
}

MediaClass ClassifyFile(const fs::path& path)
{
    MediaClass c;
    if (path.empty())
        return c;
    // One probe answers both the audio and the video check: they differ only in whether the file
    // holds video.
    MediaProbeInfo info;
    int32_t detail = CONVERR_NONE;
    const MediaStatus verdict = CheckInput(path, info, detail);
    // The probe's detail is kept even when the file goes on to the picture check.
    c.detail = detail;
    if (verdict != MEDIA_UNUSABLE) {
        c.kind = info.videoCodecId != 0 ? MEDIA_VIDEO : MEDIA_AUDIO;
        c.status = verdict;
        return c;
    }
    const MediaStatus picture = CPictureConverter().CheckFile(path);
    if (picture != MEDIA_UNUSABLE) {
        c.kind = MEDIA_PICTURE;
        c.status = picture;
    }
    return c;
}

}  // namespace orvane::conversion
